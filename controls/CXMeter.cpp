/*
 * Works out how many segments a level lights and what colour each is, and places segments both on
 * screen and in two cached bitmaps. CXMeter draws by copying rectangles out of those bitmaps.
 * Paint rebuilds the lit and unlit images through MakeImages whenever ImagesCurrent finds that the
 * size, orientation, segment count or channel count changed, or that SetCaption dropped them. It
 * then copies each channel's lit run and its unlit rest. SetValues stores the value and lit count
 * for a channel and, while the images are current, copies only the segments between the old and
 * new counts onto the canvas.
 */
#include "controls/CXMeter.h"

#include <algorithm>
#include <cmath>

// Each segment covers one halving of the level, counted down from the top. The scale is
// 2^(segments-1)-1 and the result is the bit length of value*scale. With 10 segments the scale is
// 511, so 0.5 gives 255 (8 lit), 0.25 gives 127 (7 lit), and anything below 1/511 gives 0.
int MeterLitCount(float value, int segments) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 1.0f) return segments;
  const int scale = (1 << (segments - 1)) - 1;
  unsigned n = unsigned(value * float(scale));
  int bits = 0;
  while (n) {
    ++bits;
    n >>= 1;
  }
  return std::min(bits, segments);
}

std::vector<TColor> MeterSegmentColours(int segments) {
  const int t = segments - 1;
  // With 10 segments t is 9, so green is 4, lime 3 and yellow 3. That makes segments 0–3 green,
  // 4–6 lime and 7–9 yellow before the last is forced red below.
  const int green = int(t * 4.0 / 9 + 0.5), lime = int(t / 3.0 + 0.5), yellow = int(t * 5.0 / 18 + 1);
  std::vector<TColor> c(size_t(segments), clRed);
  for (int s = 0; s < segments; ++s) {
    if (s < green)
      c[size_t(s)] = clGreen;
    else if (s < green + lime)
      c[size_t(s)] = clLime;
    else if (s < green + lime + yellow)
      c[size_t(s)] = clYellow;
  }
  // With one segment, front and back are the same element, and it ends red.
  c.front() = clGreen;
  c.back() = clRed;
  return c;
}

// Two pixels of frame on each side leave w-4 and h-4 for the bars, and the remainder is dropped. A
// vertical 20×104 meter with 10 segments and 1 channel gets thickness 16, length 10 and a 16×100
// image. A zero length or thickness makes the geometry not Drawable.
MeterGeometry MeterGeometryOf(int w, int h, CXMeterOrientation o, int segments, int channels) {
  MeterGeometry g;
  g.Orientation = o;
  g.W = w;
  g.H = h;
  g.Segments = segments;
  g.Channels = channels;
  if (o == CXMeterOrientation::trHorizontal) {
    g.SegmentLength = std::max(0, (w - 4) / segments);
    g.ChannelThickness = std::max(0, (h - 4) / channels);
    g.ImageWidth = segments * g.SegmentLength;
    g.ImageHeight = channels * g.ChannelThickness;
  } else {
    g.ChannelThickness = std::max(0, (w - 4) / channels);
    g.SegmentLength = std::max(0, (h - 4) / segments);
    g.ImageWidth = channels * g.ChannelThickness;
    g.ImageHeight = segments * g.SegmentLength;
  }
  return g;
}

TRect MeterGeometry::Screen(int c, int s) const {
  // Horizontal bars start at x = 3 and grow right; vertical bars grow up from H-3. In the 20×104
  // example, segment 0 is {2, 91, 18, 101} and segment 9 is {2, 1, 18, 11}.
  if (Orientation == CXMeterOrientation::trHorizontal)
    return {3 + s * SegmentLength, 2 + c * ChannelThickness, 3 + (s + 1) * SegmentLength,
            2 + (c + 1) * ChannelThickness};
  return {2 + c * ChannelThickness, H - 3 - (s + 1) * SegmentLength, 2 + (c + 1) * ChannelThickness,
          H - 3 - s * SegmentLength};
}

TRect MeterGeometry::Image(int c, int s) const {
  const TRect r = Screen(c, s);
  // Segment 0 sits at the left of a horizontal image and the bottom of a vertical one.
  const int dx = Orientation == CXMeterOrientation::trHorizontal ? 3 : 2;
  // Shifting by H-3-ImageHeight puts the bottom of the bar at the bottom of the image. With H 104
  // and ImageHeight 100 the shift is 1, so segment 0 becomes {0, 90, 16, 100} and segment 9
  // becomes {0, 0, 16, 10}.
  const int dy = Orientation == CXMeterOrientation::trHorizontal ? 2 : H - 3 - ImageHeight;
  return {r.Left - dx, r.Top - dy, r.Right - dx, r.Bottom - dy};
}

CXMeter::CXMeter(QWidget* parent) : TCustomControl(parent) {}
CXMeter::~CXMeter() = default;

void CXMeter::SetValues(int channel, float value) {
  // Channels out of range are ignored here, and GetValues returns 0 for them.
  if (channel < 0 || channel >= channels_) return;
  const int n = MeterLitCount(value, segments_);
  const int o = lit_[size_t(channel)];
  // Stale images are rebuilt in full by the next Paint, so in that case only the new state is
  // stored. Rising from 3 to 5 lit copies lit segments 2–4; falling from 5 to 3 copies unlit
  // segments 3–4.
  if (ImagesCurrent() && n != o) {
    if (n > o)
      CopySegments(channel, std::max(o - 1, 0), n - 1, true);
    else
      CopySegments(channel, n, o - 1, false);
  }
  values_[size_t(channel)] = value;
  lit_[size_t(channel)] = n;
}

float CXMeter::GetValues(int channel) const {
  if (channel < 0 || channel >= channels_) return 0.0f;
  return values_[size_t(channel)];
}

void CXMeter::ResetValues() {
  values_.fill(0);
  lit_.fill(0);
  // No segment copy happens here, so the whole control is repainted.
  Invalidate();
}

void CXMeter::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Invalidate();
}

void CXMeter::SetOrientation(CXMeterOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  Invalidate();
}

void CXMeter::SetSegmentCount(int n) {
  // The clamp keeps the shift in MeterLitCount small; lit_ is recounted by MakeImages once Paint
  // finds the images stale.
  n = std::clamp(n, 1, kMeterMaxSegments);
  if (n == segments_) return;
  segments_ = n;
  Invalidate();
}

void CXMeter::SetChannelCount(int n) {
  // The clamp keeps every channel index inside the 16-entry values_ and lit_ arrays.
  n = std::clamp(n, 1, kMeterMaxChannels);
  if (n == channels_) return;
  channels_ = n;
  Invalidate();
}

void CXMeter::SetCaption(const std::string& c) {
  if (c == caption_) return;
  caption_ = c;
  litImage_.reset(); // the caption is part of both images
  Invalidate();
}

bool CXMeter::ImagesCurrent() const {
  // Comparing against geom_ lets any size, orientation or count change mark the images stale; a
  // null litImage_ is how SetCaption forces a rebuild.
  return litImage_ && geom_.W == width() && geom_.H == height() && geom_.Orientation == orientation_ &&
         geom_.Segments == segments_ && geom_.Channels == channels_;
}

void CXMeter::MakeImages() {
  litImage_.reset();
  unlitImage_.reset();
  geom_ = MeterGeometryOf(width(), height(), orientation_, segments_, channels_);
  const bool vertical = orientation_ == CXMeterOrientation::trVertical;
  // Both images are made lying down (segments along x), vertical ones then turned.
  const int len = geom_.SegmentLength, thick = geom_.ChannelThickness;
  const int iw = segments_ * len, ih = channels_ * thick;
  const std::vector<TColor> colours = MeterSegmentColours(segments_);
  auto make = [&](bool lit) {
    auto bmp = std::make_unique<TBitmap>(std::max(iw, 1), std::max(ih, 1));
    TCanvas& c = bmp->Canvas();
    c.Font = Canvas().Font;
    c.Brush.Color = clBtnFace;
    c.Brush.Style = TBrushStyle::bsSolid;
    c.FillRect({0, 0, iw, ih});
    if (lit) {
      for (int s = 0; s < segments_; ++s) {
        // In vertical meters segment 0 is drawn at the right, so the clockwise turn below puts it
        // at the bottom, as MeterGeometry::Image expects.
        const int x = vertical ? (segments_ - 1 - s) * len : s * len;
        c.Brush.Color = colours[size_t(s)];
        // Each block stops one pixel short of the next segment and channel, leaving background
        // lines between them.
        for (int ch = 0; ch < channels_; ++ch)
          c.FillRect({x, ch * thick, x + len - 1, ch * thick + thick - 1});
      }
      // A clear brush draws the caption over the colours without a background box.
      c.Brush.Style = TBrushStyle::bsClear;
    } else {
      c.Brush.Color = clBtnFace;
    }
    c.FontColor = clBtnText;
    const int across = vertical ? width() : height();
    // The caption is centred across the bar using the widget's cross size less the 4-pixel frame.
    // It is drawn into both images, so it shows whether a segment is lit or not.
    c.TextOut(2, (across - 4 - c.TextHeight("Wg")) / 2, caption_);
    if (vertical) {
      // A quarter turn clockwise: (x, y) goes to (h - 1 - y, x).
      const QImage& src = bmp->Image();
      auto turned = std::make_unique<TBitmap>(std::max(ih, 1), std::max(iw, 1));
      QImage& dst = turned->Image();
      for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) dst.setPixel(ih - 1 - y, x, src.pixel(x, y));
      return turned;
    }
    return bmp;
  };
  // A widget too small for any segment still gets 1×1 images, so ImagesCurrent holds and Paint
  // does not rebuild on every call; CopySegments returns early because the geometry is not
  // Drawable.
  if (iw > 0 && ih > 0) {
    litImage_ = make(true);
    unlitImage_ = make(false);
  } else {
    litImage_ = std::make_unique<TBitmap>(1, 1);
    unlitImage_ = std::make_unique<TBitmap>(1, 1);
  }
  // Every stored channel is recounted, because segments_ may have changed since SetValues computed
  // its count.
  for (int ch = 0; ch < kMeterMaxChannels; ++ch)
    lit_[size_t(ch)] = MeterLitCount(values_[size_t(ch)], segments_);
}

void CXMeter::CopySegments(int channel, int from, int to, bool lit) {
  // An empty range (from > to) or a geometry that is not drawable copies nothing.
  if (!geom_.Drawable() || from > to) return;
  // The bounding box of the first and last segment covers the whole run in either orientation.
  const TRect a = geom_.Screen(channel, from), b = geom_.Screen(channel, to);
  const TRect screen{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                     std::max(a.Bottom, b.Bottom)};
  const TRect ia = geom_.Image(channel, from), ib = geom_.Image(channel, to);
  const TRect image{std::min(ia.Left, ib.Left), std::min(ia.Top, ib.Top), std::max(ia.Right, ib.Right),
                    std::max(ia.Bottom, ib.Bottom)};
  Canvas().CopyRect(screen, (lit ? litImage_ : unlitImage_)->Image(), image);
}

void CXMeter::Paint() {
  if (!ImagesCurrent()) MakeImages();
  TCanvas& c = Canvas();
  const int W = width(), H = height();
  c.Brush.Color = clBtnFace;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect({0, 0, W, H});
  // Shadow on the left and top and highlight on the right and bottom give a sunken frame.
  c.Pen.Color = clBtnShadow;
  c.MoveTo(0, H - 2);
  c.LineTo(0, 0);
  c.LineTo(W - 1, 0);
  c.Pen.Color = clBtnHighlight;
  c.LineTo(W - 1, H - 1);
  c.LineTo(-1, H - 1);
  // A disabled meter shows only its empty frame.
  if (!enabled_) return;
  for (int ch = 0; ch < channels_; ++ch) {
    const int n = lit_[size_t(ch)];
    // Each channel is drawn as its lit run 0..n-1 followed by its unlit rest n..segments-1.
    if (n > 0) CopySegments(ch, 0, n - 1, true);
    if (n < segments_) CopySegments(ch, n, segments_ - 1, false);
  }
}
