// The "Flanger" editor: sweep range, rate, feedback and wet/dry mix.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDSlider;
class CXRangeSlider;
class PFFlanger;
class QLabel;

class TFlangerForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TFlangerForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label2;
  CXRangeSlider* FrequencyRangeSlider;
  CXQDSlider* RateSlider;
  CXQDSlider* FeedbackSlider;
  CXQDSlider* WetnessSlider;
  PFFlanger* Processor;
};
