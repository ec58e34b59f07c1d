#pragma once
// A temporary cover over a window and its children on which lines are drawn
// in XOR: drawing the same line twice leaves the picture as it was. It shows
// a snapshot of the window taken when it was made, so the window under it
// does not repaint while it lies on top (as a drag expects).
#include <QImage>
#include <QWidget>

class TXorOverlay : public QWidget {
public:
  explicit TXorOverlay(QWidget* window);

  // XORs a horizontal or vertical line of the given thickness, in the
  // window's coordinates, from (x0, y0) up to but not including (x1, y1).
  // Thickness grows right of a vertical line and below a horizontal one.
  void XorLine(int x0, int y0, int x1, int y1, int thickness, QRgb color = qRgb(255, 255, 255));
  // The picture shown now (snapshot with the lines on it).
  const QImage& Picture() const { return picture_; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QImage picture_;
};
