// The "10Harmonics" editor: the fundamental as a slider and a typed number,
// the gain, a slider per harmonic, and one period of the wave they make.
#pragma once

#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"
#include "ui/ContraptionForm.h"

class CXNumberText;
class CXQDSlider;
class PFAdditive10;
class QFrame;
class QGroupBox;

class TAdditive10Form : public TContraptionForm {
public:
  // GUI thread.
  explicit TAdditive10Form(PFContraption* contraption, QWidget* parent = nullptr);

  // "Frequency" changed: the typed number follows it.
  void FrequencyTextChanged();
  // A typed number within the slider's range: the slider and the frequency.
  void FrequencyEditChange(double value);
  // An amplitude changed: one period of the sum, scaled to the picture.
  void WaveformChanged();

  QLabel* Label1;
  CXNumberText* FrequencyEdit;
  CXQDSlider* FrequencySlider;
  QLabel* Label13;
  CXQDSlider* GainSlider;
  QGroupBox* GroupBox1;
  CXQDSlider* AmpSliders[10];
  QLabel* Label12;
  QFrame* WaveformPanel;
  TPaintBox* WaveformPaintBox;
  PFAdditive10* Processor;

  // The picture the paint box shows, and the sum it was drawn from.
  const TBitmap& WaveformBitmap() const { return bitmap_; }

private:
  std::vector<float> buffer_;
  TBitmap bitmap_;
  bool updating_ = false;
};
