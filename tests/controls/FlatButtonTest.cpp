/*
 * Drives a 16 x 14 flat button with synthetic pointer events through its normal, hovered, pressed
 * and latched states. Flat, raised and sunken drawing are told apart by the top-left pixel:
 * cl3DLight, clBtnHighlight and clBtnShadow. OnClick counts clicks, so a release that clicks can
 * be told from one that does not.
 */
#include <gtest/gtest.h>

#include "controls/CXFlatButton.h"
#include "platform/ui/Glyphs.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {
struct FlatButton : ::testing::Test {
  CXFlatButton b;
  int clicks = 0;
  void SetUp() override {
    b.SetBounds(0, 0, 16, 14);
    b.SetCaption("--");
    b.OnClick = [this](QWidget*) { ++clicks; };
  }
  // The cursor override is global; clearing it keeps it from reaching the next test.
  void TearDown() override { SetCursorPosOverride(std::nullopt); }
  TColor Corner() { return b.Canvas().Pixel(0, 0); }
};
} // namespace

TEST_F(FlatButton, HoverRaisesAndHoldsTheCaptureUntilThePointerLeaves) {
  b.Repaint();
  EXPECT_EQ(Corner(), cl3DLight);
  // Hovering takes mouse capture, which is why the later move to x 40, outside the button, still
  // arrives and returns it to Normal.
  Move(&b, 5, 5, Qt::NoButton);
  EXPECT_EQ(b.State(), CXFlatButton::Hovered);
  EXPECT_TRUE(b.MouseCapture());
  EXPECT_EQ(Corner(), clBtnHighlight) << "raised";
  Move(&b, 40, 5, Qt::NoButton);
  EXPECT_EQ(b.State(), CXFlatButton::Normal);
  EXPECT_FALSE(b.MouseCapture());
  EXPECT_EQ(Corner(), cl3DLight);
}

TEST_F(FlatButton, PressedDragOutAndBackThenReleaseOutsideGivesNoClick) {
  Move(&b, 5, 5, Qt::NoButton);
  Press(&b, 5, 5);
  EXPECT_EQ(b.State(), CXFlatButton::PressedInside);
  EXPECT_EQ(Corner(), clBtnShadow) << "sunken";
  Move(&b, 40, 5);
  EXPECT_EQ(b.State(), CXFlatButton::PressedOutside);
  EXPECT_EQ(Corner(), clBtnHighlight);
  Move(&b, 5, 5);
  EXPECT_EQ(b.State(), CXFlatButton::PressedInside);
  Move(&b, 40, 5);
  // The pointer re-entered and left again before this release, so it ends outside and no click is
  // counted.
  Release(&b, 40, 5);
  EXPECT_EQ(b.State(), CXFlatButton::Normal);
  EXPECT_EQ(clicks, 0);
  Press(&b, 5, 5);
  Release(&b, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b.State(), CXFlatButton::Hovered);
}

TEST_F(FlatButton, LatchedDownShowsSunkenAndUpUnderThePointerHovers) {
  Move(&b, 5, 5, Qt::NoButton);
  // SetDown(false) reads the cursor position, overridden here to a point inside, to choose
  // Hovered.
  SetCursorPosOverride(b.mapToGlobal(QPoint(5, 5)));
  b.SetDown(true);
  EXPECT_FALSE(b.MouseCapture());
  EXPECT_EQ(Corner(), clBtnShadow);
  Move(&b, 40, 5, Qt::NoButton);
  EXPECT_EQ(Corner(), clBtnShadow) << "no repaint while down";
  b.SetDown(false);
  EXPECT_EQ(b.State(), CXFlatButton::Hovered);
  EXPECT_EQ(Corner(), clBtnHighlight);
  b.CancelMode();
  EXPECT_EQ(b.State(), CXFlatButton::Normal);
  EXPECT_FALSE(b.MouseCapture());
}

TEST_F(FlatButton, InsideRuleAndTheLowerCloseGlyph) {
  // The inside test excludes x 0 but includes x 16, the button's width.
  EXPECT_FALSE(b.Inside(0, 5));
  EXPECT_TRUE(b.Inside(16, 5));
  EXPECT_FALSE(b.Inside(17, 5));
  b.SetCaption("s");
  const TRect help = b.TextRect();
  b.SetCaption("r");
  EXPECT_EQ(b.TextRect().Top, help.Top + 1);
  EXPECT_EQ(b.TextRect().Bottom, help.Bottom);
  b.SetCaption("");
  // An empty caption gives the client less 2 pixels on each side.
  EXPECT_EQ(b.TextRect(), (TRect{2, 2, 14, 12}));
  // The close cross is drawn as a shape in the symbol font.
  QFont f(QString::fromLatin1(kSymbolFontFamily));
  b.SetFont(f);
  b.SetCaption("r");
  b.Repaint();
  int dark = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x) dark += b.Canvas().Pixel(x, y) == clBtnText;
  EXPECT_GT(dark, 10);
}
