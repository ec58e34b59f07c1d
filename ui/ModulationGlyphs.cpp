/*
 * Draws the modulation dialog's and automation pane's pictures with QPainter at run time instead
 * of loading image files. ModulationSourcesBitmap paints eight 16 x 16 pictures side by side into
 * one RGB32 strip that is first filled with a pure red key colour. StatesImageList cuts that strip
 * into icons and masks the key colour out. The other glyphs are drawn straight onto pixmaps that
 * start fully transparent.
 */
#include "ui/ModulationGlyphs.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/SysColors.h"

namespace {

// Key colour filled behind every state picture and masked out in StatesImageList, so no drawing in
// the strip may use pure red.
constexpr QRgb kTransparent = qRgb(255, 0, 0);

// An 8 x 8 white plug with five single-pixel black pins, drawn at offset (x, y) inside a cell.
void Plug(QPainter& p, int x, int y) {
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(x, y, 8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  // Pin offsets inside the 8 x 8 circle: four in an arc and one at the bottom.
  for (QPoint pin : {QPoint(2, 4), QPoint(3, 2), QPoint(5, 2), QPoint(6, 4), QPoint(4, 6)})
    p.drawRect(x + pin.x(), y + pin.y(), 1, 1);
}

// A two-pixel-wide green zig-zag roughly 8 pixels wide and 5 high, starting at (x, y + 6).
void ZigZag(QPainter& p, int x, int y) {
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawPolyline(
      QPolygon({QPoint(x, y + 6), QPoint(x + 3, y + 1), QPoint(x + 5, y + 6), QPoint(x + 8, y + 1)}));
}

} // namespace

QImage ModulationSourcesBitmap() {
  QImage strip(128, 16, QImage::Format_RGB32);
  strip.fill(kTransparent);
  QPainter p(&strip);
  // Cells 0 to 3 get a box and cells 4 to 7 a ball, and i % 4 picks the overlay: 0 none, 1 plug, 2
  // zig-zag, 3 both. For example, i = 7 is a ball with a plug at (119, 0) and a zig-zag at (119,
  // 8).
  for (int i = 0; i < 8; ++i) {
    const int x = 16 * i;
    if (i < 4) {
      p.setPen(ToQColor(clBtnShadow));
      p.setBrush(ToQColor(clSilver));
      p.drawRect(x + 2, 3, 10, 10);
    } else {
      p.setPen(QColor(0, 0, 128));
      p.setBrush(QColor(64, 96, 255));
      p.drawEllipse(x + 2, 3, 10, 10);
    }
    const int kind = i % 4;
    if (kind == 1 || kind == 3) Plug(p, x + 7, 0);
    if (kind == 2 || kind == 3) ZigZag(p, x + 7, 8);
  }
  return strip;
}

std::array<QIcon, 8> StatesImageList() {
  const QImage strip = ModulationSourcesBitmap();
  std::array<QIcon, 8> icons;
  for (int i = 0; i < 8; ++i) {
    QPixmap picture = QPixmap::fromImage(strip.copy(16 * i, 0, 16, 16));
    // With the default MaskInColor mode, every pixel of the key colour becomes transparent.
    picture.setMask(picture.createMaskFromColor(QColor(kTransparent)));
    // The same picture whether the node is selected or not.
    icons[std::size_t(i)].addPixmap(picture, QIcon::Normal);
    icons[std::size_t(i)].addPixmap(picture, QIcon::Selected);
  }
  return icons;
}

QIcon MidiPlugGlyph() {
  QPixmap picture(16, 16);
  // Starts transparent so only the drawn circle and pins show.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  // Antialiasing is off so the 2 x 2 pins stay sharp.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(1, 1, 13, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  for (QPoint pin : {QPoint(3, 7), QPoint(4, 4), QPoint(7, 3), QPoint(10, 4), QPoint(11, 7)})
    p.drawRect(pin.x(), pin.y(), 2, 2);
  // The wider block at the bottom of the plug.
  p.drawRect(6, 11, 3, 2);
  return QIcon(picture);
}

QIcon RedDotGlyph() {
  QPixmap picture(9, 9);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setPen(QColor(128, 0, 0));
  p.setBrush(QColor(255, 0, 0));
  p.drawEllipse(1, 1, 6, 6);
  return QIcon(picture);
}

QIcon ZoomGlyph(TZoomGlyph kind) {
  QPixmap picture(12, 12);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setPen(QColor(0, 0, 0));
  // Whole draws two side bars with a double line between them. In and Out share a magnifier with a
  // minus sign, and In adds a vertical stroke through the minus to make a plus.
  if (kind == TZoomGlyph::Whole) {
    p.drawLine(1, 2, 1, 9);
    p.drawLine(10, 2, 10, 9);
    p.drawLine(3, 5, 8, 5);
    p.drawLine(3, 6, 8, 6);
    return QIcon(picture);
  }
  p.drawEllipse(0, 0, 7, 7);
  p.drawLine(6, 6, 10, 10);
  p.drawLine(7, 6, 11, 10);
  p.drawLine(2, 3, 5, 3);
  if (kind == TZoomGlyph::In) p.drawLine(3, 2, 3, 5);
  return QIcon(picture);
}
