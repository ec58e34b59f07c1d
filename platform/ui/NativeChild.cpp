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
  explicit NativeChildKeeper(QWidget* child) : QObject(child), child_(child) { Watch(); }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
    case QEvent::ParentChange:
      Watch();
      Place();
      break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
      // A widget that comes or goes beside the child or an ancestor; those
      // of a sibling lie within it and change nothing.
      if (watched != child_ && OnChain(watched)) {
        Watch();
        Place();
      }
      break;
    case QEvent::ZOrderChange:
      if (OnChain(watched)) Restack(static_cast<QWidget*>(watched));
      Place();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange:
      Place();
      break;
    default:
      break;
    }
    return false;
  }

private:
  bool OnChain(const QObject* o) const {
    for (const QWidget* w = child_; w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (w == o) return true;
    return false;
  }

  // The child, every ancestor up to the top-level window, and every widget
  // beside one of them: a move or resize of the chain moves or clips the
  // child, one beside it may be drawn over it, a reparenting changes both.
  void Watch() {
    for (const QPointer<QWidget>& w : watched_)
      if (w) w->removeEventFilter(this);
    watched_.clear();
    const auto watch = [this](QWidget* w) {
      w->installEventFilter(this);
      watched_.emplace_back(w);
    };
    watch(child_);
    for (QWidget* w = child_; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
      QWidget* parent = w->parentWidget();
      watch(parent);
      for (QObject* o : parent->children())
        if (auto* sibling = qobject_cast<QWidget*>(o); sibling && sibling != w && !sibling->isWindow())
          watch(sibling);
    }
  }

  // Qt raises a native window only with its own widget; an ancestor raised
  // over its siblings (an editor brought to the front) leaves the child's
  // window where the window system had it among the other native windows.
  void Restack(QWidget* raised) {
    QWindow* window = child_->windowHandle();
    if (!window || raised->isWindow() || !raised->parentWidget()) return;
    const QObjectList& siblings = raised->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(raised) + 1; i < siblings.size(); ++i)
      if (auto* s = qobject_cast<QWidget*>(siblings[i]); s && !s->isWindow()) return; // not on top
    window->raise();
  }

  // What the child shows, in its own coordinates: what every ancestor leaves
  // of it, less every shown widget stacked above it or above an ancestor
  // (widgets later in their parent's list are drawn over earlier ones).
  // Windows of their own are stacked by the window system.
  QRegion Visible() const {
    QRegion visible(child_->rect());
    QPoint at;
    for (const QWidget* w = child_; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
      const QWidget* parent = w->parentWidget();
      at += w->pos();
      visible &= QRect(-at, parent->size());
      const QObjectList& siblings = parent->children();
      for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i)
        if (auto* s = qobject_cast<const QWidget*>(siblings[i]); s && !s->isWindow() && s->isVisible())
          visible -= s->geometry().translated(-at);
    }
    return visible;
  }

  // As Qt itself places a native child: at its position in the nearest
  // ancestor that has a window. The window system clips a window only to its
  // parent window, which here is the top-level one, and stacks it over every
  // widget drawn there, so the part that is not to be seen (clipped away by a
  // scroll box's viewport, covered by another editor or an expanded toolbar)
  // is masked off: it stays unseen and takes no input, and so do the windows
  // inside it (a plug-in's editor).
  void Place() {
    QWindow* window = child_->windowHandle();
    QWidget* nativeParent = child_->nativeParentWidget();
    if (!window || !nativeParent) return;
    const QRect r(child_->mapTo(nativeParent, QPoint(0, 0)), child_->size());
    if (window->geometry() != r) window->setGeometry(r);
    if (!child_->isVisible()) return;
    // An empty mask would mean none at all: a region outside the window
    // leaves nothing.
    const QRegion visible = Visible();
    const QRegion mask = visible == QRegion(child_->rect()) ? QRegion()
                         : visible.isEmpty()                ? QRegion(-1, -1, 1, 1)
                                                            : visible;
    if (window->mask() != mask) window->setMask(mask);
  }

  QWidget* child_;
  std::vector<QPointer<QWidget>> watched_;
};

} // namespace

void KeepNativeChildPlaced(QWidget* child) {
  if (child) new NativeChildKeeper(child);
}
