// The "DigiGrunge" editor: input gain, bit depth and decimation.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDSlider;
class PFDigiGrunge;
class QLabel;

class TDigiGrunge : public TContraptionForm {
public:
  // GUI thread.
  explicit TDigiGrunge(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label2;
  CXQDSlider* InputGainSlider;
  QLabel* AmpQuant;
  CXQDSlider* BitDepthSlider;
  QLabel* Label1;
  CXQDSlider* DecimationSlider;
  PFDigiGrunge* Processor;
};
