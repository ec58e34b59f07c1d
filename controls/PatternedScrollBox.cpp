#include "controls/PatternedScrollBox.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

std::vector<TPoint> TilePositions(int originX, int originY, int tileWidth, int tileHeight, float shiftPercent,
                                  int clientWidth, int clientHeight) {
  std::vector<TPoint> tiles;
  // A tile without area would never advance a row or a column.
  if (tileWidth <= 0 || tileHeight <= 0) return tiles;
  int y = originY;
  if (y + tileHeight < 0) y += (-(y + tileHeight) + tileHeight - 1) / tileHeight * tileHeight;
  int x = originX;
  if (x + tileWidth < 0) x += (-(x + tileWidth) + tileWidth - 1) / tileWidth * tileWidth;
  // The shift is kept within one tile so that every row still starts at or left of the edge.
  const int shift = int(std::trunc(tileWidth * shiftPercent * 0.01)) % tileWidth;
  while (y < clientHeight) {
    int next = x + shift;
    while (next > 0) next -= tileWidth;
    for (int tx = x; tx < clientWidth; tx += tileWidth) tiles.push_back({tx, y});
    x = next;
    y += tileHeight;
  }
  return tiles;
}

TPatternedScrollBox::TPatternedScrollBox(QWidget* parent) : QScrollArea(parent) {
  setWidget(new QWidget);
  // The contents are see-through so the pattern shows behind the children.
  widget()->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
}

void TPatternedScrollBox::SetTile(const QImage& tile) {
  tile_ = tile.convertToFormat(QImage::Format_RGB32);
  viewport()->update();
}

void TPatternedScrollBox::SetTileShiftPercent(float value) {
  shiftPercent_ = value;
  viewport()->update();
}

void TPatternedScrollBox::FitContents(const QWidget* leaving) {
  QWidget* contents = widget();
  if (!contents) return;
  int w = viewport()->width(), h = viewport()->height();
  for (QObject* o : contents->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child == leaving || child->isHidden()) continue;
    w = std::max(w, child->geometry().right() + 1);
    h = std::max(h, child->geometry().bottom() + 1);
  }
  if (contents->size() != QSize(w, h)) contents->resize(w, h);
}

// The viewport's resizes come here too (a window un-maximised, a scroll bar
// that comes or goes): a range fitted to the old size would outlast it.
void TPatternedScrollBox::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  FitContents();
}

void TPatternedScrollBox::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int w = viewport()->width(), h = viewport()->height();
  p.fillRect(0, 0, w, h, ToQColor(Color));
  if (tile_.isNull()) return;
  const QPoint origin = widget() ? widget()->pos() : QPoint();
  for (const TPoint& t :
       TilePositions(origin.x(), origin.y(), tile_.width(), tile_.height(), shiftPercent_, w, h))
    p.drawImage(t.x, t.y, tile_);
}
