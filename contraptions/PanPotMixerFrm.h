// The editor of every pan-pot mixer size: the master knob, and per input a pan
// knob above a gain knob, the columns after the first made for the
// contraption's size.
#pragma once

#include <vector>

#include "contraptions/MixerFrm.h"

class PFPanPotMixer;

class TPanPotMixerForm : public TMixerForm {
public:
  // GUI thread.
  explicit TPanPotMixerForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXQDKnob* MasterKnob;
  QLabel* Label2;
  CXQDKnob* Knob2;
  QLabel* Label3;
  QLabel* Label4;
  CXQDKnob* Knob1;
  QLabel* Label1;
  std::vector<CXQDKnob*> GainKnobs; // channel i's gain knob; Knob2 first
  std::vector<CXQDKnob*> PanKnobs;  // channel i's pan knob; Knob1 first
  PFPanPotMixer* Processor;
};
