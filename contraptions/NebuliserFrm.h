// The "Nebuliser" editor: the delay-line granulator's controls at their
// places, and the ranges of the grains' filter centres and resonances.
#pragma once

#include "contraptions/DLGranulatorFrm.h"

class TNebuliserForm : public TDLGranulatorForm {
public:
  // GUI thread.
  explicit TNebuliserForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXRangeSlider* FilterFrequencySlider;
  CXRangeSlider* FilterQSlider;
};
