// The "Crossfader" editor: the fader between the two sources' trim knobs, and
// the master knob.
#pragma once

#include "contraptions/MixerFrm.h"

class CXQDSlider;
class PFCrossfader;

class TCrossfaderForm : public TMixerForm {
public:
  // GUI thread.
  explicit TCrossfaderForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXQDKnob* Knob1;
  QLabel* Label1;
  CXQDKnob* Knob2;
  QLabel* Label2;
  CXQDSlider* Fader;
  QLabel* Label3;
  CXQDKnob* MasterKnob;
  PFCrossfader* Processor;
};
