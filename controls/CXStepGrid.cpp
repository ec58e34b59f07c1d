/*
 * Lays out a grid of equal-width columns with per-row heights, separated by 1-pixel lines, and
 * keeps a current cell chosen by left clicks and arrow keys. Paint fills the background, which
 * shows through as the grid lines, then draws every cell. Each cell is filled and then handed to
 * OnDrawCell. When the current cell or the focus changes, the affected cell is redrawn straight
 * onto the canvas and followed by update().
 */
#include "controls/CXStepGrid.h"

#include <algorithm>

TRect CXStepGridLayout::CellRect(int col, int row) const {
  if (col < 0 || col >= colCount || row < 0 || row >= RowCount()) return {};
  int top = 0;
  // Each earlier row adds its height plus its 1-pixel line. Example: colWidth 10 makes col 2 span
  // x 22 to 32; out-of-range cells give an empty rect.
  for (int r = 0; r < row; ++r) top += rowHeights[std::size_t(r)] + 1;
  const int left = col * (colWidth + 1);
  return {left, top, left + colWidth, top + rowHeights[std::size_t(row)]};
}

bool CXStepGridLayout::CellAt(int x, int y, int& col, int& row) const {
  col = row = -1;
  if (x < 0 || y < 0 || colWidth <= 0) return false;
  const int c = x / (colWidth + 1);
  // A remainder of colWidth marks the line column: with colWidth 10, x 21 lies on the line between
  // columns 1 and 2.
  if (c >= colCount || x % (colWidth + 1) == colWidth) return false;
  int top = 0;
  for (int r = 0; r < RowCount(); ++r) {
    const int h = rowHeights[std::size_t(r)];
    if (y < top + h) {
      col = c;
      row = r;
      return true;
    }
    // A y on a row's bottom line hits no cell, and neither does any y past the last row.
    if (y == top + h) return false;
    top += h + 1;
  }
  return false;
}

CXStepGrid::CXStepGrid(QWidget* parent) : TCustomControl(parent) {
  SetClientInset(2);
  setFocusPolicy(Qt::StrongFocus);
}

void CXStepGrid::SetGrid(int colCount, int colWidth, int rowCount, int defaultRowHeight) {
  layout_.colCount = std::max(colCount, 0);
  layout_.colWidth = std::max(colWidth, 0);
  layout_.rowHeights.assign(std::size_t(std::max(rowCount, 0)), std::max(defaultRowHeight, 0));
  // The current cell is clamped into the new grid, or to 0 when the grid has no columns or rows.
  col_ = std::clamp(col_, 0, std::max(layout_.colCount - 1, 0));
  row_ = std::clamp(row_, 0, std::max(RowCount() - 1, 0));
  Invalidate();
}

void CXStepGrid::SetRowHeight(int row, int height) {
  if (row < 0 || row >= RowCount()) return;
  layout_.rowHeights[std::size_t(row)] = std::max(height, 0);
  Invalidate();
}

void CXStepGrid::SetCurrentCell(int col, int row) {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  if (col == col_ && row == row_) return;
  const int oldCol = col_, oldRow = row_;
  col_ = col;
  row_ = row;
  InvalidateCell(oldCol, oldRow);
  InvalidateCell(col_, row_);
}

void CXStepGrid::InvalidateCell(int col, int row) {
  // Skips out-of-range cells, which CellRect returns as empty, as well as zero-width columns.
  if (CellRect(col, row).Width() <= 0) return;
  DrawCell(col, row);
  update();
}

void CXStepGrid::DrawStepCell(TCanvas& canvas, const TRect& rect, bool set) {
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.Brush.Color = set ? clBlack : clWhite;
  canvas.FillRect({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1});
}

// The current cell is filled with the highlight first, so what the owner
// draws one pixel in leaves a frame of it.
void CXStepGrid::DrawCell(int col, int row) {
  const TRect r = CellRect(col, row);
  TCanvas& c = Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = col == col_ && row == row_ && Focused() ? clHighlight : clWindow;
  c.FillRect(r);
  if (OnDrawCell) OnDrawCell(this, col, row, r);
}

void CXStepGrid::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace; // the grid lines, and whatever lies beyond the cells
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  for (int row = 0; row < RowCount(); ++row)
    for (int col = 0; col < ColCount(); ++col) DrawCell(col, row);
}

void CXStepGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  setFocus(Qt::MouseFocusReason);
  int col = 0, row = 0;
  if (button == TMouseButton::mbLeft && MouseToCell(x, y, col, row)) SetCurrentCell(col, row);
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXStepGrid::KeyDown(int& key, TShiftState shift) {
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
  // Zeroing key marks the arrow as handled; the clamps stop at the edges instead of wrapping.
  key = 0;
  SetCurrentCell(std::clamp(col, 0, ColCount() - 1), std::clamp(row, 0, RowCount() - 1));
}

void CXStepGrid::DoEnter() {
  // Only the current cell shows the focus, so entering and leaving the control redraws it.
  InvalidateCell(col_, row_);
  TCustomControl::DoEnter();
}

void CXStepGrid::DoExit() {
  InvalidateCell(col_, row_);
  TCustomControl::DoExit();
}
