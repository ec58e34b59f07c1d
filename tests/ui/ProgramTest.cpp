// The program as a person meets it: started with a document on the command
// line, edited through the main window's commands, saved, reopened, closed;
// and once on a real X server (Xvfb), where the screen shows the patch.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include <QApplication>
#include <QImage>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <X11/keysym.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "UiFilesKit.h"
#include "contraptions/Catalogue.h"
#include "controls/CXPatcherPanel.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "platform/registry/Registry.h"
#include "support/QtApp.h"
#include "ui/App.h"
#include "ui/MainFrm.h"
#include "ui/SplashFrm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

fs::path ProgramBinary() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "ui" / "patchforge"; }

// The twenty empty presets of a plug-in contraption in a document.
constexpr const char* kNoPresets =
    "{ {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, "
    "{  }, {  }, {  }, {  }, {  }, {  }, {  } }";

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
void WriteSettings(const fs::path& file) {
  SetRegistryFile(file);
  {
    Registry reg;
    reg.CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Main Window", true));
    reg.WriteBool("Maximized", false);
    reg.WriteInteger("Left", 0);
    reg.WriteInteger("Top", 0);
    reg.WriteInteger("Width", 1024);
    reg.WriteInteger("Height", 768);
  }
  SetRegistryFile({});
}

// A child process with extra environment; its output goes to a log file.
class Child {
public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& log) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (!env.count(s.substr(0, s.find('=')))) envText.push_back(s);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0 && !reaped_; }
  pid_t Id() const { return pid_; }
  void Signal(int sig) const { ::kill(pid_, sig); }
  // The exit status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// What another process shows of itself in /proc.
class Proc {
public:
  explicit Proc(pid_t pid) : dir("/proc/" + std::to_string(pid)) {}

  // Processor time so far, user and system, in clock ticks.
  long CpuTicks() const {
    std::istringstream stat(AfterName(ReadFile(dir / "stat")));
    std::string field;
    long ticks = 0;
    // Fields from the state on: state is 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && stat >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    return ticks;
  }
  // The main thread's state: 'S' asleep, 'R' running or waiting for a processor.
  char State() const {
    const std::string rest = AfterName(ReadFile(dir / "stat"));
    return rest.empty() ? '?' : rest[0];
  }
  // A thread of this name runs in it.
  bool HasThread(const std::string& name) const {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
      std::string comm = ReadFile(task.path() / "comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm == name) return true;
    }
    return false;
  }
  // It has a handler of its own for the signal.
  bool Catches(int sig) const {
    std::istringstream status(ReadFile(dir / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
  }

private:
  // The stat line after the command name, which may hold blanks.
  static std::string AfterName(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 > stat.size() ? std::string() : stat.substr(close + 2);
  }

  fs::path dir;
};

// Polls a state until it holds; false when `limit` passed first. The limit
// only ends a test that would otherwise hang: it is no measure of speed.
bool WaitFor(const std::function<bool()>& state, std::chrono::seconds limit = 120s) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (state()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return state();
}

// Start-up is over once the processor time stops growing with the program
// asleep in its event loop: a process that merely waits for a processor on a
// busy machine is runnable, not asleep, and does not count as idle.
bool WaitUntilIdle(const Proc& proc, std::chrono::seconds limit = 120s) {
  long last = proc.CpuTicks();
  int quiet = 0;
  return WaitFor(
      [&] {
        std::this_thread::sleep_for(200ms);
        const long now = proc.CpuTicks();
        quiet = now == last && proc.State() == 'S' ? quiet + 1 : 0;
        last = now;
        return quiet >= 5;
      },
      limit);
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

  std::map<std::string, std::string> Env() const {
    return {{"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"HOME", dir.string()}};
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

// The frame buffer Xvfb keeps as an XWD file.
struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb; // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xffffff;
    return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
};

bool ReadXwd(const fs::path& file, Screen& s) {
  const std::string data = ReadFile(file);
  if (data.size() < 100) return false;
  auto be32 = [&](std::size_t field) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + field * 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  };
  const std::uint32_t headerSize = be32(0), width = be32(4), height = be32(5), byteOrder = be32(7);
  const std::uint32_t bitsPerPixel = be32(11), bytesPerLine = be32(12), ncolors = be32(19);
  const std::uint32_t rmask = be32(14), gmask = be32(15), bmask = be32(16);
  if (bitsPerPixel != 32) return false;
  const std::size_t start = headerSize + std::size_t(ncolors) * 12;
  if (data.size() < start + std::size_t(bytesPerLine) * height) return false;
  auto shiftOf = [](std::uint32_t m) {
    int n = 0;
    while (m && !(m & 1)) m >>= 1, ++n;
    return n;
  };
  s.width = int(width);
  s.height = int(height);
  s.rgb.assign(std::size_t(width) * height, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * 4;
      const std::uint32_t v = byteOrder == 0
                                  ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24)
                                  : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                     std::uint32_t(p[2]) << 8 | p[3]);
      const std::uint32_t r = (v & rmask) >> shiftOf(rmask), g = (v & gmask) >> shiftOf(gmask),
                          b = (v & bmask) >> shiftOf(bmask);
      s.rgb[std::size_t(y) * width + x] = r << 16 | g << 8 | b;
    }
  return true;
}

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

// A private X server on a display nobody uses yet; Xvfb keeps its frame
// buffer in `fb`. Ended with the object.
class XServer {
public:
  XServer(const fs::path& dir, int display)
      : display_(display), fb_(Folder(dir / "fb")),
        child_({"/usr/bin/Xvfb", ":" + std::to_string(display), "-screen", "0", "1024x768x24", "-fbdir",
                fb_.string(), "-nolisten", "tcp"},
               {}, dir / "xvfb.txt") {
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 250 && !fs::exists(socket); ++i) std::this_thread::sleep_for(20ms);
    started_ = fs::exists(socket);
  }
  ~XServer() {
    child_.Signal(SIGTERM);
    child_.Wait(5s);
  }
  static int FreeDisplay() {
    int display = 70 + ::getpid() % 200;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
           fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
      ++display;
    return display;
  }
  bool Started() const { return started_; }
  std::string Display() const { return ":" + std::to_string(display_); }
  bool Read(Screen& screen) const { return ReadXwd(fb_ / "Xvfb_screen0", screen); }

private:
  static fs::path Folder(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }

  int display_;
  fs::path fb_;
  Child child_;
  bool started_ = false;
};

// The pointer and the keyboard of an X server, driven as a person would
// through its test extension (XTEST): events take the server's usual way,
// grabs and focus included.
class FakeInput {
public:
  explicit FakeInput(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &kTest);
    ok_ = ext && ext->present;
  }
  ~FakeInput() { xcb_disconnect(c_); }
  bool Ok() const { return ok_; }

  void MoveTo(int x, int y) { Send(XCB_MOTION_NOTIFY, 0, x, y); }
  void Click(int x, int y) {
    MoveTo(x, y);
    Send(XCB_BUTTON_PRESS, 1);
    Send(XCB_BUTTON_RELEASE, 1);
  }
  // Presses at (x, y), moves by dy in steps of 3 pixels, lets go.
  void DragVertically(int x, int y, int dy) {
    MoveTo(x, y);
    Send(XCB_BUTTON_PRESS, 1);
    for (int moved = 0; moved != dy;) {
      moved += std::clamp(dy - moved, -3, 3);
      MoveTo(x, y + moved);
    }
    Send(XCB_BUTTON_RELEASE, 1);
  }
  // Presses the keys of the symbols in order, then lets go of them backwards.
  void Keys(std::initializer_list<xcb_keysym_t> symbols) {
    for (xcb_keysym_t k : symbols) Send(XCB_KEY_PRESS, Keycode(k));
    for (auto k = std::rbegin(symbols); k != std::rend(symbols); ++k) Send(XCB_KEY_RELEASE, Keycode(*k));
  }
  xcb_keycode_t Keycode(xcb_keysym_t symbol) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, std::uint8_t(count)), nullptr);
    xcb_keycode_t found = 0;
    if (map) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      for (int i = 0; i < count && !found; ++i)
        if (syms[i * map->keysyms_per_keycode] == symbol) found = xcb_keycode_t(setup->min_keycode + i);
      std::free(map);
    }
    return found;
  }

private:
  // FakeInput, the request the extension numbers 2.
  struct Request {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint8_t type, detail;
    std::uint16_t pad0;
    std::uint32_t time, root, pad1, pad2;
    std::int16_t x, y;
    std::uint8_t pad3[7];
    std::uint8_t device;
  };
  static_assert(sizeof(Request) == 36);

  void Send(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    Request r{};
    r.type = type;
    r.detail = detail;
    r.root = root_;
    r.x = std::int16_t(x);
    r.y = std::int16_t(y);
    iovec parts[4];
    parts[2].iov_base = &r;
    parts[2].iov_len = sizeof r;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t request{1, &kTest, 2, 1};
    xcb_send_request(c_, 0, parts + 2, &request);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // done before the next
    std::this_thread::sleep_for(20ms);
  }

  static inline xcb_extension_t kTest{"XTEST", 0};
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  bool ok_ = false;
};

// Where the mapped windows whose class names contain `name` lie on the
// screen of `display` (as a plug-in's toolkit names its editor's window),
// or only those on the root window, the top-level ones where no window
// manager runs.
std::vector<QRect> WindowsOfClass(const std::string& display, const std::string& name,
                                  bool topLevel = false) {
  std::vector<QRect> found;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return found;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<xcb_window_t> windows{root};
  while (!windows.empty()) {
    const xcb_window_t w = windows.back();
    windows.pop_back();
    auto* tree = !topLevel || w == root ? xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr) : nullptr;
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree));
      std::free(tree);
    }
    auto* cls = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    if (cls && attributes && geometry && at && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      const std::string classes(static_cast<const char*>(xcb_get_property_value(cls)),
                                std::size_t(xcb_get_property_value_length(cls)));
      if (classes.find(name) != std::string::npos)
        found.emplace_back(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    for (void* reply : {static_cast<void*>(cls), static_cast<void*>(attributes), static_cast<void*>(geometry),
                        static_cast<void*>(at)})
      std::free(reply);
  }
  xcb_disconnect(c);
  return found;
}

// The pixels of an area of the screen.
std::vector<std::uint32_t> Pixels(const Screen& s, const QRect& r) {
  std::vector<std::uint32_t> out;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) out.push_back(s.At(x, y));
  return out;
}

TEST_F(ProgramTest, TheScreenShowsNodesAndWiresWhereTheDocumentPutsThem) {
  const fs::path binary = ProgramBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no program binary at " << binary;
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  const fs::path song = dir / "song.pfg";
  WriteDocument(song, {{"Flanger", 12, 20}, {"Flanger", 70, 150}});
  WriteSettings(settings);

  XServer x(dir, XServer::FreeDisplay());
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["DISPLAY"] = x.Display();
  Child program({binary.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());

  // Wait for two node bodies to be drawn (the splash goes after two seconds).
  Screen screen;
  std::vector<QRect> bodies;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    if (x.Read(screen) && (bodies = NodeBodies(screen)).size() == 2) break;
  }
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
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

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

  XServer x(dir, XServer::FreeDisplay());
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
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    const bool idled = ReadFile(dir / "plugin.log").find("idle") != std::string::npos;
    dark = 0;
    if (x.Read(screen))
      for (std::uint32_t c : screen.rgb) dark += Dark(c);
    if (idled && (!debian || dark > 300 * 300)) break;
  }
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

// A musician tweaks a knob of a plug-in's own editor and saves with Ctrl+S,
// the pointer still on the editor; then types into its text field, moves
// the pointer away and saves again, without a click elsewhere.
TEST_F(ProgramTest, ShortcutsReachTheProgramOverAPluginsEditorAndItsTextFieldKeepsItsKeys) {
  const fs::path installed = InstallWithPlugins({fs::path(PF_TEST_PLUGIN_DIR) / "PfKeys.so"});
  if (installed.empty()) GTEST_SKIP() << "no program binary at " << ProgramBinary();
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  const fs::path song = dir / "keys.pfg";
  std::ofstream(song, std::ios::binary)
      << ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n"
      << "\tPfKeys\tPfKeys_1\t{ 0.5, 0.5, 0 }\t" << kNoPresets << "{ }{ 20 20 T Z Z 0 500 Z Z Z Z  }\t\n"
      << "connections:\ncontrollers:\nend\n";
  WriteSettings(settings);

  XServer x(dir, XServer::FreeDisplay());
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["DISPLAY"] = x.Display();
  const fs::path log = dir / "plugin.log";
  env["PF_TEST_PLUGIN_LOG"] = log.string();
  Child program({installed.string(), song.string()}, env, dir / "log.txt");
  ASSERT_TRUE(program.Running());
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return done();
  };
  const auto logged = [&](const std::string& line) { return ReadFile(log).find(line) != std::string::npos; };
  const auto saved = [&](const char* value) {
    return ReadFile(song).find(std::string("{ ") + value + ", 0.5, 0 }") != std::string::npos;
  };

  // Where the editor's window is on the screen.
  int left = 0, top = 0;
  ASSERT_TRUE(waitFor([&] { return logged("at "); })) << ReadFile(log) << ReadFile(dir / "log.txt");
  {
    std::istringstream in(ReadFile(log).substr(ReadFile(log).find("at ") + 3));
    in >> left >> top;
  }
  // The program has the keyboard: a click on the patcher.
  input.Click(60, 700);
  std::this_thread::sleep_for(300ms);

  // The knob, then Ctrl+S with the pointer resting on it.
  input.Click(left + 30, top + 40);
  ASSERT_TRUE(waitFor([&] { return logged("x click knob"); })) << ReadFile(log);
  std::this_thread::sleep_for(200ms);
  input.Keys({XK_Control_L, XK_s});
  EXPECT_TRUE(waitFor([&] { return saved("0.25"); })) << "Ctrl+S did not save:\n" << ReadFile(song);
  // The editor was offered the key first and used none of it.
  EXPECT_TRUE(logged("key down 115 0 8")) << ReadFile(log);
  EXPECT_FALSE(logged("x key")) << ReadFile(log);

  // The text field takes the focus and gets its keys straight from X11.
  input.Click(left + 90, top + 40);
  ASSERT_TRUE(waitFor([&] { return logged("x focus"); })) << ReadFile(log);
  input.Keys({XK_a});
  EXPECT_TRUE(waitFor([&] { return logged("x key " + std::to_string(input.Keycode(XK_a))); }))
      << ReadFile(log);

  // Away from the editor, the program has the keyboard again.
  input.MoveTo(60, 700);
  std::this_thread::sleep_for(500ms);
  input.Keys({XK_Control_L, XK_s});
  EXPECT_TRUE(waitFor([&] { return saved("0.75"); })) << "Ctrl+S did not save:\n" << ReadFile(song);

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
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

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

  XServer x(dir, XServer::FreeDisplay());
  if (!x.Started()) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(dir / "xvfb.txt");
  FakeInput input(x.Display());
  ASSERT_TRUE(input.Ok()) << "the X server has no test extension";
  auto env = Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["DISPLAY"] = x.Display();
  // Asks once a round: `settled` below compares with the round before.
  const auto waitFor = [](const std::function<bool()>& done) {
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;; std::this_thread::sleep_for(100ms)) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  };
  // The editors' places once both are drawn and hold still, the splash gone,
  // and what they show.
  std::vector<QRect> editors;
  std::vector<std::vector<std::uint32_t>> shown;
  const auto settled = [&] {
    if (WindowsOfClass(x.Display(), "patchforge", true).size() != 1) return false; // the main window alone
    editors.clear();
    for (const Plugin& p : plugins)
      for (const QRect& r : WindowsOfClass(x.Display(), p.windowClass)) editors.push_back(r);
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
    ASSERT_TRUE(waitFor(settled)) << "the editors were not drawn\n" << ReadFile(dir / "log.txt");
    input.Click(60, 700); // the program has the keyboard
    for (std::size_t n = 0; n < std::size(plugins); ++n)
      for (const auto& [cx, cy, dy] : plugins[n].controls) {
        const QRect around(editors[n].left() + cx - 20, editors[n].top() + cy - 25, 40, 50);
        Screen screen;
        ASSERT_TRUE(x.Read(screen));
        const std::vector<std::uint32_t> before = Pixels(screen, around);
        input.DragVertically(editors[n].left() + cx, editors[n].top() + cy, dy);
        EXPECT_TRUE(waitFor([&] { return x.Read(screen) && Pixels(screen, around) != before; }))
            << plugins[n].type << ": the control at " << cx << "," << cy << " did not move";
      }
    input.MoveTo(60, 700);
    shown.clear();
    ASSERT_TRUE(waitFor(settled));
    turned = shown;
    input.Keys({XK_Control_L, XK_s});
    ASSERT_TRUE(waitFor([&] { return ReadFile(song) != text.str(); })) << "Ctrl+S did not save";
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
  shown.clear();
  EXPECT_TRUE(waitFor([&] { return settled() && shown == turned; }))
      << "the editors show other values than when they were saved\n"
      << ReadFile(dir / "log.txt");
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(15s), 0) << ReadFile(dir / "log.txt");
}

} // namespace
