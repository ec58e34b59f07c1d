/*
 * Packs red into the low byte, green into the next and blue into the third, leaving the top byte
 * zero, so colours are plain integers that compare directly. These helpers convert them to and
 * from Qt's colour types. The system colours are fixed constants and never read from the desktop.
 */
#pragma once
// Colours as 0x00BBGGRR values and the fixed table of classic system colours.
// The desktop palette is never consulted, so pictures are the same everywhere.
#include <cstdint>

#include <QColor>
#include <QRgb>

using TColor = std::uint32_t;

// Each component is masked to 8 bits, so out-of-range values wrap: RGB(256, 0, 0) is 0 and RGB(-1,
// 0, 0) is 0xFF.
constexpr TColor RGB(int r, int g, int b) {
  return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
// The reverse of RGB: for RGB(1, 2, 3), which is 0x030201, these give 1, 2 and 3.
constexpr int GetRValue(TColor c) { return int(c & 0xFF); }
constexpr int GetGValue(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((c >> 16) & 0xFF); }

// Plain colours.
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clMaroon = RGB(128, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clOlive = RGB(128, 128, 0);
constexpr TColor clNavy = RGB(0, 0, 128);
constexpr TColor clTeal = RGB(0, 128, 128);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clYellow = RGB(255, 255, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clWhite = RGB(255, 255, 255);

// The classic system colours, fixed.
constexpr TColor clBtnFace = RGB(192, 192, 192);
constexpr TColor clBtnHighlight = RGB(255, 255, 255);
constexpr TColor clBtnShadow = RGB(128, 128, 128);
constexpr TColor cl3DDkShadow = RGB(0, 0, 0);
constexpr TColor cl3DLight = RGB(192, 192, 192);
constexpr TColor clBtnText = RGB(0, 0, 0);
constexpr TColor clWindow = RGB(255, 255, 255);
constexpr TColor clWindowText = RGB(0, 0, 0);
constexpr TColor clWindowFrame = RGB(0, 0, 0);
constexpr TColor clHighlight = RGB(0, 0, 128);
constexpr TColor clHighlightText = RGB(255, 255, 255);
constexpr TColor clActiveCaption = RGB(0, 0, 128);
constexpr TColor clCaptionText = RGB(255, 255, 255);
constexpr TColor clInactiveCaption = RGB(128, 128, 128);
constexpr TColor clGrayText = RGB(128, 128, 128);
constexpr TColor clInfoBk = RGB(255, 255, 225);
constexpr TColor clInfoText = RGB(0, 0, 0);
constexpr TColor clAppWorkSpace = RGB(128, 128, 128);

// All three conversions drop alpha: Qt colours built here are opaque, and FromQRgb discards any
// alpha it is given.
inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
