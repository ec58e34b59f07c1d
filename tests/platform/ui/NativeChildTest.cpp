#include <QApplication>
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
