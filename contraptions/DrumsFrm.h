// The "Drums" editor: per voice an on/off box, a file button, a volume knob
// and a row of 32 step cells; the master volume and mute, the gate of voices
// 1 and 2, and buttons that shift the whole pattern by a step.
#pragma once

#include <string>

#include "ui/ContraptionForm.h"

class CXQDKnob;
class CXStepGrid;
class PFDrums;
class QCheckBox;
class QPushButton;
struct TRect;

class TDrumsForm : public TContraptionForm {
public:
  static constexpr int Voices = 5;

  // GUI thread.
  explicit TDrumsForm(PFContraption* contraption, QWidget* parent = nullptr);

  // The file buttons' captions and the grid.
  void UpdateCustomControls() override;
  // "[ empty ]" for no name; else the name without its extension, its last
  // sixteen characters after "..." when longer.
  static std::string FileLabel(const std::string& name);

  void FileButtonClick(int voice);
  void SequenceDrawGridMouseDown(int x, int y);
  void SequenceDrawGridKeyDown(int& key);
  void ReframeLeftButtonClick();
  void ReframeRightButtonClick();

  CXQDKnob* MasterVolumeKnob;
  QCheckBox* MuteCheckBox;
  CXQDKnob* VolumeKnobs[Voices];
  QCheckBox* Gate12Checkbox;
  QPushButton* ReframeLeftButton;
  QPushButton* ReframeRightButton;
  QWidget* Panel1;
  QCheckBox* MuteCheckBoxes[Voices];
  QPushButton* FileButtons[Voices];
  CXStepGrid* SequenceDrawGrid;
  PFDrums* Processor;

private:
  void DrawCell(int col, int row, const TRect& rect);
  void ToggleCell(int col, int row);
  void Reframe(int direction);
};
