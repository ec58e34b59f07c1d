/*
 * TCustomControl draws through its canvas into an off-screen image and copies that image to the
 * widget in paintEvent. An inset of 2 or more adds a sunken frame around the copy. Qt's mouse, key
 * and focus events become MouseDown, KeyDown, Click and similar calls in client coordinates; each
 * forwards to an optional handler. A size change resizes the image, keeping the old pixels, and
 * defers Paint to the next paint event. Canvas changes made outside Paint schedule an update. A
 * pending-click flag, mouse capture and an application-wide filter keep press and release paired
 * when a modal window opens.
 */
#include "platform/ui/Control.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "platform/ui/MenuFocus.h"

// Modifiers beyond Shift, Ctrl and Alt are dropped.
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Letters and digits keep Qt's code, which is their uppercase ASCII code. 0 marks a key the
// control does not handle.
int KeyCodeOf(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
  switch (qtKey) {
  case Qt::Key_Backspace:
    return VK_BACK;
  case Qt::Key_Tab:
    return VK_TAB;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return VK_RETURN;
  case Qt::Key_Escape:
    return VK_ESCAPE;
  case Qt::Key_Space:
    return VK_SPACE;
  case Qt::Key_Left:
    return VK_LEFT;
  case Qt::Key_Up:
    return VK_UP;
  case Qt::Key_Right:
    return VK_RIGHT;
  case Qt::Key_Down:
    return VK_DOWN;
  case Qt::Key_Delete:
    return VK_DELETE;
  default:
    return 0;
  }
}

namespace {
// Any button that is neither right nor middle counts as left.
TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

// A modal window that opens while a control holds the mouse (a dialog opened
// from a click) would otherwise stay deaf to the mouse: the control's grab
// keeps every press. So the controls of each window it blocks cancel their mode.
class CancelModeOnModal final : public QObject {
public:
  using QObject::QObject;

protected:
  // Only top-level windows are searched. Returning false lets the event continue to its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked && watched->isWidgetType()) {
      auto* window = static_cast<QWidget*>(watched);
      if (window->isWindow())
        for (QWidget* w : window->findChildren<QWidget*>())
          if (auto* c = dynamic_cast<TCustomControl*>(w); c && c->MouseCapture()) c->CancelMode();
    }
    return false;
  }
};

// Installed once per application. The QPointer empties if the filter dies with its application, so
// a later one gets a new filter. Before an application exists, nothing is installed.
void WatchModalWindows() {
  static QPointer<CancelModeOnModal> filter;
  QCoreApplication* app = QCoreApplication::instance();
  if (filter || !app) return;
  filter = new CancelModeOnModal(app);
  app->installEventFilter(filter);
}
} // namespace

// Mouse tracking delivers moves with no button held. OnChange asks for an update only outside
// Paint; Paint's own output is shown by its caller. knownSize_ starts at the current area, so the
// first resize to the same size is ignored.
TCustomControl::TCustomControl(QWidget* parent) : QWidget(parent), canvas_(&image_) {
  WatchModalWindows();
  KeepControlsInChargeUnderMenus();
  EnsureImage();
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  canvas_.Font = DefaultControlFont();
  canvas_.OnChange = [this] {
    if (!painting_) update();
  };
  knownSize_ = ClientArea();
}

TCustomControl::~TCustomControl() {
  if (grabbed_) releaseMouse();
}

// Also true when ControlInCharge() returns this control, even without Qt focus.
bool TCustomControl::Focused() const { return hasFocus() || ControlInCharge() == this; }

// The image is at least 1×1. Growing keeps the old pixels at the top left and fills the new area
// with clBtnFace; shrinking crops.
void TCustomControl::EnsureImage() {
  const QSize s = ClientArea().expandedTo(QSize(1, 1));
  if (image_.size() == s) return;
  QImage next(s, QImage::Format_RGB32);
  next.fill(ToQRgb(clBtnFace));
  if (!image_.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, image_);
  }
  image_ = std::move(next);
  canvas_.SetTarget(&image_);
}

void TCustomControl::SetBounds(int left, int top, int w, int h) {
  setGeometry(left, top, w, h);
  SizeMaybeChanged();
}

// Repeated events with an unchanged size do nothing. Otherwise the image is resized first, then
// Paint is deferred, then Resize() runs.
void TCustomControl::SizeMaybeChanged() {
  if (ClientArea() == knownSize_) return;
  knownSize_ = ClientArea();
  EnsureImage();
  paintPending_ = true;
  Resize();
}

// Paints now instead of waiting. painting_ suppresses the per-call updates, and one update()
// follows.
void TCustomControl::Repaint() {
  EnsureImage();
  paintPending_ = false;
  painting_ = true;
  Paint();
  painting_ = false;
  update();
}

// A real grab is taken only while the widget is visible. grabbed_ records it, so release pairs
// only with an actual grab while capture_ may be on without one.
void TCustomControl::SetMouseCapture(bool on) {
  if (on == capture_) return;
  capture_ = on;
  if (on && isVisible()) {
    grabMouse();
    grabbed_ = true;
  } else if (!on && grabbed_) {
    releaseMouse();
    grabbed_ = false;
  }
}

void TCustomControl::CancelMode() {
  clickPending_ = false;
  SetMouseCapture(false);
}

bool TCustomControl::HandleAllocated() const { return testAttribute(Qt::WA_WState_Created); }

// Loads nest; Loaded() runs when the count returns to zero, and extra calls at zero are ignored.
void TCustomControl::EndLoading() {
  if (loading_ > 0 && --loading_ == 0) Loaded();
}

void TCustomControl::SetHint(const std::string& hint) { setToolTip(QString::fromStdString(hint)); }
std::string TCustomControl::Hint() const { return toolTip().toStdString(); }

void TCustomControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TCustomControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TCustomControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TCustomControl::KeyDown(int& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TCustomControl::Click() {
  if (OnClick) OnClick(this);
}
void TCustomControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TCustomControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TCustomControl::DoExit() {
  if (OnExit) OnExit(this);
}

// Runs any Paint deferred by a size change before copying the image. With an inset of 2, the outer
// ring is shadow above and left and highlight below and right, and the inner ring is dark shadow
// and light. Together they give a sunken frame.
void TCustomControl::paintEvent(QPaintEvent*) {
  EnsureImage();
  if (paintPending_) {
    paintPending_ = false;
    painting_ = true;
    Paint();
    painting_ = false;
  }
  QPainter p(this);
  p.drawImage(inset_, inset_, image_);
  if (inset_ < 2) return;
  const int r = width() - 1, b = height() - 1;
  auto line = [&](TColor c, int x0, int y0, int x1, int y1) {
    p.setPen(ToQColor(c));
    p.drawLine(x0, y0, x1, y1);
  };
  line(clBtnShadow, 0, 0, r - 1, 0);
  line(clBtnShadow, 0, 0, 0, b - 1);
  line(cl3DDkShadow, 1, 1, r - 2, 1);
  line(cl3DDkShadow, 1, 1, 1, b - 2);
  line(clBtnHighlight, 0, b, r, b);
  line(clBtnHighlight, r, 0, r, b);
  line(cl3DLight, 1, b - 1, r - 1, b - 1);
  line(cl3DLight, r - 1, 1, r - 1, b - 1);
}

void TCustomControl::SetClientInset(int inset) {
  inset = std::max(inset, 0);
  if (inset == inset_) return;
  inset_ = inset;
  SizeMaybeChanged();
  update();
}

// Widget coordinates shift into the client area by the inset. captureOnPress_ sets only the
// capture flag, not a grab.
void TCustomControl::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint() - QPoint(inset_, inset_);
  if (e->button() == Qt::LeftButton) {
    clickPending_ = true;
    if (captureOnPress_) capture_ = true;
  }
  MouseDown(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TCustomControl::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint() - QPoint(inset_, inset_);
  MouseMove(ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TCustomControl::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint() - QPoint(inset_, inset_);
  if (e->button() == Qt::LeftButton) {
    // A capture set by the press ends with the release unless a real grab was taken. Click() runs
    // before MouseUp, and only for a release inside the client area with no CancelMode in between.
    if (captureOnPress_ && !grabbed_) capture_ = false;
    if (clickPending_) {
      clickPending_ = false;
      if (QRect(QPoint(0, 0), ClientArea()).contains(p)) Click();
    }
  }
  MouseUp(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

// DblClick() runs first. The click is then armed again, so the release that follows also fires
// Click(). MouseDown carries ssDouble.
void TCustomControl::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint() - QPoint(inset_, inset_);
  if (e->button() == Qt::LeftButton) {
    DblClick();
    clickPending_ = true;
    if (captureOnPress_) capture_ = true;
  }
  MouseDown(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()) | ssDouble, p.x(), p.y());
}

// Keys with no mapped code go to QWidget's default handling untouched.
void TCustomControl::keyPressEvent(QKeyEvent* e) {
  int key = KeyCodeOf(e->key());
  if (key == 0) {
    QWidget::keyPressEvent(e);
    return;
  }
  KeyDown(key, ShiftStateOf(e->modifiers()));
  // A handler that did not take the key (set it to 0) lets it go on to the
  // parent, so a dialog still sees Escape and Return.
  if (key != 0) QWidget::keyPressEvent(e);
}

void TCustomControl::focusInEvent(QFocusEvent*) { DoEnter(); }
void TCustomControl::focusOutEvent(QFocusEvent*) { DoExit(); }

void TCustomControl::resizeEvent(QResizeEvent*) { SizeMaybeChanged(); }

// The base handler still runs, so Qt's own enabled-change handling is kept.
void TCustomControl::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) EnabledChanged();
  QWidget::changeEvent(e);
}

// popup() returns at once and leaves the menu open at the pointer. Ignoring the event passes it up
// to the parent.
void TCustomControl::contextMenuEvent(QContextMenuEvent* e) {
  // Without a menu of its own the control's parent offers its menu.
  if (PopupMenu)
    PopupMenu->popup(e->globalPos());
  else
    e->ignore();
}
