// The "5Combs" editor: the master gain, and per comb its frequency as a
// slider, a number text and a note name that opens a keyboard, its reverb
// time and its gain.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberText;
class CXQDSlider;
class PF5Combs;
class QFrame;
class QLabel;

class TCombs5Form : public TContraptionForm {
public:
  static constexpr int Rows = 5;

  // GUI thread.
  explicit TCombs5Form(PFContraption* contraption, QWidget* parent = nullptr);

  // Row k's frequency changed (a slider edit or a refresh): its text and
  // note name follow.
  void FrequencyChanged(int k);
  // Row k's text holds a number within the slider's range.
  void FrequencyEditChange(int k, double hz);
  // A release on row k's note name at a screen point: the keyboard picks a note.
  void NotePanelMouseUp(int k, QPoint screenPoint);

  QLabel* MasterGainLabel;
  QLabel* FrequencyLabel;
  QLabel* ReverbTimeLabel;
  QLabel* GainLabel;
  QFrame* Bevel1;
  QLabel* RowLabel[Rows];
  CXQDSlider* InputGainSlider;
  CXQDSlider* FrequencySlider[Rows];
  CXNumberText* FrequencyEdit[Rows];
  QLabel* NotePanel[Rows];
  CXQDSlider* ReverbSlider[Rows];
  CXQDSlider* GainSlider[Rows];
  PF5Combs* Processor;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The note nearest hz, grey when hz is not in tune with it.
  void ShowNote(int k, double hz);
};
