// What the three granulator editors share: the vertical sliders with their
// captions, the grain count and the box of quantise values.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberEdit;
class CXQDSlider;
class CXRangeSlider;
class QComboBox;
class QLabel;
class SXIntProperty;

class TGranulatorForm : public TContraptionForm {
public:
  // "QuantizeClocks" changed: the box shows its value; any other value
  // leaves the box as it is.
  void ShowQuantizeClocks();
  // The box's choice goes to "QuantizeClocks".
  void QuantComboBoxChange();
  // The manual ticks: 1.0 on the transposition, 0.5 on the skew.
  void FormCreate();

  CXRangeSlider* AmpSlider = nullptr;
  CXRangeSlider* PanSlider = nullptr;
  CXRangeSlider* PitchSlider = nullptr;
  CXRangeSlider* GDurSlider = nullptr;
  CXRangeSlider* TrapFactSlider = nullptr;
  CXRangeSlider* SkewSlider = nullptr;
  CXQDSlider* QuantSlider = nullptr;
  QLabel* MaxGrainsLabel = nullptr;
  CXNumberEdit* MaxGrainsNumberEdit = nullptr;
  QComboBox* QuantComboBox = nullptr;

protected:
  // `choiceIsAnEdit`: whether choosing a quantisation marks the document.
  TGranulatorForm(PFContraption* contraption, QWidget* parent, bool choiceIsAnEdit);

  // A vertical slider 111 pixels high with its caption centred above it.
  CXRangeSlider* RangeSlider(int x, int top, int width, int captionTop, const char* caption);
  CXQDSlider* Slider(int x, int top, int width, int captionTop, const char* caption);
  // The shared sliders, left to right as the editors place them, and the
  // grain count and quantise box on their row.
  void MakeShared(int ampX, int panX, int pitchX, int quantX, int gdurX, int shapeX, int skewX, int top,
                  int captionTop, int rowTop, int maxGrainsLabelX, int maxGrainsX, int quantBoxX);

private:
  SXIntProperty* quantizeClocks_ = nullptr;
  bool choiceIsAnEdit_;
};
