/*
 * Builds the overlay's picture once, at construction, from a grab of the window patched with
 * screen grabs of its native children, then lays it over the window. XorLine flips pixels of that
 * picture in place and paintEvent only copies it out, so the window beneath is not repainted while
 * the overlay is up.
 */
#include "platform/ui/Overlay.h"

#include <algorithm>

#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

TXorOverlay::TXorOverlay(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_ = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // When the grab's size differs from the window's, it is copied onto a black image of the
  // window's size, at least 1x1, so picture coordinates stay window coordinates.
  if (picture_.size() != window->size()) {
    QImage sized(window->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    sized.fill(Qt::black);
    QPainter p(&sized);
    p.drawImage(0, 0, picture_);
    picture_ = sized;
  }
  // Native windows inside (a plug-in's editor) draw past Qt, and a grab
  // leaves them blank: their part of the picture is what the screen shows
  // of them, where their masks let them be seen.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Only visible, non-top-level widgets that already have a native id are taken.
    QWindow* native = w->isWindow() || !w->isVisible() || !w->internalWinId() ? nullptr : w->windowHandle();
    if (!native || !w->screen()) continue;
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    const QPixmap shown = w->screen()->grabWindow(w->internalWinId());
    if (shown.isNull()) continue;
    QPainter p(&picture_);
    // An empty mask means the native window is unmasked, so its whole rect is used.
    p.setClipRegion((native->mask().isEmpty() ? QRegion(w->rect()) : native->mask()).translated(at));
    p.drawPixmap(at, shown);
  }
  setGeometry(window->rect());
  raise();
  show();
}

void TXorOverlay::XorLine(int x0, int y0, int x1, int y1, int thickness, QRgb color) {
  thickness = std::max(1, thickness);
  int l, t, r, b;
  // For example, (10,5) to (20,5) with thickness 2 covers x 10 to 19 and y 5 to 6.
  if (y0 == y1) {
    l = std::min(x0, x1), r = std::max(x0, x1), t = y0, b = y0 + thickness;
  } else {
    t = std::min(y0, y1), b = std::max(y0, y1), l = x0, r = x0 + thickness;
  }
  // Clamped to the picture, so off-picture parts are skipped.
  l = std::max(l, 0), t = std::max(t, 0);
  r = std::min(r, picture_.width()), b = std::min(b, picture_.height());
  for (int y = t; y < b; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    // Only the RGB bits are flipped and alpha is forced opaque, so a second identical call
    // restores each pixel.
    for (int x = l; x < r; ++x) line[x] = 0xFF000000u | ((line[x] ^ color) & 0x00FFFFFFu);
  }
  update();
}

void TXorOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}
