/*
 * Builds the loop player's editor, with the file panel, then a row at y 49 holding the mute
 * switch, the bar and phase edits and the stretch switch, and keeps the edits in step with the
 * processor's properties. The edits write through to BarCount and Phase as whole numbers and mark
 * the document edited, and UpdateCustomControls reads both values back. When the contraption is
 * null or is not a loop player, Processor stays null, no file panel is made, and the edit handlers
 * and the refresh do nothing.
 */
#include "contraptions/LoopPlayerFrm.h"

#include <cmath>

#include <QCheckBox>
#include <QLabel>

#include "contraptions/LibraryFrm.h"
#include "contraptions/LoopPlayer.h"
#include "controls/CXNumberEdit.h"
#include "engine/Contraption.h"

namespace {
CXNumberEdit* Edit(QWidget* parent, int x, double min, double max, double value) {
  CXNumberEdit* e = AddIntegerEdit(parent, x, 49, 55);
  e->SetMin(min);
  e->SetMax(max);
  e->SetValue(value);
  return e;
}
} // namespace

TLoopPlayerForm::TLoopPlayerForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFLoopPlayer*>(contraption->GetProcessor()) : nullptr) {
  // The file panel exists only with a processor, and UpdateCustomControls returns before touching
  // it when there is none.
  if (Processor)
    files = std::make_unique<PFSampleFilePanel>(*this, Processor->File, Processor->Sample(), 315);
  MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
  MuteCheckBox->setGeometry(4, 49, 56, 21);
  BarsLabel = new QLabel(QStringLiteral("Bars:"), this);
  BarsLabel->move(73, 52);
  // Bars run from 1 to 32 and phase from -512 to 512 steps of six ticks, each starting at the
  // processor's default of 1 bar and phase 0.
  BarsNumberEdit = Edit(this, 102, 1.0, 32.0, 1.0);
  PhaseLabel = new QLabel(QStringLiteral("Phase:"), this);
  PhaseLabel->move(173, 52);
  PhaseNumberEdit = Edit(this, 210, -512.0, 512.0, 0.0);
  StretchCheckBox = new QCheckBox(QStringLiteral("Stretch"), this);
  StretchCheckBox->setGeometry(284, 49, 56, 21);

  BarsNumberEdit->OnChange = [this](QWidget*, double v) { BarsNumberEditChange(v); };
  PhaseNumberEdit->OnChange = [this](QWidget*, double v) { PhaseNumberEditChange(v); };
  BindCheckBox(MuteCheckBox, "Mute", true);
  BindCheckBox(StretchCheckBox, "Stretch", true);
  SetClientSize(342, 70);
}

// The bars and the phase are edits like any other: the document is marked,
// so closing it asks before they are lost.
void TLoopPlayerForm::BarsNumberEditChange(double value) {
  if (!Processor) return;
  // The value is truncated toward zero, so 2.9 stores 2 and -1.5 stores -1.
  Processor->BarCount.SetValue(static_cast<std::int32_t>(std::trunc(value)));
  PropertyEdited();
}

void TLoopPlayerForm::PhaseNumberEditChange(double value) {
  if (!Processor) return;
  Processor->Phase.SetValue(static_cast<std::int32_t>(std::trunc(value)));
  PropertyEdited();
}

void TLoopPlayerForm::UpdateCustomControls() {
  if (!Processor) return;
  files->Refresh();
  BarsNumberEdit->SetValue(Processor->BarCount.GetValue());
  PhaseNumberEdit->SetValue(Processor->Phase.GetValue());
}
