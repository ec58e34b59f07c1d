// The "BubbleBlower" editor: the file panel, the grain sliders and the
// density.
#pragma once

#include <memory>

#include "contraptions/GranulatorFrm.h"
#include "contraptions/SampleFileFrm.h"

class PFBubbleBlower;

class TBubbleBlowerForm : public TGranulatorForm {
public:
  // GUI thread.
  explicit TBubbleBlowerForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;
  void FileOpenButtonClick() { files->FileOpenButtonClick(); }

  CXRangeSlider* DelaySlider; // the in-skip
  CXQDSlider* DensitySlider;
  PFBubbleBlower* Processor;
  std::unique_ptr<PFSampleFilePanel> files;
};
