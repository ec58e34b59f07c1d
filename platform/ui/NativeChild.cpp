#include "platform/ui/NativeChild.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace {

class NativeChildKeeper final : public QObject {
public:
  explicit NativeChildKeeper(QWidget* child) : QObject(child), child_(child) { Watch(); }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
    case QEvent::ParentChange:
      Watch();
      Place();
      break;
    case QEvent::Move:
    case QEvent::Show:
      Place();
      break;
    default:
      break;
    }
    return false;
  }

private:
  // Every ancestor up to the top-level window: a move of any of them moves
  // the child, a reparenting changes the chain.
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
  // ancestor that has a window.
  void Place() {
    QWindow* window = child_->windowHandle();
    QWidget* nativeParent = child_->nativeParentWidget();
    if (!window || !nativeParent) return;
    const QRect r(child_->mapTo(nativeParent, QPoint(0, 0)), child_->size());
    if (window->geometry() != r) window->setGeometry(r);
  }

  QWidget* child_;
  std::vector<QPointer<QWidget>> watched_;
};

} // namespace

void KeepNativeChildPlaced(QWidget* child) {
  if (child) new NativeChildKeeper(child);
}
