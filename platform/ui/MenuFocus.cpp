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
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusOut) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    const auto* e = static_cast<QFocusEvent*>(event);
    if (e->reason() != Qt::MenuBarFocusReason || !w || IsMenu(w) || !IsMenu(QApplication::focusWidget()))
      return false;
    held = w; // before it hears, so it still counts as in charge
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
    if (!now) return; // the window went inactive: its menu bar keeps the focus
    QPointer<QWidget> was = held;
    held = nullptr;
    if (was && was != now && IsMenu(old)) {
      QFocusEvent lost(QEvent::FocusOut, Qt::OtherFocusReason);
      QCoreApplication::sendEvent(was, &lost);
    }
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
