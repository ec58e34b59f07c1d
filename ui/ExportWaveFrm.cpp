/*
 * Builds the export form and runs an export from it. The radio buttons pick what is rendered and
 * switch the two length edits between bars and seconds, converting their values with the
 * document's samples per tick. The Export button asks for a file, fills PFExportSettings and hands
 * them to ExportWaveFile along with a progress object. ProgressWindow adapts that progress
 * interface to the shared progress form and hides this form once the render starts. patternMode_
 * records which unit the edits hold now, so values are converted only when the mode really
 * changes.
 */
#include "ui/ExportWaveFrm.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/CXNumberEdit.h"
#include "engine/Document.h"
#include "ui/App.h"
#include "ui/FileLocations.h"
#include "ui/HelpFile.h"
#include "ui/ProgressFrm.h"
#include "ui/TextUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExportHelpContext = 2002;

// The export's messages break lines with "\r"; a Qt label wants "\n".
std::string Lines(std::string text) {
  // Each "\r" is replaced in place, so "a\rb" becomes "a\nb".
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// The progress window as the render drives it. It takes over from the
// export form, which stays up (modal) until then, so that no moment of the
// export leaves the other windows open to input.
class ProgressWindow final : public PFExportProgress {
public:
  explicit ProgressWindow(QDialog& form) : form_(form) {}
  void SetCaption(const std::string& caption) override {
    ProgressForm().setWindowTitle(QString::fromStdString(caption));
  }
  void SetLines(const std::string& first, const std::string& second) override {
    ProgressForm().Label1->setText(QString::fromStdString(first));
    ProgressForm().Label2->setText(QString::fromStdString(second));
  }
  // The progress form is started before this form is hidden, so one of the two is always up.
  void Start() override {
    ProgressForm().Start();
    form_.hide();
  }
  // The render reports a double; the progress form takes a float, so the fraction is narrowed
  // here.
  void SetProgress(double fraction) override { ProgressForm().SetProgress(static_cast<float>(fraction)); }
  void ProcessMessages() override { QApplication::processEvents(); }
  bool Cancelled() override { return ProgressForm().Cancelled; }
  void Finish() override { ProgressForm().Finish(); }
  // Icon::Error maps to the error icon; every other icon shows none.
  void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override {
    Dialogs().MessageBox(Lines(text), caption, TMsgButtons::OK,
                         icon == Icon::Error ? TMsgIcon::Error : TMsgIcon::None);
  }

private:
  QDialog& form_;
};

} // namespace

// The pattern button starts checked, which matches patternMode_ starting true, so the edits begin
// in bars.
TExportAsWaveForm::TExportAsWaveForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Export as Wave File...");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  setFixedSize(359, 175);

  auto* choices = new QVBoxLayout;
  choices->addWidget(new QLabel("Export:", this));
  pattern_ = new QRadioButton("&Clock Syncronised Pattern", this);
  timed_ = new QRadioButton("&Timed Segment", this);
  inputFile_ = new QRadioButton("&Processed SoundIn File", this);
  pattern_->setChecked(true);
  soundInDuration_ = new QLabel(this);
  for (QWidget* w : {static_cast<QWidget*>(pattern_), static_cast<QWidget*>(timed_),
                     static_cast<QWidget*>(inputFile_), static_cast<QWidget*>(soundInDuration_)})
    choices->addWidget(w);

  auto* lengths = new QGridLayout;
  // Every length edit steps by 1 with auto-increment off and is 90 pixels wide.
  auto makeEdit = [this](double min, double max, double value) {
    auto* edit = new CXNumberEdit(this);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(value);
    edit->SetIncrement(1);
    edit->SetAutoIncrement(false);
    edit->setFixedWidth(90);
    return edit;
  };
  // Pre-roll may be 0 but the record length starts at 0.1. The same limits apply whichever unit
  // the edits show, since switching modes changes only their values.
  preRoll_ = makeEdit(0, 1000, 0);
  record_ = makeEdit(0.1, 10000, 1);
  preRollUnits_ = new QLabel("(bars)", this);
  recordUnits_ = new QLabel("(bars)", this);
  lengths->addWidget(new QLabel("Pre-roll:", this), 0, 0);
  lengths->addWidget(preRoll_, 0, 1);
  lengths->addWidget(preRollUnits_, 0, 2);
  lengths->addWidget(new QLabel("Record:", this), 1, 0);
  lengths->addWidget(record_, 1, 1);
  lengths->addWidget(recordUnits_, 1, 2);

  export_ = new QPushButton("Export", this);
  export_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  help_ = new QPushButton("&Help", this);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {export_, cancel_, help_}) buttons->addWidget(b);
  buttons->addStretch();

  auto* left = new QVBoxLayout;
  left->addLayout(choices);
  left->addLayout(lengths);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(buttons);

  // The three buttons share one handler, which reads whichever of them is checked.
  for (QRadioButton* r : {pattern_, timed_, inputFile_})
    connect(r, &QRadioButton::clicked, this, [this] { PatternRadioButtonClick(); });
  connect(export_, &QPushButton::clicked, this, [this] { Guarded([this] { ExportButtonClick(); }); });
  connect(cancel_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(help_, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
}

// Uses the document Execute was given, else the current one. This can be null, so each handler
// checks.
PFDocument* TExportAsWaveForm::Document() const { return document_ ? document_ : CurrentDocument(); }

// document_ is stored before FormShow so that the units and the conversion use this document's
// samples per tick.
void TExportAsWaveForm::Execute(PFDocument& document) {
  document_ = &document;
  FormShow();
  Dialogs().ShowModal(*this);
}

// The SoundIn choice and its duration text are offered only when a SoundIn export is available.
// PatternRadioButtonClick then sets the units for whichever choice is checked.
void TExportAsWaveForm::FormShow() {
  const bool available = ExportSoundInAvailable();
  inputFile_->setEnabled(available);
  soundInDuration_->setText(available ? QString::fromStdString(ExportSoundInDurationText()) : QString());
  PatternRadioButtonClick();
}

// With no document, or zero samples per tick, only the unit labels change and the values stay as
// they are. Switching between Timed Segment and Processed SoundIn File converts nothing, because
// both are in seconds.
void TExportAsWaveForm::PatternRadioButtonClick() {
  const PFDocument* doc = Document();
  const double spt = doc ? doc->GetSamplesPerTick() : 0.0;
  if (pattern_->isChecked()) {
    preRollUnits_->setText("(bars)");
    recordUnits_->setText("(bars)");
    soundInDuration_->hide();
    if (!patternMode_ && spt > 0) {
      preRoll_->SetValue(ExportSecondsToBars(preRoll_->Value(), spt));
      record_->SetValue(ExportSecondsToBars(record_->Value(), spt));
    }
    patternMode_ = true;
  } else {
    preRollUnits_->setText("(seconds)");
    recordUnits_->setText("(seconds)");
    soundInDuration_->show();
    // Bars to seconds, for example pre-roll 2 and record 1. Each goes through ExportBarsToSeconds,
    // with false as the last argument for pre-roll and true for record.
    if (patternMode_ && spt > 0) {
      preRoll_->SetValue(ExportBarsToSeconds(preRoll_->Value(), spt, false));
      record_->SetValue(ExportBarsToSeconds(record_->Value(), spt, true));
    }
    patternMode_ = false;
  }
}

void TExportAsWaveForm::BringMainWindowToFront() {
  // Raises the parent's top-level window; without a parent nothing happens.
  if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) {
    main->raise();
    main->activateWindow();
  }
}

void TExportAsWaveForm::ExportButtonClick() {
  PFDocument* doc = Document();
  if (!doc) return;
  // Cleared first, so LastResult stays empty when the file choice is cancelled.
  lastResult_.reset();
  // Suggests "Untitled.wav" in the last export folder, or in the document or program folder when
  // none is remembered.
  const std::string initial = (fs::path(ExportDirectory()) / "Untitled.wav").string();
  // The form stays up under the file dialog and until the progress window
  // replaces it: were it hidden, nothing would keep input from the main
  // window while the file is chosen, the mouse comes up or the render starts.
  const std::optional<std::string> chosen =
      Dialogs().AskSaveFileName(this, "Save Pattern as...", "Wave file (*.wav)|*.wav", ".wav", initial);
  // A cancelled or empty choice closes the form as Accepted, with no result recorded.
  if (!chosen || chosen->empty()) {
    done(QDialog::Accepted);
    BringMainWindowToFront();
    return;
  }
  // Waits for the mouse button to come up after the file dialog closes, before the render starts.
  WaitForMouseUp();
  // The chosen file's folder is remembered even if the export then fails.
  SetExportDirectory(*chosen);

  PFExportSettings settings;
  // If neither Pattern nor Timed Segment is checked, the kind falls to InputFile.
  settings.kind = pattern_->isChecked() ? PFExportKind::Pattern
                  : timed_->isChecked() ? PFExportKind::TimedSegment
                                        : PFExportKind::InputFile;
  // The values go in the unit the edits show now: bars for a pattern, seconds otherwise.
  settings.preRoll = preRoll_->Value();
  settings.record = record_->Value();
  settings.path = *chosen;

  // The window lives only for this call. A progress object set through SetProgress takes its
  // place.
  ProgressWindow window(*this);
  const PFExportResult result = ExportWaveFile(*doc, settings, progress_ ? *progress_ : window);
  lastResult_ = result;

  // Refused before the render began: the form is still up, and the user may
  // shorten the export or choose another place.
  if (result == PFExportResult::NotEnoughSpace || result == PFExportResult::TooLong) return;
  // Every other result, including a cancel or a failure, closes the form.
  done(QDialog::Accepted);
  BringMainWindowToFront();
}

void TExportAsWaveForm::CancelButtonClick() { done(QDialog::Rejected); }

// ShowHelpContext itself warns the user when the help folder or the topic is missing.
void TExportAsWaveForm::HelpButtonClick() { ShowHelpContext(kExportHelpContext); }
