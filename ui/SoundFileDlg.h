// The file dialog for wave files: the file list with a panel below it that
// shows the selected file's format and length and plays it through the
// engine before it is chosen. Refuses files whose header is no supported
// wave format, and asks the owner's check whether a file suits it. GUI thread.
#pragma once

#include <functional>
#include <string>

#include <QFileDialog>

#include "engine/MidiControl.h"
#include "engine/WaveFile.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TRealTimeEngine;

// The class library's open-dialog options the owners choose from.
enum TOpenOption : unsigned {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofAllowMultiSelect = 1u << 3,
  ofPathMustExist = 1u << 4,
  ofFileMustExist = 1u << 5,
};
using TOpenOptions = unsigned;

// "44100.00 Hz, 16 bit, stereo." and "02:30.500" (or "01:02:05.250") for a
// valid header.
std::string SoundfileFormatText(const WaveFileStats& stats);
std::string SoundfileDurationText(const WaveFileStats& stats);

class TSoundfileChooser;

class PFSoundfileDialog {
public:
  using Validation = std::function<bool(const WaveFileStats&)>;

  explicit PFSoundfileDialog(bool save);
  virtual ~PFSoundfileDialog();
  PFSoundfileDialog(const PFSoundfileDialog&) = delete;
  PFSoundfileDialog& operator=(const PFSoundfileDialog&) = delete;

  // Modal. True when a file was chosen; its path is then FileName().
  bool Execute();

  std::string Title;
  TOpenOptions Options = 0;
  // Asked on OK for a file with a valid header; false keeps the dialog open
  // (the check shows its own message).
  Validation OnValidate;

  const std::string& FileName() const { return fileName_; }
  // May hold a folder and a pattern such as "/home/u/loops/*.wav".
  void SetFileName(const std::string& name) { fileName_ = name; }
  bool Save() const { return save_; }

  // The engine that plays previews; the program sets it once at start-up.
  // Without one the panel shows facts but "Play" does nothing.
  static void SetPreviewEngine(TRealTimeEngine* engine);
  static TRealTimeEngine* PreviewEngine();

private:
  std::string fileName_;
  bool save_;
};

class PFOpenSoundfileDialog : public PFSoundfileDialog {
public:
  PFOpenSoundfileDialog() : PFSoundfileDialog(false) {}
};

class PFSaveSoundfileDialog : public PFSoundfileDialog {
public:
  PFSaveSoundfileDialog() : PFSoundfileDialog(true) {}
};

// The dialog window itself, shown by PFSoundfileDialog::Execute through the
// dialog service (so tests receive it and drive it).
class TSoundfileChooser : public QFileDialog, private PFMessageReceiver {
public:
  TSoundfileChooser(PFSoundfileDialog& owner, QWidget* parent = nullptr);
  ~TSoundfileChooser() override;

  // The file list's selection moved to `path` (empty: nothing selected).
  void SelectionChanged(const std::string& path);
  // The "Play" / "Stop" button.
  void PlayButtonClick();
  // OK pressed on `path`: true when the file may be taken.
  bool CanAccept(const std::string& path);
  void StopPreview();

  QLabel* FormatLabel() const { return format_; }
  QLabel* DurationLabel() const { return duration_; }
  QCheckBox* AutoPlayCheckBox() const { return autoPlay_; }
  QPushButton* PlayButton() const { return play_; }
  PFMessagePost::ReceiverId ReceiverId() const { return receiverId_; }

  void accept() override;
  void done(int result) override;

private:
  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void StartPreview(const std::string& path, const WaveFileStats* stats);

  PFSoundfileDialog& owner_;
  QLabel* format_ = nullptr;
  QLabel* duration_ = nullptr;
  QCheckBox* autoPlay_ = nullptr;
  QPushButton* play_ = nullptr;
  std::string selected_;
  PFMessagePost::ReceiverId receiverId_ = 0;
};
