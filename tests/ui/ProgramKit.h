#pragma once
// The real program as a separate process: children with an environment of
// the test's own, what /proc tells of them, waits for a state, and a private
// X server (Xvfb, openbox beside it on request) with its screen, its windows
// and a pointer and keyboard driven through XTEST.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QRect>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

extern char** environ;

namespace programkit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

inline fs::path ProgramBinary() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "ui" / "patchforge";
}

// A tool on the PATH.
inline bool Installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks for a state every `every` until it holds; false when `limit` passed
// first. The limit only ends a test that would otherwise hang: it is no
// measure of speed.
inline bool WaitFor(const std::function<bool()>& state, std::chrono::seconds limit = 120s,
                    std::chrono::milliseconds every = 20ms) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (state()) return true;
    std::this_thread::sleep_for(every);
  }
  return state();
}

// A child process with extra environment; its output goes to a log file.
// Asked to end with the object, killed when it does not.
class Child {
public:
  // The program is looked for on the PATH unless named with a folder.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const fs::path& log) {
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
    if (posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (!Running()) return;
    Signal(SIGTERM);
    if (Wait(5s) < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() const { return pid_ > 0 && !reaped_; }
  pid_t Id() const { return pid_; }
  void Signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig); // never -1: that would signal every process
  }
  // The exit status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit) {
    if (!Running()) return -1;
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
  // The main thread sleeps in poll with a time limit: an event loop waiting
  // for events or its next timer. A reply awaited from a server is polled
  // for without a limit, a thread that waits for a processor reads "running"
  // and a stopped one reads the call it stopped in, so none of these count.
  bool WaitsForEvents() const {
    std::istringstream in(ReadFile(dir / "syscall"));
    long number = -1;
    unsigned long long fds = 0, count = 0, limit = 0;
    if (!(in >> number >> std::hex >> fds >> count >> limit)) return false;
    bool limited = false;
#ifdef SYS_poll
    if (number == SYS_poll) limited = static_cast<std::int32_t>(limit) >= 0;
#endif
    if (number == SYS_ppoll) limited = limit != 0; // a null time limit waits for ever
    return limited && State() == 'S';
  }
  // Its main thread's system call can be read (ptrace access to it), as the
  // waits for its event loop need.
  bool ShowsSystemCalls() const { return !ReadFile(dir / "syscall").empty(); }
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
  bool Catches(int sig) const { return SignalIn("SigCgt:", sig); }
  // It ignores the signal.
  bool Ignores(int sig) const { return SignalIn("SigIgn:", sig); }

private:
  // The signal is in the mask of signals that the status line of this name
  // shows.
  bool SignalIn(const std::string& name, int sig) const {
    std::istringstream status(ReadFile(dir / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind(name, 0) == 0)
        return (std::stoull(line.substr(name.size()), nullptr, 16) >> (sig - 1)) & 1;
    return false;
  }
  // The stat line after the command name, which may hold blanks.
  static std::string AfterName(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 > stat.size() ? std::string() : stat.substr(close + 2);
  }

  fs::path dir;
};

// Start-up is over once the processor time stops growing with the program
// asleep in its event loop: a process that merely waits for a processor on a
// busy machine is runnable, not asleep, and does not count as idle.
inline bool WaitUntilIdle(const Proc& proc, std::chrono::seconds limit = 120s) {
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

// The event loop of the process has waited for events `turns` times, each
// at least `apart` after the one before. It sleeps no longer than until its
// next timer is due, so with `apart` longer than the interval of a running
// timer, that timer's handler ran between two turns: whatever the process
// had been sent before the first turn, the handler has since had it.
inline bool WaitForTurns(const Proc& proc, int turns, std::chrono::milliseconds apart,
                         std::chrono::seconds limit = 120s) {
  std::optional<std::chrono::steady_clock::time_point> last;
  int seen = 0;
  return WaitFor(
      [&] {
        const auto before = std::chrono::steady_clock::now();
        if ((last && before - *last < apart) || !proc.WaitsForEvents()) return false;
        last = std::chrono::steady_clock::now();
        return ++seen >= turns;
      },
      limit, 5ms);
}

// The frame buffer Xvfb keeps as an XWD file.
struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb; // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xffffff;
    return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
};

inline bool ReadXwd(const fs::path& file, Screen& s) {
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
      const std::uint32_t v =
          byteOrder == 0
              ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                 std::uint32_t(p[3]) << 24)
              : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
      const std::uint32_t r = (v & rmask) >> shiftOf(rmask), g = (v & gmask) >> shiftOf(gmask),
                          b = (v & bmask) >> shiftOf(bmask);
      s.rgb[std::size_t(y) * width + x] = r << 16 | g << 8 | b;
    }
  return true;
}

// The pixels of an area of the screen.
inline std::vector<std::uint32_t> Pixels(const Screen& s, const QRect& r) {
  std::vector<std::uint32_t> out;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) out.push_back(s.At(x, y));
  return out;
}

// What a client of an X server sees of the windows on its screen.
class XWindows {
public:
  explicit XWindows(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    size_ = {s->width_in_pixels, s->height_in_pixels};
  }
  ~XWindows() { xcb_disconnect(c_); }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  bool Ok() const { return root_ != 0; }
  QSize Size() const { return size_; }
  bool ManagerRunning() {
    return !Property(root_, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
  }

  // Where the shown windows whose class names contain `name` lie on the
  // screen (as a plug-in's toolkit names its editor's window), or only those
  // on the root window, the top-level ones where no window manager runs.
  std::vector<QRect> OfClass(const std::string& name, bool topLevel = false) {
    std::vector<QRect> found;
    for (xcb_window_t w : Viewable(topLevel ? 1 : 64))
      if (Property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).find(name) != std::string::npos)
        if (const std::optional<QRect> r = Geometry(w)) found.push_back(*r);
    return found;
  }
  // The frame of the shown window of that title, once the window manager
  // has framed it.
  std::optional<QRect> Frame(const std::string& title) {
    const xcb_window_t w = Titled(title);
    const std::string e = w ? Property(w, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL) : std::string();
    const std::optional<QRect> r = w ? Geometry(w) : std::nullopt;
    if (!r || e.size() != 4 * sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t m[4]; // left, right, top, bottom
    std::memcpy(m, e.data(), sizeof m);
    return r->adjusted(-int(m[0]), -int(m[2]), int(m[1]), int(m[3]));
  }
  bool Shown(const std::string& title) { return Titled(title) != 0; }
  // Where the pointer is on the screen.
  QPoint Pointer() {
    auto* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const QPoint at = p ? QPoint(p->root_x, p->root_y) : QPoint(-1, -1);
    std::free(p);
    return at;
  }
  // The title of the window that has the input focus, empty when that is
  // none, the root or a window without one.
  std::string FocusTitle() {
    auto* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t w = f ? f->focus : 0;
    std::free(f);
    return w > XCB_INPUT_FOCUS_POINTER_ROOT ? Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)
                                            : std::string();
  }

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
  // The window's own area on the screen.
  std::optional<QRect> Geometry(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::optional<QRect> r;
    if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
  }
  // The viewable windows at most `levels` below the root, parents first.
  std::vector<xcb_window_t> Viewable(int levels) {
    std::vector<xcb_window_t> found;
    Collect(root_, levels, found);
    return found;
  }
  void Collect(xcb_window_t parent, int levels, std::vector<xcb_window_t>& found) {
    auto* tree = levels > 0 ? xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr) : nullptr;
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (!viewable) continue; // nor is anything inside it
      found.push_back(children[i]);
      Collect(children[i], levels - 1, found);
    }
    std::free(tree);
  }
  // A window manager's frames hold the program's windows a few levels down.
  xcb_window_t Titled(const std::string& title) {
    for (xcb_window_t w : Viewable(4))
      if (Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) == title) return w;
    return 0;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  QSize size_;
};

// Another program's window on the screen, with no window manager to place
// it: it counts the mouse buttons pressed in it.
class Bystander {
public:
  Bystander(const std::string& display, const QRect& place) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {s->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, s->root, std::int16_t(place.x()),
                      std::int16_t(place.y()), std::uint16_t(place.width()), std::uint16_t(place.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // mapped before a click
  }
  ~Bystander() { xcb_disconnect(c_); }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  bool Ok() const { return window_ != 0; }
  // The presses it got so far.
  int Presses() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      presses_ += (e->response_type & 0x7f) == XCB_BUTTON_PRESS;
      std::free(e);
    }
    return presses_;
  }

private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  int presses_ = 0;
};

// One thread of a child process held still, as a debugger holds it, while
// its other threads run on; let go with the object.
class HeldThread {
public:
  explicit HeldThread(pid_t thread) : thread_(thread) {
    if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    seized_ = true;
    int status = 0;
    held_ = ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 &&
            ::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status);
    if (!held_) error_ = std::strerror(errno);
  }
  ~HeldThread() {
    if (seized_) ::ptrace(PTRACE_DETACH, thread_, nullptr, nullptr);
  }
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;
  bool Held() const { return held_; }
  // Why it is not held.
  const std::string& Error() const { return error_; }

private:
  pid_t thread_;
  bool seized_ = false, held_ = false;
  std::string error_;
};

// A private X server on a display it picks itself, 1024 x 768; Xvfb keeps
// its frame buffer in `fb` and its output in xvfb.txt. Ended with the object.
class XServer {
public:
  explicit XServer(const fs::path& dir) : dir_(dir), fb_(dir / "fb") {
    fs::create_directories(fb_);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[1], F_SETFD, 0); // for the server alone
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                               "-screen", "0", "1024x768x24", "-fbdir",
                                                               fb_.string(), "-nolisten", "tcp"},
                                      std::map<std::string, std::string>{}, dir / "xvfb.txt");
    ::close(fds[1]);
    // The server writes its display number once it takes clients, and
    // closes the pipe unwritten when it fails.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 120000) == 1 &&
           ::read(fds[0], &c, 1) == 1)
      number += c;
    ::close(fds[0]);
    if (server_->Running() && number.find('\n') != std::string::npos)
      display_ = ":" + std::to_string(std::atoi(number.c_str()));
  }

  bool Started() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  bool Read(Screen& screen) const { return ReadXwd(fb_ / "Xvfb_screen0", screen); }

  // Starts openbox on it, with these arguments; true once it manages the
  // screen. Its output goes to openbox.txt.
  bool StartWindowManager(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"openbox"};
    argv.insert(argv.end(), args.begin(), args.end());
    manager_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{{"DISPLAY", display_}},
                                       dir_ / "openbox.txt");
    XWindows windows(display_);
    return windows.Ok() && WaitFor([&] { return windows.ManagerRunning(); }, 60s);
  }

private:
  fs::path dir_, fb_;
  std::string display_;
  std::unique_ptr<Child> server_, manager_; // the manager ends first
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
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool Ok() const { return ok_; }

  void MoveTo(int x, int y) { Send(XCB_MOTION_NOTIFY, 0, x, y); }
  void Click(int x, int y) {
    MoveTo(x, y);
    Send(XCB_BUTTON_PRESS, 1);
    Send(XCB_BUTTON_RELEASE, 1);
  }
  // Presses at (x, y) and holds, until Release.
  void Press(int x, int y) {
    MoveTo(x, y);
    Send(XCB_BUTTON_PRESS, 1);
  }
  void Release() { Send(XCB_BUTTON_RELEASE, 1); }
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
  // Turns the wheel at (x, y) by `notches`, away from the user (up) when
  // negative, towards the user (down) when positive.
  void Wheel(int x, int y, int notches) {
    MoveTo(x, y);
    const std::uint8_t button = notches < 0 ? 4 : 5;
    for (int n = 0; n < std::abs(notches); ++n) {
      Send(XCB_BUTTON_PRESS, button);
      Send(XCB_BUTTON_RELEASE, button);
    }
  }
  // Presses the keys of the symbols in order, then lets go of them backwards.
  void Keys(const std::vector<xcb_keysym_t>& symbols) {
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

} // namespace programkit
