/*
 * Turns the system clock into a local time of day, and converts between day fractions and clock
 * fields by way of milliseconds.
 */
#include "rtl/DateUtils.h"

#include "rtl/ZoneWatch.h"

#include <cmath>
#include <ctime>

namespace {
constexpr double MSecsPerDay = 86400000.0;
}

TDateTime Time()
{
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    // A new system zone shows at the next reading; a zone the user fixed in TZ stays.
    ZoneWatch::Refresh();
    // localtime_r need not reread the zone by itself, so the refresh above has to come first.
    tm Local{};
    localtime_r(&Now.tv_sec, &Local);
    return EncodeTime(static_cast<std::uint16_t>(Local.tm_hour), static_cast<std::uint16_t>(Local.tm_min),
                      // A leap second shows as the last second of its minute.
                      static_cast<std::uint16_t>(Local.tm_sec > 59 ? 59 : Local.tm_sec),
                      static_cast<std::uint16_t>(Now.tv_nsec / 1000000));
}

TDateTime EncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec)
{
    return ((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 / MSecsPerDay + MSec / MSecsPerDay;
}

void DecodeTime(TDateTime Value, std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec, std::uint16_t& MSec)
{
    // Rounding down keeps the fraction non-negative for negative values too: -0.25 gives 0.75,
    // which is 18:00.
    double Fraction = Value - std::floor(Value);
    // Infinity and NaN both give NaN here and are read as midnight.
    if (!std::isfinite(Fraction))
        Fraction = 0;
    auto MSecs = static_cast<long long>(std::llround(Fraction * MSecsPerDay));
    // The last half millisecond of a day rounds up to 86400000; the cap gives 23:59:59.999 instead
    // of hour 24.
    if (MSecs >= static_cast<long long>(MSecsPerDay))
        MSecs = static_cast<long long>(MSecsPerDay) - 1;
    MSec = static_cast<std::uint16_t>(MSecs % 1000);
    MSecs /= 1000;
    Sec = static_cast<std::uint16_t>(MSecs % 60);
    MSecs /= 60;
    Min = static_cast<std::uint16_t>(MSecs % 60);
    Hour = static_cast<std::uint16_t>(MSecs / 60);
}
