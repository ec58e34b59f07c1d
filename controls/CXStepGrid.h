#pragma once
// The grid of a step sequencer's editor: columns of one width, rows each of
// its own height, one-pixel grid lines after every cell, a sunken border and
// no scroll bars. The owner draws every cell; the grid keeps a current cell,
// which a press or the arrow keys move, framed while the grid has the focus.
#include <functional>
#include <vector>

#include "platform/ui/Control.h"

using TDrawCellEvent = std::function<void(QWidget* sender, int col, int row, const TRect& rect)>;

// Where the cells lie, in client coordinates.
struct CXStepGridLayout {
  int colCount = 0;
  int colWidth = 0;
  std::vector<int> rowHeights;

  int RowCount() const { return static_cast<int>(rowHeights.size()); }
  // Empty for a cell outside the grid.
  TRect CellRect(int col, int row) const;
  // The cell under a point; false (and -1, -1) on a grid line or outside.
  bool CellAt(int x, int y, int& col, int& row) const;
};

class CXStepGrid : public TCustomControl {
public:
  explicit CXStepGrid(QWidget* parent = nullptr);

  // Every row gets `defaultRowHeight`; SetRowHeight changes one.
  void SetGrid(int colCount, int colWidth, int rowCount, int defaultRowHeight);
  void SetRowHeight(int row, int height);
  const CXStepGridLayout& Layout() const { return layout_; }
  int ColCount() const { return layout_.colCount; }
  int RowCount() const { return layout_.RowCount(); }

  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCurrentCell(int col, int row);
  bool MouseToCell(int x, int y, int& col, int& row) const { return layout_.CellAt(x, y, col, row); }
  TRect CellRect(int col, int row) const { return layout_.CellRect(col, row); }
  // Draws one cell again now.
  void InvalidateCell(int col, int row);

  // A step cell as the editors draw it: one pixel in from the cell's edges,
  // black when the step is set, else white.
  static void DrawStepCell(TCanvas& canvas, const TRect& rect, bool set);

  TDrawCellEvent OnDrawCell;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(int& key, TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;

private:
  void DrawCell(int col, int row);

  CXStepGridLayout layout_;
  int col_ = 0;
  int row_ = 0;
};
