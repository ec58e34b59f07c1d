#pragma once
// A drawing surface with the classic raster rules the controls are written
// against: LineTo leaves out its end pixel, FillRect and Rectangle leave out the
// right and bottom edge, TextOut fills behind the text unless the brush is
// clear, XOR pens really XOR, nothing is antialiased.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include "platform/ui/SysColors.h"

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Left and top inside, right and bottom outside.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

enum class TPenMode { pmCopy, pmXor, pmNot };
enum class TPenStyle { psSolid, psClear };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenMode Mode = TPenMode::pmCopy;
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Edge kinds and sides for DrawEdge.
enum : unsigned {
  BDR_RAISEDOUTER = 0x1,
  BDR_SUNKENOUTER = 0x2,
  BDR_RAISEDINNER = 0x4,
  BDR_SUNKENINNER = 0x8,
  BF_LEFT = 0x1,
  BF_TOP = 0x2,
  BF_RIGHT = 0x4,
  BF_BOTTOM = 0x8,
  BF_TOPLEFT = BF_TOP | BF_LEFT,
  BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
  BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM,
  BF_MIDDLE = 0x800,
  BF_ADJUST = 0x2000,
};

class TCanvas {
public:
  TCanvas() = default;
  explicit TCanvas(QImage* target) : target_(target) {}

  TPen Pen;
  TBrush Brush;
  QFont Font;
  TColor FontColor = clWindowText;
  // Called after every drawing operation (the owning control shows the change).
  std::function<void()> OnChange;

  void SetTarget(QImage* target) { target_ = target; }
  QImage* Target() const { return target_; }

  void MoveTo(int x, int y) { pos_ = {x, y}; }
  void LineTo(int x, int y);
  TPoint PenPos() const { return pos_; }
  void Polyline(const std::vector<TPoint>& points);
  void FillRect(const TRect& r);
  void Rectangle(int l, int t, int r, int b);
  void Polygon(const std::vector<TPoint>& points);
  // The arc of the ellipse in (x1, y1, x2, y2) counter-clockwise from the
  // radial through (x3, y3) to the radial through (x4, y4).
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

  void TextOut(int x, int y, const std::string& text);
  // One line centred both ways in r; honours a clear brush.
  void TextCentered(const TRect& r, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

  void Draw(int x, int y, const QImage& image);
  void CopyRect(const TRect& dest, const QImage& source, const TRect& src);

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  void DrawEdge(TRect r, unsigned edge, unsigned flags);

private:
  bool Ready() const { return target_ && !target_->isNull(); }
  void Plot(int x, int y);
  void Changed() {
    if (OnChange) OnChange();
  }
  void Segment(int x0, int y0, int x1, int y1);
  const QFontMetrics& Metrics() const;
  // Text is rendered once per text, font and colour and then copied: a panel
  // redraws hundreds of captions per render.
  struct RenderedText {
    QImage Glyphs; // the glyphs in the text colour on transparent, kTextPad pixels of margin
    int Advance = 0;
  };
  const RenderedText& Rendered(const std::string& text);

  QImage* target_ = nullptr;
  TPoint pos_;
  mutable QFont metricsFont_;
  mutable std::optional<QFontMetrics> metrics_;
  std::unordered_map<std::string, RenderedText> textCache_;
};

// An image with its own canvas: the back buffers of the controls.
class TBitmap {
public:
  TBitmap() { canvas_.SetTarget(&image_); }
  TBitmap(int w, int h) : TBitmap() { SetSize(w, h); }
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  void SetSize(int w, int h);
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  TCanvas& Canvas() { return canvas_; }
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

private:
  QImage image_;
  TCanvas canvas_;
};

// The sans serif that stands in for the forms' dialog font (8 pt, 11 pixels
// high). Chosen by its widths, not its looks: the forms were laid out for that
// font, and a wider face cuts labels or runs them into the controls beside them.
inline constexpr const char* kDialogFontFamily = "Liberation Sans";
inline constexpr const char* kDialogFontFile =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The face the canvas measures and draws text with: no antialiasing, and
// advances hinted as the glyphs are. Glyphs without antialiasing are always
// fully hinted, so with the outline's own advances they sit unevenly, a gap
// here and there inside a word ("Harm onics").
QFont CanvasTextFont(const QFont& font);

// The font every control and form starts with; tests pin it.
QFont DefaultControlFont();
