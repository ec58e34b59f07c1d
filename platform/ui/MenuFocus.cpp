#include "platform/ui/MenuFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

class MenuFocusKeeper final : public QObject {
public:
  explicit MenuFocusKeeper(QApplication* app) : QObject(app) {
    app->installEventFilter(this);
    connect(app, &QApplication::focusChanged, this, &MenuFocusKeeper::FocusChanged);
  }

  QPointer<QWidget> held; // the control a menu took the focus from

protected:
  // A control draws itself as it hears it lost the focus, and Qt tells who
  // has it only after that: so it counts as in charge before it hears.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusOut) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || IsMenu(w) || !IsMenu(QApplication::focusWidget())) return false;
    held = w;
    // A menu that once had the focus (worked with the arrow keys) takes it
    // again whenever it opens, straight from the control: that one hears of a
    // popup already.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::MenuBarFocusReason) return false;
    QFocusEvent asPopup(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(w, &asPopup);
    return true;
  }

private:
  void FocusChanged(QWidget* old, QWidget* now) {
    if (IsMenu(now)) {
      if (old && !IsMenu(old)) held = old;
      return;
    }
    QPointer<QWidget> was = held;
    held = nullptr;
    if (!was || was == now || !IsMenu(old)) return;
    // The focus left the window with the menus (a dialog, another program):
    // active again, the window is to give it to the control, not to the menu
    // bar, which left its keyboard mode as it lost the focus. The window
    // inactive, setting the focus only makes the control its focus widget.
    const bool windowLeft = !now || now->window() != was->window();
    if (windowLeft && !was->isActiveWindow()) was->setFocus(Qt::ActiveWindowFocusReason);
    QFocusEvent lost(QEvent::FocusOut, windowLeft ? Qt::ActiveWindowFocusReason : Qt::OtherFocusReason);
    QCoreApplication::sendEvent(was, &lost);
  }
};

MenuFocusKeeper* Keeper() {
  static QPointer<MenuFocusKeeper> keeper;
  if (!keeper && qApp) keeper = new MenuFocusKeeper(qApp);
  return keeper;
}

} // namespace

void KeepControlsInChargeUnderMenus() { Keeper(); }

bool IsMenu(const QWidget* w) { return qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w); }

QWidget* ControlInCharge(QWidget* focused) {
  if (!IsMenu(focused)) return focused;
  MenuFocusKeeper* keeper = Keeper();
  return keeper ? keeper->held.data() : nullptr;
}

QWidget* ControlInCharge() { return ControlInCharge(QApplication::focusWidget()); }
