// The editor of every stereo mixer size: the master knob and one gain knob per
// input pair, the knobs after the first made for the contraption's size.
#pragma once

#include <vector>

#include "contraptions/MixerFrm.h"

class PFStereoMixer;

class TStereoMixerForm : public TMixerForm {
public:
  // GUI thread.
  explicit TStereoMixerForm(PFContraption* contraption, QWidget* parent = nullptr);

  QLabel* Label2;
  CXQDKnob* MasterKnob;
  CXQDKnob* Knob1;
  QLabel* Label1;
  std::vector<CXQDKnob*> Knobs; // pair k's gain knob; Knob1 first
  PFStereoMixer* Processor;
};
