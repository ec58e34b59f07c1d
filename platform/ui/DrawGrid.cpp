/*
 * Lays out equal cells, each followed by a one-pixel line, and keeps one focused cell clamped
 * inside the grid. Paint fills the client area with the line colour, then fills each cell with the
 * window colour and passes it to OnDrawCell. Left presses and arrow keys move the focus through
 * SetFocusedCell, which invalidates so Paint runs again at the next paint event. Entering and
 * leaving also invalidate, because the dotted focus outline is drawn only while Focused().
 */
#include "platform/ui/DrawGrid.h"

#include <algorithm>

TDrawGrid::TDrawGrid(QWidget* parent) : TCustomControl(parent) {
  setFocusPolicy(Qt::StrongFocus);
  SetClientInset(2);
}

void TDrawGrid::SetGrid(int columns, int rows, int cellWidth, int cellHeight) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  cellWidth_ = std::max(cellWidth, 1);
  cellHeight_ = std::max(cellHeight, 1);
  // Clamps the old focus into the new shape: shrinking from 5 to 3 columns moves column 4 to
  // column 2.
  SetFocusedCell(col_, row_);
  Invalidate();
}

void TDrawGrid::SetFocusedCell(int col, int row) {
  // With no columns the range is 0 to 0, so an empty grid keeps cell 0,0.
  col_ = std::clamp(col, 0, std::max(columns_ - 1, 0));
  row_ = std::clamp(row, 0, std::max(rows_ - 1, 0));
  Invalidate();
}

TRect TDrawGrid::CellRect(int col, int row) const {
  // Each cell plus its line takes cellWidth_ + 1 pixels. With width 16, column 2 starts at x = 34
  // and ends at 50, and x = 50 is its line.
  const int x = col * (cellWidth_ + GridLineWidth), y = row * (cellHeight_ + GridLineWidth);
  return {x, y, x + cellWidth_, y + cellHeight_};
}

bool TDrawGrid::MouseToCell(int x, int y, int& col, int& row) const {
  if (x < 0 || y < 0) return false;
  const int c = x / (cellWidth_ + GridLineWidth), r = y / (cellHeight_ + GridLineWidth);
  // A point on a line divides into the cell before it. With width 16, x = 50 gives c = 2, but
  // CellRect excludes the line, so this returns false.
  if (c >= columns_ || r >= rows_ || !CellRect(c, r).Contains(x, y)) return false;
  col = c;
  row = r;
  return true;
}

void TDrawGrid::DrawCell(int col, int row, unsigned state) {
  if (col < 0 || col >= columns_ || row < 0 || row >= rows_) return;
  if (OnDrawCell) OnDrawCell(this, col, row, CellRect(col, row), state);
  // The outline goes over the owner's drawing.
  if (col == col_ && row == row_ && Focused()) DrawFocus();
}

void TDrawGrid::Paint() {
  TCanvas& c = Canvas();
  c.Brush = {GridLineColor, TBrushStyle::bsSolid};
  // This colour shows only where no cell is filled: on the lines and beyond GridWidth and
  // GridHeight.
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  for (int r = 0; r < rows_; ++r)
    for (int k = 0; k < columns_; ++k) {
      // The owner's drawing of the last cell may have changed the brush.
      c.Brush = {clWindow, TBrushStyle::bsSolid};
      c.FillRect(CellRect(k, r));
      // The focused cell gets gdFocused even when the control lacks the focus; only the outline
      // depends on Focused().
      DrawCell(k, r, k == col_ && r == row_ ? unsigned(gdFocused) : 0u);
    }
}

// A dotted outline just inside the focused cell.
void TDrawGrid::DrawFocus() {
  const TRect r = CellRect(col_, row_);
  TCanvas& c = Canvas();
  for (int x = r.Left; x < r.Right; x += 2) {
    c.SetPixel(x, r.Top, clGray);
    c.SetPixel(x, r.Bottom - 1, clGray);
  }
  for (int y = r.Top; y < r.Bottom; y += 2) {
    c.SetPixel(r.Left, y, clGray);
    c.SetPixel(r.Right - 1, y, clGray);
  }
}

void TDrawGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  setFocus(Qt::MouseFocusReason);
  int col, row;
  // Only left presses move the focus; a press on a line leaves it where it is.
  if (button == TMouseButton::mbLeft && MouseToCell(x, y, col, row)) SetFocusedCell(col, row);
  TCustomControl::MouseDown(button, shift, x, y);
}

void TDrawGrid::KeyDown(int& key, TShiftState shift) {
  // OnKeyDown runs first; if it sets key to 0, the default case returns without moving.
  TCustomControl::KeyDown(key, shift);
  int col = col_, row = row_;
  switch (key) {
  case VK_LEFT:
    --col;
    break;
  case VK_RIGHT:
    ++col;
    break;
  case VK_UP:
    --row;
    break;
  case VK_DOWN:
    ++row;
    break;
  default:
    return;
  }
  SetFocusedCell(col, row);
  // Zero marks the arrow key as used.
  key = 0;
}

void TDrawGrid::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TDrawGrid::DoExit() {
  Invalidate();
  TCustomControl::DoExit();
}
