// The export dialog: units and their conversion, the file the render writes,
// a refused export, a cancel that leaves the file being replaced alone; and
// where it opens under a real window manager.
#include "ui/ExportWaveFrm.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "EngineDialogsKit.h"
#include "LabelFitKit.h"
#include "UiFilesKit.h"
#include "controls/CXNumberEdit.h"
#include "engine/WaveFile.h"
#include "platform/Files.h"
#include "platform/registry/Registry.h"
#include "ui/FileLocations.h"
#include "ui/MainFrm.h"
#include "ui/ProgressFrm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct CancellingProgress final : PFExportProgress {
  bool Cancelled() override { return ++checks == cancelAt; }
  void SetLines(const std::string& first, const std::string& second) override {
    lines.push_back(first + "|" + second);
  }
  void ShowMessage(const std::string& text, const std::string& caption, Icon) override {
    messages.push_back(caption + "|" + text);
  }
  int checks = 0;
  int cancelAt = 0;
  std::vector<std::string> lines, messages;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExportWaveFrm : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    target = Path("song.wav");
    dialogs.fileAnswer = target;
    dialogs.onModal = [this](QDialog&) {
      form.ExportButton()->click();
      return form.result();
    };
    form.SetProgress(&progress);
  }
  void TearDown() override {
    SetFreeDiskSpaceQuery({});
    TempSettings::TearDown();
  }
  void Export(double preRoll, double record) {
    form.PreRollNumberEdit()->SetValue(preRoll);
    form.RecordNumberEdit()->SetValue(record);
    form.Execute(*document.doc);
  }
  // Nothing but the target: the render's own file is gone, however it ended.
  bool NoTemporaryLeft() const {
    for (const auto& e : fs::directory_iterator(fs::path(target).parent_path()))
      if (e.path().filename().string().rfind(".song.wav", 0) == 0) return false;
    return true;
  }

  uifiles::FakeDialogs dialogs;
  enginedialogs::SoundOutDocument document;
  CancellingProgress progress;
  TExportAsWaveForm form;
  std::string target;
};

TEST_F(ExportWaveFrm, OneBarWritesTheChosenFile) {
  Export(0, 1);
  ASSERT_EQ(form.LastResult(), PFExportResult::Done);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_EQ(dialogs.fileTitles.size(), 1u);
  EXPECT_EQ(dialogs.fileTitles[0], "Save Pattern as...");
  EXPECT_EQ(fs::path(dialogs.fileDirectories[0]).filename(), "Untitled.wav");
  WaveFileStats stats;
  ReadWaveFileStats(target.c_str(), stats);
  ASSERT_TRUE(stats.valid);
  EXPECT_EQ(stats.frames, 88200u);
  EXPECT_EQ(stats.channels, 2);
  EXPECT_EQ(stats.sampleWidth, 2);
  EXPECT_EQ(fs::file_size(target), 44u + 352800u);
  EXPECT_EQ(ExportDirectory(), dir.string());
  EXPECT_TRUE(NoTemporaryLeft());
  // The progress names the chosen file, not the one being written.
  EXPECT_NE(std::find(progress.lines.begin(), progress.lines.end(), "Exporting to:|" + target),
            progress.lines.end());
}

TEST_F(ExportWaveFrm, DrivesTheProgressWindow) {
  form.SetProgress(nullptr);
  for (int round : {1, 2}) { // a second export in the session looks as the first
    Export(0, 1);
    ASSERT_EQ(form.LastResult(), PFExportResult::Done) << round;
    EXPECT_EQ(ProgressForm().windowTitle(), "Exporting Wave File...");
    EXPECT_EQ(ProgressForm().Label2->text().toStdString(), target);
    EXPECT_FALSE(ProgressForm().isVisible());
    EXPECT_FALSE(ProgressForm().Cancelled);
    // The lines it showed last sit whole below the animation.
    ProgressForm().show();
    EXPECT_EQ(labelfit::Join(labelfit::Problems(ProgressForm())), "") << round;
    ProgressForm().hide();
  }
}

TEST_F(ExportWaveFrm, CancelLeavesAnOverwrittenFileAsItWas) {
  std::ofstream(target) << "the take we keep";
  for (int cancelAt : {1, 2}) { // during the pre-roll, during the recording
    progress.checks = 0;
    progress.cancelAt = cancelAt;
    Export(1, 3); // checked before each whole chunk: one of pre-roll, two of recording
    EXPECT_EQ(form.LastResult(), PFExportResult::Cancelled) << cancelAt;
    EXPECT_TRUE(Contents(target) == "the take we keep") << cancelAt;
    EXPECT_TRUE(NoTemporaryLeft());
  }
  // Done, it replaces the file.
  progress.cancelAt = 0;
  Export(0, 1);
  EXPECT_EQ(form.LastResult(), PFExportResult::Done);
  EXPECT_EQ(fs::file_size(target), 44u + 352800u);
}

TEST_F(ExportWaveFrm, NotEnoughSpaceShowsTheFormAgain) {
  SetFreeDiskSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1000000); });
  form.TimedSegmentRadioButton()->click();
  int shown = 0;
  dialogs.onModal = [&](QDialog&) {
    // Shown again, so the user may shorten the export.
    if (++shown == 1)
      form.ExportButton()->click();
    else
      form.CancelButton()->click();
    return form.result();
  };
  Export(0, 10);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(form.LastResult(), PFExportResult::NotEnoughSpace);
  ASSERT_EQ(progress.messages.size(), 1u);
  EXPECT_EQ(progress.messages[0].substr(0, 22), "Not enough disk space|");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(ExportWaveFrm, CancelledFileChoiceExportsNothing) {
  dialogs.fileAnswer.reset();
  Export(0, 1);
  EXPECT_EQ(form.LastResult(), std::nullopt);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExportWaveFrm, UnitsSwitchBetweenBarsAndSeconds) {
  dialogs.onModal = [](QDialog&) { return int(QDialog::Rejected); };
  Export(1, 1);
  EXPECT_FALSE(form.InputFileRadioButton()->isEnabled()) << "no SoundIn";
  EXPECT_EQ(form.SoundInDurationLabel()->text(), "");
  EXPECT_TRUE(form.PatternMode());

  form.TimedSegmentRadioButton()->click();
  EXPECT_FALSE(form.PatternMode());
  EXPECT_EQ(form.PreRollUnitsLabel()->text(), "(seconds)");
  EXPECT_EQ(form.RecordUnitsLabel()->text(), "(seconds)");
  EXPECT_NEAR(form.PreRollNumberEdit()->Value(), 2.000, 1e-9);
  EXPECT_NEAR(form.RecordNumberEdit()->Value(), 2.001, 1e-9);

  form.PatternRadioButton()->click();
  EXPECT_EQ(form.RecordUnitsLabel()->text(), "(bars)");
  EXPECT_NEAR(form.PreRollNumberEdit()->Value(), 1.000, 1e-9);
  EXPECT_NEAR(form.RecordNumberEdit()->Value(), 1.000, 1e-9);
}

// ---- The program's reused dialogs under a window manager ----

using namespace std::chrono_literals;

// A process of the test's own with extra environment, its output in a log
// file; ended with the object.
class Process {
public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) all.emplace_back(*e); // the first of a name counts
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&out, 1, 2);
    if (posix_spawnp(&pid_, argv[0].c_str(), &out, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&out);
  }
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 250 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    if (::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

private:
  pid_t pid_ = -1;
};

bool Installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Polls a condition until it holds, for at most the limit.
bool WaitFor(const std::function<bool()>& holds, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// What a client of the X server sees of the windows on the screen.
class XScreen {
public:
  explicit XScreen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    size_ = {s->width_in_pixels, s->height_in_pixels};
    wmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
    extents_ = Atom("_NET_FRAME_EXTENTS");
  }
  ~XScreen() { xcb_disconnect(c_); }
  bool Ok() const { return root_ != 0; }
  QSize Size() const { return size_; }
  bool ManagerRunning() { return !Property(root_, wmCheck_, XCB_ATOM_WINDOW).empty(); }

  // The frame of the shown window of that title, once the window manager
  // has framed it.
  std::optional<QRect> Frame(const std::string& title) {
    const xcb_window_t w = Find(root_, title, 0);
    if (!w) return std::nullopt;
    const std::string e = Property(w, extents_, XCB_ATOM_CARDINAL);
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::optional<QRect> frame;
    if (g && t && e.size() == 4 * sizeof(std::uint32_t)) {
      std::uint32_t m[4]; // left, right, top, bottom
      std::memcpy(m, e.data(), sizeof m);
      frame = QRect(t->dst_x - int(m[0]), t->dst_y - int(m[2]), g->width + int(m[0] + m[1]),
                    g->height + int(m[2] + m[3]));
    }
    std::free(g);
    std::free(t);
    return frame;
  }
  bool Shown(const std::string& title) { return Find(root_, title, 0) != 0; }

private:
  xcb_atom_t Atom(const char* name) {
    auto* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 256), nullptr);
    std::string value;
    if (r)
      value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   std::size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return value;
  }
  // A viewable window of that title at most three levels down (the window
  // manager's frames hold the program's windows).
  xcb_window_t Find(xcb_window_t parent, const std::string& title, int depth) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      const xcb_window_t w = children[i];
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (!viewable) continue;
      if (Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) == title)
        found = w;
      else if (depth < 3)
        found = Find(w, title, depth + 1);
    }
    std::free(tree);
    return found;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  QSize size_;
  xcb_atom_t wmCheck_ = 0, extents_ = 0;
};

// The program as it runs on a desktop: a private X server with openbox, the
// program with a document that has SoundOut, the dialogs opened by their keys.
class ReusedDialogs : public uifiles::TempSettings {
protected:
  static fs::path ProgramBinary() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "ui" / "patchforge";
  }
  // A free display number, as the server itself picks it.
  std::unique_ptr<Process> StartXServer(std::string& display) const {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    auto server =
        std::make_unique<Process>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                           "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                  std::vector<std::string>{}, dir / "xvfb.log");
    ::close(fds[1]);
    char text[16] = {};
    const ssize_t n = ::read(fds[0], text, sizeof text - 1); // written once the server takes clients
    ::close(fds[0]);
    if (n <= 0) return nullptr;
    display = ":" + std::to_string(std::atoi(text));
    return server;
  }
};

// Export as Wave File and Settings are made once and shown again and again;
// each opening puts the frame in the middle of the screen, the first as the
// later ones (openbox put them a title bar lower after the first).
TEST_F(ReusedDialogs, OpenCentredOnTheScreenEveryTime) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh installs it)";
  if (!fs::exists(ProgramBinary())) GTEST_SKIP() << "the program is not built";

  // A returning user: no welcome prompt.
  SetRegistryFile(dir / "config" / "patchforge" / "settings.reg");
  Registry().CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
  SetRegistryFile(dir / "settings.reg");
  enginedialogs::SoundOutDocument document;
  const fs::path song = dir / "song.pfg";
  std::ofstream(song, std::ios::binary) << document.doc->WriteText();

  std::string display;
  const std::unique_ptr<Process> server = StartXServer(display);
  ASSERT_TRUE(server) << "Xvfb did not start";
  XScreen screen(display);
  ASSERT_TRUE(screen.Ok());
  Process manager({"openbox"}, {"DISPLAY=" + display}, dir / "openbox.log");
  ASSERT_TRUE(WaitFor([&] { return screen.ManagerRunning(); }, 60s)) << "openbox did not start";
  Process program({ProgramBinary().string(), song.string()},
                  {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                   "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
                   "HOME=" + dir.string()},
                  dir / "program.log");
  ASSERT_TRUE(WaitFor([&] { return screen.Frame("song - Patchforge").has_value(); }, 120s))
      << "the main window did not show";

  auto key = [&](const std::string& keys) {
    return std::system(("DISPLAY=" + display + " xdotool key " + keys).c_str()) == 0;
  };
  for (const auto& [keys, title] :
       {std::pair{"ctrl+e", "Export as Wave File..."}, std::pair{"F4", "Settings"}}) {
    for (int opening = 1; opening <= 3; ++opening) {
      SCOPED_TRACE(std::string(title) + ", opening " + std::to_string(opening));
      ASSERT_TRUE(key(keys));
      std::optional<QRect> frame;
      QPoint centred;
      const bool up = WaitFor(
          [&] {
            frame = screen.Frame(title);
            if (!frame) return false;
            centred = QPoint((screen.Size().width() - frame->width()) / 2,
                             (screen.Size().height() - frame->height()) / 2);
            return (frame->topLeft() - centred).manhattanLength() <= 1;
          },
          60s);
      ASSERT_TRUE(frame) << "the dialog did not open";
      EXPECT_TRUE(up) << "the frame is at (" << frame->x() << ", " << frame->y() << "), centred it is at ("
                      << centred.x() << ", " << centred.y() << ")";
      ASSERT_TRUE(key("Escape"));
      ASSERT_TRUE(WaitFor([&] { return !screen.Shown(title); }, 60s)) << "the dialog did not close";
    }
  }
}

} // namespace
