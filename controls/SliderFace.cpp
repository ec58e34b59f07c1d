/*
 * Draws the fixed parts of a slider from a SliderFace: the groove, its end cap and corner, tick
 * pairs, and the thumb strips. BuildSliderStrips bakes the groove with one bevelled thumb into a
 * bitmap plus a pressed copy, and a window into either places the thumb. Each drawing routine sets
 * every pen colour it uses, through Line or directly.
 */
#include "controls/SliderFace.h"

#include <algorithm>

namespace {
void Line(TCanvas& c, TColor col, int x0, int y0, int x1, int y1) {
  c.Pen.Color = col;
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
}
} // namespace

void BuildSliderStrips(const SliderFace& f, std::unique_ptr<TBitmap>& strip,
                       std::unique_ptr<TBitmap>& pressed) {
  // For a vertical face with H = 100 and Thumb = 9 the strip is 191 rows high and the thumb fills
  // rows 90 to 98, so a 100-row window from row 0 shows it at the bottom and one from row 90 shows
  // it at the top.
  const int w = f.W, h = f.H, m = f.Margin;
  const int sw = f.StripWidth(), sh = f.StripHeight();
  strip = std::make_unique<TBitmap>(std::max(sw, 1), std::max(sh, 1));
  pressed = std::make_unique<TBitmap>(std::max(sw, 1), std::max(sh, 1));
  TCanvas& c = strip->Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, sw, sh});
  // The groove's long sides.
  if (f.Vertical) {
    Line(c, clBtnShadow, 0, 0, 0, sh);
    Line(c, cl3DDkShadow, 1, 0, 1, sh);
    Line(c, clBtnHighlight, sw - 1, 0, sw - 1, sh);
  } else {
    Line(c, clBtnShadow, 0, 0, sw, 0);
    Line(c, cl3DDkShadow, 0, 1, sw, 1);
    Line(c, clBtnHighlight, 0, sh - 1, sw, sh - 1);
  }
  const int end = f.Thumb + 1;
  const TRect t =
      f.Vertical ? TRect{1, h - end, w - 2 * m - 1, h - 1} : TRect{w - end, 1, w - 1, h - 2 * m - 1};
  c.FillRect(t);
  // Highlight on the top and left, dark shadow on the bottom and right, and a shadow line one
  // pixel inside those give the raised bevel; each LineTo continues from where the previous line
  // stopped.
  Line(c, clBtnHighlight, t.Right - 1, t.Top, t.Left, t.Top);
  c.LineTo(t.Left, t.Bottom - 1);
  c.Pen.Color = cl3DDkShadow;
  c.LineTo(t.Right - 1, t.Bottom - 1);
  c.LineTo(t.Right - 1, t.Top - 1);
  Line(c, clBtnShadow, t.Left + 1, t.Bottom - 2, t.Right - 2, t.Bottom - 2);
  c.LineTo(t.Right - 2, t.Top);
  // The pressed strip is the same picture with the thumb's face, two pixels inside its edges,
  // filled in the highlight colour.
  pressed->Canvas().Draw(0, 0, strip->Image());
  pressed->Canvas().Brush.Color = clBtnHighlight;
  pressed->Canvas().FillRect({t.Left + 2, t.Top + 2, t.Right - 2, t.Bottom - 2});
}

void DrawSliderGroove(TCanvas& c, const SliderFace& f) {
  const int w = f.W, h = f.H, m = f.Margin;
  // The copy mode is set so that a pen mode left on the canvas by earlier drawing does not alter
  // these lines.
  c.Pen.Mode = TPenMode::pmCopy;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, w, h});
  if (f.Vertical) {
    // On a vertical slider these lines cross the groove at its two ends, between the tick margins,
    // and the last one runs up its right side in highlight.
    Line(c, clBtnShadow, m, 0, w - m, 0);
    Line(c, cl3DDkShadow, m + 1, 1, w - m - 1, 1);
    Line(c, clBtnHighlight, m, h - 1, w - m, h - 1);
    Line(c, clBtnHighlight, w - m - 1, h - 1, w - m - 1, 0);
  } else {
    Line(c, clBtnShadow, 0, m, 0, h - m);
    Line(c, cl3DDkShadow, 1, m + 1, 1, h - m - 1);
    Line(c, clBtnHighlight, w - 1, m, w - 1, h - m);
    Line(c, clBtnHighlight, w - 1, h - m - 1, 0, h - m - 1);
  }
}

void DrawSliderStartCap(TCanvas& c, const SliderFace& f) {
  const int w = f.W, h = f.H, m = f.Margin;
  c.Pen.Mode = TPenMode::pmCopy;
  if (f.Vertical) {
    c.Pen.Color = clBtnShadow;
    c.MoveTo(m, 1);
    c.LineTo(m + 1, 1);
    c.Pen.Color = cl3DDkShadow;
    c.LineTo(m + 2, 1);
    c.Pen.Color = clBtnFace;
    // Row 1 is redrawn over the dark line DrawSliderGroove put there: its first pixels keep the
    // shaded corner and the rest becomes face colour.
    c.LineTo(w - m - 1, 1);
  } else {
    c.Pen.Color = clBtnShadow;
    c.MoveTo(1, m);
    c.LineTo(1, m + 1);
    c.Pen.Color = cl3DDkShadow;
    c.LineTo(1, m + 2);
    c.Pen.Color = clBtnFace;
    c.LineTo(1, h - m - 1);
  }
}

void ClearSliderEndCorner(TCanvas& c, const SliderFace& f) {
  if (f.Vertical)
    c.SetPixel(f.Margin + 1, f.H - 2, clBtnFace);
  else
    c.SetPixel(f.W - 2, f.Margin + 1, clBtnFace);
}

void DrawSliderTick(TCanvas& c, const SliderFace& f, int p, bool longTick) {
  const int w = f.W, h = f.H;
  // A long tick starts at the control's edge and runs 4 pixels, a short one starts a pixel in and
  // runs 3; each is mirrored on the far side.
  const int start = longTick ? 0 : 1, len = longTick ? 4 : 3;
  for (int k = 0; k < 2; ++k) {
    c.Pen.Color = k == 0 ? clBtnShadow : clBtnHighlight;
    if (f.Vertical) {
      const int y = p - k; // the highlight lies one pixel further towards Max
      c.MoveTo(start, y);
      c.LineTo(start + len, y);
      c.MoveTo(w - 1 - start, y);
      c.LineTo(w - 1 - start - len, y);
    } else {
      const int x = p + k;
      c.MoveTo(x, start);
      c.LineTo(x, start + len);
      c.MoveTo(x, h - 1 - start);
      c.LineTo(x, h - 1 - start - len);
    }
  }
}

std::vector<int> IntermediateTickOffsets(const TickValueSet& ticks, int travel, double min, double max,
                                         ValueScaleKind kind) {
  std::vector<int> offsets;
  // Only a repeat of the previous offset is skipped, so values that map to one pixel are merged
  // only when adjacent in the list; -20 lies below any offset a non-negative travel yields, so the
  // first tick is always kept.
  int last = -20;
  for (double v : ticks.Intermediate) {
    const int t = TickOffset(v, travel, min, max, kind);
    if (t == last) continue;
    offsets.push_back(t);
    last = t;
  }
  return offsets;
}
