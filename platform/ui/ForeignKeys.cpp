#include "platform/ui/ForeignKeys.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/Threads.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// Last: Xlib's macros (None, KeyPress, FocusIn, ...) would clash with Qt's names.
#include <X11/XKBlib.h>

namespace {

// How often the pointer is looked for while a foreign window holds the focus.
constexpr int kPointerWatchMs = 100;

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> Own(T* reply) { return Reply<T>(reply, &std::free); }

class ForeignKeys final : public QObject, public QAbstractNativeEventFilter {
public:
  ForeignKeys(QWidget& container, TForeignKeyOffer offer, xcb_connection_t* connection, Display* display)
      : QObject(&container), container_(container), offer_(std::move(offer)), connection_(connection),
        display_(display) {
    update_.setSingleShot(true);
    update_.setInterval(0);
    connect(&update_, &QTimer::timeout, this, [this] { Update(); });
    watch_.setInterval(kPointerWatchMs);
    connect(&watch_, &QTimer::timeout, this, [this] { Update(); });
    container.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    update_.start();
  }
  // The grab goes with the container's window.
  ~ForeignKeys() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      return Key(*static_cast<const xcb_key_press_event_t*>(message));
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      update_.start(); // the focus may have gone into the foreign window or come back
      break;
    default:
      break;
    }
    return false;
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange:
      update_.start();
      break;
    default:
      break;
    }
    return false;
  }

private:
  // A key pressed or released over the container comes reported to it,
  // through the grab or because nothing below wanted it.
  bool Key(const xcb_key_press_event_t& e) {
    if (window_ == XCB_NONE || e.event != window_) return false;
    TForeignKey key;
    key.down = (e.response_type & 0x7f) == XCB_KEY_PRESS;
    key.shift = (e.state & XCB_MOD_MASK_SHIFT) != 0;
    key.control = (e.state & XCB_MOD_MASK_CONTROL) != 0;
    key.alt = (e.state & XCB_MOD_MASK_1) != 0;
    const unsigned group = (e.state >> 13) & 3;
    key.keysym = static_cast<std::uint32_t>(XkbKeycodeToKeysym(display_, e.detail, group, key.shift ? 1 : 0));
    bool used = offer_ && offer_(key);
    // The release of a key the foreign window took is its too.
    if (key.down && used)
      taken_.insert(e.detail);
    else if (!key.down && taken_.erase(e.detail) > 0)
      used = true;
    return used;
  }

  void Update() {
    const xcb_window_t window = container_.isVisible() && container_.testAttribute(Qt::WA_WState_Created)
                                    ? container_.winId()
                                    : XCB_NONE;
    if (window != window_) {
      Ungrab();
      window_ = window;
      taken_.clear();
    }
    if (window_ == XCB_NONE) {
      watch_.stop();
      return;
    }
    if (!FocusInside()) {
      watch_.stop();
      Grab();
      return;
    }
    // The foreign window took the focus: its keys are its own until the
    // pointer leaves it.
    Ungrab();
    if (PointerInside()) {
      watch_.start();
      return;
    }
    watch_.stop();
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, container_.window()->winId(), XCB_CURRENT_TIME);
    xcb_flush(connection_); // the FocusIn that follows grabs again
  }

  // Whether the input focus is on a window below the container.
  bool FocusInside() const {
    auto focus = Own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    xcb_window_t w = focus ? focus->focus : XCB_NONE;
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == window_ ||
        w == container_.window()->winId())
      return false;
    for (int depth = 0; depth < 64; ++depth) {
      auto tree = Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
      if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return false;
      if (tree->parent == window_) return true;
      w = tree->parent;
    }
    return false;
  }

  bool PointerInside() const {
    auto pointer =
        Own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window_), nullptr));
    if (!pointer || !pointer->same_screen) return false;
    const qreal ratio = container_.devicePixelRatioF();
    return pointer->win_x >= 0 && pointer->win_y >= 0 && pointer->win_x < container_.width() * ratio &&
           pointer->win_y < container_.height() * ratio;
  }

  void Grab() {
    if (grabbed_) return;
    xcb_grab_key(connection_, 0, window_, XCB_MOD_MASK_ANY, XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    xcb_flush(connection_);
    grabbed_ = true;
  }

  void Ungrab() {
    if (!grabbed_) return;
    xcb_ungrab_key(connection_, XCB_GRAB_ANY, window_, XCB_MOD_MASK_ANY);
    xcb_flush(connection_);
    grabbed_ = false;
  }

  QWidget& container_;
  TForeignKeyOffer offer_;
  xcb_connection_t* connection_;
  Display* display_;
  xcb_window_t window_ = XCB_NONE;
  bool grabbed_ = false;
  std::set<xcb_keycode_t> taken_; // pressed keys the foreign window used
  QTimer update_;                 // one update for a burst of focus changes
  QTimer watch_;                  // looks for the pointer leaving
};

// An input-only window over everything the container holds, there only
// while the container's window is blocked. Its parent, the container, gets
// what lands on it, and Qt drops that for the blocked window. Made anew each
// time, so it lies above the foreign window, which came first.
class ForeignShield final : public QObject {
public:
  ForeignShield(QWidget& container, xcb_connection_t* connection)
      : QObject(&container), container_(container), connection_(connection) {
    container.installEventFilter(this);
  }
  // Before the container's window goes: the children of a widget are deleted
  // first.
  ~ForeignShield() override {
    blocked_ = false;
    Update();
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
    case QEvent::WindowBlocked:
      blocked_ = true;
      Update();
      break;
    case QEvent::WindowUnblocked:
      blocked_ = false;
      Update();
      break;
    case QEvent::WinIdChange:
      shield_ = XCB_NONE; // it went with the window it lay in
      Update();
      break;
    default:
      break;
    }
    return false;
  }

private:
  void Update() {
    if (!blocked_) {
      if (shield_ == XCB_NONE) return;
      xcb_destroy_window(connection_, shield_);
      shield_ = XCB_NONE;
    } else {
      if (shield_ != XCB_NONE || !container_.testAttribute(Qt::WA_WState_Created)) return;
      shield_ = xcb_generate_id(connection_);
      // As large as X allows: the container clips it to itself.
      xcb_create_window(connection_, 0, shield_, static_cast<xcb_window_t>(container_.winId()), 0, 0, 0x7fff,
                        0x7fff, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
      xcb_map_window(connection_, shield_);
    }
    xcb_flush(connection_);
  }

  QWidget& container_;
  xcb_connection_t* connection_;
  xcb_window_t shield_ = XCB_NONE;
  bool blocked_ = false;
};

// Every mouse button pressed on the display, heard on a thread and an X
// connection of its own through XInput 2's raw events, which take no grab:
// a grab hands each press on only once its client answers, so a busy or
// hung window thread would freeze the pointer of every program on the
// display. At each press the server is asked at once whether the pointer
// lies in a foreign window inside a watched container, and the window
// thread hears of it whenever it is free again.
class PressWatcher {
public:
  // Called on the watcher's thread with the container pressed in.
  using Heard = std::function<void(xcb_window_t)>;

  // Nothing when the display cannot be reached or its XInput is older than 2.1.
  static std::unique_ptr<PressWatcher> Start(const char* display, Heard heard) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display, &screen);
    const xcb_query_extension_reply_t* input =
        xcb_connection_has_error(c) ? nullptr : xcb_get_extension_data(c, &xcb_input_id);
    Reply<xcb_input_xi_query_version_reply_t> version(nullptr, &std::free);
    if (input && input->present)
      version = Own(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    // Raw events reach the root window whatever grab is on from 2.1.
    const bool recent = version && (version->major_version > 2 ||
                                    (version->major_version == 2 && version->minor_version >= 1));
    const int wake = recent ? ::eventfd(0, EFD_CLOEXEC) : -1;
    if (wake < 0) {
      xcb_disconnect(c);
      return nullptr;
    }
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_screen_iterator_t root = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; screen > 0 && root.rem > 1; --screen) xcb_screen_next(&root);
    xcb_input_xi_select_events(c, root.data->root, 1, &mask.head);
    xcb_flush(c);
    return std::unique_ptr<PressWatcher>(new PressWatcher(c, input->major_opcode, wake, std::move(heard)));
  }

  ~PressWatcher() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.Join();
    ::close(wake_);
    xcb_disconnect(c_);
  }
  PressWatcher(const PressWatcher&) = delete;
  PressWatcher& operator=(const PressWatcher&) = delete;

  void Watch(xcb_window_t container) {
    std::lock_guard lock(mutex_);
    watched_.push_back(container);
  }
  void Unwatch(xcb_window_t container) {
    std::lock_guard lock(mutex_);
    std::erase(watched_, container);
  }

private:
  PressWatcher(xcb_connection_t* c, std::uint8_t input, int wake, Heard heard)
      : c_(c), input_(input), wake_(wake), heard_(std::move(heard)),
        thread_([this] { Run(); }, ThreadPriority::Normal, "pf-presses") {
    thread_.Resume();
  }

  void Run() {
    for (;;) {
      // Replies awaited below may bring events along: those come first.
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        Handle(*event);
        std::free(event);
      }
      if (xcb_connection_has_error(c_)) return;
      pollfd ready[2]{{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
      if (ready[1].revents != 0) return;
    }
  }

  void Handle(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_GE_GENERIC) return;
    const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
    if (raw.extension != input_ || raw.event_type != XCB_INPUT_RAW_BUTTON_PRESS) return;
    // The real buttons: the left, middle and right ones and the side ones
    // (8, 9). X reports the wheel as buttons 4 to 7, and turning it raises
    // nothing.
    if (raw.detail > 9 || (raw.detail >= 4 && raw.detail <= 7)) return;
    std::vector<xcb_window_t> watched;
    {
      std::lock_guard lock(mutex_);
      watched = watched_;
    }
    std::vector<xcb_query_pointer_cookie_t> asked;
    for (xcb_window_t w : watched) asked.push_back(xcb_query_pointer(c_, w));
    for (std::size_t i = 0; i < asked.size(); ++i) {
      xcb_generic_error_t* error = nullptr; // a container whose window just went
      auto pointer = Own(xcb_query_pointer_reply(c_, asked[i], &error));
      std::free(error);
      // A child of the container holds the pointer (the window it lies in is
      // found through the shapes that mask it): that is the foreign window.
      if (pointer && pointer->same_screen && pointer->child != XCB_NONE) heard_(watched[i]);
    }
  }

  xcb_connection_t* c_;
  std::uint8_t input_; // the extension's major opcode
  int wake_;           // written to end the thread
  Heard heard_;
  std::mutex mutex_;
  std::vector<xcb_window_t> watched_;
  PfThread thread_; // last: it runs on the members above
};

// A press in the foreign window goes to its own client, never to the
// container: X gives a click to the window under the pointer. The watcher,
// shared by every container while there is one, hears it beside that client.
class ForeignPresses final : public QObject {
public:
  ForeignPresses(QWidget& container, std::function<void()> pressed, const char* display)
      : QObject(&container), container_(container), pressed_(std::move(pressed)), watcher_(Shared(display)) {
    container.installEventFilter(this);
    all_.push_back(this);
    Update();
  }
  ~ForeignPresses() override {
    if (watcher_ && window_ != XCB_NONE) watcher_->Unwatch(window_);
    std::erase(all_, this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
      Update();
      break;
    case QEvent::WindowBlocked:
      blocked_ = true;
      break;
    case QEvent::WindowUnblocked:
      blocked_ = false;
      break;
    default:
      break;
    }
    return false;
  }

private:
  // The one watcher, made for the first container and ended with the last.
  static std::shared_ptr<PressWatcher> Shared(const char* display) {
    static std::weak_ptr<PressWatcher> shared;
    if (auto watcher = shared.lock()) return watcher;
    // Its thread speaks to the window thread through this object, which
    // outlives it: the watcher ends first.
    auto* receiver = new QObject;
    std::unique_ptr<PressWatcher> started = PressWatcher::Start(display, [receiver](xcb_window_t container) {
      QMetaObject::invokeMethod(
          receiver, [container] { Pressed(container); }, Qt::QueuedConnection);
    });
    if (!started) {
      delete receiver;
      return nullptr;
    }
    std::shared_ptr<PressWatcher> watcher(started.release(), [receiver](PressWatcher* w) {
      delete w;
      delete receiver; // with whatever it still had to hear
    });
    shared = watcher;
    return watcher;
  }

  // On the window thread, once it is free: not while a modal window is up,
  // which may have come since the press.
  static void Pressed(xcb_window_t container) {
    for (ForeignPresses* p : all_)
      if (p->window_ == container && !p->blocked_ && p->pressed_) {
        p->pressed_();
        return;
      }
  }

  void Update() {
    if (!watcher_ || !container_.testAttribute(Qt::WA_WState_Created)) return;
    const auto window = static_cast<xcb_window_t>(container_.winId());
    if (window == window_) return;
    if (window_ != XCB_NONE) watcher_->Unwatch(window_);
    window_ = window;
    watcher_->Watch(window_);
  }

  static inline std::vector<ForeignPresses*> all_; // window thread only
  QWidget& container_;
  std::function<void()> pressed_;
  std::shared_ptr<PressWatcher> watcher_;
  xcb_window_t window_ = XCB_NONE;
  bool blocked_ = false;
};

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

} // namespace

void ShieldForeignChildWhileBlocked(QWidget* container) {
  if (xcb_connection_t* connection = X11Connection(); container && connection)
    new ForeignShield(*container, connection);
}

void HearPressesInForeignChild(QWidget* container, std::function<void()> pressed) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (container && x11 && x11->display())
    new ForeignPresses(*container, std::move(pressed), DisplayString(x11->display()));
}

void ShareKeysWithForeignChild(QWidget* container, TForeignKeyOffer offer) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!container || !x11 || !x11->connection() || !x11->display()) return;
  new ForeignKeys(*container, std::move(offer), x11->connection(), x11->display());
}
