/*
 * Edits a sound output processor: the constructor builds fixed-position widgets and wires them to
 * handlers, UpdateCustomControls copies the processor's file, state, modes and record duration
 * into them, and each handler writes one processor property. Play, record and stop requests are
 * written to Action while the graph lock is held. A one-second timer then polls the processor's
 * state to move the position bar, swap the armed picture for stop once recording begins, and
 * restore the controls when the processor is idle again. Start failures, write failures and
 * unsuitable files are reported in message boxes shown only after the lock is released.
 */
#include "ui/SoundOutFrm.h"

#include <cmath>
#include <mutex>

#include <sys/stat.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "controls/CXFlatButton.h"
#include "controls/CXNumberEdit.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ExportWave.h"
#include "engine/SoundOut.h"
#include "engine/WaveFile.h"
#include "platform/ui/ComboBox.h"
#include "ui/App.h"
#include "ui/FileLocations.h"
#include "ui/SoundInFrm.h"
#include "ui/TextUtils.h"

// All four tests must pass, and the rate must equal 44100.0 exactly; stats that are not valid fail
// whatever their other fields say.
bool IsRecordableWaveFormat(const WaveFileStats& stats) {
  return stats.valid && stats.sampleRate == 44100.0 && stats.sampleWidth == PFWidthSigned16 && stats.channels == 2;
}

namespace {
// Places a label at a fixed spot inside parent, which owns it.
QLabel* Label(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  return l;
}
} // namespace

// Processor is null without a contraption or when its processor is not a PFSoundOut, and the
// public handlers then return at once.
TSoundOutForm::TSoundOutForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFSoundOut*>(contraption->GetProcessor()) : nullptr) {
  const int top = HeaderHeight + 6;
  PlayStopButton = new QToolButton(this);
  PlayStopButton->setGeometry(8, top, 25, 25);
  RecordStopButton = new QToolButton(this);
  RecordStopButton->setGeometry(36, top, 25, 25);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setGeometry(68, top + 3, 160, 20);
  // The 0 to 10000 range matches what TrackPosition returns.
  TrackBar1->setRange(0, 10000);
  TrackBar1->setEnabled(false); // display only
  DurationLabel = new QLabel(this);
  DurationLabel->setGeometry(232, top + 5, 150, 16);
  Label(this, "Record mode:", 8, top + 34);
  RecModeComboBox = new TComboBox(this);
  RecModeComboBox->setGeometry(90, top + 31, 100, 21);
  RecModeComboBox->addItems({QStringLiteral("Append"), QStringLiteral("Overwrite")});
  Label(this, "Punch mode:", 8, top + 60);
  PunchModeComboBox = new TComboBox(this);
  PunchModeComboBox->setGeometry(90, top + 57, 100, 21);
  PunchModeComboBox->addItems({QStringLiteral("Manual"), QStringLiteral("SoundIn Sync"), QStringLiteral("Timed")});
  RecDurationNumberEdit = new CXNumberEdit(this);
  RecDurationNumberEdit->setGeometry(196, top + 57, 70, 21);
  RecDurationNumberEdit->SetMin(0.1);
  RecDurationNumberEdit->SetMax(10000);
  RecDurationNumberEdit->SetAutoIncrement(false);
  RecDurationNumberEdit->SetIncrement(1);
  RecDurationNumberEdit->SetValue(1);
  SecsLabel = Label(this, "(sec)", 270, top + 60);
  Label(this, "File:", 8, top + 90);
  FilePanel = new QFrame(this);
  FilePanel->setFrameShape(QFrame::Panel);
  FilePanel->setFrameShadow(QFrame::Sunken);
  FilePanel->setGeometry(40, top + 86, 330, 22);
  FileIconImage = new QLabel(FilePanel);
  FileIconImage->setGeometry(3, 3, 16, 16);
  FileNameLabel = new QLabel(FilePanel);
  FileNameLabel->setGeometry(22, 3, 260, 16);
  FileOpenButton = new CXFlatButton(FilePanel);
  FileOpenButton->setGeometry(286, 3, 20, 16);
  FileOpenButton->SetCaption("...");
  FileOpenButton->SetHint("Open File");
  FileCloseButton = new CXFlatButton(FilePanel);
  FileCloseButton->setGeometry(307, 3, 20, 16);
  FileCloseButton->SetCaption("x");
  FileCloseButton->SetHint("Close File");
  Timer1 = new QTimer(this);
  // The timer is only started while playing, recording or armed, and it stops itself once the
  // processor is idle.
  Timer1->setInterval(1000);
  SetClientSize(380, top + 116);
  ShowPlay("PLAY");
  ShowRecord("RECORD");

  QObject::connect(PlayStopButton, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });
  QObject::connect(RecordStopButton, &QToolButton::clicked, this, [this] { RecordStopButtonClick(); });
  QObject::connect(RecModeComboBox, &QComboBox::activated, this, [this] { RecModeComboBoxChange(); });
  QObject::connect(PunchModeComboBox, &QComboBox::activated, this, [this] { PunchModeComboBoxChange(); });
  QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  RecDurationNumberEdit->OnChange = [this](QWidget*, double v) { RecDurationNumberEditChange(v); };
  FileOpenButton->OnClick = [this](QWidget*) { FileOpenButtonClick(); };
  FileCloseButton->OnClick = [this](QWidget*) { FileCloseButtonClick(); };
  // Loads both combo boxes from the processor's current modes.
  FormShow();
}

void TSoundOutForm::ShowPlay(const char* name) {
  playPicture_ = name;
  PlayStopButton->setIcon(QIcon(SoundEditorPicture(name)));
}

void TSoundOutForm::ShowRecord(const char* name) {
  recordPicture_ = name;
  RecordStopButton->setIcon(QIcon(SoundEditorPicture(name)));
}

void TSoundOutForm::FormShow() {
  if (!Processor) return;
  // Overwrite selects index 1; any other FileMode shows Append.
  RecModeComboBox->setCurrentIndex(Processor->FileMode.GetValue() == PFSoundOut::ModeOverwrite ? 1 : 0);
  const int punch = Processor->PunchMode.GetValue();
  // Combo indexes are used as punch mode values, here and in PunchModeComboBoxChange, so a value
  // outside 0 to 2 shows Manual.
  PunchModeComboBox->setCurrentIndex(punch >= 0 && punch <= 2 ? punch : 0);
}

void TSoundOutForm::ShowPosition() {
  const int state = Processor->GetState();
  if (state == PFSoundOut::StateNoFile) {
    DurationLabel->clear();
    TrackBar1->setValue(0);
    return;
  }
  const double duration = Processor->Duration.GetValue();
  // Duration is scaled by 0.001 before formatting; for example 2500 shows "duration: 2.5 (sec)".
  DurationLabel->setText(QString::fromStdString("duration: " + SecondsText(duration * 0.001)));
  TrackBar1->setValue(TrackPosition(Processor->Position.GetValue(), duration));
}

void TSoundOutForm::UpdateDurationEnables() {
  // The duration edit is live only when Timed is chosen and the punch combo is enabled, so it is
  // disabled during playback setup states where punch is off.
  const bool on = PunchModeComboBox->currentIndex() == PFSoundOut::PunchTimed && PunchModeComboBox->isEnabled();
  RecDurationNumberEdit->setEnabled(on);
  SecsLabel->setEnabled(on);
}

void TSoundOutForm::UpdateCustomControls() {
  if (!Processor) return;
  PFSoundOut& p = *Processor;
  const std::string path = p.OutputFile.GetText();
  // The path is shortened with its folders elided to fit the label's width.
  FileNameLabel->setText(
      QString::fromStdString(EllipsizePath(path, QFontMetrics(FileNameLabel->font()), FileNameLabel->width())));
  const int state = p.GetState();
  // Blank icon without a path, exclamation when a path is set but the processor reports no file,
  // and the wave icon otherwise.
  filePicture_ = FileNameLabel->text().isEmpty() ? "ZBLANK"
                 : state == PFSoundOut::StateNoFile ? "SMALLEXCLAMATION"
                                                     : "SMALLWAVEFILE";
  FileIconImage->setPixmap(SoundEditorPicture(filePicture_));
  ShowPosition();
  // Pictures are reset first, so the switch below only needs to set STOP for the active case.
  ShowPlay("PLAY");
  ShowRecord("RECORD");
  bool play = false, record = false, mode = false, punch = false;
  // Idle enables everything; recording or armed leaves record (acting as stop) and punch; playing
  // leaves play (acting as stop) and punch; any other state, including no file, disables all four.
  switch (state) {
  case PFSoundOut::StateIdle: play = record = mode = punch = true; break;
  case PFSoundOut::StateRecording:
  case PFSoundOut::StateArmed:
    ShowRecord("STOP");
    record = punch = true;
    Timer1->start();
    break;
  case PFSoundOut::StatePlaying:
    ShowPlay("STOP");
    play = punch = true;
    Timer1->start();
    break;
  default: break;
  }
  PlayStopButton->setEnabled(play);
  RecordStopButton->setEnabled(record);
  RecModeComboBox->setEnabled(mode);
  PunchModeComboBox->setEnabled(punch);
  // The stored duration is pushed into the edit before the combos are reloaded and the duration
  // enables recomputed.
  RecDurationNumberEdit->SetValue(p.RecordDuration.GetValue());
  FormShow();
  UpdateDurationEnables();
}

void TSoundOutForm::RecordStopButtonClick() {
  if (!Processor) return;
  bool prepared = false;
  {
    // The state read and the Action write happen in one locked block, and the block ends before
    // any message box is shown.
    const auto graph = SXHoldLock(GraphLock());
    const int state = Processor->GetState();
    // A second click while recording or armed is a stop request.
    if (state == PFSoundOut::StateRecording || state == PFSoundOut::StateArmed) {
      Processor->Action.SetValue(PFSoundOut::ActionStop);
      return;
    }
    if (state == PFSoundOut::StateNoFile) return;
    // The file may not exist yet; a request without one would be dropped.
    prepared = Processor->PrepareRecording();
    if (prepared) Processor->Action.SetValue(PFSoundOut::ActionRecord);
  }
  if (!prepared) {
    ShowStartFailure(); // after the lock: the audio goes on while the box is up
    return;
  }
  // In SoundIn Sync mode the recording waits, so the paused picture is shown and armedShown_ set;
  // Timer1Timer swaps it for STOP once the state becomes recording.
  if (Processor->PunchMode.GetValue() == PFSoundOut::PunchSoundInSync) {
    ShowRecord("REC_PAUSED");
    armedShown_ = true;
  } else {
    ShowRecord("STOP");
    armedShown_ = false;
  }
  // Play and the record mode stay locked until the timer sees the processor idle.
  PlayStopButton->setEnabled(false);
  RecModeComboBox->setEnabled(false);
  Timer1->start();
}

void TSoundOutForm::PlayStopButtonClick() {
  if (!Processor) return;
  // The lock covers the whole toggle, including the button updates.
  const auto graph = SXHoldLock(GraphLock());
  const int state = Processor->GetState();
  if (state == PFSoundOut::StatePlaying) {
    Processor->Action.SetValue(PFSoundOut::ActionStop);
    ShowPlay("PLAY");
    RecordStopButton->setEnabled(true);
  } else if (state != PFSoundOut::StateNoFile) {
    Processor->Action.SetValue(PFSoundOut::ActionPlay);
    ShowPlay("STOP");
    RecordStopButton->setEnabled(false);
    Timer1->start();
  }
}

void TSoundOutForm::Timer1Timer() {
  if (!Processor) return;
  ShowPosition();
  // Position is refreshed on every tick before the state decides what else changes.
  const int state = Processor->GetState();
  if (state == PFSoundOut::StateNoFile) {
    // The request found a file that could not be made again.
    Timer1->stop();
    ShowStartFailure();
    return;
  }
  if (state == PFSoundOut::StateRecording && armedShown_) {
    armedShown_ = false;
    ShowRecord("STOP");
  }
  // Back to idle: both pictures and buttons are restored, polling stops and any disk failure from
  // the stopped recording is reported.
  if (state == PFSoundOut::StateIdle) {
    ShowPlay("PLAY");
    ShowRecord("RECORD");
    PlayStopButton->setEnabled(true);
    RecordStopButton->setEnabled(true);
    RecModeComboBox->setEnabled(true);
    Timer1->stop();
    ReportWriteFailure();
  }
}

void TSoundOutForm::ReportWriteFailure() {
  if (!Processor) return;
  // A message box appears only when the processor returns non-empty text.
  if (const std::string text = Processor->TakeWriteFailure(); !text.empty())
    Dialogs().MessageBox(text, PFSaveErrorCaption, TMsgButtons::OK, TMsgIcon::None);
}

void TSoundOutForm::ShowStartFailure() {
  // The text is fetched before the controls are redrawn, and the box comes after, so the editor
  // already shows the fileless state while it is up.
  const std::string text = Processor->TakeStartFailure();
  UpdateCustomControls();
  if (!text.empty()) Dialogs().MessageBox(text, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Warning);
}

void TSoundOutForm::RecModeComboBoxChange() {
  if (!Processor) return;
  Processor->FileMode.SetValue(RecModeComboBox->currentIndex());
  PropertyEdited();
}

void TSoundOutForm::PunchModeComboBoxChange() {
  if (!Processor) return;
  // Re-enables the duration edit before the edit is marked, since Timed may have just been picked
  // or left.
  Processor->PunchMode.SetValue(PunchModeComboBox->currentIndex());
  UpdateDurationEnables();
  PropertyEdited();
}

void TSoundOutForm::RecDurationNumberEditChange(double value) {
  if (!Processor) return;
  // Truncated toward zero, so 2.9 is stored as 2.
  Processor->RecordDuration.SetValue(std::int32_t(std::trunc(value)));
  PropertyEdited();
}

bool TSoundOutForm::ValidateOutputFile(const std::string& path) {
  struct stat st {};
  // An existing file is accepted only when its header stats pass IsRecordableWaveFormat; otherwise
  // the user is told and false is returned.
  if (::stat(path.c_str(), &st) != 0) return true; // a new file is made in our format
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  if (IsRecordableWaveFormat(stats)) return true;
  ShowUnsuitableFormat();
  return false;
}

void TSoundOutForm::ShowUnsuitableFormat() {
  Dialogs().MessageBox("The selected soundfile cannot be used for output because Patchforge only support output to "
                       "44.1k 16 bit stereo files. Please select a different file or create a new file for output.",
                       "File Format Not Supported", TMsgButtons::OK, TMsgIcon::Warning);
}

// Callers check Processor; the property change and PropertiesChanged happen under the lock, and
// the reporting and redraw after it.
void TSoundOutForm::SetOutputFile(const std::string& path) {
  {
    const auto graph = SXHoldLock(GraphLock());
    Processor->OutputFile.SetValue(std::string_view(path));
    Processor->PropertiesChanged();
  }
  ReportWriteFailure(); // a recording the change of file ended
  UpdateCustomControls();
  PropertyEdited();
}

void TSoundOutForm::FileOpenButtonClick() {
  if (!Processor) return;
  const std::string current = Processor->OutputFile.GetText();
  // With no current file, the dialog starts at Untitled.wav in the export folder.
  const std::string initial = current.empty() ? ExportDirectory() + "/Untitled.wav" : current;
  // The dialog rejects an existing wave file of another format, showing the same warning.
  const auto chosen = ChooseSoundfile("Select an Output File...", initial, true, [this](const WaveFileStats& stats) {
    if (IsRecordableWaveFormat(stats)) return true;
    ShowUnsuitableFormat();
    return false;
  });
  // Checked again: the file may have changed since the dialog looked at it.
  if (!chosen || chosen->empty() || !ValidateOutputFile(*chosen)) return;
  // The chosen file's folder becomes the next starting place.
  SetExportDirectory(*chosen);
  SetOutputFile(*chosen);
}

void TSoundOutForm::FileCloseButtonClick() {
  if (!Processor) return;
  // An empty path closes the output file.
  SetOutputFile(std::string());
}
