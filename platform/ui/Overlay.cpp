#include "platform/ui/Overlay.h"

#include <algorithm>

#include <QPainter>

TXorOverlay::TXorOverlay(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_ = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (picture_.size() != window->size()) {
    QImage sized(window->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    sized.fill(Qt::black);
    QPainter p(&sized);
    p.drawImage(0, 0, picture_);
    picture_ = sized;
  }
  setGeometry(window->rect());
  raise();
  show();
}

void TXorOverlay::XorLine(int x0, int y0, int x1, int y1, int thickness, QRgb color) {
  thickness = std::max(1, thickness);
  int l, t, r, b;
  if (y0 == y1) {
    l = std::min(x0, x1), r = std::max(x0, x1), t = y0, b = y0 + thickness;
  } else {
    t = std::min(y0, y1), b = std::max(y0, y1), l = x0, r = x0 + thickness;
  }
  l = std::max(l, 0), t = std::max(t, 0);
  r = std::min(r, picture_.width()), b = std::min(b, picture_.height());
  for (int y = t; y < b; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    for (int x = l; x < r; ++x) line[x] = 0xFF000000u | ((line[x] ^ color) & 0x00FFFFFFu);
  }
  update();
}

void TXorOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}
