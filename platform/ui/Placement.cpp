#include "platform/ui/Placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QVariant>

#include <xcb/xcb.h>

QPoint CentredFrameTopLeft(const QRect& area, const QSize& frame) {
  return {area.left() + std::max(0, (area.width() - frame.width()) / 2),
          area.top() + std::max(0, (area.height() - frame.height()) / 2)};
}

namespace {

// The frame the window manager drew around a dialog when it was last shown.
constexpr const char* kFrameProperty = "pfFrameMargins";
// Where this showing put the window, while it is still there.
constexpr const char* kPlacedProperty = "pfCentredAt";

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> Own(T* reply) { return Reply<T>(reply, &std::free); }

// The window manager's word on the frame it drew around a window
// (_NET_FRAME_EXTENTS). Qt's own frame geometry is no substitute: before the
// manager has told, Qt measures the frame while it is still being built and
// keeps what it measured until the window next moves.
class FrameExtents {
public:
  FrameExtents() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    connection_ = x11->connection();
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    if (auto r = Own(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr)))
      atom_ = r->atom;
  }
  bool Ok() const { return atom_ != XCB_ATOM_NONE; }
  xcb_atom_t Atom() const { return atom_; }

  std::optional<QMargins> Of(const QWidget& window) const {
    const WId id = window.internalWinId();
    if (!Ok() || !id) return std::nullopt;
    auto r = Own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, xcb_window_t(id), atom_, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 4 * sizeof(std::uint32_t))
      return std::nullopt;
    std::uint32_t e[4]; // left, right, top, bottom
    std::memcpy(e, xcb_get_property_value(r.get()), sizeof e);
    return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
  }

private:
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
};

QWidget* Owner(const QDialog& dialog) {
  return dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
}

// The dialog's own frame from its last showing; before its first, that of
// the window it belongs to (else of any window up), which the frame it gets
// may not match: a maximized window has no borders, a manager may frame
// dialogs otherwise.
QMargins ExpectedFrame(const QDialog& dialog, const FrameExtents& extents) {
  const QVariant known = dialog.property(kFrameProperty);
  if (known.isValid()) return known.value<QMargins>();
  if (const QWidget* owner = Owner(dialog))
    if (const auto frame = extents.Of(*owner)) return *frame;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != &dialog && w->isVisible())
      if (const auto frame = extents.Of(*w)) return *frame;
  return {};
}

QRect ScreenArea(const QDialog& dialog) {
  const QWidget* owner = Owner(dialog);
  QScreen* screen = owner ? owner->screen() : dialog.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// The window's own position, not the frame's, is given: it means the same to
// the window manager at every showing, whatever it knows of the frame yet.
void Centre(QDialog& dialog, const QMargins& frame) {
  const QRect area = ScreenArea(dialog);
  if (area.isEmpty()) return;
  const QPoint at =
      CentredFrameTopLeft(area, dialog.size().grownBy(frame)) + QPoint(frame.left(), frame.top());
  const bool resized = dialog.testAttribute(Qt::WA_Resized);
  dialog.setGeometry(QRect(at, dialog.size()));
  dialog.setAttribute(Qt::WA_Resized, resized); // its size still follows its contents
  dialog.setProperty(kPlacedProperty, at);
}

bool PlacedHere(const QDialog& dialog) {
  const QVariant at = dialog.property(kPlacedProperty);
  return at.isValid() && dialog.geometry().topLeft() == at.toPoint();
}

class DialogCentring final : public QObject, public QAbstractNativeEventFilter {
public:
  explicit DialogCentring(QObject* parent) : QObject(parent) {
    if (extents_.Ok()) qApp->installNativeEventFilter(this);
  }
  // The filter's own destructor takes it out of the application and, unlike
  // qApp at that point, copes with the application already gone.

  // The window manager tells the frame when it has drawn it, at any moment
  // after the window was mapped: no Qt event need follow it.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || e->atom != extents_.Atom() ||
        e->state != XCB_PROPERTY_NEW_VALUE)
      return false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->internalWinId() == e->window) {
        // Out of the window system's event handling before anything moves.
        QMetaObject::invokeMethod(
            dialog, [this, dialog] { Framed(*dialog); }, Qt::QueuedConnection);
        break;
      }
    return false;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::ShowToParent) return false;
    if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return false;
    if (type == QEvent::Show) {
      if (event->spontaneous()) return false;
      dialog->setProperty(kPlacedProperty, QVariant());
      // A dialog that its code moved stays where it was put.
      if (!dialog->testAttribute(Qt::WA_Moved) &&
          !(dialog->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        // The position given here also keeps Qt's own centring, which
        // guesses the frame, out of this showing.
        Centre(*dialog, ExpectedFrame(*dialog, extents_));
    } else if (PlacedHere(*dialog)) {
      dialog->setAttribute(Qt::WA_Moved, false); // placed here: shown again, it is centred again
    }
    return false;
  }

private:
  // Remembered for the next showing; this one is put right while the window
  // is still where it was put.
  void Framed(QDialog& dialog) {
    const auto frame = extents_.Of(dialog);
    if (!frame || !dialog.isVisible()) return;
    dialog.setProperty(kFrameProperty, QVariant::fromValue(*frame));
    if (!PlacedHere(dialog)) return;
    Centre(dialog, *frame);
    dialog.setAttribute(Qt::WA_Moved, false);
  }

  FrameExtents extents_;
};

} // namespace

void CentreDialogsWhenShown() {
  static QPointer<DialogCentring> installed;
  if (installed || !qApp) return;
  installed = new DialogCentring(qApp);
  qApp->installEventFilter(installed);
}
