// The SoundOut editor: the recording file, record and play with their stop,
// append or overwrite, the punch mode with its duration, and the position.
#pragma once

#include <string>

#include "ui/ContraptionForm.h"

class CXFlatButton;
class CXNumberEdit;
class PFSoundOut;
class QComboBox;
class QFrame;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;
struct WaveFileStats;

// Whether a wave file can take our recording: 44.1 kHz, 16-bit stereo.
bool IsRecordableWaveFormat(const WaveFileStats& stats);

class TSoundOutForm : public TContraptionForm {
public:
  explicit TSoundOutForm(PFContraption* contraption, QWidget* parent = nullptr);

  void UpdateCustomControls() override;

  void FormShow();
  void RecordStopButtonClick();
  void PlayStopButtonClick();
  void Timer1Timer();
  void RecModeComboBoxChange();
  void PunchModeComboBoxChange();
  void RecDurationNumberEditChange(double value);
  void FileOpenButtonClick();
  void FileCloseButtonClick();
  // A chosen file that exists must have our format; says why not otherwise.
  bool ValidateOutputFile(const std::string& path);
  void ShowUnsuitableFormat();

  const std::string& PlayStopPicture() const { return playPicture_; }
  const std::string& RecordStopPicture() const { return recordPicture_; }
  const std::string& FilePicture() const { return filePicture_; }
  bool ArmedShown() const { return armedShown_; }

  QToolButton* PlayStopButton;
  QToolButton* RecordStopButton;
  QLabel* DurationLabel;
  QSlider* TrackBar1;
  QComboBox* RecModeComboBox;
  QComboBox* PunchModeComboBox;
  CXNumberEdit* RecDurationNumberEdit;
  QLabel* SecsLabel;
  QFrame* FilePanel;
  QLabel* FileIconImage;
  QLabel* FileNameLabel;
  CXFlatButton* FileOpenButton;
  CXFlatButton* FileCloseButton;
  QTimer* Timer1;
  PFSoundOut* Processor;

private:
  void ShowPlay(const char* name);
  void ShowRecord(const char* name);
  void ShowPosition();
  void SetOutputFile(const std::string& path);
  void UpdateDurationEnables();
  // Tells the user when the disk refused part of the recording that stopped.
  void ReportWriteFailure();
  // A recording that could not start: the editor shows the recorder without
  // a file, as it does when opened again, and tells the user why.
  void ShowStartFailure();

  std::string playPicture_;
  std::string recordPicture_;
  std::string filePicture_;
  bool armedShown_ = false;
};
