// The "Phaser" editor: sweep range, rate, feedback and depth.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDSlider;
class CXRangeSlider;
class PFPhaser;
class QLabel;

class TPhaserForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TPhaserForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label2;
  CXRangeSlider* FrequencyRangeSlider;
  CXQDSlider* RateSlider;
  CXQDSlider* FeedbackSlider;
  CXQDSlider* DepthSlider;
  PFPhaser* Processor;
};
