// The "DLGranulator" editor: input gain, the grain sliders, delay, feedback,
// mix, the inter-onset time and freezing. "Nebuliser" adds its filter
// sliders to the same editor.
#pragma once

#include "contraptions/GranulatorFrm.h"

class QCheckBox;

class TDLGranulatorForm : public TGranulatorForm {
public:
  // GUI thread.
  explicit TDLGranulatorForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXQDSlider* InputGainSlider;
  CXRangeSlider* DelaySlider;
  CXQDSlider* FeedbackSlider;
  CXQDSlider* MixSlider;
  CXRangeSlider* IOTSlider;
  QCheckBox* FreezeCheckBox;
};
