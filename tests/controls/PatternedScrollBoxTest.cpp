/*
 * Checks how TPatternedScrollBox lays out and paints a staggered tile pattern. TilePositions is
 * tested on its own for row shifts, the first tile's offset and empty tiles. A shown box is then
 * grabbed to see that the painted tiles follow the vertical scroll position and disappear when the
 * tile is cleared.
 */
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "controls/PatternedScrollBox.h"
#include "support/QtApp.h"

namespace {

// Returns the x of the first tile in each row, relying on TilePositions listing a row's tiles one
// after another. The sentinel lastY lies far below any real y, so the first tile always opens a
// row.
std::vector<int> RowStarts(const std::vector<TPoint>& tiles) {
  std::vector<int> starts;
  int lastY = -1 << 30;
  for (const TPoint& t : tiles)
    if (t.y != lastY) starts.push_back(t.x), lastY = t.y;
  return starts;
}

QImage MarkedTile(int w, int h) {
  QImage tile(w, h, QImage::Format_RGB32);
  tile.fill(Qt::white);
  tile.setPixel(0, 0, qRgb(255, 0, 0));
  return tile;
}

} // namespace

TEST(PatternedScrollBox, RowsAreStaggeredByTheShift) {
  // With a 40-wide tile, a 50% shift alternates rows between 0 and -20. At 23% each row moves
  // right by about 9 and is wrapped back into (-40, 0]: 0, then 9 - 40 = -31, then -22, -13, -4,
  // and 5 - 40 = -35.
  EXPECT_EQ(RowStarts(TilePositions(0, 0, 40, 10, 50, 100, 50)), (std::vector<int>{0, -20, 0, -20, 0}));
  EXPECT_EQ(RowStarts(TilePositions(0, 0, 40, 10, 23, 100, 60)),
            (std::vector<int>{0, -31, -22, -13, -4, -35}));
  // Every row is covered to the right edge.
  const auto tiles = TilePositions(0, 0, 40, 10, 23, 100, 20);
  // The row at 0 needs tiles at 0, 40 and 80 to reach 100. The row at -31 needs tiles at -31, 9,
  // 49 and 89.
  EXPECT_EQ(tiles.size(), 3u + 4u);
}

TEST(PatternedScrollBox, FirstRowAndColumnStartJustOutsideTheView) {
  const auto tiles = TilePositions(-95, -47, 40, 10, 0, 100, 30);
  ASSERT_FALSE(tiles.empty());
  // -95 is reduced by whole 40-pixel tiles to -15, and -47 by whole 10-pixel tiles to -7.
  EXPECT_EQ(tiles.front().x, -15);
  EXPECT_EQ(tiles.front().y, -7);
}

TEST(PatternedScrollBox, EmptyOrFlatTilesGiveNoPattern) {
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {0, 0}, {-3, 5}})
    EXPECT_TRUE(TilePositions(-5, -5, w, h, 23, 100, 100).empty());
}

TEST(PatternedScrollBox, PatternScrollsWithTheContents) {
  TPatternedScrollBox box;
  box.resize(200, 200);
  // The children give the range, as editors do in the properties pane.
  (new QWidget(box.Contents()))->setGeometry(0, 0, 400, 400);
  box.SetTile(MarkedTile(40, 30));
  box.SetTileShiftPercent(50);
  box.show();
  QApplication::processEvents();

  QImage shot = box.viewport()->grab().toImage();
  // The marked pixel is each tile's top-left corner. Tiles are 40 x 30 with a 50% shift, so the
  // second row starts at y 30 and x 20.
  EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(20, 30), qRgb(255, 0, 0)) << "the second row is shifted by half a tile";
  EXPECT_EQ(shot.pixel(1, 0), qRgb(255, 255, 255));

  // After scrolling by 15, the first row's corner sits at y -15. The second row shows at (20, 15),
  // and the third at y 45 is back at x 0.
  box.verticalScrollBar()->setValue(15);
  QApplication::processEvents();
  shot = box.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(20, 15), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(0, 45), qRgb(255, 0, 0));

  // Clearing the tile with an empty QImage leaves only the button-face fill.
  box.SetTile(QImage());
  shot = box.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(20, 15), ToQRgb(clBtnFace)) << "no tile: a plain box";
}
