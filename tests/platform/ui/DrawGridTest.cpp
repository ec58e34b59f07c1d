/*
 * Tests TDrawGrid's layout, owner-drawn cells, mouse focus and arrow keys. The fixture builds a 3
 * x 2 grid of 16-pixel cells with a 2-pixel margin on each side. Its OnDrawCell fills each cell
 * one pixel inside its rectangle, black when listed in on and white otherwise. Key sends a single
 * key press straight to the grid.
 */
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/DrawGrid.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

// A 3 x 2 grid of 16-pixel cells; the owner paints the cells it is told are on.
struct Grid : ::testing::Test {
  TDrawGrid g;
  std::vector<std::pair<int, int>> on;
  std::vector<int> keys;
  void SetUp() override {
    g.SetGrid(3, 2, 16, 16);
    g.SetBounds(0, 0, g.GridWidth() + 4, g.GridHeight() + 4);
    g.OnDrawCell = [this](TDrawGrid* grid, int col, int row, const TRect& r, unsigned) {
      const bool lit = std::find(on.begin(), on.end(), std::pair{col, row}) != on.end();
      grid->Canvas().Brush = {lit ? clBlack : clWhite, TBrushStyle::bsSolid};
      grid->Canvas().FillRect({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
    };
    g.show();
    QApplication::processEvents();
  }
  void Key(int qtKey) {
    QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(&g, &e);
  }
};

} // namespace

TEST_F(Grid, CellsLieBetweenOnePixelLines) {
  // Each cell is followed by a one-pixel line, so the width is 3 * 17 = 51 and the height 2 * 17 =
  // 34. Cell (2,1) starts at 34,17, and its Right of 50 is the line. Points on a line or outside
  // the grid are misses: x = 16 misses, while 17 falls in column 1.
  EXPECT_EQ(g.GridWidth(), 51);
  EXPECT_EQ(g.GridHeight(), 34);
  EXPECT_EQ(g.CellRect(2, 1), (TRect{34, 17, 50, 33}));
  struct Case {
    int x, y;
    bool hit;
    int col, row;
  };
  const Case cases[] = {{0, 0, true, 0, 0},   {15, 15, true, 0, 0}, {16, 5, false, 0, 0},
                        {17, 5, true, 1, 0},  {5, 16, false, 0, 0}, {50, 33, false, 0, 0},
                        {49, 32, true, 2, 1}, {51, 5, false, 0, 0}, {-1, 5, false, 0, 0},
                        {5, 40, false, 0, 0}};
  for (const Case& c : cases) {
    int col = -1, row = -1;
    ASSERT_EQ(g.MouseToCell(c.x, c.y, col, row), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(col, c.col) << c.x << "," << c.y;
      EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
  }
}

// The owner's brush for one cell never reaches the next cell's background.
TEST_F(Grid, EachCellShowsOnlyWhatItsOwnerDraws) {
  on = {{0, 0}, {1, 1}};
  g.Repaint();
  const TCanvas& c = g.Canvas();
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k) {
      const TRect cell = g.CellRect(k, r);
      const bool lit = (k == 0 && r == 0) || (k == 1 && r == 1);
      // The left edge stays white because the owner's fill is inset by one pixel. The pixel at
      // Right is the grid line.
      EXPECT_EQ(c.Pixel(cell.Left + 5, cell.Top + 5), lit ? clBlack : clWhite) << k << "," << r;
      EXPECT_EQ(c.Pixel(cell.Left, cell.Top + 5), clWhite) << k << "," << r << " edge";
      EXPECT_EQ(c.Pixel(cell.Right, cell.Top + 5), TDrawGrid::GridLineColor) << k << "," << r << " line";
    }
}

TEST_F(Grid, APressFocusesItsCellBeforeTheOwnerHearsOfIt) {
  std::pair<int, int> seen{-1, -1};
  g.OnMouseDown = [&](QWidget*, TMouseButton, TShiftState, int, int) { seen = {g.Col(), g.Row()}; };
  // Press coordinates include the 2-pixel margin. Grid point 40,20 falls in column 2, row 1, and
  // the owner already sees that focus.
  Press(&g, 2 + 40, 2 + 20);
  EXPECT_EQ(seen, (std::pair{2, 1}));
  // Grid x = 16 is the line between columns 0 and 1, so no cell is hit and the focus stays.
  Press(&g, 2 + 16, 2 + 5); // on a line: the focus stays
  EXPECT_EQ(g.Col(), 2);
}

TEST_F(Grid, ArrowsMoveTheFocusWithinTheGridUnlessTheOwnerTakesTheKey) {
  g.OnKeyDown = [&](QWidget*, int& key, TShiftState) {
    keys.push_back(key);
    if (key == VK_SPACE) key = 0;
  };
  // Presses past an edge are absorbed: three Rights from column 0 stop at 2, and two Downs stop at
  // row 1. All 8 keys reach the handler, including Space, which is recorded before the handler
  // zeroes it.
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(g.Row(), 1);
  Key(Qt::Key_Left);
  Key(Qt::Key_Up);
  Key(Qt::Key_Space);
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(keys.back(), VK_SPACE);
  EXPECT_EQ(keys.size(), 8u);
}
