#pragma once

#include <cstdint>

/// The three hands' rotation angles in degrees: clockwise, 0 at 3 o'clock, -90 at 12 o'clock.
struct THandAngles {
    float Second;
    float Minute;
    float Hour;
};

/// The angles that show Hour:Min:Sec. The second hand steps 6 degrees a second, the minute hand
/// 6 degrees a minute, the hour hand half a degree a minute; angles are not reduced to a turn,
/// so 12 o'clock is -90 for the minute hand and either -90 (midnight) or 270 (noon) for the hour.
THandAngles HandAngles(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec);
