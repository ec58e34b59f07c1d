// The step grid: where its cells lie, which cell a point hits, the current
// cell moved by presses and arrows, and the cells its owner draws.
#include <gtest/gtest.h>

#include "controls/CXStepGrid.h"
#include "support/QtApp.h"

namespace {

TEST(StepGrid, CellsLieBetweenOnePixelGridLines) {
  // 16 columns 22 wide and rows 8, 8, 8 and 17 high, each cell followed by a one-pixel line.
  // Column c starts at 23c and row 1 at 9, so cell (15, 3) spans x 345 to 367 and y 27 to 44, with
  // the right and bottom edges exclusive.
  CXStepGridLayout l{16, 22, {8, 8, 8, 17}};
  EXPECT_EQ(l.CellRect(0, 0), Rect(0, 0, 22, 8));
  EXPECT_EQ(l.CellRect(1, 1), Rect(23, 9, 45, 17));
  EXPECT_EQ(l.CellRect(15, 3), Rect(345, 27, 367, 44));
  // Indices outside the grid give an empty rectangle.
  EXPECT_EQ(l.CellRect(16, 0), TRect{});
  EXPECT_EQ(l.CellRect(0, -1), TRect{});

  const struct {
    int x, y, col, row;
  } hits[] = {{0, 0, 0, 0}, {21, 7, 0, 0},    {22, 4, -1, -1},   {23, 4, 1, 0},   {5, 8, -1, -1},
              {5, 9, 0, 1}, {366, 43, 15, 3}, {367, 30, -1, -1}, {5, 44, -1, -1}, {-1, 3, -1, -1}};
  for (const auto& h : hits) {
    // Starting col and row at 7 shows that CellAt writes -1 to both on a miss, such as x 22, the
    // line after column 0.
    int col = 7, row = 7;
    EXPECT_EQ(l.CellAt(h.x, h.y, col, row), h.col >= 0) << h.x << "," << h.y;
    EXPECT_EQ(col, h.col) << h.x << "," << h.y;
    EXPECT_EQ(row, h.row) << h.x << "," << h.y;
  }
}

TEST(StepGrid, PressesAndArrowsMoveTheCurrentCellAndTheOwnerDrawsEachCell) {
  CXStepGrid g;
  g.resize(100, 40);
  // Four columns and two rows, so eight cells are drawn; on the canvas each column steps 11
  // pixels, its 10-wide cell plus the line.
  g.SetGrid(4, 10, 2, 8);
  std::vector<std::pair<int, int>> drawn;
  g.OnDrawCell = [&](QWidget*, int col, int row, const TRect& r) {
    drawn.emplace_back(col, row);
    CXStepGrid::DrawStepCell(g.Canvas(), r, col == 2);
  };
  int pressed = 0;
  g.OnMouseDown = [&](QWidget*, TMouseButton, TShiftState, int, int) { ++pressed; };
  g.show();
  g.Repaint();
  EXPECT_EQ(drawn.size(), 8u);
  EXPECT_EQ(g.Canvas().Pixel(2 * 11 + 5, 4), clBlack);
  EXPECT_EQ(g.Canvas().Pixel(1 * 11 + 5, 4), clWhite);
  EXPECT_EQ(g.Canvas().Pixel(10, 4), clBtnFace) << "a grid line";

  // Lands 3 pixels inside column 3 of row 1: 11 pixels per column and 9 per row, past the 2 pixels
  // the click adds to both coordinates.
  testsupport::Click(&g, 2 + 3 * 11 + 3, 2 + 9 + 3);
  EXPECT_EQ(g.Col(), 3);
  EXPECT_EQ(g.Row(), 1);
  EXPECT_EQ(pressed, 1);
  testsupport::Key(&g, Qt::Key_Right); // already the last column
  // Two Ups from row 1 stop at row 0, and Left then takes column 3 to 2.
  testsupport::Key(&g, Qt::Key_Up);
  testsupport::Key(&g, Qt::Key_Up);
  testsupport::Key(&g, Qt::Key_Left);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(g.Row(), 0);
}

} // namespace
