// The "Bassline" editor ("vi303"): the synthesiser's knobs, two waveform
// buttons, a mute box, and the 16-step grid of gates, accents, ties and notes
// with buttons that shift, transpose and randomise the pattern.
#pragma once

#include "ui/ContraptionForm.h"

class CXQDKnob;
class CXStepGrid;
class PFBassline;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
struct TRect;

class TBasslineForm : public TContraptionForm {
public:
  enum GridRow { GatesRow = 0, AccentsRow = 1, TiesRow = 2, NotesRow = 3 };

  // GUI thread.
  explicit TBasslineForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;

  // "Waveform" changed: the buttons follow it.
  void WaveformChanged();
  void SawSpeedButtonClick();
  void SquareSpeedButtonClick();
  void SequenceDrawGridMouseDown(int x, int y);
  // Over a note cell: the note picker at the screen point.
  void SequenceDrawGridMouseUp(int x, int y, QPoint screenPoint);
  void SequenceDrawGridKeyDown(int& key);
  void ReframeLeftButtonClick();
  void ReframeRightButtonClick();
  // Adds `semitones` to every note that stays within 0 .. 127.
  void Transpose(int semitones);
  void RandomizeNotesButtonClick();

  QCheckBox* MuteCheckBox;
  QToolButton* SawSpeedButton;
  QToolButton* SquareSpeedButton;
  CXQDKnob* VolumeKnob;
  CXQDKnob* CutoffKnob;
  CXQDKnob* ResonanceKnob;
  CXQDKnob* EnvModKnob;
  CXQDKnob* AccentKnob;
  CXQDKnob* DecayKnob;
  CXQDKnob* OverdriveKnob;
  CXQDKnob* LFORateKnob;
  CXQDKnob* LFODepthKnob;
  CXStepGrid* SequenceDrawGrid;
  QLabel* Label16;
  QPushButton* ReframeLeftButton;
  QPushButton* ReframeRightButton;
  QPushButton* TransposeButton;
  QPushButton* RandomizeNotesButton;
  QMenu* TransposePopup;
  PFBassline* Processor;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* e) override;

private:
  void DrawCell(int col, int row, const TRect& rect);
  void ToggleCell(int col, int row);
  // Rotates the pattern: +1 plays it a step later, -1 a step earlier.
  void Reframe(int direction);
  void PatternEdited();

  QLabel* rowLabels_[4];
};
