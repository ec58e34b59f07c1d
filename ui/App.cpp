#include "ui/App.h"
#include "ui/SoundFileDlg.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <locale>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QSocketNotifier>

#include "engine/Contraption.h"
#include "engine/Notices.h"
#include "engine/RealTimeEng.h"
#include "platform/audio/WaveDevice.h"
#include "platform/jack/JackLook.h"
#include "platform/ui/Canvas.h"
#include "ui/AboutFrm.h"
#include "ui/ConfigAutomationFrm.h"
#include "ui/ContraptionForm.h"
#include "ui/DirectorySelectionFrm.h"
#include "ui/FileChooser.h"
#include "ui/InitialHelpFrm.h"
#include "ui/LevelMetersFrm.h"
#include "ui/MainFrm.h"
#include "ui/PresetMenuFrm.h"
#include "ui/ProgressFrm.h"
#include "ui/QuickMapFrm.h"
#include "ui/SetValueFrm.h"
#include "ui/SplashFrm.h"
#include "ui/UnknownContraptionsFrm.h"
#include "ui/VSTContraptionFrm.h"

namespace {

class QtDialogService final : public TDialogService {
public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) override {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case TMsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case TMsgIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgIcon::None:
      break;
    }
    switch (buttons) {
    case TMsgButtons::OK:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMsgButtons::OKCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case TMsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case TMsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
      return TModalResult::OK;
    case QMessageBox::Yes:
      return TModalResult::Yes;
    case QMessageBox::No:
      return TModalResult::No;
    default:
      return TModalResult::Cancel;
    }
  }

  int ShowModal(QDialog& dialog) override { return dialog.exec(); }

  std::optional<std::string> AskOpenFileName(QWidget* parent, const std::string& title,
                                             const std::string& filter,
                                             const std::string& directory) override {
    return Run(*MakeFileChooser(parent, title, filter, directory, false));
  }

  std::optional<std::string> AskSaveFileName(QWidget* parent, const std::string& title,
                                             const std::string& filter, const std::string& defaultExtension,
                                             const std::string& directory) override {
    return Run(*MakeFileChooser(parent, title, filter, directory, true, defaultExtension));
  }

private:
  static std::optional<std::string> Run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }
};

TDialogService* installed = nullptr;

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t terminationSignal = 0;
// The main window's message loop runs: the main window ends the program.
bool mainLoopRunning = false;

void OnTerminate(int sig) {
  // The interrupted code may be about to read errno; a full pipe sets it.
  const int savedErrno = errno;
  terminationSignal = sig;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
  errno = savedErrno;
}

// Should anything hold the way out, the process ends anyway: what matters is
// saved by then.
void EndAnywayLater() { ::alarm(10); }

// GUI thread, once the application object exists: a signal wakes the event
// loop, whichever loop runs (a dialog's too).
void ListenForTermination() {
  static bool listening = false;
  if (signalPipe[0] < 0 || listening) return;
  listening = true;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
    if (mainLoopRunning && MainForm) {
      EndAnywayLater();
      MainForm->Terminate();
    } else {
      // Still starting: a dialog open now returns as cancelled, and start-up
      // stops after the phase it is in.
      QCoreApplication::exit(0);
    }
  });
}

class DesktopClipboard final : public PFClipboard {
public:
  bool HasText() override {
    return QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasText();
  }
  std::string GetText() override { return QGuiApplication::clipboard()->text().toStdString(); }
  void SetText(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
};

} // namespace

TDialogService& Dialogs() {
  static QtDialogService real;
  return installed ? *installed : real;
}

void SetDialogService(TDialogService* service) { installed = service; }

void InitNumberLocale() {
  std::setlocale(LC_NUMERIC, "C");
  std::locale::global(std::locale::classic());
  QLocale::setDefault(QLocale::c());
}

void ShowException(const std::exception& e) {
  const char* what = e.what();
  Dialogs().MessageBox(what && *what ? what : "An unexpected error occurred.", kApplicationTitle,
                       TMsgButtons::OK, TMsgIcon::Error);
}

void ShowNotANumber(const std::string& text) {
  Dialogs().MessageBox("'" + text + "' is not a valid floating point value.", kApplicationTitle,
                       TMsgButtons::OK, TMsgIcon::Error);
}

void ShowUnknownException() {
  Dialogs().MessageBox("An unexpected error occurred.", kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
}

bool Guarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
  return false;
}

bool TGuardedSequence::operator()(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    if (shown_.insert(e.what()).second) ShowException(e);
  } catch (...) {
    if (shown_.insert(std::string()).second) ShowUnknownException();
  }
  return false;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kApplicationTitle);
  InitNumberLocale();
  // Forms are laid out for the small dialog font; a face of the same widths
  // at the same pixel size keeps labels inside their room.
  QFont font = DefaultControlFont();
  font.setStyleStrategy(QFont::PreferDefault);
  setFont(font);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
  return false;
}

void InstallDesktopClipboard() {
  static DesktopClipboard clipboard;
  SetClipboard(&clipboard);
}

void MakeProgramForms(TMainForm& main) {
  InstallContraptionFormHooks();
  AttachSoundIOEditors();
  AttachVSTEditor();
  // The other long-lived forms, hidden until asked for.
  AboutForm();
  ProgressForm();
  DirectorySelectionForm();
  PresetMenuForm();
  InitialHelpForm();
  main.ExportAsWaveForm();
  ConfigAutomationForm();
  SetValueForm();
  QuickMapMIDIForm();
  main.SettingsForm();
  UnknownContraptionsForm();
  ConfigLevelMetersForm();
}

void InstallNoticeBoxes() {
  SetNoticeHandler([](const PFNotice& n) {
    Dialogs().MessageBox(n.text, n.caption, TMsgButtons::OK, n.warning ? TMsgIcon::Warning : TMsgIcon::None);
  });
}

const char* PreferredPlatform(const char* display, const char* forcedPlatform,
                              const std::vector<std::string>& args) {
  if (!display || !*display || (forcedPlatform && *forcedPlatform)) return nullptr;
  for (const std::string& a : args)
    if (a == "-platform" || a == "--platform" || a.starts_with("-platform=")) return nullptr;
  return "xcb";
}

void WatchTerminationSignals() {
  // A file grown past the size limit (ulimit -f) then fails its write with
  // EFBIG, which every writer reports, instead of ending the program in the
  // middle of a save.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);

  if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // Ignored by whoever started the program (nohup, a background job of a
    // script): it stays ignored, as the starter asked.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

bool TerminationRequested() { return terminationSignal != 0; }

int RunProgram(int argc, char** argv) {
  std::unique_ptr<TApplication> app;
  if (!QApplication::instance()) app = std::make_unique<TApplication>(argc, argv);
  InitNumberLocale();
  QApplication::setQuitOnLastWindowClosed(false);
  ListenForTermination();
  InstallDesktopClipboard();
  InstallNoticeBoxes();
  ShowSplash();

  // A session that ends during start-up ends it after the phase it is in;
  // the engine's settings, once read, are saved as it ends.
  std::unique_ptr<WaveSystem> waves;
  std::unique_ptr<TRealTimeEngine> engine;
  std::unique_ptr<TMainForm> main;
  try {
    if (!TerminationRequested()) {
      // The wave devices and the MIDI inputs come from one look at JACK.
      JackLookSession look;
      waves = MakeSystemWaveDevices();
      engine = std::make_unique<TRealTimeEngine>(*waves);
      engine->RealTimeEngineCreate();
      PFSoundfileDialog::SetPreviewEngine(engine.get());
    }
    if (!TerminationRequested()) {
      std::vector<std::string> args;
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      main = std::make_unique<TMainForm>(*engine, std::move(args));
      main->FormCreate();
      MakeProgramForms(*main);
    }
  } catch (const std::exception& e) {
    if (!TerminationRequested()) ShowException(e);
    HideSplash();
    return 1;
  }
  if (!TerminationRequested()) {
    main->show();
    if (SplashForm) SplashForm->raise();
    mainLoopRunning = true;
    const int rc = QApplication::exec();
    (void)rc;
    mainLoopRunning = false;
  } else {
    // The window was never shown: what it keeps is as it was read.
    EndAnywayLater();
  }
  // The engine's settings end the exit the window began.
  TGuardedSequence alone;
  if (engine) (main ? main->ExitSequence() : alone)([&] { engine->RealTimeEngineDestroy(); });
  main.reset();
  if (SplashForm) {
    delete SplashForm;
    SplashForm = nullptr;
  }
  PFSoundfileDialog::SetPreviewEngine(nullptr);
  engine.reset();
  return 0;
}
