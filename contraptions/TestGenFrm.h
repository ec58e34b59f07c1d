// The "TestGen" editor: sine or noise, the frequency in Hz and the volume.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberEdit;
class CXQDKnob;
class PFTestSignalGenerator;
class QLabel;
class QRadioButton;

class TTestGenForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TTestGenForm(PFContraption* contraption, QWidget* parent = nullptr);

  // "Waveform" changed: the radio buttons follow it.
  void WaveformChanged();
  // A radio button clicked: the waveform it stands for.
  void SineRadioButtonClick();

  QRadioButton* SineRadioButton;
  QRadioButton* NoiseRadioButton;
  CXQDKnob* VolumeKnob;
  CXNumberEdit* FrequencyEdit;
  QLabel* Label1;
  QLabel* Label2;
  PFTestSignalGenerator* Processor;
};
