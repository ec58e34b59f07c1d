// The editor of both equalisers: a row of knobs per section, centre (or
// cutoff), bandwidth for the peaking bands, and gain.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDKnob;
class PFMonoParametric;
class QLabel;

class TParaEQForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TParaEQForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXQDKnob* hsCFKnob;
  CXQDKnob* hsGainKnob;
  CXQDKnob* bp1CFKnob;
  CXQDKnob* bp1BWKnob;
  CXQDKnob* bp1GainKnob;
  CXQDKnob* bp2CFKnob;
  CXQDKnob* bp2BWKnob;
  CXQDKnob* bp2GainKnob;
  CXQDKnob* lsCFKnob;
  CXQDKnob* lsGainKnob;
  PFMonoParametric* Processor;
};
