#include "platform/ui/NativeChild.h"

#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace {

class NativeChildKeeper final : public QObject {
public:
  explicit NativeChildKeeper(QWidget* child) : QObject(child), child_(child) {
    child_->installEventFilter(this);
    Watch();
  }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
    case QEvent::ParentChange:
      Watch();
      Place();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WinIdChange:
      Place();
      break;
    default:
      break;
    }
    return false;
  }

private:
  // Every ancestor up to the top-level window: a move or resize of any of
  // them moves or clips the child, a reparenting changes the chain.
  void Watch() {
    for (const QPointer<QWidget>& w : watched_)
      if (w) w->removeEventFilter(this);
    watched_.clear();
    for (QWidget* w = child_->parentWidget(); w; w = w->parentWidget()) {
      w->installEventFilter(this);
      watched_.emplace_back(w);
    }
  }

  // As Qt itself places a native child: at its position in the nearest
  // ancestor that has a window. The window system clips a window only to its
  // parent window, which here is the top-level one, so the part its widget
  // ancestors clip away (a scroll box's viewport) is masked off: what lies
  // outside them stays unseen and takes no input, and so do the windows
  // inside it (a plug-in's editor).
  void Place() {
    QWindow* window = child_->windowHandle();
    QWidget* nativeParent = child_->nativeParentWidget();
    if (!window || !nativeParent) return;
    const QRect r(child_->mapTo(nativeParent, QPoint(0, 0)), child_->size());
    if (window->geometry() != r) window->setGeometry(r);
    if (!child_->isVisible()) return;
    // What every ancestor leaves of it, in its own coordinates. An empty mask
    // would mean none at all: a region outside the window leaves nothing.
    QRect visible = child_->rect();
    QPoint at;
    for (const QWidget* w = child_; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
      at += w->pos();
      visible &= QRect(-at, w->parentWidget()->size());
    }
    const QRegion mask = visible == child_->rect() ? QRegion()
                         : visible.isEmpty()       ? QRegion(-1, -1, 1, 1)
                                                   : QRegion(visible);
    if (window->mask() != mask) window->setMask(mask);
  }

  QWidget* child_;
  std::vector<QPointer<QWidget>> watched_;
};

} // namespace

void KeepNativeChildPlaced(QWidget* child) {
  if (child) new NativeChildKeeper(child);
}
