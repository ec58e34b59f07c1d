#include <functional>
#include <ostream>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/ui/NativeChild.h"
#include "support/QtApp.h"

// Regions as the rectangles they hold, for messages.
void PrintTo(const QRegion& r, std::ostream* os) {
  *os << '{';
  for (const QRect& rect : r)
    *os << ' ' << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
  *os << " }";
}

namespace {

// Where the child's own window stands, and where its widget is, both in the
// top-level window's coordinates.
void ExpectOnItsWidget(QWidget* child, const char* step) {
  ASSERT_NE(child->windowHandle(), nullptr) << step;
  EXPECT_EQ(child->windowHandle()->geometry().topLeft(), child->mapTo(child->window(), QPoint(0, 0))) << step;
}

// A native child of `parent`, as a plug-in's editor window is, kept placed.
QWidget* NativeChildOf(QWidget* parent) {
  auto* child = new QWidget(parent);
  child->setAttribute(Qt::WA_NativeWindow);
  child->setAttribute(Qt::WA_DontCreateNativeAncestors);
  KeepNativeChildPlaced(child);
  return child;
}

} // namespace

// A form built on its own, with a native child, then put into a pane and
// moved about as the properties pane does with an editor.
TEST(NativeChild, ItsWindowFollowsEveryAncestorThatMoves) {
  QWidget top;
  top.resize(600, 400);
  auto* pane = new QWidget(&top);
  pane->setGeometry(180, 0, 420, 400);
  auto* form = new QWidget; // not yet in the pane
  form->resize(300, 200);
  auto* panel = new QWidget(form);
  panel->setGeometry(0, 20, 300, 180);
  QWidget* child = NativeChildOf(panel);
  child->setGeometry(10, 10, 200, 100);

  form->setParent(pane);
  form->move(40, 30);
  top.show();
  QApplication::processEvents();
  child->winId();
  ExpectOnItsWidget(child, "shown");

  pane->move(120, 0); // the splitter dragged
  ExpectOnItsWidget(child, "pane moved");
  form->move(0, 250); // the pane laid out anew
  ExpectOnItsWidget(child, "form moved");
  panel->move(5, 25);
  ExpectOnItsWidget(child, "panel moved");
}

// In a scroll box, as the properties pane holds editors: the child's window
// shows only what the viewport shows, however the box is scrolled or sized,
// and nothing of it once it is scrolled out of sight; nor what other editors
// stacked over its own cover, nor a bar drawn over the box (a toolbar's
// expanded extension), as they are opened, raised, moved and closed. Its
// editor raised brings its window up among the other native windows.
TEST(NativeChild, ItsWindowShowsOnlyWhatTheViewportShows) {
  QWidget top;
  top.resize(600, 400);
  auto* bar = new QWidget(&top); // below the box until it is raised
  bar->setGeometry(0, 0, 600, 40);
  auto* box = new QScrollArea(&top);
  box->setGeometry(100, 50, 300, 200);
  auto* contents = new QWidget;
  contents->resize(280, 900);
  auto* form = new QWidget(contents);
  form->setGeometry(20, 383, 240, 167);
  QWidget* child = NativeChildOf(form);
  child->setGeometry(0, 17, 240, 150);
  auto* other = new QWidget(contents); // opened after it, so over it
  other->setGeometry(0, 300, 100, 60);
  QWidget* otherNative = NativeChildOf(other); // another plug-in's window
  box->setWidget(contents);
  top.show();
  QApplication::processEvents();
  child->winId();
  otherNative->winId();

  // What of the child the window lets be seen, in the child's coordinates.
  auto shown = [&] {
    const QRegion mask = child->windowHandle()->mask();
    return (mask.isEmpty() ? QRegion(child->rect()) : mask) & child->rect();
  };
  // What the viewport shows of it, less what the widgets over it cover.
  auto expected = [&](std::initializer_list<QWidget*> over) {
    const auto onChild = [&](const QWidget* w) {
      return QRect(child->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    };
    QRegion r = QRegion(onChild(box->viewport()) & child->rect());
    for (const QWidget* w : over) r -= onChild(w);
    return r;
  };
  const struct {
    const char* step;
    int scroll, height;
  } steps[] = {
      {"below the viewport", 0, 200},    {"its top half in sight", 300, 200}, {"wholly in sight", 380, 200},
      {"its bottom in sight", 500, 200}, {"scrolled past", 700, 200},         {"a taller box", 300, 340},
      {"a shorter box", 420, 60},
  };
  for (const auto& s : steps) {
    box->resize(300, s.height);
    box->verticalScrollBar()->setValue(s.scroll);
    ExpectOnItsWidget(child, s.step);
    EXPECT_EQ(shown(), expected({})) << s.step;
  }
  box->resize(300, 700);
  EXPECT_TRUE(child->windowHandle()->mask().isEmpty()) << "whole in sight, no mask";

  box->resize(300, 340);
  box->verticalScrollBar()->setValue(300);
  QPointer<QWidget> opened;
  const struct {
    const char* step;
    std::function<void()> change;
    std::function<QRegion()> shows;
  } stacked[] = {
      {"another editor over part of it", [&] { other->move(100, 420); }, [&] { return expected({other}); }},
      {"over all of it", [&] { other->setGeometry(0, 380, 280, 200); }, [&] { return expected({other}); }},
      {"its own raised", [&] { form->raise(); }, [&] { return expected({}); }},
      {"the other raised again", [&] { other->raise(); }, [&] { return expected({other}); }},
      {"the other lowered", [&] { other->lower(); }, [&] { return expected({}); }},
      {"the other raised and moved away",
       [&] {
         other->raise();
         other->setGeometry(0, 0, 100, 60);
       },
       [&] { return expected({}); }},
      {"the other moved back over it", [&] { other->move(150, 450); }, [&] { return expected({other}); }},
      {"the other closed", [&] { other->hide(); }, [&] { return expected({}); }},
      {"a new editor opened over it",
       [&] {
         opened = new QWidget(contents);
         opened->setGeometry(60, 500, 100, 100);
         opened->show();
       },
       [&] { return expected({opened}); }},
      {"that one deleted", [&] { delete opened; }, [&] { return expected({}); }},
      {"a bar drawn over the box",
       [&] {
         bar->raise();
         bar->resize(600, 200);
       },
       [&] { return expected({bar}); }},
      {"the bar folded back", [&] { bar->resize(600, 40); }, [&] { return expected({}); }},
  };
  for (const auto& s : stacked) {
    s.change();
    ExpectOnItsWidget(child, s.step);
    EXPECT_EQ(shown(), s.shows()) << s.step;
  }

  // The window system stacks native windows by their own order, which Qt
  // keeps for its windows: the child's comes up with its editor.
  const auto onTop = [&](const QWidget* w) {
    const QWindow* last = nullptr;
    for (QObject* o : top.windowHandle()->children())
      if (auto* window = qobject_cast<QWindow*>(o)) last = window;
    return last == w->windowHandle();
  };
  other->show();
  other->raise();
  ASSERT_TRUE(onTop(otherNative));
  form->raise();
  EXPECT_TRUE(onTop(child)) << "the child's window stays under the other one";
}
