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
  // Right button on a radio button: the parameter menu for "Waveform" at the
  // screen point.
  void SineRadioButtonMouseDown(Qt::MouseButton button, QPoint screenPoint);

  QRadioButton* SineRadioButton;
  QRadioButton* NoiseRadioButton;
  CXQDKnob* VolumeKnob;
  CXNumberEdit* FrequencyEdit;
  QLabel* Label1;
  QLabel* Label2;
  PFTestSignalGenerator* Processor;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
