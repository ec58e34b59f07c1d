/*
 * Draws a small symbol centred in a rectangle in the given colour. A few codes get hand-drawn
 * pixel shapes (a thick cross, or triangles); any other character is drawn as centred text. The
 * pen and font colour are saved and restored, and so is the brush style that the text branch
 * changes.
 */
#include "platform/ui/Glyphs.h"

#include <algorithm>
#include <string>

namespace {

// A triangle of rows of shrinking width; dir +1 points down, -1 up.
void VerticalTriangle(TCanvas& c, int cx, int top, int rows, int dir) {
  for (int i = 0; i < rows; ++i) {
    // With 4 rows pointing down, half runs 3, 2, 1, 0, so the rows narrow toward the point.
    const int half = dir > 0 ? rows - 1 - i : i;
    c.MoveTo(cx - half, top + i);
    c.LineTo(cx + half + 1, top + i);
  }
}

void HorizontalTriangle(TCanvas& c, int left, int cy, int cols, int dir) {
  for (int i = 0; i < cols; ++i) {
    const int half = dir > 0 ? cols - 1 - i : i;
    c.MoveTo(left + i, cy - half);
    c.LineTo(left + i, cy + half + 1);
  }
}

} // namespace

void DrawSymbolGlyph(TCanvas& c, const TRect& r, char glyph, TColor color) {
  const TPen savedPen = c.Pen;
  const TColor savedFont = c.FontColor;
  c.Pen.Color = color;
  c.Pen.Width = 1;
  c.Pen.Mode = TPenMode::pmCopy;
  c.Pen.Style = TPenStyle::psSolid;
  // For an even size the centre rounds toward the top left: width 16 gives Left + 7.
  const int cx = r.Left + (r.Width() - 1) / 2;
  const int cy = r.Top + (r.Height() - 1) / 2;
  switch (glyph) {
  case 'r': { // a cross 8 pixels wide, 2 pixels thick
    const int x0 = cx - 3, y0 = cy - 3;
    // The second pass repeats both diagonals one pixel to the right, which makes the lines two
    // pixels thick.
    for (int k = 0; k < 2; ++k) {
      c.MoveTo(x0 + k, y0);
      c.LineTo(x0 + k + 7, y0 + 7);
      c.MoveTo(x0 + k + 6, y0);
      c.LineTo(x0 + k - 1, y0 + 7);
    }
    break;
  }
  case 'v': // up over down: a vertical drag handle
    // Rows cy-4 to cy-2 and cy+2 to cy+4 leave a three-row gap around the centre.
    VerticalTriangle(c, cx, cy - 4, 3, -1);
    VerticalTriangle(c, cx, cy + 2, 3, +1);
    break;
  case '5':
    // This fills rows cy-1 to cy+2; the downward one below fills cy-2 to cy+1.
    VerticalTriangle(c, cx, cy - 1, 4, -1);
    break;
  case '6':
    VerticalTriangle(c, cx, cy - 2, 4, +1);
    break;
  case '3':
    HorizontalTriangle(c, cx - 1, cy, 4, -1);
    break;
  case '4':
    HorizontalTriangle(c, cx - 2, cy, 4, +1);
    break;
  default: {
    const TBrushStyle style = c.Brush.Style;
    // A clear brush keeps the text from filling its background.
    c.Brush.Style = TBrushStyle::bsClear;
    c.FontColor = color;
    c.TextCentered(r, glyph == 's' ? std::string("?") : std::string(1, glyph));
    c.Brush.Style = style;
    break;
  }
  }
  c.Pen = savedPen;
  c.FontColor = savedFont;
}
