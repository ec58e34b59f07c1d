/*
 * Renders small button icons, either a wave drawn as one polyline in the text colour or a symbol
 * glyph, with white made transparent through a mask.
 */
#include "controls/WaveGlyphs.h"

#include <cmath>
#include <vector>

#include <QBitmap>
#include <QPixmap>

#include "platform/ui/Canvas.h"
#include "platform/ui/Glyphs.h"

namespace {
// The bitmap's white made clear.
QIcon ClearBackground(const TBitmap& b) {
  QPixmap p = QPixmap::fromImage(b.Image());
  p.setMask(p.createMaskFromColor(ToQColor(clWhite)));
  return QIcon(p);
}
} // namespace

QIcon WaveGlyphIcon(CXWaveGlyph wave, int w, int h) {
  TBitmap b(w, h);
  TCanvas& c = b.Canvas();
  c.Pen.Color = clBtnText;
  // period is half the width, so each wave shows two periods; mid lies halfway between the
  // one-pixel top and bottom margins.
  const int top = 1, bottom = h - 2, mid = (top + bottom) / 2, period = w / 2;
  std::vector<TPoint> line;
  for (int x = 0; x < w; ++x) {
    const int p = x % period;
    switch (wave) {
    case CXWaveGlyph::Sine:
      line.push_back({x, mid - int(std::lround((mid - top) * std::sin(6.2831852 * x / period)))});
      break;
    case CXWaveGlyph::Sawtooth:
      // A rise across the period, then straight down.
      line.push_back({x, bottom - (bottom - top) * p / (period - 1)});
      // At a period's last column a second point at the same x draws the vertical drop; none is
      // added at the final column, where the line ends.
      if (p == period - 1 && x + 1 < w) line.push_back({x, bottom});
      break;
    case CXWaveGlyph::Square:
      line.push_back({x, p < period / 2 ? top : bottom});
      // The extra point at the last column of each half draws the vertical edge between top and
      // bottom.
      if ((p == period / 2 - 1 || p == period - 1) && x + 1 < w)
        line.push_back({x, p < period / 2 ? bottom : top});
      break;
    }
  }
  c.Polyline(line);
  // Polyline leaves out its end pixel.
  c.SetPixel(line.back().x, line.back().y, clBtnText);
  return ClearBackground(b);
}

QIcon SymbolGlyphIcon(char glyph, int w, int h) {
  TBitmap b(w, h);
  DrawSymbolGlyph(b.Canvas(), {0, 0, w, h}, glyph, clBtnText);
  return ClearBackground(b);
}
