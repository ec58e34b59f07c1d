// The editor of both gate matrices: a grid of cells, one per gate (row r is
// input r + 1, column c output c + 1), black while the gate is on, toggled by
// a click or the space bar; and the fade time.
#pragma once

#include "platform/ui/Input.h"
#include "ui/ContraptionForm.h"

class CXNumberEdit;
class PFGateMatrix;
class CXStepGrid;

class TGateMatrixForm : public TContraptionForm {
public:
  static constexpr int CellSize = 16;

  // GUI thread; laid out for the contraption's size.
  explicit TGateMatrixForm(PFContraption* contraption, QWidget* parent = nullptr);

  // The grid shows the gates as they are.
  void UpdateCustomControls() override;
  // The gate of a cell changes to its opposite and the cell is drawn again.
  void ToggleCell(int col, int row);

  CXStepGrid* GatesDrawGrid;
  CXNumberEdit* FadeTimeEdit;
  PFGateMatrix* Processor;

private:
  void GatesDrawGridMouseDown(TMouseButton button, int x, int y);
};
