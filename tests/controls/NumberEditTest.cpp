/*
 * Checks the number edit's helpers first: the automatic step from a range, parsing and formatting.
 * It then tests the widget: its layout inside a sunken edge, stepping, typing with clamping and a
 * status mark, key filtering and a drag button. OnChange is recorded in changes, so tests can tell
 * actions that report (typing, keys, Step, the drag button) from setters that never do.
 */
#include <cmath>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXNumberEdit.h"
#include "support/QtApp.h"

using namespace testsupport;

TEST(NumberEditMath, AutoIncrementLadder) {
  struct Case {
    double min, max, step;
    int decimals;
  } cases[] = {{0, 1, 0.01, 3},   {0, 2, 0.01, 3},         {0, 10, 0.1, 2},     {0, 24, 0.1, 2},
               {0, 60, 0.5, 2},   {0, 100, 1, 1},          {1, 240, 1, 1},      {0, 600, 5, 1},
               {20, 2000, 10, 1}, {-10000, 10000, 100, 1}, {1, 100000, 1000, 1}};
  for (const auto& c : cases) {
    // Step and decimals start at -1, so a call that leaves them unset fails the comparison.
    double step = -1;
    int dec = -1;
    ASSERT_TRUE(ComputeAutoIncrement(c.min, c.max, step, dec)) << c.min << ".." << c.max;
    EXPECT_EQ(step, c.step) << c.min << ".." << c.max;
    EXPECT_EQ(dec, c.decimals) << c.min << ".." << c.max;
  }
  double step = 7;
  int dec = 7;
  // An empty or infinite range yields false; the 1e-300 range must still return, and true.
  EXPECT_FALSE(ComputeAutoIncrement(5, 5, step, dec));
  EXPECT_FALSE(ComputeAutoIncrement(0, INFINITY, step, dec));
  EXPECT_TRUE(ComputeAutoIncrement(0, 1e-300, step, dec)) << "a tiny range ends";
}

TEST(NumberEditMath, ParseAcceptsFiniteDecimalsFollowedByBlankOrEnd) {
  struct Case {
    const char* text;
    std::optional<double> v;
  } cases[] = {{"12", 12.0},  {"12 abc", 12.0},  {" -3.5", -3.5}, {"+4", 4.0},   {".5", 0.5}, {"1e3", 1000.0},
               {"12abc", {}}, {"", {}},          {"-", {}},       {"abc", {}},   {"nan", {}}, {"NaN", {}},
               {"inf", {}},   {"-infinity", {}}, {"0x1p3", {}},   {"1e999", {}}, {"+-1", {}}, {"1e", {}}};
  // A number followed by a blank passes ("12 abc" gives 12), but one followed by letters does not.
  // nan, infinities, hex floats and overflow are rejected.
  for (const auto& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.v) << '"' << c.text << '"';
}

TEST(NumberEditMath, FormatShowsTheShorterOfFixedAndGeneral) {
  EXPECT_EQ(FormatNumberEditValue(150, false, 1), "150.0");
  EXPECT_EQ(FormatNumberEditValue(0.123456, false, 2), "0.123456");
  EXPECT_EQ(FormatNumberEditValue(0.5, false, 2), "0.50");
  // Integers only rounds -0.7 to "0", with no sign.
  EXPECT_EQ(FormatNumberEditValue(-0.7, true, 3), "0");
  // Integer formatting of 1e300 writes all 301 digits rather than an exponent.
  EXPECT_EQ(FormatNumberEditValue(1e300, true, 0).size(), 301u);
  EXPECT_EQ(DecimalsOfIncrement(5), 1);
  EXPECT_EQ(DecimalsOfIncrement(0.25), 2);
  EXPECT_EQ(DecimalsOfIncrement(0.001), 3);
}

namespace {
struct NumberEdit : ::testing::Test {
  CXNumberEdit e;
  std::vector<double> changes;
  void SetUp() override {
    e.SetBounds(0, 0, 80, 30);
    e.OnChange = [this](QWidget*, double v) { changes.push_back(v); };
  }
  void TearDown() override { SetKeyboardShiftStateOverride(std::nullopt); }
  void Type(const char* text) { e.TextBox()->setText(QString::fromLatin1(text)); }
};
} // namespace

TEST_F(NumberEdit, StartsAsAnIntegerTextAndKeepsItsHeight) {
  EXPECT_EQ(e.Text(), "0");
  // SetBounds asked for 30, but the edit keeps its height at 21.
  EXPECT_EQ(e.height(), 21);
  // Client coordinates start inside the 2-pixel sunken edge: the client is 76 x 17.
  EXPECT_EQ(e.ClientHeight(), 17);
  // The text box sits 1 pixel inside the client and is 23 pixels narrower than it, leaving room
  // for the mark and the 13-pixel drag button at the right.
  EXPECT_EQ(e.TextBox()->geometry(), QRect(2 + 1, 2 + 1, 76 - 23, 17 - 1));
  EXPECT_EQ(e.DragButton()->geometry(), QRect(2 + 76 - 13, 2, 13, 17));
  e.Repaint();
  EXPECT_EQ(e.Canvas().Pixel(0, 0), clBtnShadow);
  EXPECT_EQ(e.Canvas().Pixel(79, 20), clBtnHighlight);
}

TEST_F(NumberEdit, StepsSnapToTheStepFirst) {
  struct Case {
    double from, up;
  } cases[] = {{3.7, 5}, {3.2, 4}, {3.5, 4}, {99.6, 100}, {150, 100}};
  for (const auto& c : cases) {
    e.SetValue(c.from);
    e.Step(1, false);
    EXPECT_EQ(e.Value(), c.up) << c.from;
  }
  EXPECT_EQ(e.Text(), "100.0");
  e.SetValue(0.2);
  e.Step(-1, false);
  // A step down from 0.2 would go below the default Min of 0.
  EXPECT_EQ(e.Value(), 0) << "clamped at Min";
}

TEST_F(NumberEdit, SettersShowButNeverReport) {
  // SetValue keeps 150 even though it is above the default Max; only the later SetMax(20) lowers
  // it.
  e.SetValue(150);
  EXPECT_EQ(e.Text(), "150.0");
  EXPECT_EQ(e.Value(), 150);
  e.SetMin(-512);
  e.SetMax(20);
  EXPECT_EQ(e.Value(), 20);
  e.SetIntegersOnly(true);
  EXPECT_EQ(e.Text(), "20");
  EXPECT_TRUE(changes.empty());
}

TEST_F(NumberEdit, TypingClampsMarksAndReports) {
  // Typed 250 is clamped to 100 and reported once, while the text keeps "250"; the status marks
  // the lowering.
  Type("250");
  EXPECT_EQ(e.Value(), 100);
  EXPECT_EQ(e.Status(), kNumberTextLoweredToMax);
  EXPECT_EQ(e.Text(), "250");
  EXPECT_EQ(changes, (std::vector<double>{100}));
  Type("12 abc");
  EXPECT_EQ(e.Value(), 12);
  EXPECT_EQ(e.Status(), kNumberTextValid);
  // Rejected texts leave the value at 12 and report nothing.
  for (const char* bad : {"12abc", "nan", "inf", "-inf", "0x1p3", "1e999"}) {
    Type(bad);
    EXPECT_EQ(e.Status(), kNumberTextNotANumber) << bad;
    EXPECT_EQ(e.Value(), 12) << bad;
  }
  EXPECT_EQ(changes, (std::vector<double>{100, 12}));
  // Up on rejected text rewrites it from the value instead of stepping.
  Key(e.TextBox(), Qt::Key_Up);
  EXPECT_EQ(e.Value(), 12);
  EXPECT_EQ(e.Status(), kNumberTextValid);
  EXPECT_EQ(e.Text(), "12.0");
  Key(e.TextBox(), Qt::Key_Up);
  EXPECT_EQ(e.Value(), 13);
  EXPECT_EQ(changes.back(), 13);
}

TEST_F(NumberEdit, StatusMarkIsDrawnInTheMarkArea) {
  e.Repaint();
  // The mark centre is at (60, 10): client left 2, plus the text width 53, plus 5, and half the
  // 17-pixel height below the top edge.
  const int cx = 2 + 76 - 23 + 5, cy = 2 + 17 / 2;
  EXPECT_EQ(e.Canvas().Pixel(cx, cy), clWindow);
  Type("250");
  EXPECT_EQ(e.Canvas().Pixel(cx, cy), clRed) << "plus";
  // A red pixel 2 above the centre is the vertical stroke of the plus; for -5 that pixel is blank,
  // leaving a minus.
  EXPECT_EQ(e.Canvas().Pixel(cx, cy - 2), clRed);
  Type("-5");
  EXPECT_EQ(e.Canvas().Pixel(cx, cy), clRed) << "minus";
  EXPECT_EQ(e.Canvas().Pixel(cx, cy - 2), clWindow);
}

TEST_F(NumberEdit, KeyFilterFollowsTheRange) {
  e.TextBox()->clear();
  // In the default 0..100 range with decimals, "-" and "a" are dropped. With Min -512 and integers
  // only, "-" passes and "." is dropped.
  for (QChar ch : QString("-1a.")) Key(e.TextBox(), 0, Qt::NoModifier, QString(ch));
  EXPECT_EQ(e.Text(), "1.");
  e.SetMin(-512);
  e.SetIntegersOnly(true);
  e.TextBox()->clear();
  for (QChar ch : QString("-1.2")) Key(e.TextBox(), 0, Qt::NoModifier, QString(ch));
  EXPECT_EQ(e.Text(), "-12");
}

TEST_F(NumberEdit, FixedIncrementSetsTheDecimalsAndZeroStepsNothing) {
  e.SetAutoIncrement(false);
  e.SetIncrement(5);
  e.SetValue(10);
  // An increment of 5 has one decimal, so 10 shows as "10.0".
  EXPECT_EQ(e.Text(), "10.0");
  e.Step(1, false);
  EXPECT_EQ(e.Value(), 15);
  // A zero increment makes every step a no-op, fine or not, and reports nothing.
  e.SetIncrement(0);
  e.Step(1, false);
  e.Step(-3, true);
  EXPECT_EQ(e.Value(), 15);
  EXPECT_EQ(changes, (std::vector<double>{15}));
  // An empty range gives the automatic step nothing to change either.
  e.SetAutoIncrement(true);
  e.SetMin(15);
  e.SetMax(15);
  e.Step(1, false);
  EXPECT_EQ(e.Value(), 15);
}

TEST_F(NumberEdit, DragButtonStepsOnePerPixelUpwards) {
  CXEditUpDownButton* b = e.DragButton();
  Press(b, 5, 10);
  EXPECT_TRUE(b->Pressed());
  // Three pixels up at one step per pixel gives 3; with Ctrl held, three more pixels add 0.3, a
  // tenth per pixel.
  Move(b, 5, 7);
  EXPECT_EQ(e.Value(), 3);
  SetKeyboardShiftStateOverride(ssCtrl);
  Move(b, 5, 4);
  EXPECT_NEAR(e.Value(), 3.3, 1e-9);
  SetKeyboardShiftStateOverride(std::nullopt);
  Release(b, 5, 4);
  EXPECT_FALSE(b->Pressed());
  // Once released, a move without the button changes nothing.
  Move(b, 5, 0, Qt::NoButton);
  EXPECT_NEAR(e.Value(), 3.3, 1e-9);
}

TEST_F(NumberEdit, SteppingFromANotANumberValueLandsInRange) {
  e.SetValue(std::nan(""));
  // From NaN, a step lands on 0, the default Min.
  e.Step(1, false);
  EXPECT_EQ(e.Value(), 0);
}

// The granulators' "Max Grains" edit is 40 pixels wide, which leaves its text
// 13 pixels: a value that fits them shows whole, as in a wide edit, also with
// the cursor at its end.
TEST_F(NumberEdit, ANarrowEditShowsAllOfATextThatFitsItsBox) {
  // Counts the dark pixels of the text box's picture with "20" set and the cursor moved to the
  // end.
  const auto ink = [](CXNumberEdit& edit) {
    edit.SetIntegersOnly(true);
    edit.SetMax(20);
    edit.SetValue(20);
    edit.TextBox()->end(false);
    const QImage picture = edit.TextBox()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  };
  CXNumberEdit narrow;
  narrow.SetBounds(0, 0, 40, 21);
  // The narrow edit leaves its text box 13 pixels, and "20" fits in them.
  ASSERT_EQ(narrow.TextBox()->width(), 13);
  ASSERT_LE(narrow.TextBox()->fontMetrics().horizontalAdvance(QStringLiteral("20")), 13);
  const int whole = ink(e);
  EXPECT_GT(whole, 0);
  // Equal ink in the narrow edit and the 80-pixel edit means nothing was scrolled out of view.
  EXPECT_EQ(ink(narrow), whole);
}
