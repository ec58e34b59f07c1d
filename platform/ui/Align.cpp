/*
 * Lays out child widgets the way docked controls work: each child carries an alignment in a
 * dynamic property. AlignControls carves a free rectangle out of the parent, placing top, then
 * bottom, left and right children, and gives whatever is left to client children. One shared event
 * filter, installed on aligned widgets and their parents, re-runs the layout on resize, show and
 * hide. A property on the parent blocks re-entry while its children are being moved.
 */
#include "platform/ui/Align.h"

#include <algorithm>
#include <vector>

#include <QEvent>

namespace {

// The property holds the TAlign value as an int; a widget without it counts as alNone.
constexpr const char* kAlignProperty = "pfAlign";
// Set on a parent only while AlignControls is placing its children.
constexpr const char* kAligningProperty = "pfAligning";

// Re-aligns the parent when it or one of its aligned children is resized.
class AlignWatcher : public QObject {
public:
  using QObject::QObject;
  // Created once without a parent and never deleted, so it outlives every widget it watches.
  static AlignWatcher* Instance() {
    static AlignWatcher* watcher = new AlignWatcher;
    return watcher;
  }
  bool eventFilter(QObject* obj, QEvent* e) override {
    const auto type = e->type();
    // Always returns false, so the watched widgets still receive these events.
    if (type != QEvent::Resize && type != QEvent::Show && type != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w) return false;
    // A resized widget without alignment is treated as a parent and re-lays its own children. An
    // aligned or shown/hidden widget re-lays its parent, and on resize also its own children,
    // since it may be a container.
    if (type == QEvent::Resize && GetAlign(w) == TAlign::alNone) {
      AlignControls(w);
    } else if (w->parentWidget()) {
      AlignControls(w->parentWidget());
      if (type == QEvent::Resize) AlignControls(w);
    }
    return false;
  }
};

// Sort key for one edge group. Bottom and right negate the far edge, so the child nearest that
// edge is placed first.
int Order(const QWidget* w, TAlign a) {
  switch (a) {
  case TAlign::alTop:
    return w->y();
  case TAlign::alBottom:
    return -(w->y() + w->height());
  case TAlign::alLeft:
    return w->x();
  case TAlign::alRight:
    return -(w->x() + w->width());
  default:
    return 0;
  }
}

} // namespace

void SetAlign(QWidget* control, TAlign align) {
  if (!control) return;
  control->setProperty(kAlignProperty, int(align));
  control->removeEventFilter(AlignWatcher::Instance());
  control->installEventFilter(AlignWatcher::Instance());
  // The parent is watched as well, so resizing it re-runs the layout.
  if (QWidget* parent = control->parentWidget()) {
    parent->removeEventFilter(AlignWatcher::Instance());
    parent->installEventFilter(AlignWatcher::Instance());
    AlignControls(parent);
  }
}

TAlign GetAlign(const QWidget* control) {
  if (!control) return TAlign::alNone;
  const QVariant v = control->property(kAlignProperty);
  return v.isValid() ? TAlign(v.toInt()) : TAlign::alNone;
}

void AlignControls(QWidget* parent) {
  // setGeometry can send resize events while children are placed, and those would re-enter through
  // the watcher.
  if (!parent || parent->property(kAligningProperty).toBool()) return;
  parent->setProperty(kAligningProperty, true);
  QRect free = parent->rect();
  for (TAlign a : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    std::vector<QWidget*> group;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      // Hidden children and separate windows take no space.
      if (w && !w->isHidden() && !w->isWindow() && GetAlign(w) == a) group.push_back(w);
    }
    // A stable sort keeps child order among widgets at the same position.
    std::stable_sort(group.begin(), group.end(),
                     [a](const QWidget* l, const QWidget* r) { return Order(l, a) < Order(r, a); });
    for (QWidget* w : group) {
      // Limits the amount taken from free to what remains, so free never goes negative. For
      // example, with 50 pixels of height left, an 80-pixel top widget keeps its 80 pixels but
      // moves free's top by only 50.
      const int wd = std::max(0, std::min(w->width(), free.width()));
      const int ht = std::max(0, std::min(w->height(), free.height()));
      switch (a) {
      case TAlign::alTop:
        w->setGeometry(free.left(), free.top(), free.width(), w->height());
        free.setTop(free.top() + ht);
        break;
      case TAlign::alBottom:
        // QRect's bottom is inclusive (top + height - 1), hence the + 1; the same applies to
        // right() below.
        w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
        free.setBottom(free.bottom() - ht);
        break;
      case TAlign::alLeft:
        w->setGeometry(free.left(), free.top(), w->width(), free.height());
        free.setLeft(free.left() + wd);
        break;
      case TAlign::alRight:
        w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
        free.setRight(free.right() - wd);
        break;
      default:
        // Every client widget gets the same remaining rectangle, and free does not shrink.
        w->setGeometry(free.left(), free.top(), std::max(0, free.width()), std::max(0, free.height()));
      }
    }
  }
  parent->setProperty(kAligningProperty, false);
}
