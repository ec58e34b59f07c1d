// The editor of "MGain", "SGain", "QGain" and "OGain": one gain knob.
#pragma once

#include "contraptions/MixerFrm.h"

class PFGain;

class TGainForm : public TMixerForm {
public:
  // GUI thread.
  explicit TGainForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label2;
  CXQDKnob* GainKnob;
  PFGain* Processor;
};
