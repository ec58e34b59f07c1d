// A grid of equal cells whose pictures its owner draws, one cell of which has
// the focus and moves with the arrow keys and the mouse. No fixed rows or
// columns, no scroll bars; a one-pixel line follows every cell.
#pragma once

#include <functional>

#include "platform/ui/Control.h"

class TDrawGrid : public TCustomControl {
public:
  // State bits handed to OnDrawCell.
  enum : unsigned { gdFocused = 0x1 };
  static constexpr int GridLineWidth = 1;
  static constexpr TColor GridLineColor = clSilver;

  explicit TDrawGrid(QWidget* parent = nullptr);

  // The grid's shape; the focused cell stays inside it.
  void SetGrid(int columns, int rows, int cellWidth, int cellHeight);
  int ColCount() const { return columns_; }
  int RowCount() const { return rows_; }
  // The size of a client area that shows every cell and line.
  int GridWidth() const { return columns_ * (cellWidth_ + GridLineWidth); }
  int GridHeight() const { return rows_ * (cellHeight_ + GridLineWidth); }

  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetFocusedCell(int col, int row);

  // The cell's area in client pixels, its line excluded.
  TRect CellRect(int col, int row) const;
  // The cell under a client point; false on a line or outside every cell.
  bool MouseToCell(int x, int y, int& col, int& row) const;
  // Draws one cell again now.
  void DrawCell(int col, int row, unsigned state);

  // Draws a cell into the canvas inside `rect`.
  std::function<void(TDrawGrid* sender, int col, int row, const TRect& rect, unsigned state)> OnDrawCell;

protected:
  void Paint() override;
  // A press on a cell focuses it before OnMouseDown sees the press.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  // OnKeyDown first; a key it leaves alone moves the focus if it is an arrow.
  void KeyDown(int& key, TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;

private:
  void DrawFocus();

  int columns_ = 0, rows_ = 0, cellWidth_ = 16, cellHeight_ = 16;
  int col_ = 0, row_ = 0;
};
