#include "platform/ui/Placement.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QVariant>

QPoint CentredFrameTopLeft(const QRect& area, const QSize& frame) {
  return {area.left() + std::max(0, (area.width() - frame.width()) / 2),
          area.top() + std::max(0, (area.height() - frame.height()) / 2)};
}

namespace {

// The frame the window manager drew around a dialog when it was last shown.
constexpr const char* kFrameProperty = "pfFrameMargins";
// Set from a showing that this placed until the window manager has framed
// the window.
constexpr const char* kPlacedProperty = "pfCentred";

// What the window manager adds around the window, once it has told.
QMargins FrameOf(const QWidget& window) {
  const QRect f = window.frameGeometry(), g = window.geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

bool Framed(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

// The dialog's own frame from its last showing, else that of another window
// on the screen, else none.
QMargins ExpectedFrame(const QDialog& dialog) {
  const QVariant known = dialog.property(kFrameProperty);
  if (known.isValid()) return known.value<QMargins>();
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != &dialog && w->isVisible() && Framed(*w)) return FrameOf(*w);
  return {};
}

QRect ScreenArea(const QDialog& dialog) {
  const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : dialog.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Before the window shows: the window's own position, not the frame's. A
// window shown again keeps how it was first placed, and only the window's
// own position means the same to the window manager at every showing.
void Centre(QDialog& dialog) {
  const QRect area = ScreenArea(dialog);
  if (area.isEmpty()) return;
  const QMargins frame = ExpectedFrame(dialog);
  const QPoint corner = CentredFrameTopLeft(area, dialog.size().grownBy(frame));
  const bool resized = dialog.testAttribute(Qt::WA_Resized);
  dialog.setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), dialog.size()));
  dialog.setAttribute(Qt::WA_Resized, resized); // its size still follows its contents
}

// Once framed: a frame other than the one expected (the first showing
// borrows another window's) is put right while the window is up.
void CorrectFramed(QDialog& dialog) {
  const QRect area = ScreenArea(dialog);
  const QRect frame = dialog.frameGeometry();
  const QPoint corner = CentredFrameTopLeft(area, frame.size());
  if (area.isEmpty() || frame.topLeft() == corner) return;
  dialog.move(corner);
  dialog.setAttribute(Qt::WA_Moved, false);
}

class DialogCentring final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::ShowToParent && type != QEvent::Move &&
        type != QEvent::Resize && type != QEvent::Paint && type != QEvent::WindowActivate)
      return false;
    if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return false;
    switch (type) {
    case QEvent::Show: {
      if (event->spontaneous()) break;
      // A dialog that its code moved stays where it was put.
      const bool centre = !dialog->testAttribute(Qt::WA_Moved) &&
                          !(dialog->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
      // The position given here also keeps Qt's own centring out of this
      // showing; it counts as the dialog's own again once it is up.
      if (centre) Centre(*dialog);
      dialog->setProperty(kPlacedProperty, centre ? QVariant(true) : QVariant());
      break;
    }
    case QEvent::ShowToParent:
      if (dialog->property(kPlacedProperty).toBool()) dialog->setAttribute(Qt::WA_Moved, false);
      break;
    default: // the window manager has placed the window, perhaps framed it
      if (!dialog->isVisible() || !Framed(*dialog)) break;
      if (const QVariant frame = QVariant::fromValue(FrameOf(*dialog));
          dialog->property(kFrameProperty) != frame)
        dialog->setProperty(kFrameProperty, frame);
      if (dialog->property(kPlacedProperty).toBool()) {
        dialog->setProperty(kPlacedProperty, QVariant());
        CorrectFramed(*dialog);
      }
      break;
    }
    return false;
  }
};

} // namespace

void CentreDialogsWhenShown() {
  static QPointer<DialogCentring> installed;
  if (installed || !qApp) return;
  installed = new DialogCentring(qApp);
  qApp->installEventFilter(installed);
}
