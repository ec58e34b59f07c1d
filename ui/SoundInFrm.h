// The SoundIn editor: device or file input, the file with its loop, delay and
// rewind, play and pause, and the play position.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPixmap>

#include "ui/ContraptionForm.h"

class CXFlatButton;
class CXNumberEdit;
class PFSoundIn;
class QCheckBox;
class QFrame;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;
struct WaveFileStats;

// The pictures of the sound editors by their names ("PLAY", "PAUSE",
// "RECORD", "STOP", "REC_PAUSED", "ZBLANK", "SMALLWAVEFILE",
// "SMALLEXCLAMATION"), drawn here.
QPixmap SoundEditorPicture(const std::string& name);

// Asks for a wave file to read (save false) or to record into (save true),
// starting at `initial` (a file, or a folder and pattern). A save dialog asks
// `suits` about an existing wave file before taking it. Nothing when cancelled.
std::optional<std::string> ChooseSoundfile(const std::string& title, const std::string& initial, bool save,
                                           std::function<bool(const WaveFileStats&)> suits = {});

// Track bar position 0 to 10000 of a location within a duration.
int TrackPosition(double location, double duration);

class TSoundInForm : public TContraptionForm {
public:
  explicit TSoundInForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;

  void UseInputFileCheckBoxClick();
  void RewindCheckBoxClick();
  void LoopCheckBoxClick();
  void PlayStopButtonClick();
  void Timer1Timer();
  void TrackBar1Change();
  void DelayNumberEditChange(double value);
  void FileOpenButtonClick();
  void FileCloseButtonClick();

  const std::string& PlayStopPicture() const { return playPicture_; }
  const std::string& FilePicture() const { return filePicture_; }

  QCheckBox* UseInputFileCheckBox;
  QSlider* TrackBar1;
  QLabel* DurationLabel;
  QCheckBox* RewindCheckBox;
  QCheckBox* LoopCheckBox;
  QLabel* Label4;
  CXNumberEdit* DelayNumberEdit;
  QLabel* DelayLabel;
  QToolButton* PlayStopButton;
  QLabel* Label1;
  QFrame* FilePanel;
  QLabel* FileIconImage;
  QLabel* FileNameLabel;
  CXFlatButton* FileOpenButton;
  CXFlatButton* FileCloseButton;
  QTimer* Timer1;
  PFSoundIn* Processor;

private:
  void ShowPlayPicture(const char* name);
  void EnableFileControls(bool on);
  void SetTrackPosition(int position);
  void SetInputFile(const std::string& path);

  std::string playPicture_;
  std::string filePicture_;
};
