#include "platform/ui/ForeignKeys.h"

#include <cstdlib>
#include <memory>
#include <set>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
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

// A press in the foreign window goes to its own client, never to the
// container: X gives a click to the window under the pointer. The container
// holds a passive grab of every button, as a window manager does on a frame,
// so each press comes here first, with the pointer frozen; it is then handed
// on (replayed) to the window it was meant for, as if no grab were there.
class ForeignPresses final : public QObject, public QAbstractNativeEventFilter {
public:
  ForeignPresses(QWidget& container, std::function<void()> pressed, xcb_connection_t* connection)
      : QObject(&container), container_(container), pressed_(std::move(pressed)), connection_(connection) {
    container.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    Update();
  }
  // The grab goes with the container's window.
  ~ForeignPresses() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS) return false;
    const auto& press = *static_cast<const xcb_button_press_event_t*>(message);
    if (window_ == XCB_NONE || press.event != window_) return false;
    // Handed on before anything else: until then the whole display's pointer
    // is frozen.
    xcb_allow_events(connection_, XCB_ALLOW_REPLAY_POINTER, press.time);
    xcb_flush(connection_);
    if (!blocked_ && pressed_) pressed_();
    return true; // the replayed press is the one that counts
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
  void Update() {
    if (!container_.testAttribute(Qt::WA_WState_Created)) return;
    const auto window = static_cast<xcb_window_t>(container_.winId());
    if (window == window_) return;
    window_ = window; // a grab on a window that went went with it
    // The real buttons: the left, middle and right ones and the side ones
    // (8, 9). X reports the wheel as buttons 4 to 7; turning it raises
    // nothing, and each of its steps would cost a round trip.
    for (std::uint8_t button : {1, 2, 3, 8, 9})
      xcb_grab_button(connection_, 0, window_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button, XCB_MOD_MASK_ANY);
    xcb_flush(connection_);
  }

  QWidget& container_;
  std::function<void()> pressed_;
  xcb_connection_t* connection_;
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
  if (xcb_connection_t* connection = X11Connection(); container && connection)
    new ForeignPresses(*container, std::move(pressed), connection);
}

void ShareKeysWithForeignChild(QWidget* container, TForeignKeyOffer offer) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!container || !x11 || !x11->connection() || !x11->display()) return;
  new ForeignKeys(*container, std::move(offer), x11->connection(), x11->display());
}
