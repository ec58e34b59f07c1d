#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/ui/NativeChild.h"
#include "support/QtApp.h"

namespace {

// Where the child's own window stands, and where its widget is, both in the
// top-level window's coordinates.
void ExpectOnItsWidget(QWidget* child, const char* step) {
  ASSERT_NE(child->windowHandle(), nullptr) << step;
  EXPECT_EQ(child->windowHandle()->geometry().topLeft(), child->mapTo(child->window(), QPoint(0, 0))) << step;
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
  auto* child = new QWidget(panel);
  child->setAttribute(Qt::WA_NativeWindow);
  child->setAttribute(Qt::WA_DontCreateNativeAncestors);
  child->setGeometry(10, 10, 200, 100);
  KeepNativeChildPlaced(child);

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
// and nothing of it once it is scrolled out of sight.
TEST(NativeChild, ItsWindowShowsOnlyWhatTheViewportShows) {
  QWidget top;
  top.resize(600, 400);
  auto* box = new QScrollArea(&top);
  box->setGeometry(100, 50, 300, 200);
  auto* contents = new QWidget;
  contents->resize(280, 900);
  auto* child = new QWidget(contents);
  child->setAttribute(Qt::WA_NativeWindow);
  child->setAttribute(Qt::WA_DontCreateNativeAncestors);
  child->setGeometry(20, 400, 240, 150);
  KeepNativeChildPlaced(child);
  box->setWidget(contents);
  top.show();
  QApplication::processEvents();
  child->winId();

  // What of the child the window lets be seen, in the child's coordinates.
  auto shown = [&] {
    const QRegion mask = child->windowHandle()->mask();
    return (mask.isEmpty() ? QRegion(child->rect()) : mask) & child->rect();
  };
  auto expected = [&] {
    const QRect v(child->mapFromGlobal(box->viewport()->mapToGlobal(QPoint(0, 0))), box->viewport()->size());
    return QRegion(v & child->rect());
  };
  const struct {
    const char* step;
    int scroll, height;
  } steps[] = {
      {"below the viewport", 0, 200},
      {"its top half in sight", 300, 200},
      {"wholly in sight", 380, 200},
      {"its bottom in sight", 500, 200},
      {"scrolled past", 700, 200},
      {"a taller box", 300, 340},
      {"a shorter box", 420, 60},
  };
  for (const auto& s : steps) {
    box->resize(300, s.height);
    box->verticalScrollBar()->setValue(s.scroll);
    ExpectOnItsWidget(child, s.step);
    EXPECT_EQ(shown(), expected()) << s.step;
  }
  box->resize(300, 700);
  EXPECT_TRUE(child->windowHandle()->mask().isEmpty()) << "whole in sight, no mask";
}
