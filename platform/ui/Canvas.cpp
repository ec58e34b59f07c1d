/*
 * Draws onto a QImage by the raster rules listed in the header. Most primitives write 32-bit
 * pixels straight into the image's scanlines. Wide pens, centred text and image copies go through
 * a QPainter with antialiasing switched off. Drawing calls end with Changed(), which runs
 * OnChange. Calls built from other calls (Rectangle, TextOut, DrawEdge) clear OnChange around
 * their inner steps, so the owner hears once. TextOut copies glyph images from a cache keyed by
 * text, font and colour. TBitmap owns the image its canvas points at and repoints it whenever it
 * rebuilds the image.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

namespace {

// Width is raised to at least 1, and psClear becomes NoPen. The pen mode is not carried over, so
// callers set a composition mode themselves.
QPen QtPen(const TPen& p) {
  QPen pen(ToQColor(p.Color));
  pen.setWidth(std::max(1, p.Width));
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (p.Style == TPenStyle::psClear) pen.setStyle(Qt::NoPen);
  return pen;
}

// Turns off both antialiasing hints and sets the canvas face, so QPainter output keeps the same
// hard edges as the pixel-by-pixel paths.
void Prepare(QPainter& p, const QFont& font) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setFont(CanvasTextFont(font));
}

// Passing the byte count converts the whole string, even past an embedded NUL.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

QFont CanvasTextFont(const QFont& font) {
  QFont f = font;
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// A pixel size rather than a point size keeps the glyph height at 11 pixels whatever the screen's
// DPI.
QFont DefaultControlFont() {
  QFont f(QString::fromLatin1(kDialogFontFamily));
  f.setPixelSize(11);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// Clipped single pixel, written as a raw QRgb, so the target must be a 32-bit format. XOR flips
// the colour bits and keeps the pixel opaque; drawing the same pixel twice restores it. pmNot
// inverts the destination and ignores the pen colour. Does not call Changed(); callers do.
void TCanvas::Plot(int x, int y) {
  if (!Ready() || x < 0 || y < 0 || x >= target_->width() || y >= target_->height()) return;
  auto* line = reinterpret_cast<QRgb*>(target_->scanLine(y));
  const QRgb c = ToQRgb(Pen.Color);
  switch (Pen.Mode) {
  case TPenMode::pmCopy:
    line[x] = c;
    break;
  case TPenMode::pmXor:
    line[x] = 0xFF000000u | ((line[x] ^ c) & 0x00FFFFFFu);
    break;
  case TPenMode::pmNot:
    line[x] = 0xFF000000u | (~line[x] & 0x00FFFFFFu);
    break;
  }
}

// Bresenham from (x0, y0) towards (x1, y1), the end point left out. The
// image's bits are fetched once: panels draw thousands of long wires.
namespace {
// Cuts the line from (x0, y0) to (x1, y1) to the image of W x H widened by a
// pixel each way; false when nothing of it lies there.
bool ClipToMargin(int& x0, int& y0, int& x1, int& y1, int W, int H) {
  // The line is a + t·d for t in [0, 1]. Each cut narrows [t0, t1] to the part inside x in [-1, W]
  // and y in [-1, H]. Example: x0 = -100000, x1 = 50. The left cut gives t0 = 99999 / 100050,
  // which moves x0 to -1.
  const double ax = x0, ay = y0, dx = double(x1) - x0, dy = double(y1) - y0;
  double t0 = 0.0, t1 = 1.0;
  auto cut = [&](double p, double q) { // keep where p * t <= q
    // p == 0 means the line runs parallel to that edge. It stays whole when it lies on the inner
    // side, and is dropped otherwise.
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    return t0 <= t1;
  };
  if (!(cut(-dx, ax + 1.0) && cut(dx, W - ax) && cut(-dy, ay + 1.0) && cut(dy, H - ay))) return false;
  x0 = int(std::lround(ax + t0 * dx)), y0 = int(std::lround(ay + t0 * dy));
  x1 = int(std::lround(ax + t1 * dx)), y1 = int(std::lround(ay + t1 * dy));
  return true;
}
} // namespace

// Bresenham with err = dx + dy, where dy is negative. It steps x when 2·err >= dy and y when 2·err
// <= dx. Example: (0,0) to (3,1) plots (0,0), (1,0) and (2,1), then stops on reaching (3,1).
void TCanvas::Segment(int x0, int y0, int x1, int y1) {
  if (!Ready()) return;
  uchar* bits = target_->bits();
  const qsizetype stride = target_->bytesPerLine();
  const int W = target_->width(), H = target_->height();
  const QRgb c = ToQRgb(Pen.Color);
  const TPenMode mode = Pen.Mode;
  auto plot = [&](int x, int y) {
    // The unsigned casts reject negative coordinates and those past the edge in one comparison.
    if (unsigned(x) >= unsigned(W) || unsigned(y) >= unsigned(H)) return;
    // Rows are addressed by bytesPerLine, since a row may be padded beyond 4·W bytes.
    QRgb& px = reinterpret_cast<QRgb*>(bits + y * stride)[x];
    switch (mode) {
    case TPenMode::pmCopy:
      px = c;
      break;
    case TPenMode::pmXor:
      px = 0xFF000000u | ((px ^ c) & 0x00FFFFFFu);
      break;
    case TPenMode::pmNot:
      px = 0xFF000000u | (~px & 0x00FFFFFFu);
      break;
    }
  };
  // Nothing to draw when the line passes beside the image. An end far off it
  // (a picture of a wild value) would cost a step per pixel of the whole line:
  // such a line is cut to a pixel's margin round the image first.
  if (std::max(x0, x1) < 0 || std::min(x0, x1) >= W || std::max(y0, y1) < 0 || std::min(y0, y1) >= H) return;
  // Only lines with a coordinate beyond ±65536 are clipped. The magnitude is taken in double
  // because std::abs of INT_MIN overflows in int.
  constexpr int kFar = 1 << 16;
  if (std::max({std::abs(double(x0)), std::abs(double(x1)), std::abs(double(y0)), std::abs(double(y1))}) > kFar &&
      !ClipToMargin(x0, y0, x1, y1, W, H))
    return;
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    plot(x0, y0);
    // Gone off the image and moving away: nothing more to draw.
    if ((sx < 0 ? x0 < 0 : x0 >= W) || (sy < 0 ? y0 < 0 : y0 >= H)) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Thin pens go through Segment and leave out the end pixel. Wider pens go through QPainter with
// flat caps, and XOR becomes a raster op there. The pen position moves and Changed() runs even
// when nothing is drawn.
void TCanvas::LineTo(int x, int y) {
  if (Ready() && Pen.Style != TPenStyle::psClear) {
    if (Pen.Width <= 1) {
      Segment(pos_.x, pos_.y, x, y);
    } else {
      QPainter p(target_);
      Prepare(p, Font);
      QPen pen = QtPen(Pen);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      if (Pen.Mode == TPenMode::pmXor) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.drawLine(pos_.x, pos_.y, x, y);
    }
  }
  pos_ = {x, y};
  Changed();
}

// An empty list does nothing. A single point only moves the pen. Each segment calls Changed() on
// its own.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
}

// Clipped to the image, with right and bottom left out. max(l, rr) makes an empty, inverted or
// off-image rectangle fill nothing. The brush style is not consulted.
void TCanvas::FillRect(const TRect& r) {
  if (!Ready()) return;
  const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const int rr = std::min(r.Right, target_->width()), b = std::min(r.Bottom, target_->height());
  const QRgb c = ToQRgb(Brush.Color);
  for (int y = t; y < b; ++y) {
    auto* line = reinterpret_cast<QRgb*>(target_->scanLine(y));
    std::fill(line + l, line + std::max(l, rr), c);
  }
  Changed();
}

// With a border, the fill shrinks by one pixel on each side (the bool counts as 0 or 1), so the
// fill stays under the outline. OnChange is muted during the fill so the owner hears once, at the
// end.
void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!Ready()) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  if (Brush.Style == TBrushStyle::bsSolid) {
    const bool border = Pen.Style != TPenStyle::psClear;
    auto saved = OnChange;
    OnChange = nullptr;
    FillRect({l + border, t + border, r - border, b - border});
    OnChange = saved;
  }
  if (Pen.Style != TPenStyle::psClear && r > l && b > t) {
    // Each side leaves out its end pixel, so every corner is drawn once (XOR).
    Segment(l, t, r - 1, t);
    Segment(r - 1, t, r - 1, b - 1);
    Segment(r - 1, b - 1, l, b - 1);
    Segment(l, b - 1, l, t);
    // For a 1×1 rectangle all four sides have zero length and draw nothing, so its single pixel is
    // plotted here.
    if (r - l == 1 || b - t == 1) Plot(r - 1, b - 1);
  }
  Changed();
}

// Filled by the alternate rule, a pixel when its centre lies inside (so the
// right and bottom edges stay out), then outlined by the pen as LineTo draws:
// a polygon drawn again in another colour covers every pixel it drew.
void TCanvas::Polygon(const std::vector<TPoint>& points) {
  // Row y is sampled at its centre y + 0.5. An edge crosses when exactly one end lies at or above
  // that line, so vertices are not counted twice, horizontal edges never cross, and the division
  // never sees b.y == a.y.
  if (!Ready() || points.empty()) return;
  const std::size_t n = points.size();
  if (Brush.Style == TBrushStyle::bsSolid) {
    int top = points[0].y, bottom = points[0].y;
    for (const TPoint& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    top = std::max(top, 0);
    bottom = std::min(bottom, target_->height());
    const QRgb c = ToQRgb(Brush.Color);
    std::vector<double> crossings;
    for (int y = top; y < bottom; ++y) {
      const double yc = y + 0.5;
      crossings.clear();
      for (std::size_t i = 0; i < n; ++i) {
        const TPoint a = points[i], b = points[(i + 1) % n];
        if ((a.y <= yc) != (b.y <= yc)) crossings.push_back(a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y));
      }
      std::sort(crossings.begin(), crossings.end());
      auto* line = reinterpret_cast<QRgb*>(target_->scanLine(y));
      for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
        // A pixel is filled when its centre lies between a pair of crossings. Example: crossings
        // 2.0 and 5.0 give from = ceil(1.5) = 2 and to = ceil(4.5) = 5, so pixels 2 to 4 are
        // filled.
        const int from = std::max(0, int(std::ceil(crossings[k] - 0.5)));
        const int to = std::min(target_->width(), int(std::ceil(crossings[k + 1] - 0.5)));
        if (from < to) std::fill(line + from, line + to, c);
      }
    }
  }
  if (Pen.Style != TPenStyle::psClear) {
    if (Pen.Width <= 1) {
      // Each edge leaves out its end, which is where the next edge begins, so each vertex is drawn
      // once. When all points coincide every segment is empty, and the point is plotted on its
      // own.
      for (std::size_t i = 0; i < n; ++i) {
        const TPoint a = points[i], b = points[(i + 1) % n];
        Segment(a.x, a.y, b.x, b.y);
      }
      if (n == 1 ||
          std::all_of(points.begin(), points.end(), [&](const TPoint& p) { return p == points[0]; }))
        Plot(points[0].x, points[0].y);
    } else {
      // The painter's brush is left at its default, so this path outlines without filling again.
      QPolygon poly;
      for (const auto& p : points) poly << QPoint(p.x, p.y);
      QPainter p(target_);
      Prepare(p, Font);
      p.setPen(QtPen(Pen));
      p.drawPolygon(poly);
    }
  }
  Changed();
}

// The box's right and bottom lie outside it. A box from 0 to 11 gives centre 5 and radius 5,
// spanning pixels 0 to 10. The arc is one pixel wide whatever Pen.Width is.
void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!Ready() || Pen.Style == TPenStyle::psClear) return;
  const double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
  const double rx = (x2 - x1 - 1) / 2.0, ry = (y2 - y1 - 1) / 2.0;
  if (rx < 0 || ry < 0) return;
  // Angles counted counter-clockwise with y pointing up.
  const double a0 = std::atan2(-(y3 - cy), x3 - cx);
  // a1 is pushed past a0 so the sweep always runs counter-clockwise. Equal radials give a full
  // ellipse.
  double a1 = std::atan2(-(y4 - cy), x4 - cx);
  while (a1 <= a0) a1 += 2 * M_PI;
  // A step of half a pixel along the larger radius leaves no gaps. A pixel equal to the one just
  // plotted is skipped, so XOR does not cancel it out.
  const double step = 0.5 / std::max(1.0, std::max(rx, ry));
  int lastX = INT32_MIN, lastY = INT32_MIN;
  for (double a = a0; a <= a1; a += step) {
    const int x = int(std::lround(cx + rx * std::cos(a)));
    const int y = int(std::lround(cy - ry * std::sin(a)));
    if (x != lastX || y != lastY) Plot(x, y);
    lastX = x;
    lastY = y;
  }
  Changed();
}

namespace {
// Margin around each glyph image, so glyphs that overhang the origin or the advance are not cut
// off.
constexpr int kTextPad = 2;
// When the cache reaches this many entries it is emptied wholesale rather than trimmed.
constexpr size_t kTextCacheSize = 2048;
} // namespace

// Rebuilt only when Font differs from the font last measured. The members are mutable, so const
// callers such as TextWidth share this cache.
const QFontMetrics& TCanvas::Metrics() const {
  if (!metrics_ || !(metricsFont_ == Font)) {
    metricsFont_ = Font;
    metrics_.emplace(CanvasTextFont(Font));
  }
  return *metrics_;
}

// The 0x1f separators keep text, font key and colour from running into one another. Clearing the
// cache invalidates references handed out earlier, so callers use the result at once.
const TCanvas::RenderedText& TCanvas::Rendered(const std::string& text) {
  std::string key = text;
  key += '\x1f';
  key += Font.key().toStdString();
  key += '\x1f';
  key += std::to_string(FontColor);
  if (auto it = textCache_.find(key); it != textCache_.end()) return it->second;
  if (textCache_.size() >= kTextCacheSize) textCache_.clear();
  const QFontMetrics& fm = Metrics();
  const QString s = Q(text);
  RenderedText r;
  r.Advance = fm.horizontalAdvance(s);
  // The image is as wide as the advance or the ink's right edge, whichever is larger, plus the pad
  // on both sides. It is at least 1×1.
  const int w = std::max(r.Advance, fm.boundingRect(s).right() + 1) + 2 * kTextPad;
  r.Glyphs = QImage(std::max(w, 1), std::max(fm.height(), 1), QImage::Format_ARGB32);
  r.Glyphs.fill(Qt::transparent);
  QPainter p(&r.Glyphs);
  Prepare(p, Font);
  p.setPen(ToQColor(FontColor));
  p.drawText(kTextPad, fm.ascent(), s);
  p.end();
  return textCache_.emplace(std::move(key), std::move(r)).first->second;
}

// The background covers advance × line height, with OnChange muted. Glyph pixels with alpha of at
// least 128 are copied opaque and the rest are skipped, so the text stays two-level. The pen mode
// is ignored.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!Ready()) return;
  const RenderedText& r = Rendered(text);
  const int h = Metrics().height();
  if (Brush.Style == TBrushStyle::bsSolid) {
    auto saved = OnChange;
    OnChange = nullptr;
    FillRect({x, y, x + r.Advance, y + h});
    OnChange = saved;
  }
  // Shifting left by kTextPad lines the image's margin up with x.
  const int x0 = x - kTextPad;
  const int W = target_->width(), H = target_->height();
  for (int gy = 0; gy < r.Glyphs.height(); ++gy) {
    const int ty = y + gy;
    if (ty < 0 || ty >= H) continue;
    const auto* src = reinterpret_cast<const QRgb*>(r.Glyphs.constScanLine(gy));
    auto* dst = reinterpret_cast<QRgb*>(target_->scanLine(ty));
    for (int gx = 0; gx < r.Glyphs.width(); ++gx) {
      const int tx = x0 + gx;
      if (tx >= 0 && tx < W && qAlpha(src[gx]) >= 128) dst[tx] = src[gx] | 0xFF000000u;
    }
  }
  // Leaves the pen just after the text, so successive calls run on along the line.
  pos_ = {x + r.Advance, y};
  Changed();
}

// Draws through QPainter without the cache. A solid brush fills only the text's bounding box, not
// all of r. Empty text draws nothing and skips Changed().
void TCanvas::TextCentered(const TRect& r, const std::string& text) {
  if (!Ready() || text.empty()) return;
  QPainter p(target_);
  Prepare(p, Font);
  const QRect qr(r.Left, r.Top, r.Width(), r.Height());
  if (Brush.Style == TBrushStyle::bsSolid) {
    QFontMetrics fm(p.font());
    const QRect br = fm.boundingRect(qr, Qt::AlignCenter | Qt::TextSingleLine, Q(text));
    p.fillRect(br, ToQColor(Brush.Color));
  }
  p.setPen(ToQColor(FontColor));
  p.drawText(qr, Qt::AlignCenter | Qt::TextSingleLine, Q(text));
  Changed();
}

int TCanvas::TextWidth(const std::string& text) const { return Metrics().horizontalAdvance(Q(text)); }

// The line height does not depend on the text, so the argument is unused.
int TCanvas::TextHeight(const std::string&) const { return Metrics().height(); }

void TCanvas::Draw(int x, int y, const QImage& image) {
  if (!Ready()) return;
  QPainter p(target_);
  // Source mode copies pixels, alpha included, instead of blending them.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(x, y, image);
  Changed();
}

// QPainter scales src to fit dest when their sizes differ. An empty dest does nothing.
void TCanvas::CopyRect(const TRect& dest, const QImage& source, const TRect& src) {
  if (!Ready() || dest.Width() <= 0 || dest.Height() <= 0) return;
  QPainter p(target_);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), source,
              QRect(src.Left, src.Top, src.Width(), src.Height()));
  Changed();
}

TColor TCanvas::Pixel(int x, int y) const {
  // Points off the image read as clBlack.
  if (!Ready() || x < 0 || y < 0 || x >= target_->width() || y >= target_->height()) return clBlack;
  return FromQRgb(target_->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (!Ready() || x < 0 || y < 0 || x >= target_->width() || y >= target_->height()) return;
  // setPixel converts to the image's format, unlike the raw write in Plot.
  target_->setPixel(x, y, ToQRgb(c));
  Changed();
}

// Each ring draws the flagged sides one pixel wide in pmCopy. Bottom and right come first, in the
// second colour; top and left then stop one short of them. The rectangle then shrinks on each
// flagged side, so the next ring sits inside. r is a copy, so the caller's rectangle is unchanged.
// Pen, brush and OnChange are restored, and Changed() runs once.
void TCanvas::DrawEdge(TRect r, unsigned edge, unsigned flags) {
  const TPen savedPen = Pen;
  const TBrush savedBrush = Brush;
  auto saved = OnChange;
  OnChange = nullptr;
  Pen.Mode = TPenMode::pmCopy;
  Pen.Width = 1;
  Pen.Style = TPenStyle::psSolid;
  auto ring = [&](TColor topLeft, TColor bottomRight) {
    if (flags & BF_BOTTOM) {
      Pen.Color = bottomRight;
      MoveTo(r.Left, r.Bottom - 1);
      LineTo(r.Right, r.Bottom - 1);
    }
    if (flags & BF_RIGHT) {
      Pen.Color = bottomRight;
      MoveTo(r.Right - 1, r.Top);
      LineTo(r.Right - 1, r.Bottom);
    }
    if (flags & BF_TOP) {
      Pen.Color = topLeft;
      MoveTo(r.Left, r.Top);
      LineTo(r.Right - ((flags & BF_RIGHT) ? 1 : 0), r.Top);
    }
    if (flags & BF_LEFT) {
      Pen.Color = topLeft;
      MoveTo(r.Left, r.Top);
      LineTo(r.Left, r.Bottom - ((flags & BF_BOTTOM) ? 1 : 0));
    }
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
  };
  if (edge & BDR_RAISEDOUTER) ring(cl3DLight, cl3DDkShadow);
  if (edge & BDR_SUNKENOUTER) ring(clBtnShadow, clBtnHighlight);
  if (edge & BDR_RAISEDINNER) ring(clBtnHighlight, clBtnShadow);
  if (edge & BDR_SUNKENINNER) ring(cl3DDkShadow, cl3DLight);
  if (flags & BF_MIDDLE) {
    Brush.Color = savedBrush.Color;
    FillRect(r);
  }
  Pen = savedPen;
  Brush = savedBrush;
  OnChange = saved;
  Changed();
}

// Negative sizes count as 0. The same non-null size is a no-op; any other size discards the old
// pixels. A zero dimension leaves a null image, on which the canvas draws nothing. Otherwise the
// new image starts white.
void TBitmap::SetSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == image_.width() && h == image_.height() && !image_.isNull()) return;
  image_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  if (w == 0 || h == 0)
    image_ = QImage();
  else
    image_.fill(ToQRgb(clWhite));
  canvas_.SetTarget(&image_);
}
