// The "RingAM" editor: the sine's frequency and ring or amplitude modulation.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDKnob;
class PFRingAM;
class QLabel;
class QRadioButton;

class TRingAMForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TRingAMForm(PFContraption* contraption, QWidget* parent = nullptr);

  // "AM" changed: the radio buttons follow it.
  void ModeChanged();
  // A radio button clicked: the mode it stands for.
  void RingRadioButtonClick();
  void AMRadioButtonClick();

  QLabel* Label1;
  CXQDKnob* FrequencyKnob;
  QRadioButton* RingRadioButton;
  QRadioButton* AMRadioButton;
  PFRingAM* Processor;
};
