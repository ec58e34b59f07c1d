// The "Arpeggiator" editor: knobs for the voice, combo boxes for waveforms,
// transposition, direction and octaves, a keyboard for the pitch set, the
// cycle length and the 32-step grid of triggers and ties.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberEdit;
class CXPianoKeyboard;
class CXQDKnob;
class CXStepGrid;
class PFArpeggiator;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QWidget;
struct TRect;

class TArpeggiatorForm : public TContraptionForm {
public:
  enum GridRow { TriggersRow = 0, TiesRow = 1 };
  // Keys 12 to 35 stand for bits 0 to 23 of "Notes".
  static constexpr int LowestKey = 12;
  static constexpr int KeyCount = 24;

  // GUI thread.
  explicit TArpeggiatorForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;

  void NotesChanged();
  void NotesKeyboardChange();
  void SequenceDrawGridMouseDown(int x, int y);
  void SequenceDrawGridKeyDown(int& key);

  CXQDKnob* VolumeKnob;
  QCheckBox* MuteCheckBox;
  QComboBox* Osc1WaveformComboBox;
  QComboBox* Osc2WaveformComboBox;
  QComboBox* Osc2Transpose;
  CXQDKnob* DetuneAmountKnob;
  CXQDKnob* OscBalanceKnob;
  CXQDKnob* OscFeedbackKnob;
  CXQDKnob* GlideKnob;
  QComboBox* DirectionComboBox;
  QComboBox* BaseComboBox;
  QComboBox* TransComboBox;
  QComboBox* RangeComboBox;
  CXPianoKeyboard* NotesKeyboard;
  QGroupBox* GroupBox1;
  CXQDKnob* RandomSkipKnob;
  CXQDKnob* RandomRepeatKnob;
  CXNumberEdit* CycleLengthEdit;
  QWidget* Panel1;
  CXStepGrid* SequenceDrawGrid;
  PFArpeggiator* Processor;

private:
  void DrawCell(int col, int row, const TRect& rect);
  void ToggleCell(int col, int row);
};
