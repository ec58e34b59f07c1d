// The program as a person meets it: started with a document on the command
// line, edited through the main window's commands, saved, reopened, closed;
// and on a private X server (Xvfb), where the screen shows the patch, the
// plug-ins' own editors and, under openbox, the dialogs.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ProgramKit.h"
#include "UiFilesKit.h"
#include "contraptions/Catalogue.h"
#include "controls/CXPatcherPanel.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/QtApp.h"
#include "ui/App.h"
#include "ui/MainFrm.h"
#include "ui/SplashFrm.h"
#include "ui/VSTContraptionFrm.h"

// Points as x,y in messages.
void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << ',' << p.y(); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programkit;

class SilentDialogs final : public TDialogService {
public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons, TMsgIcon) override {
    boxes.push_back(caption + ": " + text);
    return TModalResult::No;
  }
  int ShowModal(QDialog&) override { return 0; }
  std::optional<std::string> AskOpenFileName(QWidget*, const std::string&, const std::string&,
                                             const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskSaveFileName(QWidget*, const std::string&, const std::string&, const std::string&,
                                             const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> boxes;
};

class QuietDocDialogs final : public PFDocumentDialogs {
public:
  bool AskSaveChanges(bool&) override { return false; }
  bool ConfirmRevert() override { return true; }
  std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
  std::optional<std::string> AskSaveFileName() override { return std::nullopt; }
  void ReportUnknownContraptions(const std::vector<std::string>&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
};

// The twenty empty presets of a plug-in contraption in a document.
constexpr const char* kNoPresets =
    "{ {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, "
    "{  }, {  }, {  }, {  }, {  }, {  }, {  } }";

// The record of a contraption with no presets whose editor is open at
// (left, top) in the properties pane, its box at (20, boxTop) in the patcher.
std::string EditorRecord(const std::string& type, const std::string& name, const std::string& values,
                         int boxTop, int top, int left = 0) {
  return "\t" + type + "\t" + name + "\t{ " + values + " }\t" + kNoPresets + "{ }{ 20 " +
         std::to_string(boxTop) + " T Z Z " + std::to_string(top) + " " + std::to_string(left) +
         " Z Z Z Z  }\t\n";
}

struct Placed {
  std::string type;
  int x, y;
};

// Writes a document of the given contraptions, each wired outlet 0 to the
// next one's inlet 0.
void WriteDocument(const fs::path& file, const std::vector<Placed>& parts) {
  RegisterAllContraptionMakers();
  QuietDocDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  std::vector<PFContraption*> made;
  for (const Placed& p : parts) {
    PFContraption* c = doc.NewContraptionNamed(p.type, {});
    ASSERT_NE(c, nullptr) << p.type;
    c->SetPatcherPosition(p.x, p.y);
    made.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < made.size(); ++i) ASSERT_TRUE(doc.Connect(made[i], 0, made[i + 1], 0));
  std::ofstream(file, std::ios::binary) << doc.WriteText();
}

// The settings a returning user has: no welcome prompt, a window of 1024 x 768
// at the top left.
void WriteSettings(const fs::path& file, int width = 1024) {
  SetRegistryFile(file);
  {
    Registry reg;
    reg.CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Main Window", true));
    reg.WriteBool("Maximized", false);
    reg.WriteInteger("Left", 0);
    reg.WriteInteger("Top", 0);
    reg.WriteInteger("Width", width);
    reg.WriteInteger("Height", 768);
  }
  SetRegistryFile({});
}

class ProgramTest : public testing::Test {
protected:
  ProgramTest() {
    dir = fs::temp_directory_path() / ("pf-program-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config" / "patchforge");
    fs::create_directories(dir / "data");
    settings = dir / "config" / "patchforge" / "settings.reg";
  }
  ~ProgramTest() override {
    std::error_code ec; // detached desktop tools may still be writing there
    fs::remove_all(dir, ec);
  }

  // The program copied beside a plug-in folder that holds these plug-ins,
  // as an installation has it; empty when the build made no program.
  fs::path InstallWithPlugins(const std::vector<fs::path>& plugins) const {
    const fs::path binary = ProgramBinary();
    if (!fs::exists(binary)) return {};
    const fs::path bin = dir / "bin";
    fs::create_directories(bin / "VSTplugins");
    fs::copy_file(binary, bin / "patchforge");
    for (const fs::path& p : plugins) fs::copy_file(p, bin / "VSTplugins" / p.filename());
    return bin / "patchforge";
  }

  // Mesa's shader cache is off. The plug-ins' editors draw with software
  // OpenGL, and closing one waits for the cache's thread to write what was
  // compiled into the (fresh) cache folder: on a machine busy with I/O that
  // outlasted the ten seconds the program gives its own ending.
  std::map<std::string, std::string> Env() const {
    return {{"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"HOME", dir.string()},
            {"MESA_SHADER_CACHE_DISABLE", "true"}};
  }
  // The same, the program shown on this X server.
  std::map<std::string, std::string> Env(const XServer& x) const {
    auto env = Env();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = x.Display();
    return env;
  }

  // MVerb's editor at the pane's top left and a Flanger's over it, opened in
  // that order, with a twin of the Flanger's on its own below; with the
  // settings of a returning user whose window is `width` wide.
  static constexpr QPoint kFlangerAt{100, 60}, kTwinAt{0, 250}; // in the pane, from MVerb's editor
  static constexpr QSize kFlangerSize{220, 130};                // its 212 x 123 on the grid
  fs::path WriteStackedDocument(int width) const {
    const auto editor = [](const std::string& type, const std::string& name, const std::string& values,
                           int top, int left) {
      return EditorRecord(type, name, values, 20 + top / 2, top, left);
    };
    const std::string flanger = "440 1600, 1, 0.9, 0.7";
    const fs::path song = dir / "stacked.pfg";
    std::ofstream(song, std::ios::binary)
        << ".pfg 0.6\ntempo:\n\t120\nsplitter:\n\t150\ncontraptions:\n"
        << editor("MVerb-vst", "MVerb-vst_1", "", 0, 0)
        << editor("Flanger", "Flanger_1", flanger, kFlangerAt.y(), kFlangerAt.x())
        << editor("Flanger", "Flanger_2", flanger, kTwinAt.y(), kTwinAt.x())
        << "connections:\ncontrollers:\nend\n";
    WriteSettings(settings, width);
    return song;
  }
  // A document holding the test plug-in PfKeys with its editor open, and
  // the contraption lines `more`; with the settings of a returning user.
  fs::path WriteKeysDocument(const std::string& name, const std::string& more = {}) const {
    const fs::path song = dir / name;
    std::ofstream(song, std::ios::binary)
        << ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n"
        << EditorRecord("PfKeys", "PfKeys_1", "0.5, 0.5, 0", 20, 0, 500)
        << more << "connections:\ncontrollers:\nend\n";
    WriteSettings(settings);
    return song;
  }
  // Where PfKeys's editor window lies on the screen, once it logged it.
  static std::optional<QPoint> KeysEditorPlace(const fs::path& log) {
    std::optional<QPoint> at;
    WaitFor(
        [&] {
          const std::string text = ReadFile(log);
          const std::size_t found = text.find("at ");
          if (found == std::string::npos) return false;
          int left = 0, top = 0;
          std::istringstream(text.substr(found + 3)) >> left >> top;
          at = QPoint(left, top);
          return true;
        },
        10s);
    return at;
  }

  fs::path dir, settings;
};

// The whole program in this process: start-up with a document on the command
// line, then the main window's own commands, as a user gives them.
TEST_F(ProgramTest, EditSaveAndReopenThroughTheMainWindow) {
  const fs::path song = dir / "my song.pfg";
  WriteDocument(song, {{"SoundOut", 60, 200}});
  WriteSettings(settings);
  SetRegistryFile(settings);
  std::optional<std::string> oldDataHome;
  if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  SilentDialogs dialogs;
  SetDialogService(&dialogs);

  struct Seen {
    bool ran = false;
    QString titleAfterStart, titleAfterReopen;
    int nodes = 0, wires = 0;
    bool modifiedAfterReopen = true;
  } seen;
  QTimer driver;
  driver.setInterval(20);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!MainForm) return;
    if (std::chrono::steady_clock::now() > deadline) {
      MainForm->close();
      return;
    }
    PFDocument* doc = MainForm->Document();
    if (seen.ran || !doc || !doc->HasPath()) return;
    seen.ran = true;
    seen.titleAfterStart = MainForm->windowTitle();
    CXPatcherPanel* pane = MainForm->PatcherPanel();
    std::string type, category;
    int testGen = -1;
    for (int n = 0; n < doc->GetMakerCount(); ++n)
      if (doc->GetMakerInfo(n, type, category) && type == "TestGen") testGen = n;
    MainForm->PatcherPanelMouseDown(80, 30);
    MainForm->NewContraptionItemClick(testGen);
    const CXPatcherNode* gen = pane->Nodes(1);
    const CXPatcherNode* out = pane->Nodes(0);
    pane->MouseDown(TMouseButton::mbLeft, 0, gen->Left + 12, gen->Bottom - 3);
    pane->MouseMove(0, out->Left + 12, out->Top + 3);
    pane->MouseUp(TMouseButton::mbLeft, 0, out->Left + 12, out->Top + 3);
    MainForm->FileSaveItemClick();
    MainForm->FileNewItemClick();
    MainForm->ReopenFile(song.string());
    seen.titleAfterReopen = MainForm->windowTitle();
    seen.nodes = pane->NodeCount();
    seen.wires = pane->GetConnectionCount();
    seen.modifiedAfterReopen = MainForm->Document()->IsModified();
    MainForm->FileExitItemClick();
  });
  driver.start();

  std::string arg0 = "patchforge", arg1 = song.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  EXPECT_EQ(RunProgram(2, argv), 0);
  driver.stop();
  if (oldDataHome) setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  SetDialogService(nullptr);
  SetClipboard(nullptr);

  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.titleAfterStart, "my song - Patchforge");
  EXPECT_EQ(seen.titleAfterReopen, "my song - Patchforge");
  EXPECT_EQ(seen.nodes, 2);
  EXPECT_EQ(seen.wires, 1);
  EXPECT_FALSE(seen.modifiedAfterReopen);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front();
  const std::string text = ReadFile(song);
  EXPECT_NE(text.find("\tTestGen\tTestGen_1\t"), std::string::npos) << text;
  EXPECT_NE(text.find("connections:\r\n\tTestGen_1\t0\tSoundOut\t0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("{ 80 30 "), std::string::npos) << text; // where the right click was
  Registry reg;
  EXPECT_TRUE(reg.KeyExists(std::string(kSettingsRoot) + "Main Window"));
  SetRegistryFile({});
}

// A settings file that cannot be written (a full disk, a size limit, here a
// folder that is a file) fails every part the exit stores, the window's and
// then the engine's: the user hears of it once.
TEST_F(ProgramTest, ASettingsFileThatCannotBeWrittenIsReportedOnceAtExit) {
  WriteSettings(settings);
  SetRegistryFile(settings);
  SilentDialogs dialogs;
  SetDialogService(&dialogs);
  std::ofstream(dir / "blocker") << "a file where a folder should be";
  bool ran = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!MainForm || ran || !MainForm->isVisible()) return;
    ran = true;
    SetRegistryFile(dir / "blocker" / "settings.reg");
    MainForm->FileExitItemClick();
  });
  driver.start();
  std::string arg0 = "patchforge";
  char* argv[] = {arg0.data(), nullptr};
  EXPECT_EQ(RunProgram(1, argv), 0);
  driver.stop();
  SetDialogService(nullptr);
  SetClipboard(nullptr);
  SetRegistryFile({});

  ASSERT_TRUE(ran);
  ASSERT_EQ(dialogs.boxes.size(), 1u) << testing::PrintToString(dialogs.boxes);
  EXPECT_NE(dialogs.boxes[0].find("Failed to write the settings file"), std::string::npos) << dialogs.boxes[0];
}

// The splash's own timer only hides it; deleting it and the welcome prompt
// wait for the event loop.
TEST_F(ProgramTest, SplashTimerHidesAndQueuesTheWelcomePrompt) {
  class CountingDialogs final : public TDialogService {
  public:
    TModalResult MessageBox(const std::string&, const std::string&, TMsgButtons, TMsgIcon) override {
      return TModalResult::OK;
    }
    int ShowModal(QDialog& d) override {
      prompts.push_back(d.windowTitle().toStdString());
      return 0;
    }
    std::optional<std::string> AskOpenFileName(QWidget*, const std::string&, const std::string&,
                                               const std::string&) override {
      return std::nullopt;
    }
    std::optional<std::string> AskSaveFileName(QWidget*, const std::string&, const std::string&,
                                               const std::string&, const std::string&) override {
      return std::nullopt;
    }
    std::vector<std::string> prompts;
  } dialogs;
  SetRegistryFile(settings); // empty: the prompt is due
  SetDialogService(&dialogs);
  ShowSplash();
  ASSERT_NE(SplashForm, nullptr);
  EXPECT_EQ(SplashForm->VersionLabel()->text(), "Version 0.8b4");
  EXPECT_EQ(SplashForm->HideSplashTimer()->interval(), 2000);
  QPointer<QWidget> splash = SplashForm;
  SplashForm->HideSplashTimerTimer();
  EXPECT_EQ(SplashForm, nullptr);
  ASSERT_FALSE(splash.isNull()); // still there while its handler runs
  EXPECT_TRUE(splash->isHidden());
  EXPECT_TRUE(dialogs.prompts.empty());
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(splash.isNull());
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts[0], "Welcome to Patchforge");
  HideSplash(); // nothing left to hide
  EXPECT_EQ(dialogs.prompts.size(), 1u);
  SetDialogService(nullptr);
  SetRegistryFile({});
}

// In a child process, whose signal dispositions and limits go with it:
// signals the program was started with ignored stay ignored, the ones it
// handles are taken, and SIGXFSZ no longer ends it.
TEST(ProgramPlatform, TerminationSignalsIgnoredAtStartStayIgnored) {
  for (const bool ignoredAtStart : {true, false}) {
    SCOPED_TRACE(ignoredAtStart);
    const std::string said = childprocess::Run([&]() -> std::string {
      for (int sig : {SIGHUP, SIGINT}) std::signal(sig, ignoredAtStart ? SIG_IGN : SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      WatchTerminationSignals();
      std::string wrong;
      for (int sig : {SIGHUP, SIGINT}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if ((now.sa_handler == SIG_IGN) != ignoredAtStart)
          wrong += "the disposition of " + std::to_string(sig) + " changed; ";
      }
      if (ignoredAtStart) {
        // Raised signals are taken before raise() returns.
        std::raise(SIGHUP);
        std::raise(SIGINT);
        if (TerminationRequested()) wrong += "an ignored signal was taken; ";
        std::raise(SIGTERM);
      } else {
        std::raise(SIGHUP);
      }
      if (!TerminationRequested()) wrong += "the handled signal was not taken; ";
      return wrong;
    });
    EXPECT_EQ(said, "");
  }
}

// The handler leaves errno as the interrupted code had it, even when the
// program's own pipe is full and its write fails.
TEST(ProgramPlatform, TheTerminationHandlerKeepsErrno) {
  const std::string said = childprocess::Run([]() -> std::string {
    std::signal(SIGTERM, SIG_DFL);
    WatchTerminationSignals();
    // Nobody reads the pipe here: it fills within a few thousand signals.
    for (int i = 0; i < 20000; ++i) {
      errno = EDOM;
      std::raise(SIGTERM);
      if (errno != EDOM)
        return "errno became " + std::to_string(errno) + " after " + std::to_string(i + 1) + " signals";
    }
    return "";
  });
  EXPECT_EQ(said, "");
}

// A file that outgrows the file size limit (ulimit -f) fails its write with
// EFBIG, which the writers report, instead of ending the program.
TEST(ProgramPlatform, AFileBeyondTheSizeLimitFailsItsWrite) {
  const fs::path file = fs::temp_directory_path() / ("pf-fsize-" + std::to_string(::getpid()));
  const std::string said = childprocess::Run([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_DFL);
    WatchTerminationSignals();
    const rlimit small{4, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "no file size limit";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "no file";
    const ssize_t first = ::write(fd, "12345678", 8);
    const ssize_t second = ::write(fd, "5678", 4);
    const int error = errno;
    ::close(fd);
    if (first != 4 || second != -1 || error != EFBIG)
      return "wrote " + std::to_string(first) + " then " + std::to_string(second) + " (errno " +
             std::to_string(error) + ")";
    return "";
  });
  fs::remove(file);
  EXPECT_EQ(said, "");
}

TEST(ProgramPlatform, X11IsAskedForWhereADisplayIsSetAndNothingIsForced) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* display;
    const char* forced;
    Args args;
    const char* platform;
  } cases[] = {
      {":0", nullptr, {}, "xcb"},      {":0", "", {"song.pfg"}, "xcb"},
      {":0", "wayland", {}, nullptr},  {":0", nullptr, {"-platform", "offscreen"}, nullptr},
      {nullptr, nullptr, {}, nullptr}, {"", nullptr, {}, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = PreferredPlatform(c.display, c.forced, c.args);
    EXPECT_STREQ(got, c.platform) << (c.display ? c.display : "no display") << " "
                                  << (c.forced ? c.forced : "-");
  }
}

// The real binary, offscreen: it takes the document from its command line
// and ends cleanly when the session asks it to.
TEST_F(ProgramTest, TheBinaryStartsWithADocumentAndEndsOnRequest) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"TestGen", 30, 40}, {"SoundOut", 200, 180}});
  WriteSettings(settings);
  const std::string before = ReadFile(song);
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "offscreen";
  Child child({binary.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(child.Running());
  ASSERT_TRUE(WaitUntilIdle(Proc(child.Id()))) << "start-up did not settle";
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(120s), 0) << ReadFile(dir / "log.txt");
  EXPECT_EQ(ReadFile(song), before); // opened, not changed
  const std::string stored = ReadFile(settings);
  EXPECT_NE(stored.find("[Software\\Tallowcrest\\Patchforge\\0.8\\Main Window]"), std::string::npos) << stored;
  // The document it had open heads the recently closed files.
  EXPECT_NE(stored.find("[Software\\Tallowcrest\\Patchforge\\0.8\\Closed Files]"), std::string::npos) << stored;
  EXPECT_NE(stored.find(song.string()), std::string::npos) << stored;
}

// A session that ends (logout's SIGHUP, SIGTERM, Ctrl+C) ends the program at
// once with audio running and unsaved changes: nothing is asked, the
// settings are saved, the document file stays as it was.
TEST_F(ProgramTest, TerminationSignalsEndItAtOnceAskingNothing) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  const fs::path song = dir / "old.pfg";
  WriteDocument(song, {{"TestGen", 30, 40}, {"SoundOut", 200, 180}});
  // Converted from the older version on opening, so modified at once.
  std::string text = ReadFile(song);
  text.replace(0, text.find('\r'), ".pfg 0.5");
  std::ofstream(song, std::ios::binary) << text;
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "offscreen";
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::remove(settings);
    WriteSettings(settings);
    Child child({binary.string(), song.string(), "/STARTDACS"}, env, dir / "log.txt");
    ASSERT_TRUE(child.Running());
    // Audio runs once the document is open.
    ASSERT_TRUE(WaitFor([&] { return Proc(child.Id()).HasThread("pf wave out"); }))
        << ReadFile(dir / "log.txt");
    child.Signal(sig);
    EXPECT_EQ(child.Wait(120s), 0) << ReadFile(dir / "log.txt");
    EXPECT_EQ(ReadFile(song), text);
    const std::string stored = ReadFile(settings);
    EXPECT_NE(stored.find("[Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream]"), std::string::npos)
        << stored;
    EXPECT_NE(stored.find(song.string()), std::string::npos) << stored;
  }
}

// A session that ends while the program is still starting ends it too,
// whatever phase start-up is in: nothing is asked, the document stays as it
// was and no stored setting is lost.
TEST_F(ProgramTest, ATerminationSignalDuringStartUpEndsItToo) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"TestGen", 30, 40}, {"SoundOut", 200, 180}});
  const std::string text = ReadFile(song);
  WriteSettings(settings);
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "offscreen";
  Child child({binary.string(), song.string(), "/STARTDACS"}, env, dir / "log.txt");
  ASSERT_TRUE(child.Running());
  // As soon as it has a handler of its own, well before its window is up.
  ASSERT_TRUE(WaitFor([&] { return Proc(child.Id()).Catches(SIGHUP); })) << ReadFile(dir / "log.txt");
  child.Signal(SIGHUP);
  EXPECT_EQ(child.Wait(120s), 0) << ReadFile(dir / "log.txt");
  EXPECT_EQ(ReadFile(song), text);
  const std::string stored = ReadFile(settings);
  EXPECT_NE(stored.find("[Software\\Tallowcrest\\Patchforge\\0.8\\Main Window]"), std::string::npos)
      << stored;
  EXPECT_NE(stored.find("Don't Request Initial Help"), std::string::npos) << stored;
}

// Started by a shell that ignores hang-ups and interrupts (nohup, a job in
// the background of a script), the program ignores them too and runs on; a
// file that outgrows the size limit never ends it. A session's end that was
// not ignored still ends it.
TEST_F(ProgramTest, SignalsIgnoredByItsStarterStayIgnored) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"TestGen", 30, 40}, {"SoundOut", 200, 180}});
  WriteSettings(settings);
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "offscreen";
  Child child({"sh", "-c", "trap '' HUP INT; exec \"$0\" \"$@\"", binary.string(), song.string()}, env,
              dir / "log.txt");
  ASSERT_TRUE(child.Running());
  const Proc proc(child.Id());
  // Its handlers are in place once it is the program and catches SIGTERM.
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(child.Id()) + "/exe", ec) == binary &&
           proc.Catches(SIGTERM);
  })) << ReadFile(dir / "log.txt");
  for (int sig : {SIGHUP, SIGINT, SIGXFSZ}) ASSERT_TRUE(proc.Ignores(sig) && !proc.Catches(sig)) << sig;
  ASSERT_TRUE(WaitUntilIdle(proc)) << ReadFile(dir / "log.txt");
  // An ignored signal is dropped as it is sent: none is left to act on.
  child.Signal(SIGHUP);
  child.Signal(SIGINT);
  ASSERT_TRUE(WaitUntilIdle(proc)) << "it ended: " << ReadFile(dir / "log.txt");
  EXPECT_TRUE(child.Running());
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(120s), 0) << ReadFile(dir / "log.txt");
}

// Idle, with audio off and no dialog open, the program sleeps however busily
// other programs write files beside it: it watches no folder, and spends next
// to no processor time meanwhile.
TEST_F(ProgramTest, AnIdleProgramSleepsWhileFilesChangeInTheTemporaryFolder) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  WriteSettings(settings);
  auto env = Env(); // its home lies in the temporary folder
  env["QT_QPA_PLATFORM"] = "offscreen";
  Child child({binary.string()}, env, dir / "log.txt");
  ASSERT_TRUE(child.Running());
  const Proc proc(child.Id());
  ASSERT_TRUE(WaitUntilIdle(proc)) << "start-up did not settle";
  const std::string pid = std::to_string(child.Id());
  const long before = proc.CpuTicks();
  const auto start = std::chrono::steady_clock::now();
  int changes = 0;
  for (const fs::path& folder : {fs::temp_directory_path(), dir})
    for (auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;
         ++changes) {
      const fs::path file = folder / ("pf-idle-" + pid + "-" + std::to_string(changes % 8));
      std::ofstream(file) << changes;
      fs::remove(folder / ("pf-idle-" + pid + "-" + std::to_string((changes + 4) % 8)));
      std::this_thread::sleep_for(1ms);
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double busy = double(proc.CpuTicks() - before) / double(::sysconf(_SC_CLK_TCK));
  EXPECT_EQ(uifiles::FolderWatches(pid), 0);
  // Watching, it spent most of a core on such changes; idle is near nothing.
  EXPECT_LT(busy, 0.2 * seconds) << busy << " s of processor time in " << seconds << " s, " << changes
                                 << " changes";
  for (int i = 0; i < 8; ++i)
    fs::remove(fs::temp_directory_path() / ("pf-idle-" + pid + "-" + std::to_string(i)));
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(120s), 0) << ReadFile(dir / "log.txt");
}

// ---- On a real X server ----

// Node bodies: large areas of the button face colour on the patcher's white.
std::vector<QRect> NodeBodies(const Screen& s) {
  constexpr std::uint32_t face = 0xc0c0c0;
  std::vector<char> seen(s.rgb.size(), 0);
  std::vector<QRect> found;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(s.width) + std::size_t(x);
      if (seen[i] || s.rgb[i] != face) continue;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[i] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
        const std::pair<int, int> next[] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (auto [nx, ny] : next) {
          if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
          const std::size_t j = std::size_t(ny) * std::size_t(s.width) + std::size_t(nx);
          if (!seen[j] && s.rgb[j] == face) seen[j] = 1, stack.emplace_back(nx, ny);
        }
      }
      // A node body is surrounded by white, unlike toolbar or meter areas.
      const bool onWhite = s.At(x0 - 3, (y0 + y1) / 2) == 0xffffff && s.At(x1 + 3, (y0 + y1) / 2) == 0xffffff;
      if (x1 - x0 >= 30 && y1 - y0 >= 8 && onWhite) found.emplace_back(QPoint(x0, y0), QPoint(x1, y1));
    }
  return found;
}

bool Dark(std::uint32_t c) { return ((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff) < 200; }

TEST_F(ProgramTest, TheScreenShowsNodesAndWiresWhereTheDocumentPutsThem) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"Flanger", 12, 20}, {"Flanger", 70, 150}});
  WriteSettings(settings);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  auto env = Env(x);
  Child program({binary.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());

  // Wait for two node bodies to be drawn (the splash goes after two seconds).
  Screen screen;
  std::vector<QRect> bodies;
  WaitFor([&] { return x.Read(screen) && (bodies = NodeBodies(screen)).size() == 2; }, 120s, 200ms);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");

  if (bodies.size() != 2u && !screen.rgb.empty()) {
    QImage shot(screen.width, screen.height, QImage::Format_RGB32);
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x) shot.setPixel(x, y, screen.At(x, y));
    shot.save(QString::fromStdString((fs::temp_directory_path() / "pf-program-screen.png").string()));
  }
  ASSERT_EQ(bodies.size(), 2u) << "screen kept in the temporary folder as pf-program-screen.png";
  std::sort(bodies.begin(), bodies.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
  // Two nodes of one type have bodies of one shape, as far apart as the
  // document puts the nodes.
  EXPECT_EQ(bodies[1].left() - bodies[0].left(), 70 - 12);
  EXPECT_EQ(bodies[1].top() - bodies[0].top(), 150 - 20);
  EXPECT_EQ(bodies[1].size(), bodies[0].size());
  // The wire runs from the first one's outlet 0 (12 px in, at the bottom) to
  // the second one's inlet 0 (at the top).
  const QPoint from(bodies[0].left() + 12, bodies[0].bottom() + 2), to(bodies[1].left() + 12, bodies[1].top() - 2);
  for (double t : {0.25, 0.5, 0.75}) {
    const int x = from.x() + int((to.x() - from.x()) * t), y = from.y() + int((to.y() - from.y()) * t);
    bool dark = false;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) dark = dark || Dark(screen.At(x + dx, y + dy));
    EXPECT_TRUE(dark) << "no wire near " << x << "," << y;
  }
  // And nothing dark halfway between them off the wire's line.
  EXPECT_FALSE(Dark(screen.At((from.x() + to.x()) / 2 + 40, (from.y() + to.y()) / 2 - 40)));
}

// Plug-in editors as a person meets them on an X11 desktop: no platform
// forced, a display set. The program finds its plug-ins beside its own file
// (a copy of it with a plug-in folder); a Debian plug-in draws its editor into
// the window it is given, the project's test plug-in logs the calls it gets.
TEST_F(ProgramTest, PluginEditorsOpenInTheirOwnWindowsOnX11AndCloseFirstAtExit) {
  const fs::path eq = "/usr/lib/vst/3BandEQ-vst.so";
  const bool debian = fs::exists(eq);
  std::vector<fs::path> plugins{fs::path(PF_TEST_PLUGIN_DIR) / "PfEmptyRect.so"};
  if (debian) plugins.push_back(eq);
  const fs::path installed = InstallWithPlugins(plugins);
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

  // Both editors open, side by side.
  std::ostringstream text;
  text << ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n"
       << "\tPfEmptyRect\tPfEmptyRect_1\t{ 0.5, 0.5, 0 }\t" << kNoPresets
       << "{ }{ 20 20 T Z Z 0 500 Z Z Z Z  }\t\n";
  if (debian)
    text << "\t3BandEQ-vst\t3BandEQ-vst_1\t{ 0.3, 0.5, 0.5, 0.5, 0.22, 0.44 }\t" << kNoPresets
         << "{ }{ 20 80 T Z Z 0 0 Z Z Z Z  }\t\n";
  text << "connections:\ncontrollers:\nend\n";
  const fs::path song = dir / "plugins.pfg";
  std::ofstream(song, std::ios::binary) << text.str();
  WriteSettings(settings);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  auto env = Env();
  env["QT_QPA_PLATFORM"] = ""; // nothing forced: the program asks for X11 itself
  env["DISPLAY"] = x.Display();
  env["PF_TEST_PLUGIN_LOG"] = (dir / "plugin.log").string();
  Child program({installed.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());

  // The test plug-in's editor is idled; the Debian one's fills its window
  // with its dark face.
  Screen screen;
  int dark = 0;
  WaitFor(
      [&] {
        const bool idled = ReadFile(dir / "plugin.log").find("idle") != std::string::npos;
        dark = 0;
        if (x.Read(screen))
          for (std::uint32_t c : screen.rgb) dark += Dark(c);
        return idled && (!debian || dark > 300 * 300);
      },
      120s, 200ms);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");

  if (debian) {
    EXPECT_GT(dark, 300 * 300) << "the 3 Band EQ's editor was not drawn";
  }
  // Its size known only once open; idled while shown; closed before the
  // plug-in is, as the program ends.
  const std::string log = ReadFile(dir / "plugin.log");
  std::size_t at = 0;
  for (const char* line :
       {"rect 0x0", "open in a window", "rect 120x80", "idle", "close the editor\nclose\n"}) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" in order in:\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("close with the editor open"), std::string::npos) << log;
}

// Waits until the program has taken all input sent and its screen holds
// still across a plug-in's idle calls (three turns of the event loop further
// apart than two of them), the splash gone: `screen` is then what it shows,
// `plugin` where the one window of that class lies.
bool Settled(const XServer& x, const Proc& proc, XWindows& windows, const char* pluginClass, Screen& screen,
             std::optional<QRect>& plugin) {
  constexpr auto idleCallsApart = 3 * std::chrono::milliseconds(TVSTContraptionForm::IdleInterval);
  std::vector<std::uint32_t> before;
  return WaitFor([&] {
    if (!WaitForTurns(proc, 3, idleCallsApart)) return false;
    const std::vector<QRect> found = windows.OfClass(pluginClass);
    if (windows.OfClass("patchforge", true).size() != 1 || found.size() != 1 || !x.Read(screen)) return false;
    const bool still = plugin == found[0] && screen.rgb == before;
    plugin = found[0];
    before = screen.rgb;
    return still;
  });
}

// A document whose properties pane opens scrolled, with a plug-in's own
// editor partly above what the pane shows: the editor shows only within the
// pane, never over the menu bar and the toolbars, wherever the pane is
// scrolled with the wheel, and moves with it.
TEST_F(ProgramTest, APluginsOwnEditorShowsOnlyWithinThePropertiesPane) {
  const fs::path plugin = "/usr/lib/vst/3BandEQ-vst.so";
  if (!fs::exists(plugin)) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
  const fs::path installed = InstallWithPlugins({plugin});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

  // The editors open in this order, each scrolled into view: SoundOut's
  // last, 700 pixels down, which leaves the equaliser's top above the pane.
  const auto editor = [](const std::string& type, const std::string& name, const std::string& values, int top) {
    return EditorRecord(type, name, values, 20 + top / 10, top);
  };
  const fs::path song = dir / "scrolled.pfg";
  std::ofstream(song, std::ios::binary)
      << ".pfg 0.6\ntempo:\n\t120\nsplitter:\n\t300\ncontraptions:\n"
      << editor("3BandEQ-vst", "3BandEQ-vst_1", "0.3, 0.5, 0.5, 0.5, 0.22, 0.44", 0)
      << editor("Flanger", "Flanger_1", "440 1600, 1, 0.9, 0.7", 420)
      << editor("SoundOut", "SoundOut", "\"\", 0, 0, 0, 300", 700) << "connections:\ncontrollers:\nend\n";
  WriteSettings(settings);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  Child program({installed.string(), song.string()}, Env(x), dir / "log.txt");
  ASSERT_TRUE(program.Running());
  const Proc proc(program.Id());
  if (!proc.ShowsSystemCalls()) GTEST_SKIP() << "/proc/" << program.Id() << "/syscall cannot be read";
  XWindows windows(x.Display());

  Screen screen;
  std::optional<QRect> eq;
  const auto settled = [&] { return Settled(x, proc, windows, "3 Band EQ", screen, eq); };
  const auto darkIn = [&](const QRect& r) {
    int dark = 0;
    for (std::uint32_t c : Pixels(screen, r)) dark += Dark(c);
    return dark;
  };

  // Opened, the pane is scrolled to the last editor: the equaliser's top lies
  // above the main window.
  ASSERT_TRUE(settled()) << ReadFile(dir / "log.txt");
  ASSERT_LT(eq->top(), 0);
  const QRect scrolled = *eq;

  // Scrolled to the top, the whole editor lies in the pane and draws its
  // dark face; everything above it is the menu bar and the toolbars.
  const QPoint empty(950, 600); // in the pane, beside the editors
  input.Wheel(empty.x(), empty.y(), -10);
  ASSERT_TRUE(settled());
  const QRect top = *eq;
  ASSERT_GT(top.top(), scrolled.top());
  EXPECT_GT(darkIn(top), top.width() * top.height() / 2) << "the editor was not drawn";
  const QRect above(0, 0, screen.width, top.top() - 20);
  ASSERT_GT(above.height(), 40);
  const std::vector<std::uint32_t> bars = Pixels(screen, above);

  // Scrolled back: nothing of the editor's top shows over the bars; its
  // bottom shows in the pane, moved with it.
  input.Wheel(empty.x(), empty.y(), 10);
  ASSERT_TRUE(settled());
  ASSERT_LT(eq->top(), above.bottom());
  int changed = 0;
  const std::vector<std::uint32_t> now = Pixels(screen, above);
  for (std::size_t i = 0; i < now.size(); ++i) changed += now[i] != bars[i];
  EXPECT_EQ(changed, 0) << "pixels of the menu bar and the toolbars changed";
  const QRect inPane(QPoint(eq->left(), top.top()), eq->bottomRight());
  EXPECT_GT(darkIn(inPane), inPane.width() * inPane.height() / 2);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// The editor form that holds a plug-in's window: the window's size under the
// header, rounded up to the grid (150 wide at least), the window centred in
// what the header leaves.
QRect EditorFormAround(const QRect& plugin) {
  const auto grid = [](int v) { return (v + 9) / 10 * 10; };
  const int w = grid(std::max(plugin.width(), 150)),
            h = grid(plugin.height() + TContraptionForm::HeaderHeight);
  return QRect(plugin.left() - (w - plugin.width()) / 2,
               plugin.top() - TContraptionForm::HeaderHeight -
                   (h - TContraptionForm::HeaderHeight - plugin.height()) / 2,
               w, h);
}

void SaveScreen(const Screen& s, const fs::path& file) {
  QImage shot(s.width, s.height, QImage::Format_RGB32);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) shot.setPixel(x, y, s.At(x, y));
  shot.save(QString::fromStdString(file.string()));
}

// Pixels of `a` in `s` that differ from those of `b` in `t`, by the rows
// from `top` on.
int Differing(const Screen& s, const QRect& a, const Screen& t, const QRect& b, int top = 0) {
  int n = 0;
  for (int y = top; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      n += s.At(a.left() + x, a.top() + y) != t.At(b.left() + x, b.top() + y);
  return n;
}

// Editors over a plug-in's own editor in a narrow window, as a musician
// meets them: a Flanger's editor opened over MVerb's shows all of itself,
// its title bar too, as its twin beside them does; MVerb's editor raised by
// its title bar brings the plug-in's window up with it, and the Flanger
// raised again covers it again; a press on the plug-in's window raises its
// editor too; a splitter's line is drawn over it, the
// plug-in's face kept under the line; the toolbar's expanded extension
// shows whole over the plug-in's window.
TEST_F(ProgramTest, EditorsAndToolbarsOverAPluginsOwnEditorShowWhole) {
  const fs::path plugin = "/usr/lib/vst/MVerb-vst.so";
  if (!fs::exists(plugin)) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
  const fs::path installed = InstallWithPlugins({plugin});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

  constexpr int narrow = 520; // too narrow for the transport toolbar
  const fs::path song = WriteStackedDocument(narrow);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  Child program({installed.string(), song.string()}, Env(x), dir / "log.txt");
  ASSERT_TRUE(program.Running());
  const Proc proc(program.Id());
  if (!proc.ShowsSystemCalls()) GTEST_SKIP() << "/proc/" << program.Id() << "/syscall cannot be read";
  XWindows windows(x.Display());

  std::optional<QRect> mverb;
  const auto settled = [&](Screen& screen) { return Settled(x, proc, windows, "MVerb", screen, mverb); };
  const fs::path kept = fs::temp_directory_path() / "pf-stacked-editors";
  const auto keep = [&](const Screen& s, const char* name) {
    fs::create_directories(kept);
    SaveScreen(s, kept / name);
    return "screen kept as " + (kept / name).string();
  };

  // The Flanger's editor over MVerb's: it and its twin differ only in the
  // last digit of their names.
  Screen opened;
  ASSERT_TRUE(settled(opened)) << ReadFile(dir / "log.txt");
  const QRect form = EditorFormAround(*mverb);
  const QRect flangerForm(form.topLeft() + kFlangerAt, kFlangerSize),
      twin(form.topLeft() + kTwinAt, kFlangerSize);
  const QRect under = flangerForm & *mverb;
  ASSERT_GT(under.height(), 40) << keep(opened, "opened.png");
  constexpr int nameDigit = 10 * 13; // at most, in the header
  EXPECT_EQ(Differing(opened, flangerForm, opened, twin, TContraptionForm::HeaderHeight), 0)
      << keep(opened, "opened.png");
  EXPECT_LE(Differing(opened, flangerForm, opened, twin), nameDigit) << keep(opened, "opened.png");

  // Every click leaves the pointer outside the window, where it hovers over
  // nothing and its picture lies on no part of the program.
  const QPoint away(windows.Size().width() - 5, windows.Size().height() - 5);
  const auto click = [&](int cx, int cy) {
    input.Click(cx, cy);
    input.MoveTo(away.x(), away.y());
  };

  // MVerb's editor raised by its title bar: the plug-in's window shows over
  // the Flanger's editor.
  click(form.left() + 40, form.top() + 8);
  Screen raised;
  ASSERT_TRUE(settled(raised));
  EXPECT_GT(Differing(raised, under, opened, under), under.width() * under.height() / 2)
      << keep(raised, "raised.png");

  // The Flanger's editor raised by a click on what shows of it.
  click(flangerForm.left() + 10, flangerForm.bottom() - 5);
  Screen again;
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(Differing(again, flangerForm, again, twin, TContraptionForm::HeaderHeight), 0)
      << keep(again, "again.png");
  EXPECT_LE(Differing(again, flangerForm, again, twin), nameDigit) << keep(again, "again.png");

  // MVerb's editor raised by a press on the plug-in's own window, which X
  // gives to that window alone: it shows as when raised by its title bar.
  click(mverb->left() + 5, mverb->top() + 5);
  Screen pressed;
  ASSERT_TRUE(settled(pressed));
  EXPECT_EQ(Differing(pressed, under, raised, under), 0) << keep(pressed, "pressed.png");
  click(flangerForm.left() + 10, flangerForm.bottom() - 5); // the Flanger's up again, to be closed

  // Closed, it leaves MVerb's face as it showed when raised.
  click(flangerForm.right() - 7, flangerForm.top() + 8);
  Screen alone;
  ASSERT_TRUE(settled(alone));
  EXPECT_EQ(Differing(alone, under, raised, under), 0) << keep(alone, "alone.png");

  // The splitter beside the pane dragged over the editor: its line is drawn
  // over a picture of the window taken as the drag began, the plug-in's face
  // in it.
  const int splitter = 151, line = under.left() + 60;
  input.Press(splitter, away.y() - 100);
  input.MoveTo(line, away.y() - 100);
  Screen splitting;
  ASSERT_TRUE(settled(splitting));
  input.MoveTo(splitter, away.y() - 100);
  input.Release();
  input.MoveTo(away.x(), away.y());
  int faceChanged = 0, lineDrawn = 0;
  for (int py = under.top(); py <= under.bottom(); ++py)
    for (int px = under.left(); px <= under.right(); ++px) {
      const bool differs = splitting.At(px, py) != alone.At(px, py);
      (std::abs(px - line) <= 5 ? lineDrawn : faceChanged) += differs;
    }
  EXPECT_GT(lineDrawn, under.height()) << keep(splitting, "splitting.png");
  EXPECT_EQ(faceChanged, 0) << keep(splitting, "splitting.png");

  // The toolbar's extension (») expanded over the plug-in's window, and
  // again with the editor dragged away from under it: it shows the same. It
  // folds once the pointer leaves it.
  const QPoint extension(narrow - 9, 31); // at the end of the first toolbar
  input.Click(extension.x(), extension.y());
  Screen over;
  ASSERT_TRUE(settled(over));
  const QRect plugInUnder = *mverb;
  input.MoveTo(away.x(), away.y());
  input.DragVertically(form.left() + 40, form.top() + 8, 300);
  input.MoveTo(away.x(), away.y());
  Screen folded, clear;
  ASSERT_TRUE(settled(folded));
  ASSERT_GT(mverb->top(), plugInUnder.top() + 200) << keep(folded, "folded.png");
  input.Click(extension.x(), extension.y());
  ASSERT_TRUE(settled(clear));
  QRect panel;
  for (int py = 0; py < clear.height; ++py)
    for (int px = 0; px < narrow; ++px) // the window, not the pointer away from it
      if (clear.At(px, py) != folded.At(px, py)) panel |= QRect(px, py, 1, 1);
  ASSERT_TRUE(panel.intersects(plugInUnder)) << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                             << panel.height() << keep(clear, "clear.png");
  EXPECT_EQ(Differing(over, panel, clear, panel), 0) << keep(over, "over.png");

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// A press on a plug-in's own editor never waits for the program's window
// thread: with the whole program stopped, or its window thread held as a
// debugger holds it, the pointer pressed there moves on at once and another
// program takes its clicks. Once the thread runs again, the press it heard
// meanwhile has raised the plug-in's editor over the Flanger's; the wheel
// turned over it raises nothing.
TEST_F(ProgramTest, APressOnAPluginsOwnEditorNeverWaitsForTheWindowThread) {
  const fs::path plugin = "/usr/lib/vst/MVerb-vst.so";
  if (!fs::exists(plugin)) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
  const fs::path installed = InstallWithPlugins({plugin});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  constexpr int width = 520;
  const fs::path song = WriteStackedDocument(width);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  Child program({installed.string(), song.string()}, Env(x), dir / "log.txt");
  ASSERT_TRUE(program.Running());
  const Proc proc(program.Id());
  if (!proc.ShowsSystemCalls()) GTEST_SKIP() << "/proc/" << program.Id() << "/syscall cannot be read";
  XWindows windows(x.Display());
  std::optional<QRect> mverb;
  const auto settled = [&](Screen& screen) { return Settled(x, proc, windows, "MVerb", screen, mverb); };

  Screen opened;
  ASSERT_TRUE(settled(opened)) << ReadFile(dir / "log.txt");
  const QRect form = EditorFormAround(*mverb);
  const QRect under = QRect(form.topLeft() + kFlangerAt, kFlangerSize) & *mverb;
  ASSERT_GT(under.height(), 40);
  const QPoint face(mverb->left() + 5, mverb->top() + 5), away(width + 40, windows.Size().height() - 5);
  ASSERT_FALSE(under.contains(face));
  Bystander other(x.Display(), QRect(width + 100, 100, 200, 200));
  ASSERT_TRUE(other.Ok());

  // Neither the wheel over the plug-in nor a click on the Flanger's title
  // bar, where it covers the plug-in's window, raises the plug-in's editor.
  Screen wheeled, clicked;
  input.Wheel(face.x(), face.y(), 3);
  input.MoveTo(away.x(), away.y());
  ASSERT_TRUE(settled(wheeled));
  EXPECT_EQ(Differing(wheeled, under, opened, under), 0) << "the wheel raised the editor";
  const QPoint title(under.left() + 40, under.top() + 8);
  ASSERT_TRUE(mverb->contains(title));
  input.Click(title.x(), title.y());
  input.MoveTo(away.x(), away.y());
  ASSERT_TRUE(settled(clicked));
  EXPECT_EQ(Differing(clicked, under, opened, under), 0)
      << "a click on the Flanger raised the plug-in's editor";

  // Pressed on the plug-in, the pointer leaves for the other program, which
  // gets the click that follows.
  const auto pressAndLeave = [&](const char* step) {
    input.Press(face.x(), face.y());
    input.MoveTo(away.x(), away.y());
    EXPECT_EQ(windows.Pointer(), away) << step << ": the pointer stayed where it was pressed";
    input.Release();
    const int before = other.Presses();
    input.Click(width + 200, 200);
    EXPECT_TRUE(WaitFor([&] { return other.Presses() > before; }, 10s))
        << step << ": no click reached the other program";
    input.MoveTo(away.x(), away.y());
  };

  program.Signal(SIGSTOP);
  ASSERT_TRUE(WaitFor([&] { return proc.State() == 'T'; }, 10s));
  pressAndLeave("the program stopped");
  program.Signal(SIGCONT);
  Screen resumed;
  ASSERT_TRUE(settled(resumed));

  {
    const HeldThread held(program.Id()); // the window thread is the main one
    if (!held.Held()) GTEST_SKIP() << "the program's window thread cannot be held (ptrace): " << held.Error();
    pressAndLeave("the window thread held");
  }
  Screen pressed;
  ASSERT_TRUE(settled(pressed));
  EXPECT_GT(Differing(pressed, under, opened, under), under.width() * under.height() / 2)
      << "the press did not raise the editor";

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// A musician tweaks a knob of a plug-in's own editor and saves with Ctrl+S,
// the pointer still on the editor; then types into its text field, moves
// the pointer away and saves again, without a click elsewhere.
TEST_F(ProgramTest, ShortcutsReachTheProgramOverAPluginsEditorAndItsTextFieldKeepsItsKeys) {
  const fs::path installed = InstallWithPlugins({fs::path(PF_TEST_PLUGIN_DIR) / "PfKeys.so"});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  const fs::path song = WriteKeysDocument("keys.pfg");

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  auto env = Env(x);
  const fs::path log = dir / "plugin.log";
  env["PF_TEST_PLUGIN_LOG"] = log.string();
  Child program({installed.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());
  XWindows windows(x.Display());
  const auto focusOnTheProgram = [&] { return windows.FocusTitle() == "keys - Patchforge"; };
  const auto logged = [&](const std::string& line) { return ReadFile(log).find(line) != std::string::npos; };
  const auto saved = [&](const char* value) {
    return ReadFile(song).find(std::string("{ ") + value + ", 0.5, 0 }") != std::string::npos;
  };

  const std::optional<QPoint> editor = KeysEditorPlace(log);
  ASSERT_TRUE(editor) << ReadFile(log) << ReadFile(dir / "log.txt");
  const int left = editor->x(), top = editor->y();
  // The program has the keyboard: a click on the patcher.
  input.Click(60, 700);
  ASSERT_TRUE(WaitFor(focusOnTheProgram, 10s)) << "the focus is on \"" << windows.FocusTitle() << '"';

  // The knob, then Ctrl+S with the pointer resting on it. The plug-in takes
  // the knob's value in the idle call that logs the click, on the program's
  // GUI thread, so the program reads the keys after it.
  input.Click(left + 30, top + 40);
  ASSERT_TRUE(WaitFor([&] { return logged("x click knob"); }, 10s)) << ReadFile(log);
  input.Keys({XK_Control_L, XK_s});
  EXPECT_TRUE(WaitFor([&] { return saved("0.25"); }, 10s)) << "Ctrl+S did not save:\n" << ReadFile(song);
  // The editor was offered the key first and used none of it.
  EXPECT_TRUE(logged("key down 115 0 8")) << ReadFile(log);
  EXPECT_FALSE(logged("x key")) << ReadFile(log);

  // The text field takes the focus and gets its keys straight from X11, once
  // the program has seen the focus go into the editor and let go of the keys
  // it takes over it: until then a key still comes through the program, and
  // on a busy machine that may be after the editor saw the focus come. A lone
  // Shift, which neither uses, is pressed until it reaches the editor.
  input.Click(left + 90, top + 40);
  ASSERT_TRUE(WaitFor([&] { return logged("x focus"); }, 10s)) << ReadFile(log);
  const std::string shiftReachesTheEditor = "x key " + std::to_string(input.Keycode(XK_Shift_L));
  ASSERT_TRUE(WaitFor(
      [&] {
        if (logged(shiftReachesTheEditor)) return true;
        input.Keys({XK_Shift_L});
        return false;
      },
      60s, 200ms))
      << "keys do not reach the editor's text field:\n"
      << ReadFile(log);
  input.Keys({XK_a});
  EXPECT_TRUE(WaitFor([&] { return logged("x key " + std::to_string(input.Keycode(XK_a))); }, 10s))
      << ReadFile(log);

  // Away from the editor, the program has the keyboard again.
  input.MoveTo(60, 700);
  ASSERT_TRUE(WaitFor(focusOnTheProgram, 10s)) << "the focus is on \"" << windows.FocusTitle() << '"';
  input.Keys({XK_Control_L, XK_s});
  EXPECT_TRUE(WaitFor([&] { return saved("0.75"); }, 10s)) << "Ctrl+S did not save:\n" << ReadFile(song);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// A modal window (here the export's form) lets nothing else act, and a
// plug-in's own editor gets its clicks from X11 straight, past Qt: the
// click made while the form is up never reaches the plug-in, the one after
// it does.
TEST_F(ProgramTest, APluginsOwnEditorTakesNoClickWhileAModalWindowIsUp) {
  const fs::path installed = InstallWithPlugins({fs::path(PF_TEST_PLUGIN_DIR) / "PfKeys.so"});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  // SoundOut, so that there is something to export.
  const std::string soundOut = std::string("\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t") + kNoPresets +
                               "{ }{ 20 80 F Z Z -1 -1 Z Z Z Z  }\t\n";
  const fs::path song = WriteKeysDocument("modal.pfg", soundOut);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  auto env = Env(x);
  const fs::path log = dir / "plugin.log";
  env["PF_TEST_PLUGIN_LOG"] = log.string();
  Child program({installed.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());
  XWindows windows(x.Display());
  const auto focusOn = [&](const char* title) {
    return [&windows, title] { return windows.FocusTitle() == title; };
  };
  const auto logged = [&](const std::string& line) { return ReadFile(log).find(line) != std::string::npos; };

  const std::optional<QPoint> editor = KeysEditorPlace(log);
  ASSERT_TRUE(editor) << ReadFile(log) << ReadFile(dir / "log.txt");
  const int left = editor->x(), top = editor->y();
  input.Click(60, 700);
  ASSERT_TRUE(WaitFor(focusOn("modal - Patchforge"), 10s))
      << "the focus is on \"" << windows.FocusTitle() << '"';

  input.Keys({XK_Control_L, XK_e});
  ASSERT_TRUE(WaitFor(focusOn("Export as Wave File..."), 10s))
      << "the focus is on \"" << windows.FocusTitle() << '"';
  input.Click(left + 30, top + 40); // the knob
  input.Keys({XK_Escape});
  ASSERT_TRUE(WaitFor([&] { return !windows.Shown("Export as Wave File..."); }, 10s)) << "the form stays";
  input.Click(left + 90, top + 40); // the text field
  ASSERT_TRUE(WaitFor([&] { return logged("x click text"); }, 10s)) << ReadFile(log);
  EXPECT_FALSE(logged("x click knob")) << ReadFile(log);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// Every control of two Debian plug-ins' own editors turned with the mouse,
// the document saved with Ctrl+S and opened again: each value saved is the
// one the plug-in took, so the editors look as they were left. (3BandEQ's
// frequency knobs and MVerb's size report other values than their own.)
TEST_F(ProgramTest, ControlsTurnedInPluginsOwnEditorsAreSavedAsThePluginsHaveThem) {
  const fs::path eq = "/usr/lib/vst/3BandEQ-vst.so", verb = "/usr/lib/vst/MVerb-vst.so";
  if (!fs::exists(eq) || !fs::exists(verb)) GTEST_SKIP() << "dpf-plugins-vst is not installed (/usr/lib/vst)";
  const fs::path installed = InstallWithPlugins({eq, verb});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

  struct Plugin {
    const char* type;
    const char* windowClass;
    std::vector<double> start; // the plug-in's own values
    const char* formState;
    // Each control: where it is in the editor, how far it is dragged.
    std::vector<std::tuple<int, int, int>> controls;
  };
  const Plugin plugins[] = {
      {"3BandEQ-vst",
       "3 Band EQ",
       {0.5, 0.5, 0.5, 0.5, 0.22, 0.0526316},
       "{ 20 20 T Z Z 0 0 Z Z Z Z  }",
       {{80, 138, -15}, {145, 138, -15}, {208, 138, -15}, {313, 137, -15}, {95, 300, -15}, {190, 300, -15}}},
      {"MVerb-vst",
       "MVerb",
       {0.5, 0.5, 0.5, 0.5, 0.5, 0.736842, 1, 0.5, 0.5},
       "{ 20 80 T Z Z 400 0 Z Z Z Z  }",
       {{72, 55, -12},
        {112, 55, -12},
        {152, 55, -12},
        {192, 55, -12},
        {232, 55, -12},
        {272, 55, -12},
        {312, 55, -12},
        {352, 55, -12},
        {392, 55, 12}}}, // the gain starts at its top
  };
  const auto valuesText = [](const std::vector<double>& values) {
    std::ostringstream os;
    os << "{ ";
    for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
    os << " }";
    return os.str();
  };
  std::ostringstream text;
  text << ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n";
  for (const Plugin& p : plugins)
    text << "\t" << p.type << "\t" << p.type << "_1\t" << valuesText(p.start) << "\t" << kNoPresets << "{ }"
         << p.formState << "\t\n";
  text << "connections:\ncontrollers:\nend\n";
  const fs::path song = dir / "turned.pfg";
  std::ofstream(song, std::ios::binary) << text.str();
  WriteSettings(settings);

  XServer x(dir);
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  auto env = Env(x);
  XWindows windows(x.Display());
  // The editors' places once both are drawn and hold still, the splash gone,
  // and what they show. A plug-in takes its input and draws in the idle
  // calls its editor gets on the program's event loop, so each round first
  // waits for two of them (three turns of the loop further apart than the
  // calls), then compares with the round before: a picture unchanged across
  // idle calls is the plug-in's last.
  constexpr auto idleCallsApart = 3 * std::chrono::milliseconds(TVSTContraptionForm::IdleInterval);
  std::vector<QRect> editors;
  std::vector<std::vector<std::uint32_t>> shown;
  const auto settled = [&](const Proc& program) {
    if (!WaitForTurns(program, 3, idleCallsApart)) return false;
    if (windows.OfClass("patchforge", true).size() != 1) return false; // the main window alone
    editors.clear();
    for (const Plugin& p : plugins)
      for (const QRect& r : windows.OfClass(p.windowClass)) editors.push_back(r);
    Screen screen;
    if (editors.size() != std::size(plugins) || !x.Read(screen)) return false;
    std::vector<std::vector<std::uint32_t>> now;
    int dark = 0;
    for (const QRect& r : editors) {
      now.push_back(Pixels(screen, r));
      for (std::uint32_t c : now.back()) dark += Dark(c);
    }
    const bool still = now == shown;
    shown = std::move(now);
    return still && dark > 0;
  };

  std::vector<std::vector<std::uint32_t>> turned;
  {
    Child program({installed.string(), song.string()}, env, dir / "log.txt");
    ASSERT_TRUE(program.Running());
    const Proc proc(program.Id());
    if (!proc.ShowsSystemCalls()) GTEST_SKIP() << "/proc/" << program.Id() << "/syscall cannot be read";
    ASSERT_TRUE(WaitFor([&] { return settled(proc); })) << "the editors were not drawn\n"
                                                         << ReadFile(dir / "log.txt");
    input.Click(60, 700); // the program has the keyboard
    for (std::size_t n = 0; n < std::size(plugins); ++n)
      for (const auto& [cx, cy, dy] : plugins[n].controls) {
        const QRect around(editors[n].left() + cx - 20, editors[n].top() + cy - 25, 40, 50);
        Screen screen;
        ASSERT_TRUE(x.Read(screen));
        const std::vector<std::uint32_t> before = Pixels(screen, around);
        input.DragVertically(editors[n].left() + cx, editors[n].top() + cy, dy);
        EXPECT_TRUE(WaitFor([&] { return x.Read(screen) && Pixels(screen, around) != before; }))
            << plugins[n].type << ": the control at " << cx << "," << cy << " did not move";
      }
    input.MoveTo(60, 700);
    // Every drag taken and drawn before the keys, so the save holds what is shown.
    shown.clear();
    ASSERT_TRUE(WaitFor([&] { return settled(proc); }));
    turned = shown;
    input.Keys({XK_Control_L, XK_s});
    ASSERT_TRUE(WaitFor([&] { return ReadFile(song) != text.str(); })) << "Ctrl+S did not save";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
  }

  // Every control was turned, none to an end of its range.
  const std::string saved = ReadFile(song);
  for (const Plugin& p : plugins) {
    const std::string head = std::string("\t") + p.type + "\t" + p.type + "_1\t";
    const std::size_t at = saved.find(head);
    ASSERT_NE(at, std::string::npos) << saved;
    std::istringstream in(saved.substr(at + head.size()));
    char c = 0;
    in >> c;
    for (std::size_t i = 0; i < p.start.size(); ++i) {
      double v = -1.0;
      in >> v >> c;
      EXPECT_NE(v, p.start[i]) << p.type << " parameter " << i;
      EXPECT_GT(v, 0.0) << p.type << " parameter " << i;
      EXPECT_LT(v, 1.0) << p.type << " parameter " << i;
    }
  }

  // Opened again, the editors come to show what they showed when saved.
  Child again({installed.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(again.Running());
  const Proc proc(again.Id());
  shown.clear();
  const bool same = WaitFor([&] { return settled(proc) && shown == turned; });
  std::ostringstream differences; // which editor, where in it, near which controls
  for (std::size_t n = 0; n < std::size(plugins) && !same; ++n) {
    if (n >= shown.size() || n >= editors.size() || shown[n].size() != turned[n].size()) {
      differences << plugins[n].type << ": not shown at the size it had\n";
      continue;
    }
    const int width = editors[n].width();
    QRect changed;
    std::set<std::size_t> near; // the controls are in the order of their parameters
    for (std::size_t i = 0; i < shown[n].size(); ++i) {
      if (shown[n][i] == turned[n][i]) continue;
      const QPoint at(int(i) % width, int(i) / width);
      changed |= QRect(at, at);
      for (std::size_t c = 0; c < plugins[n].controls.size(); ++c) {
        const auto& [cx, cy, dy] = plugins[n].controls[c];
        if (QRect(cx - 20, cy - 25, 40, 50).contains(at)) near.insert(c);
      }
    }
    if (changed.isNull()) continue;
    differences << plugins[n].type << ": pixels differ from " << changed.left() << "," << changed.top() << " to "
                << changed.right() << "," << changed.bottom() << ", at the controls of parameters";
    for (std::size_t c : near) differences << " " << c;
    differences << "\n";
  }
  EXPECT_TRUE(same) << "the editors show other values than when they were saved\n"
                    << differences.str() << saved << ReadFile(dir / "log.txt");
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// Nodes selected in the patcher, and Settings opened from the menus and
// closed, as a user does under openbox: by the Edit menu worked with the
// arrow keys, by F4 pressed on the menu bar. With each menu opened from the
// keyboard after it, the selection stays drawn as focused, and once the menus
// are left, Delete deletes the nodes.
TEST_F(ProgramTest, TheSelectionStaysDrawnAfterADialogOpenedFromTheMenus) {
  for (const char* tool : {"Xvfb", "openbox"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh installs it)";
  if (!fs::exists(ProgramBinary())) GTEST_SKIP() << "the program is not built";
  const fs::path song = dir / "song.pfg";
  // Below where the menus open.
  WriteDocument(song, {{"Flanger", 12, 400}, {"Flanger", 70, 500}});
  WriteSettings(settings);

  XServer x(dir);
  ASSERT_TRUE(x.Started()) << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  ASSERT_TRUE(x.StartWindowManager()) << "openbox did not start: " << ReadFile(dir / "openbox.txt");
  XWindows windows(x.Display());
  ASSERT_TRUE(windows.Ok());
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  Child program({ProgramBinary().string(), song.string()}, Env(x), dir / "log.txt");
  ASSERT_TRUE(program.Running());
  const Proc proc(program.Id());
  if (!proc.ShowsSystemCalls()) GTEST_SKIP() << "/proc/" << program.Id() << "/syscall cannot be read";
  const auto focusOn = [&](const char* title) {
    return WaitFor([&] { return windows.FocusTitle() == title; }, 60s);
  };
  // Menus are the program's only windows that openbox does not frame.
  const auto menuOpen = [&](bool open) {
    return WaitFor([&] { return windows.OfClass("patchforge", true).size() == (open ? 1u : 0u); }, 60s);
  };
  // The screen once the program has taken all input sent and it holds still.
  Screen screen;
  const auto settled = [&] {
    std::vector<std::uint32_t> before;
    return WaitFor([&] {
      if (!WaitForTurns(proc, 2, 50ms) || !x.Read(screen)) return false;
      const bool still = screen.rgb == before;
      before = screen.rgb;
      return still;
    });
  };

  ASSERT_TRUE(focusOn("song - Patchforge")) << ReadFile(dir / "log.txt");
  std::vector<QRect> bodies;
  ASSERT_TRUE(WaitFor([&] { return settled() && (bodies = NodeBodies(screen)).size() == 2; }))
      << ReadFile(dir / "log.txt");
  // Selected nodes drawn as focused: their bodies in the caption colour.
  const auto lit = [&] {
    int n = 0;
    for (const QRect& b : bodies)
      for (std::uint32_t c : Pixels(screen, b)) n += c == 0x000080;
    return n;
  };
  const QRect& upper = bodies[0].top() < bodies[1].top() ? bodies[0] : bodies[1];
  input.Click(upper.left() + 5, upper.top() - 40); // the patcher takes the keyboard
  input.Keys({XK_Control_L, XK_a});
  ASSERT_TRUE(WaitFor([&] { return settled() && lit() > 0; })) << "Ctrl+A selected nothing";
  const int shown = lit();

  const struct {
    const char* what;
    std::vector<std::vector<xcb_keysym_t>> keys;
  } openings[] = {{"Alt+E, Up, Return", {{XK_Alt_L, XK_e}, {XK_Up}, {XK_Return}}},
                  {"Alt, F4", {{XK_Alt_L}, {XK_F4}}}};
  for (const auto& [what, keys] : openings) {
    SCOPED_TRACE(what);
    for (const auto& k : keys) input.Keys(k);
    ASSERT_TRUE(focusOn("Settings")) << "Settings did not open";
    input.Keys({XK_Escape});
    ASSERT_TRUE(focusOn("song - Patchforge")) << "Settings did not close";
    // The program hears of its activation after openbox made it.
    EXPECT_TRUE(WaitFor([&] { return settled() && lit() == shown; }, 60s)) << "Settings closed: " << lit();
    for (xcb_keysym_t menu : {XK_e, XK_f}) {
      input.Keys({XK_Alt_L, menu});
      ASSERT_TRUE(menuOpen(true));
      ASSERT_TRUE(settled());
      EXPECT_EQ(lit(), shown) << "a menu open";
      input.Keys({XK_Escape});
      ASSERT_TRUE(menuOpen(false));
      ASSERT_TRUE(settled());
      EXPECT_EQ(lit(), shown) << "back on the menu bar";
      input.Keys({XK_Escape});
      ASSERT_TRUE(settled());
      EXPECT_EQ(lit(), shown) << "the menu bar left";
    }
  }
  input.Keys({XK_Delete});
  EXPECT_TRUE(WaitFor([&] { return settled() && NodeBodies(screen).empty() && lit() == 0; }))
      << "Delete left the nodes";

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

// The program as it runs on a desktop: a private X server with openbox, the
// program, maximized as at its first start, with a document that has SoundOut,
// the dialogs opened by their keys.
class ReusedDialogs : public ProgramTest {};

// Export as Wave File and Settings are made once and shown again and again;
// each opening puts the frame in the middle of the screen, the first as the
// later ones (openbox put them a title bar lower after the first). Before its
// first opening a dialog's frame can only be guessed from another window's,
// and the window manager tells it at a moment of its own: openbox as
// installed gives dialogs a border the maximized main window lacks, and set
// to leave them undecorated, no title bar either.
TEST_F(ReusedDialogs, OpenCentredOnTheScreenEveryTime) {
  for (const char* tool : {"Xvfb", "openbox"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh installs it)";
  if (!fs::exists(ProgramBinary())) GTEST_SKIP() << "the program is not built";

  // A returning user: no welcome prompt.
  SetRegistryFile(settings);
  Registry().CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
  SetRegistryFile({});
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"SoundOut", 60, 200}});
  const fs::path undecorated = dir / "undecorated-dialogs.xml";
  std::ofstream(undecorated) << R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application type="dialog"><decor>no</decor></application></applications>
</openbox_config>
)";

  const struct {
    const char* name;
    std::vector<std::string> args;
  } managers[] = {{"openbox as installed", {}},
                  {"openbox leaving dialogs undecorated", {"--config-file", undecorated.string()}}};
  for (const auto& [name, args] : managers) {
    SCOPED_TRACE(name);
    XServer x(dir);
    ASSERT_TRUE(x.Started()) << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
    ASSERT_TRUE(x.StartWindowManager(args)) << "openbox did not start: " << ReadFile(dir / "openbox.txt");
    XWindows windows(x.Display());
    ASSERT_TRUE(windows.Ok());
    FakeInput input(x.Display());
    ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
    auto env = Env(x);
    Child program({ProgramBinary().string(), song.string()}, env, dir / "log.txt");
    ASSERT_TRUE(WaitFor([&] { return windows.Frame("song - Patchforge").has_value(); }))
        << "the main window did not show\n"
        << ReadFile(dir / "log.txt");

    const struct {
      std::vector<xcb_keysym_t> keys;
      const char* title;
    } dialogs[] = {{{XK_Control_L, XK_e}, "Export as Wave File..."}, {{XK_F4}, "Settings"}};
    for (const auto& [keys, title] : dialogs) {
      for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(std::string(title) + ", opening " + std::to_string(opening));
        // Keys pressed before the window manager gave the focus back are lost.
        ASSERT_TRUE(WaitFor([&] { return windows.FocusTitle() == "song - Patchforge"; }, 60s))
            << "the focus is on \"" << windows.FocusTitle() << '"';
        input.Keys(keys);
        std::optional<QRect> frame;
        QPoint centred;
        const bool up = WaitFor(
            [&] {
              frame = windows.Frame(title);
              if (!frame) return false;
              centred = QPoint((windows.Size().width() - frame->width()) / 2,
                               (windows.Size().height() - frame->height()) / 2);
              return (frame->topLeft() - centred).manhattanLength() <= 1;
            },
            60s);
        ASSERT_TRUE(frame) << "the dialog did not open";
        EXPECT_TRUE(up) << "the frame is at (" << frame->x() << ", " << frame->y() << "), centred it is at ("
                        << centred.x() << ", " << centred.y() << ")";
        input.Keys({XK_Escape});
        ASSERT_TRUE(WaitFor([&] { return !windows.Shown(title); }, 60s)) << "the dialog did not close";
      }
    }
  }
}

} // namespace
