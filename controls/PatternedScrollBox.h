#pragma once
// A scroll box whose background is a picture tiled in staggered rows, like
// brickwork, that scrolls with the contents.
#include <vector>

#include <QImage>
#include <QScrollArea>

#include "platform/ui/Canvas.h"
#include "platform/ui/SysColors.h"

// Where the tiles go for a pattern whose origin (the scrolled contents' top
// left) lies at (originX, originY): each row starts `shift` pixels further
// right than the row above, wrapped back so that it begins at or left of the
// edge. Empty for an empty tile.
std::vector<TPoint> TilePositions(int originX, int originY, int tileWidth, int tileHeight, float shiftPercent,
                                  int clientWidth, int clientHeight);

class TPatternedScrollBox : public QScrollArea {
public:
  explicit TPatternedScrollBox(QWidget* parent = nullptr);

  const QImage& Tile() const { return tile_; }
  // Copies the picture.
  void SetTile(const QImage& tile);
  float TileShiftPercent() const { return shiftPercent_; }
  void SetTileShiftPercent(float value);
  // The scrolled widget that holds the box's children.
  QWidget* Contents() const { return widget(); }
  // Sizes the contents to the children shown on it, and at least to the
  // viewport, so the scroll range is what they need: also as the box itself
  // grows or shrinks. `leaving` is left out (a child on its way out).
  void FitContents(const QWidget* leaving = nullptr);

  // Shown where no tile is set.
  TColor Color = clBtnFace;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  QImage tile_;
  float shiftPercent_ = 23.0f;
};
