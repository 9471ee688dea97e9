#pragma once

#include <QColor>

// The few colours of the page, taken from the Material blue and grey families so that the
// screen and the application theme agree.
namespace MaterialColors {
inline constexpr QRgb blue50 = 0xFFE3F2FD;
inline constexpr QRgb blue100 = 0xFFBBDEFB;
inline constexpr QRgb primary = 0xFF2196F3; // blue 500, the theme's primary colour
inline constexpr QRgb blue600 = 0xFF1E88E5;
inline constexpr QRgb blue700 = 0xFF1976D2;
inline constexpr QRgb background = 0xFFFAFAFA; // grey 50, the page behind the controls
inline constexpr QRgb grey = 0xFF9E9E9E;       // grey 500: the progress track and the log area
inline constexpr QRgb hint = 0xFFA8A8A8;
inline constexpr QRgb onPrimary = 0xFFFFFFFF;

inline QString css(QRgb rgb) {
    return QColor(rgb).name(QColor::HexRgb);
}
} // namespace MaterialColors
