#include "face/HandAngles.h"

THandAngles HandAngles(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec)
{
    THandAngles Angles{};
    Angles.Second = static_cast<float>(Sec * 6 - 90);
    Angles.Minute = static_cast<float>(Min * 6 - 90);
    if (Hour > 12)
        Hour = static_cast<std::uint16_t>(Hour - 12);
    // The fractional hour is kept in single precision before it is turned into an angle.
    const auto H = static_cast<float>(Hour + Min / 60.0);
    Angles.Hour = static_cast<float>(H * 30.0 - 90.0);
    return Angles;
}
