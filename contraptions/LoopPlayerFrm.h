// The "LoopPlayer" editor: the file panel, the loop's bars and phase, and
// the mute and stretch switches.
#pragma once

#include <memory>

#include "contraptions/SampleFileFrm.h"
#include "ui/ContraptionForm.h"

class CXNumberEdit;
class PFLoopPlayer;
class QCheckBox;
class QLabel;

class TLoopPlayerForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TLoopPlayerForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;
  void FileOpenButtonClick() { files->FileOpenButtonClick(); }
  void BarsNumberEditChange(double value);
  void PhaseNumberEditChange(double value);

  QCheckBox* MuteCheckBox;
  QLabel* BarsLabel;
  CXNumberEdit* BarsNumberEdit;
  QLabel* PhaseLabel;
  CXNumberEdit* PhaseNumberEdit;
  QCheckBox* StretchCheckBox;
  PFLoopPlayer* Processor;
  std::unique_ptr<PFSampleFilePanel> files;
};
