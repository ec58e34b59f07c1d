/*
 * Provides the editor panel for a SoundIn contraption, which switches its input between the audio
 * device and a wave file. For the file, the panel shows the name, a validity icon and the
 * duration; it plays or pauses the file, seeks with a slider, and sets auto rewind, loop and loop
 * delay. UpdateCustomControls copies the processor's properties into the controls, and each click
 * handler writes one property back and calls PropertyEdited. A one-second timer polls Location to
 * move the slider while Active and stops itself once Active turns false. The file also holds
 * shared helpers: drawn 16x16 icons, a wrapper that runs the wave-file chooser, the
 * slider-position math, and the registration of the SoundIn and SoundOut forms with the factory.
 */
#include "ui/SoundInFrm.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "controls/CXFlatButton.h"
#include "controls/CXNumberEdit.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundIn.h"
#include "platform/ui/SysColors.h"
#include "ui/App.h"
#include "ui/FileLocations.h"
#include "ui/MainFrm.h"
#include "ui/SoundFileDlg.h"
#include "ui/SoundOutFrm.h"
#include "ui/TextUtils.h"

// Each recognised name is drawn on a transparent 16x16 pixmap. Any other name, including "ZBLANK",
// returns the pixmap fully transparent.
QPixmap SoundEditorPicture(const std::string& name) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (name == "PLAY") {
    p.setBrush(ToQColor(clGreen));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(12, 8), QPoint(4, 14)}));
  } else if (name == "PAUSE") {
    p.fillRect(4, 3, 3, 10, ToQColor(clBlack));
    p.fillRect(9, 3, 3, 10, ToQColor(clBlack));
  } else if (name == "STOP") {
    p.fillRect(4, 4, 8, 8, ToQColor(clBlack));
  } else if (name == "RECORD" || name == "REC_PAUSED") {
    p.setBrush(ToQColor(name == "RECORD" ? clRed : clMaroon));
    p.setPen(Qt::NoPen);
    p.drawEllipse(3, 3, 10, 10);
    if (name == "REC_PAUSED") {
      p.fillRect(6, 5, 1, 6, ToQColor(clWhite));
      p.fillRect(9, 5, 1, 6, ToQColor(clWhite));
    }
  } else if (name == "SMALLWAVEFILE") {
    p.fillRect(2, 1, 11, 14, ToQColor(clWhite));
    p.setPen(ToQColor(clBlack));
    p.drawRect(2, 1, 10, 13);
    p.setPen(ToQColor(clNavy));
    // x runs from 4 to 10 in radians, so the bars differ in height. int() truncates toward zero,
    // and a negative sine only swaps the ends of a line that stays centred on y=8.
    for (int x = 4; x < 11; ++x) p.drawLine(x, 8 - int(3 * std::sin(x)), x, 8 + int(3 * std::sin(x)));
  } else if (name == "SMALLEXCLAMATION") {
    p.setBrush(ToQColor(clYellow));
    p.setPen(ToQColor(clBlack));
    p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
    p.drawLine(8, 5, 8, 10);
    p.drawPoint(8, 12);
  } // "ZBLANK" stays empty
  return pm;
}

// Returns nullopt when the dialog is cancelled. Open mode also requires the file to exist, while
// save mode does not. An empty suits accepts every valid header.
std::optional<std::string> ChooseSoundfile(const std::string& title, const std::string& initial, bool save,
                                           std::function<bool(const WaveFileStats&)> suits) {
  std::unique_ptr<PFSoundfileDialog> dialog;
  if (save)
    dialog = std::make_unique<PFSaveSoundfileDialog>();
  else
    dialog = std::make_unique<PFOpenSoundfileDialog>();
  dialog->Title = title;
  dialog->Options = save ? ofHideReadOnly | ofPathMustExist : ofHideReadOnly | ofPathMustExist | ofFileMustExist;
  dialog->OnValidate = std::move(suits);
  dialog->SetFileName(initial);
  if (!dialog->Execute()) return std::nullopt;
  return dialog->FileName();
}

// Maps the position to the slider's 0..10000 scale, truncating. Example: location 30000 of
// duration 120000 gives 2500. A zero duration or a non-finite ratio gives 0, and anything outside
// the range is clamped.
int TrackPosition(double location, double duration) {
  if (duration == 0.0 || !std::isfinite(location / duration)) return 0;
  const double p = std::trunc(location / duration * 10000.0);
  return int(std::clamp(p, 0.0, 10000.0));
}

namespace {
// A width of 0 leaves the label at its default size.
QLabel* Label(QWidget* parent, const char* text, int x, int y, int w = 0) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  if (w) l->resize(w, 16);
  return l;
}

// MainForm may be null, in which case nothing is updated.
void UpdateTransport() {
  if (MainForm) MainForm->UpdateTransportState();
}
} // namespace

// Processor is null when there is no contraption or its processor is not a PFSoundIn. Every
// handler that uses it returns early on null, except SetInputFile, which is reached only after
// such a check.
TSoundInForm::TSoundInForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFSoundIn*>(contraption->GetProcessor()) : nullptr) {
  const int top = HeaderHeight + 6;
  UseInputFileCheckBox = new QCheckBox(QStringLiteral("Use Input File"), this);
  UseInputFileCheckBox->move(8, top);
  PlayStopButton = new QToolButton(this);
  PlayStopButton->setGeometry(8, top + 26, 25, 25);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setGeometry(40, top + 28, 200, 20);
  // The range matches TrackPosition's 0..10000 scale.
  TrackBar1->setRange(0, 10000);
  DurationLabel = new QLabel(this);
  DurationLabel->setGeometry(120, top, 180, 16);
  DurationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  RewindCheckBox = new QCheckBox(QStringLiteral("Auto Rewind"), this);
  RewindCheckBox->move(8, top + 56);
  LoopCheckBox = new QCheckBox(QStringLiteral("Loop"), this);
  LoopCheckBox->move(110, top + 56);
  Label4 = Label(this, "Delay:", 170, top + 58);
  DelayNumberEdit = new CXNumberEdit(this);
  DelayNumberEdit->setGeometry(210, top + 55, 60, 21);
  // The edit works in seconds (0 to 600). LoopDelay stores milliseconds, hence the factor 1000 in
  // both directions.
  DelayNumberEdit->SetMin(0);
  DelayNumberEdit->SetMax(600);
  DelayNumberEdit->SetAutoIncrement(false);
  DelayNumberEdit->SetIncrement(1);
  DelayLabel = Label(this, "(seconds)", 274, top + 58);
  Label1 = Label(this, "File:", 8, top + 88);
  FilePanel = new QFrame(this);
  FilePanel->setFrameShape(QFrame::Panel);
  FilePanel->setFrameShadow(QFrame::Sunken);
  FilePanel->setGeometry(40, top + 84, 280, 22);
  FileIconImage = new QLabel(FilePanel);
  FileIconImage->setGeometry(3, 3, 16, 16);
  FileNameLabel = new QLabel(FilePanel);
  FileNameLabel->setGeometry(22, 3, 210, 16);
  FileOpenButton = new CXFlatButton(FilePanel);
  FileOpenButton->setGeometry(236, 3, 20, 16);
  FileOpenButton->SetCaption("...");
  FileOpenButton->SetHint("Open File");
  FileCloseButton = new CXFlatButton(FilePanel);
  FileCloseButton->setGeometry(257, 3, 20, 16);
  FileCloseButton->SetCaption("x");
  FileCloseButton->SetHint("Close File");
  // Polls once a second. It is started whenever playback is shown as running, and Timer1Timer
  // stops it.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  SetClientSize(330, top + 114);
  ShowPlayPicture("PLAY");

  QObject::connect(UseInputFileCheckBox, &QCheckBox::clicked, this, [this] { UseInputFileCheckBoxClick(); });
  QObject::connect(RewindCheckBox, &QCheckBox::clicked, this, [this] { RewindCheckBoxClick(); });
  QObject::connect(LoopCheckBox, &QCheckBox::clicked, this, [this] { LoopCheckBoxClick(); });
  QObject::connect(PlayStopButton, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });
  QObject::connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  DelayNumberEdit->OnChange = [this](QWidget*, double v) { DelayNumberEditChange(v); };
  FileOpenButton->OnClick = [this](QWidget*) { FileOpenButtonClick(); };
  FileCloseButton->OnClick = [this](QWidget*) { FileCloseButtonClick(); };
}

void TSoundInForm::ShowPlayPicture(const char* name) {
  playPicture_ = name;
  PlayStopButton->setIcon(QIcon(SoundEditorPicture(name)));
}

void TSoundInForm::SetTrackPosition(int position) {
  const QSignalBlocker block(TrackBar1); // only the user's moves seek
  TrackBar1->setValue(position);
}

void TSoundInForm::EnableFileControls(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{DelayLabel, FileCloseButton, FileOpenButton, FileNameLabel,
                                                    FileIconImage, Label4, DelayNumberEdit, LoopCheckBox,
                                                    RewindCheckBox, DurationLabel, TrackBar1, Label1})
    w->setEnabled(on);
}

void TSoundInForm::UpdateCustomControls() {
  if (!Processor) return;
  PFSoundIn& p = *Processor;
  // The check box is the inverse of UseADC: checked means the file is the input.
  UseInputFileCheckBox->setChecked(!p.UseADC.GetValue());
  const std::string path = p.InputFile.GetText();
  FileNameLabel->setText(
      QString::fromStdString(EllipsizePath(path, QFontMetrics(FileNameLabel->font()), FileNameLabel->width())));
  // The icon is blank when the elided name is empty, a wave file when FileIsGood holds, and an
  // exclamation mark otherwise.
  filePicture_ = FileNameLabel->text().isEmpty() ? "ZBLANK" : p.FileIsGood.GetValue() ? "SMALLWAVEFILE" : "SMALLEXCLAMATION";
  FileIconImage->setPixmap(SoundEditorPicture(filePicture_));
  RewindCheckBox->setChecked(p.AutoRewind.GetValue());
  LoopCheckBox->setChecked(p.Loop.GetValue());
  // Example: a LoopDelay of 2500 ms shows as 2.5.
  DelayNumberEdit->SetValue(p.LoopDelay.GetValue() * 0.001);
  // Nothing stops the timer here when inactive; it stops itself on its next tick.
  if (p.Active.GetValue()) {
    ShowPlayPicture("PAUSE");
    Timer1->start();
  } else {
    ShowPlayPicture("PLAY");
  }
  const bool useFile = UseInputFileCheckBox->isChecked();
  if (p.FileIsGood.GetValue()) {
    PlayStopButton->setEnabled(useFile);
    DurationLabel->setText(QString::fromStdString("duration: " + SecondsText(p.Duration.GetValue() * 0.001)));
    // This goes through SetTrackPosition, so refreshing the panel does not seek the file.
    SetTrackPosition(TrackPosition(p.Location.GetValue(), p.Duration.GetValue()));
  } else {
    PlayStopButton->setEnabled(false);
    DurationLabel->clear();
    SetTrackPosition(0);
  }
  EnableFileControls(useFile);
  if (p.UseADC.GetValue() != !useFile) p.UseADC.SetValue(!useFile);
  UpdateTransport();
}

void TSoundInForm::UseInputFileCheckBoxClick() {
  if (!Processor) return;
  const bool useFile = UseInputFileCheckBox->isChecked();
  // Switching to the device while the file plays first turns playback off.
  if (!useFile && Processor->Active.GetValue()) {
    Processor->Active.SetValue(false);
    ShowPlayPicture("PLAY");
  }
  EnableFileControls(useFile);
  PlayStopButton->setEnabled(useFile && Processor->FileIsGood.GetValue());
  // Written before the restart check below, so that check runs against the new mode.
  Processor->UseADC.SetValue(!useFile);
  PropertyEdited();
  // The device input is in use only in device mode.
  if (MainForm) MainForm->Engine().RestartIfIOChanged();
  UpdateTransport();
}

void TSoundInForm::RewindCheckBoxClick() {
  if (!Processor) return;
  Processor->AutoRewind.SetValue(RewindCheckBox->isChecked());
  PropertyEdited();
}

void TSoundInForm::LoopCheckBoxClick() {
  if (!Processor) return;
  Processor->Loop.SetValue(LoopCheckBox->isChecked());
  PropertyEdited();
}

void TSoundInForm::PlayStopButtonClick() {
  if (!Processor) return;
  // Toggles Active. Starting requires FileIsGood; otherwise the click changes nothing.
  if (Processor->Active.GetValue()) {
    Processor->Active.SetValue(false);
    ShowPlayPicture("PLAY");
  } else if (Processor->FileIsGood.GetValue()) {
    Processor->Active.SetValue(true);
    ShowPlayPicture("PAUSE");
    Timer1->start();
  }
}

// Moves the slider with signals blocked, so polling never seeks. Once Active is false, the button
// shows "PLAY" again and the timer stops.
void TSoundInForm::Timer1Timer() {
  if (!Processor) return;
  SetTrackPosition(TrackPosition(Processor->Location.GetValue(), Processor->Duration.GetValue()));
  if (!Processor->Active.GetValue()) {
    ShowPlayPicture("PLAY");
    Timer1->stop();
  }
}

void TSoundInForm::TrackBar1Change() {
  if (!Processor) return;
  const double duration = Processor->Duration.GetValue();
  // Inverse of TrackPosition. Example: slider 2500 with duration 120000 sets Location to 30000. A
  // zero duration ignores the move.
  if (duration != 0.0) Processor->Location.SetValue(duration * TrackBar1->value() * 0.0001);
}

void TSoundInForm::DelayNumberEditChange(double value) {
  if (!Processor) return;
  Processor->LoopDelay.SetValue(value * 1000.0);
  PropertyEdited();
}

void TSoundInForm::SetInputFile(const std::string& path) {
  {
    // The property change and PropertiesChanged happen under the graph lock. The lock is released
    // before the controls are refreshed.
    const auto graph = SXHoldLock(GraphLock());
    Processor->InputFile.SetValue(std::string_view(path));
    Processor->PropertiesChanged();
  }
  UpdateCustomControls();
  PropertyEdited();
}

void TSoundInForm::FileOpenButtonClick() {
  if (!Processor) return;
  const std::string current = Processor->InputFile.GetText();
  // Without a current file, the chooser opens in the remembered sound folder with a "*.wav"
  // pattern, so no file is preselected.
  const std::string initial = current.empty() ? SoundfileDirectory() + "/*.wav" : current;
  const auto chosen = ChooseSoundfile("Select a Soundfile...", initial, false);
  // Cancel or an empty result leaves the current file unchanged.
  if (!chosen || chosen->empty()) return;
  SetSoundfileDirectory(*chosen);
  SetInputFile(*chosen);
}

void TSoundInForm::FileCloseButtonClick() {
  if (!Processor) return;
  // An empty path clears the input file, and the refresh then shows the blank icon, an empty
  // duration and the slider at 0.
  SetInputFile(std::string());
}

void AttachSoundIOEditors() {
  // A maker that is not found is skipped. Each form created receives the contraption it edits.
  if (PFContraptionMaker* m = ContraptionFactory().FindMaker("SoundIn"))
    m->AttachForm([](PFContraption& c) -> TContraptionForm* { return new TSoundInForm(&c); });
  if (PFContraptionMaker* m = ContraptionFactory().FindMaker("SoundOut"))
    m->AttachForm([](PFContraption& c) -> TContraptionForm* { return new TSoundOutForm(&c); });
}
