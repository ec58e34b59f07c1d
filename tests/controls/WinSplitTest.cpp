/*
 * Tests the splitter bar on a 400 by 400 form, with one aligned pane as its target. A press starts
 * a split with an overlay that draws an inverted line at the pointer. The proposed size is held
 * within the minimum and maximum, and only the release resizes the pane and moves the bar beside
 * it. Begin, move and end events are logged in that order. The tests also cover presses other than
 * a plain left one, refused targets, and a target freed during a drag or realigned between drags.
 */
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/WinSplit.h"
#include "platform/ui/Overlay.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

struct Split : ::testing::Test {
  QWidget form;
  QWidget* pane = nullptr;
  TWinSplit* bar = nullptr;
  std::vector<std::string> log;

  // A pane of the given size against one edge, the bar beside it.
  void Build(TAlign align, int paneSize) {
    form.resize(400, 400);
    pane = new QWidget(&form);
    pane->resize(paneSize, paneSize);
    SetAlign(pane, align);
    bar = new TWinSplit(&form);
    // Bars for top and bottom panes are made 3 high and wide enough to resize.
    if (align == TAlign::alTop || align == TAlign::alBottom) bar->resize(100, 3);
    bar->SetTargetControl(pane);
    bar->SetMinTargetSize(30);
    bar->OnBeginSplit = [this](QWidget*) { log.push_back("begin"); };
    bar->OnMoveSplit = [this](QWidget*) { log.push_back("move"); };
    bar->OnEndSplit = [this](QWidget*) { log.push_back("end"); };
    form.show();
    QApplication::processEvents();
  }
};

} // namespace

TEST_F(Split, LeftBarResizesItsTargetAtTheReleaseAndFollowsIt) {
  Build(TAlign::alLeft, 180);
  // The left pane takes x 0..179, so the bar sits at 180, 3 wide and the full height.
  ASSERT_EQ(bar->geometry(), QRect(180, 0, 3, 400));
  EXPECT_EQ(bar->Orientation(), 1);
  EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);

  const QImage before = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  Press(bar, 1, 50);
  ASSERT_TRUE(bar->Splitting());
  ASSERT_NE(bar->Overlay(), nullptr);
  // The proposed size is the old one plus the pointer's x in bar coordinates: 180 + 50 = 230, with
  // the press at x 1 not subtracted.
  Move(bar, 50, 60);
  EXPECT_EQ(pane->width(), 180) << "nothing is resized during the drag";
  // The line covers the bar's thickness at the pointer, across the whole form.
  const QImage& shot = bar->Overlay()->Picture();
  // At bar x 50 the line starts at form x 230; columns 230 and 232 are inverted, while 229 and 233
  // are untouched.
  for (int x : {229, 230, 232, 233}) {
    const QRgb expect = x == 230 || x == 232 ? before.pixel(x, 10) ^ 0x00FFFFFFu : before.pixel(x, 10);
    EXPECT_EQ(shot.pixel(x, 10), expect) << x;
  }
  // The line drawn at the press, at form x 181, no longer shows.
  EXPECT_EQ(shot.pixel(181, 10), before.pixel(181, 10)) << "the first line was erased";
  Release(bar, 50, 60);

  EXPECT_EQ(pane->width(), 230);
  EXPECT_EQ(bar->geometry(), QRect(230, 0, 3, 400));
  EXPECT_EQ(bar->Overlay(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "move", "end"}));
}

TEST_F(Split, DragPastTheMinimumStopsAtTheLastAllowedPointer) {
  Build(TAlign::alLeft, 180);
  Press(bar, 1, 50);
  // Pointer x -140 proposes 180 - 140 = 40, above the minimum of 30; -170 would give 10, so the
  // offset stays at -140.
  Move(bar, -140, 50); // pane would be 40 wide
  Move(bar, -170, 50); // 10: below the minimum
  EXPECT_EQ(bar->Offset().x(), -140);
  // Far past the form's edge the size turns negative; it must still count as too small.
  Move(bar, -400, 50);
  EXPECT_EQ(bar->Offset().x(), -140);
  // The release applies the last allowed offset, not the pointer's.
  Release(bar, -400, 50);
  EXPECT_EQ(pane->width(), 40);
}

TEST_F(Split, BottomBarAboveAPane) {
  Build(TAlign::alBottom, 151);
  ASSERT_EQ(bar->geometry(), QRect(0, 400 - 151 - 3, 400, 3));
  EXPECT_EQ(bar->Orientation(), 0);
  Press(bar, 5, 1);
  // For a bottom pane the size grows as the pointer goes up: y -20 gives 151 + 20 = 171, and the
  // bar moves to stay just above the pane.
  Move(bar, 5, -20);
  Release(bar, 5, -20);
  EXPECT_EQ(pane->height(), 171);
  EXPECT_EQ(bar->geometry(), QRect(0, 400 - 171 - 3, 400, 3));

  Click(bar, 5, 1);
  EXPECT_EQ(pane->height(), 171) << "press and release without a move";
}

TEST_F(Split, OnlyAPlainLeftPressStartsADrag) {
  Build(TAlign::alLeft, 180);
  int downs = 0;
  bar->OnMouseDown = [&](QWidget*, TMouseButton, TShiftState, int, int) { ++downs; };
  const std::vector<std::pair<Qt::MouseButton, Qt::KeyboardModifiers>> presses = {
      {Qt::LeftButton, Qt::ShiftModifier},
      {Qt::LeftButton, Qt::ControlModifier},
      {Qt::LeftButton, Qt::AltModifier},
      {Qt::RightButton, Qt::NoModifier},
  };
  for (const auto& [button, mods] : presses) {
    Press(bar, 1, 50, button, mods);
    EXPECT_FALSE(bar->Splitting());
    Release(bar, 1, 50, button, mods);
  }
  EXPECT_EQ(downs, 4);
  EXPECT_TRUE(log.empty());
}

TEST_F(Split, LimitsKeepTheirOrder) {
  // Each limit yields to the other. A maximum below the minimum becomes the minimum, a minimum
  // above the maximum becomes the maximum, and a maximum of 0 is kept as given.
  TWinSplit s;
  s.SetMinTargetSize(30);
  s.SetMaxTargetSize(10);
  EXPECT_EQ(s.MaxTargetSize(), 30u);
  s.SetMaxTargetSize(0);
  EXPECT_EQ(s.MaxTargetSize(), 0u);
  s.SetMaxTargetSize(100);
  s.SetMinTargetSize(200);
  EXPECT_EQ(s.MinTargetSize(), 100u);
}

TEST_F(Split, MaximumStopsTheLine) {
  Build(TAlign::alLeft, 180);
  bar->SetMaxTargetSize(200);
  Press(bar, 1, 50);
  // x 15 gives 195, within the maximum of 200; x 40 would give 220, so the line stays at 195 and
  // the release applies it.
  Move(bar, 15, 50);
  Move(bar, 40, 50);
  Release(bar, 40, 50);
  EXPECT_EQ(pane->width(), 195);
}

TEST_F(Split, TargetsAlignedNoneOrClientAreRefused) {
  Build(TAlign::alLeft, 180);
  QWidget loose(&form), client(&form);
  SetAlign(&client, TAlign::alClient);
  for (QWidget* w : {&loose, &client}) {
    // Setting a valid target first shows that a refused one also clears the old target and resets
    // the bar's alignment.
    bar->SetTargetControl(pane);
    bar->SetTargetControl(w);
    EXPECT_EQ(bar->TargetControl(), nullptr);
    EXPECT_EQ(GetAlign(bar), TAlign::alNone);
  }
}

TEST_F(Split, FreeingTheTargetDuringADragEndsIt) {
  Build(TAlign::alLeft, 180);
  Press(bar, 1, 50);
  Move(bar, 20, 50);
  // Deleting the pane mid-drag ends the split as a release would: the overlay goes and the end
  // event fires.
  delete pane;
  EXPECT_FALSE(bar->Splitting());
  EXPECT_EQ(bar->TargetControl(), nullptr);
  EXPECT_EQ(bar->Overlay(), nullptr);
  EXPECT_EQ(log.back(), "end");
  Release(bar, 20, 50);
}

TEST_F(Split, TargetRealignedBetweenDragsTurnsTheBar) {
  Build(TAlign::alLeft, 180);
  // Realigning the pane to the top takes effect at the next press, which turns the bar horizontal
  // and aligns it to the top too.
  SetAlign(pane, TAlign::alTop);
  Press(bar, 1, 1);
  EXPECT_EQ(bar->Orientation(), 0);
  EXPECT_EQ(GetAlign(bar), TAlign::alTop);
  Release(bar, 1, 1);
}
