/*
 * Runs a Qt file dialog for wave files with a panel under the file list that shows the highlighted
 * file's format and duration and can play it through one preview engine shared by every dialog.
 * PFSoundfileDialog::Execute builds a TSoundfileChooser, places it on the primary screen, shows it
 * modally through the dialog service and keeps the first selected path. The chooser's
 * currentChanged handler reads the header and fills the panel. OK goes through CanAccept, which
 * refuses files whose header does not read as valid and then asks the owner's OnValidate. The
 * preview stops on each selection change, on done, on destruction, and when the engine posts
 * PFWM_SOUNDFILE_ENDED to the receiver id the chooser registers at construction.
 */
#include "ui/SoundFileDlg.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "engine/RealTimeEng.h"
#include "ui/App.h"
#include "ui/FileChooser.h"
#include "ui/TextUtils.h"

namespace {

// Shared by every chooser. While null, StartPreview returns at once and StopPreview only resets
// the button text.
TRealTimeEngine* previewEngine = nullptr;

constexpr const char* kUnsupportedText =
    "The file could not be opened because it uses a compression format not supported by Patchforge. To open "
    "this file, first convert it to PCM format using a sound editor.";

// The result of ReadWaveFileStats is not looked at, so callers decide by stats.valid alone.
WaveFileStats ReadStats(const std::string& path) {
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  return stats;
}

// The error_code overload keeps is_regular_file from throwing; on an error it returns false. An
// empty path is rejected before any file-system call.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

// Example: rate 44100, sampleWidth 2, channels 2 gives "44100.00 Hz, 16 bit, stereo.". Widths
// other than 1 or 2 bytes print "?", and more than two channels print, for example, "6 channels".
std::string SoundfileFormatText(const WaveFileStats& stats) {
  const char* width = stats.sampleWidth == 1 ? "8 bit" : stats.sampleWidth == 2 ? "16 bit" : "?";
  char channels[32];
  if (stats.channels == 1)
    std::snprintf(channels, sizeof channels, "mono");
  else if (stats.channels == 2)
    std::snprintf(channels, sizeof channels, "stereo");
  else
    std::snprintf(channels, sizeof channels, "%d channels", static_cast<int>(stats.channels));
  char text[128];
  std::snprintf(text, sizeof text, "%.2f Hz, %s, %s.", stats.sampleRate, width, channels);
  return text;
}

// Divides frames by rate, then splits the whole seconds into hours, minutes and seconds and
// truncates the fraction to milliseconds. A rate of zero or less gives "00:00.000". Example:
// 3725.25 s gives s=3725, m=62, h=1, so "01:02:05.250".
std::string SoundfileDurationText(const WaveFileStats& stats) {
  const double x = stats.sampleRate > 0 ? stats.frames / stats.sampleRate : 0.0;
  const long long s = static_cast<long long>(std::trunc(x));
  const long long m = s / 60;
  const long long h = m / 60;
  const int ms = static_cast<int>(std::trunc((x - static_cast<double>(s)) * 1000.0));
  char text[64];
  if (h > 0)
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03d", h, m - 60 * h, s - 60 * m, ms);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03d", m, s - 60 * m, ms);
  return text;
}

// ---- PFSoundfileDialog ----------------------------------------------------------------------

PFSoundfileDialog::PFSoundfileDialog(bool save) : save_(save) {}
PFSoundfileDialog::~PFSoundfileDialog() = default;

void PFSoundfileDialog::SetPreviewEngine(TRealTimeEngine* engine) { previewEngine = engine; }
TRealTimeEngine* PFSoundfileDialog::PreviewEngine() { return previewEngine; }

bool PFSoundfileDialog::Execute() {
  // The chooser lives in the inner block, so its destructor stops the preview and detaches it from
  // the message post before WaitForMouseUp runs.
  bool chosen = false;
  {
    TSoundfileChooser chooser(*this, QApplication::activeWindow());
    // Centred across, its top at a third of the free height.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      // Takes the larger of the size hint and the current size in each dimension. Example: a
      // 1920x1080 screen and an 800x600 dialog put the top-left corner at (560, 160).
      const QSize size = chooser.sizeHint().expandedTo(chooser.size());
      chooser.move(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 3);
    }
    chosen = Dialogs().ShowModal(chooser) == QDialog::Accepted;
    // Runs whether the dialog was accepted or cancelled, so nothing keeps playing after it closes.
    chooser.StopPreview();
    if (chosen) {
      const QStringList files = chooser.selectedFiles();
      // An accepted dialog with an empty selection counts as not chosen, and fileName_ keeps its
      // earlier value.
      chosen = !files.isEmpty();
      if (chosen) fileName_ = files.front().toStdString();
    }
  }
  WaitForMouseUp();
  return chosen;
}

// ---- TSoundfileChooser ----------------------------------------------------------------------

TSoundfileChooser::TSoundfileChooser(PFSoundfileDialog& owner, QWidget* parent)
    : QFileDialog(parent), owner_(owner) {
  // The panel is inserted into the dialog's own grid layout further down, and only a non-native
  // QFileDialog has such a layout.
  setOption(QFileDialog::DontUseNativeDialog, true); // the panel needs our own dialog
  FitFileListColumns(*this);
  if (!owner.Title.empty()) setWindowTitle(QString::fromStdString(owner.Title));
  setNameFilter("Wave file (*.wav)");
  setDefaultSuffix("wav");
  if (owner.Save()) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked only when the owner sets ofOverwritePrompt.
    setOption(QFileDialog::DontConfirmOverwrite, !(owner.Options & ofOverwritePrompt));
  } else {
    setAcceptMode(QFileDialog::AcceptOpen);
    // Without ofFileMustExist, an open dialog also accepts names that do not exist yet.
    setFileMode((owner.Options & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }

  // The initial name may be a folder, a folder and a pattern, or a file.
  const std::filesystem::path initial(owner.FileName());
  std::error_code ec;
  if (!initial.empty()) {
    if (std::filesystem::is_directory(initial, ec)) {
      setDirectory(QString::fromStdString(initial.string()));
    } else {
      if (initial.has_parent_path()) setDirectory(QString::fromStdString(initial.parent_path().string()));
      const std::string leaf = initial.filename().string();
      if (leaf.find_first_of("*?") == std::string::npos) selectFile(QString::fromStdString(leaf));
    }
  }

  auto* panel = new QWidget(this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel("File format:", panel), 0, 0);
  format_ = new QLabel(panel);
  grid->addWidget(format_, 0, 1, 1, 3);
  grid->addWidget(new QLabel("File duration:", panel), 1, 0);
  duration_ = new QLabel(panel);
  grid->addWidget(duration_, 1, 1);
  autoPlay_ = new QCheckBox("Auto play", panel);
  grid->addWidget(autoPlay_, 1, 2);
  play_ = new QPushButton("Play", panel);
  play_->setEnabled(false);
  grid->addWidget(play_, 1, 3);
  grid->setColumnStretch(1, 1);
  // The panel is added as a new bottom row that spans every column. If the layout is not a
  // QGridLayout, the panel is never placed.
  if (auto* layout = qobject_cast<QGridLayout*>(this->layout()))
    layout->addWidget(panel, layout->rowCount(), 0, 1, layout->columnCount());

  // The same id is handed to PlaySoundfile, which is how the end-of-file message finds
  // ReceiveMessage. It is detached in the destructor.
  receiverId_ = PFMessagePost::Global().Attach(*this);
  connect(this, &QFileDialog::currentChanged, this,
          [this](const QString& path) { Guarded([&] { SelectionChanged(path.toStdString()); }); });
  connect(play_, &QPushButton::clicked, this, [this] { Guarded([this] { PlayButtonClick(); }); });
}

TSoundfileChooser::~TSoundfileChooser() {
  StopPreview();
  PFMessagePost::Global().Detach(receiverId_);
}

void TSoundfileChooser::StopPreview() {
  if (TRealTimeEngine* engine = PFSoundfileDialog::PreviewEngine()) engine->StopSoundfile();
  play_->setText("Play");
}

// stats is null when the preview starts from the Play button and points to freshly read stats when
// it starts from auto play. Either way it is passed to the engine unchanged.
void TSoundfileChooser::StartPreview(const std::string& path, const WaveFileStats* stats) {
  TRealTimeEngine* engine = PFSoundfileDialog::PreviewEngine();
  if (!engine) return;
  try {
    engine->PlaySoundfile(receiverId_, path, stats);
    play_->setText("Stop");
  } catch (const std::exception& e) {
    // A device that will not open: say so, and the button stays "Play".
    engine->StopSoundfile();
    play_->setText("Play");
    Dialogs().MessageBox(e.what(), kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
  }
}

void TSoundfileChooser::SelectionChanged(const std::string& path) {
  // Any move of the selection ends the previous preview before the new file is examined.
  StopPreview();
  selected_ = path;
  // Folders, empty paths and vanished files get default-constructed stats and take the "Unknown"
  // branch.
  const WaveFileStats stats = IsFile(path) ? ReadStats(path) : WaveFileStats{};
  if (stats.valid) {
    format_->setText(QString::fromStdString(SoundfileFormatText(stats)));
    duration_->setText(QString::fromStdString(SoundfileDurationText(stats)));
    // Auto play starts only for a header that reads as valid.
    if (autoPlay_->isChecked()) StartPreview(path, &stats);
    play_->setEnabled(true);
  } else {
    format_->setText("Unknown");
    duration_->setText(QString());
    play_->setEnabled(false);
  }
}

void TSoundfileChooser::PlayButtonClick() {
  // The caption decides the action: anything not starting with 'P' (that is, "Stop") stops the
  // preview. A "Play" with no selection does nothing.
  if (!play_->text().startsWith('P')) {
    StopPreview();
    return;
  }
  if (!selected_.empty()) StartPreview(selected_, nullptr);
}

bool TSoundfileChooser::CanAccept(const std::string& path) {
  StopPreview();
  // A name that is no file yet is left to the dialog's own checks.
  if (!IsFile(path)) return true;
  // From here on the file exists, so a header that does not read as valid is refused with a
  // warning and the dialog stays open.
  const WaveFileStats stats = ReadStats(path);
  if (!stats.valid) {
    Dialogs().MessageBox(kUnsupportedText, "Unsupported format", TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  // Without an OnValidate, any valid header is accepted.
  return !owner_.OnValidate || owner_.OnValidate(stats);
}

void TSoundfileChooser::accept() {
  const QStringList files = selectedFiles();
  // Only the first selected file is checked. An empty selection goes straight to the base accept
  // and its own checks.
  if (!files.isEmpty() && !CanAccept(files.front().toStdString())) return;
  QFileDialog::accept();
}

void TSoundfileChooser::done(int result) {
  // Both OK and Cancel end up here, so the preview stops however the dialog closes.
  StopPreview();
  QFileDialog::done(result);
}

void TSoundfileChooser::ReceiveMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  // Other messages are ignored.
  if (message == PFWM_SOUNDFILE_ENDED) StopPreview();
}
