/*
 * Builds the editor for a gate matrix of either size. It has a step grid with one cell per gate,
 * input numbers down its left side and output numbers under it, and a fade-time edit placed beside
 * a 4x4 grid or below an 8x8 one. Each cell reads its gate from the processor when drawn. Clicks
 * and the space bar go through ToggleCell, which flips the gate, redraws that cell and reports the
 * edit. With no processor the form lays out a 4x4 grid whose cells draw off and ignore toggles.
 */
#include "contraptions/GateMatrixFrm.h"

#include <QLabel>

#include "contraptions/GateMatrix.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXStepGrid.h"
#include "engine/Contraption.h"

namespace {
// The grid's top-left corner in the form; the row, column and "Out:" labels are all placed from
// it.
constexpr int kGridX = 22, kGridY = 34;
constexpr int kStep = TGateMatrixForm::CellSize + 1; // a cell and its line
} // namespace

TGateMatrixForm::TGateMatrixForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFGateMatrix*>(contraption->GetProcessor()) : nullptr) {
  // A contraption whose processor is not a gate matrix gets the 4x4 layout too.
  const int n = Processor ? Processor->Size() : 4;
  GatesDrawGrid = new CXStepGrid(this);
  GatesDrawGrid->SetGrid(n, CellSize, n, CellSize);
  const int inset = GatesDrawGrid->ClientInset();
  // Each side is n cells with their lines plus the inset at both ends: for n = 4, 4 * 17 = 68
  // pixels plus twice the inset.
  GatesDrawGrid->SetBounds(kGridX, kGridY, n * kStep + 2 * inset, n * kStep + 2 * inset);
  // The column is the output and the row is the input, so cell (col 2, row 0) shows Gate(1, 3).
  GatesDrawGrid->OnDrawCell = [this](QWidget*, int col, int row, const TRect& r) {
    CXStepGrid::DrawStepCell(GatesDrawGrid->Canvas(), r,
                             Processor && Processor->Gate(row + 1, col + 1).GetValue());
  };
  GatesDrawGrid->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int x, int y) {
    GatesDrawGridMouseDown(b, x, y);
  };
  GatesDrawGrid->OnKeyDown = [this](QWidget*, int& key, TShiftState) {
    // Only the space bar toggles, and it acts on the grid's current cell.
    if (key != VK_SPACE) return;
    ToggleCell(GatesDrawGrid->Col(), GatesDrawGrid->Row());
    key = 0;
  };

  const int gridBottom = kGridY + GatesDrawGrid->height();
  AddLabel(this, "In:", 5, 20);
  for (int k = 0; k < n; ++k) {
    const std::string number = std::to_string(k + 1);
    // Row k's number is right-aligned in the strip left of the grid, level with its row at kGridY
    // + inset + k * kStep; the same number is centred under column k, 4 pixels wider than a cell.
    QLabel* row = AddLabel(this, number.c_str(), 4, kGridY + inset + k * kStep);
    row->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->setGeometry(4, kGridY + inset + k * kStep, kGridX - 8, CellSize);
    AddCentredLabel(this, number.c_str(), kGridX + inset + k * kStep - 2, gridBottom + 1, CellSize + 4);
  }
  // The small grid has its fade time beside it, the large one below.
  const bool small = n <= 4;
  QLabel* out = AddLabel(this, small ? "Out:" : "out:", 0, gridBottom + 1);
  // Right-aligned in the same strip as the row numbers, just under the grid.
  out->setAlignment(Qt::AlignRight | Qt::AlignTop);
  out->setGeometry(0, gridBottom + 1, kGridX, out->height());

  FadeTimeEdit = new CXNumberEdit(this);
  FadeTimeEdit->SetMin(1.0);
  FadeTimeEdit->SetMax(PFGateMatrix::MaxFadeTime);
  // 50 ms matches FadeTime's default; the range is 1 ms to MaxFadeTime.
  FadeTimeEdit->SetValue(50.0);
  FadeTimeEdit->SetAutoIncrement(false);
  FadeTimeEdit->SetIncrement(1.0);
  const int gridRight = kGridX + GatesDrawGrid->width();
  if (small) {
    AddLabel(this, "Fade time (ms):", gridRight + 10, kGridY + 4);
    FadeTimeEdit->setGeometry(gridRight + 10, kGridY + 22, 66, 21);
  } else {
    QLabel* l = AddLabel(this, "Fade time (ms):", 5, gridBottom + 24);
    // The edit follows the label's text: at the label's x plus its preferred width plus 6.
    FadeTimeEdit->setGeometry(l->x() + l->sizeHint().width() + 6, gridBottom + 21, 66, 21);
  }

  BindNumberEdit(FadeTimeEdit, "FadeTime");
  SetClientSize(small ? 184 : 166, small ? 123 : 225);
}

// A full repaint makes every cell read its gate again.
void TGateMatrixForm::UpdateCustomControls() { GatesDrawGrid->Invalidate(); }

void TGateMatrixForm::ToggleCell(int col, int row) {
  // Column and row count from 0 and must be below Size(); otherwise nothing changes.
  if (!Processor || col < 0 || row < 0 || col >= Processor->Size() || row >= Processor->Size()) return;
  SXBoolProperty& gate = Processor->Gate(row + 1, col + 1);
  gate.SetValue(!gate.GetValue());
  GatesDrawGrid->InvalidateCell(col, row);
  // Reported only after the gate and its cell have changed.
  PropertyEdited();
}

// Left: toggle the gate; right: the gate's parameter menu (modulation and MIDI
// quick-mapping). A point on a line or outside the grid does nothing.
void TGateMatrixForm::GatesDrawGridMouseDown(TMouseButton button, int x, int y) {
  int col, row;
  // MouseToCell fails on a line or outside the cells, and then nothing happens.
  if (!GatesDrawGrid->MouseToCell(x, y, col, row)) return;
  if (button == TMouseButton::mbLeft) {
    ToggleCell(col, row);
  } else if (button == TMouseButton::mbRight) {
    // The inset is added to x and y before the point is mapped to screen coordinates.
    const QPoint screen = GatesDrawGrid->mapToGlobal(
        QPoint(x + GatesDrawGrid->ClientInset(), y + GatesDrawGrid->ClientInset()));
    // The menu is keyed by the gate's property name: row 2, column 4 gives GateName(3, 5).
    PopupPropertyMenu(screen.x(), screen.y(), PFGateMatrix::GateName(row + 1, col + 1));
  }
}
