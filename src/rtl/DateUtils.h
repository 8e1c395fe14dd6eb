#pragma once

#include <cstdint>

/// A point in time as days; the fraction is the time of day.
using TDateTime = double;

/// The local time of day now, as a fraction of a day (0 at midnight).
TDateTime Time();

/// Splits a time of day into its hour (0-23), minute, second and millisecond. The whole days of
/// Value are ignored, and the fraction is rounded to the nearest millisecond.
void DecodeTime(TDateTime Value, std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec, std::uint16_t& MSec);

/// The time of day Hour:Min:Sec.MSec as a fraction of a day.
TDateTime EncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec);
