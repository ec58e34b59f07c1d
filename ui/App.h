// The application object: the number locale, the error box for exceptions
// that escape a handler, and the seams through which every message box,
// modal dialog and file chooser is shown, so tests can answer them.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>

class QDialog;
class QWidget;

enum class TMsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TModalResult { None, OK, Cancel, Yes, No };

// Every question and notice the program puts to the user. GUI thread.
class TDialogService {
public:
  virtual ~TDialogService() = default;
  virtual TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                                  TMsgIcon icon) = 0;
  // Runs the dialog modally; its QDialog result code (Accepted / Rejected or
  // a done() value).
  virtual int ShowModal(QDialog& dialog) = 0;
  // filter in the class library's form: "Name (*.ext)|*.ext|All files (*.*)|*.*".
  virtual std::optional<std::string> AskOpenFileName(QWidget* parent, const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& directory) = 0;
  virtual std::optional<std::string> AskSaveFileName(QWidget* parent, const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& defaultExtension,
                                                     const std::string& directory) = 0;
};

// The service in use: the real Qt one unless a test installed its own.
TDialogService& Dialogs();
// Null goes back to the real one. Not owned.
void SetDialogService(TDialogService* service);

// The application title, also the caption of error boxes.
inline constexpr const char* kApplicationTitle = "Patchforge";

// Right after the application object exists: numbers in files, texts and
// edit fields use "." whatever the user's locale says.
void InitNumberLocale();

// Shows an escaped exception in the error box captioned with the title.
void ShowException(const std::exception& e);
void ShowUnknownException();

// Typed text that should have been a number: the same error box, saying so.
void ShowNotANumber(const std::string& text);

// Runs a handler; what it throws is shown in the error box instead of
// crossing the event loop. Returns false when it threw.
bool Guarded(const std::function<void()>& handler);

// Handlers run one after another as one act (the program's exit, which stores
// each part of the settings in turn): each is guarded on its own, so a failure
// stops none of the others, and a failure they share (a settings file that
// cannot be written) is shown once.
class TGuardedSequence {
public:
  bool operator()(const std::function<void()>& handler);

private:
  std::set<std::string> shown_;
};

// The application object of the program: catches what escapes any event
// handler and shows it. Tests use a plain QApplication.
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The document's clipboard becomes the desktop's (text only).
void InstallDesktopClipboard();

class TMainForm;
// After the main window's create handler: the editor hooks on its properties
// pane, the editors of the input/output types and the long-lived dialogs,
// hidden until asked for. Every form the program makes at start-up is made
// here (tests walk them).
void MakeProgramForms(TMainForm& main);

// The engine's notices (Notices.h) are shown as message boxes.
void InstallNoticeBoxes();

// Plug-in editors are X11 windows: the platform to ask Qt for ("xcb") where
// a display is set and neither the environment nor an argument forces one;
// null to leave Qt its own choice.
const char* PreferredPlatform(const char* display, const char* forcedPlatform,
                              const std::vector<std::string>& args);

// A session ending (SIGTERM, SIGHUP at logout, SIGINT) ends the program at
// once, asking nothing: audio stopped, a recording kept, settings saved.
// Called first thing in the program's entry, before the application object
// exists, so a signal in any phase of start-up is seen: start-up goes no
// further than the phase it is in. A signal the program was started with
// ignored (nohup) stays ignored. SIGXFSZ is ignored, so a file that outgrows
// the size limit fails to be written and the program goes on.
void WatchTerminationSignals();
// Whether such a signal has arrived. Any thread.
bool TerminationRequested();

// The program: application object, splash, engine, main window and the
// message loop. Returns 0 when the main window has closed, or when the
// session ended during start-up. Contraption makers are registered by the
// caller beforehand.
int RunProgram(int argc, char** argv);
