/*
 * Defines colours as plain 32-bit numbers and converts them for Qt.
 */
#pragma once

#include <QColor>

#include <cstdint>

/// A colour as 0xAARRGGBB.
using TAlphaColor = std::uint32_t;

inline constexpr TAlphaColor claBlack = 0xFF000000;
inline constexpr TAlphaColor claRed = 0xFFFF0000;
inline constexpr TAlphaColor claBlue = 0xFF0000FF;
inline constexpr TAlphaColor claLightGrey = 0xFFE0E0E0;

inline QColor ToQColor(TAlphaColor Color)
{
    // QColor's own constructor from a QRgb would ignore the alpha byte.
    return QColor::fromRgba(Color);
}
