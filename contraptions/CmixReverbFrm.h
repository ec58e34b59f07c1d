// The "NastyReverb" editor: reverb time and wet/dry mix.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDSlider;
class PFCmixReverb;
class QLabel;

class TNastyReverbForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TNastyReverbForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  CXQDSlider* ReverbTimeSlider;
  CXQDSlider* WetnessSlider;
  PFCmixReverb* Processor;
};
