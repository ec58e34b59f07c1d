// The editor of every mono mixer size: the master knob and one gain knob per
// input, the knobs after the first made for the contraption's size.
#pragma once

#include <vector>

#include "contraptions/MixerFrm.h"

class PFMonoMixer;

class TMonoMixerForm : public TMixerForm {
public:
  // GUI thread.
  explicit TMonoMixerForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label1;
  CXQDKnob* Knob1;
  CXQDKnob* MasterKnob;
  QLabel* Label2;
  std::vector<CXQDKnob*> Knobs; // channel i's gain knob; Knob1 first
  PFMonoMixer* Processor;
};
