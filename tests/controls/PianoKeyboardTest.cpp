/*
 * Tests CXPianoKeyboard: how key sizes follow the height and key range under auto-size, and how
 * KeyAtPoint and the painted canvas agree. It also covers the single, multiple and momentary input
 * modes, driven by synthetic mouse events from testsupport. The fixture builds a 53-pixel-high
 * strip from note 12 over 24 keys and counts OnChange and OnMouseDown calls. Every selection check
 * reads the keys back in index order through Selection.
 */
#include <tuple>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXPianoKeyboard.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

struct Piano : ::testing::Test {
  CXPianoKeyboard k;
  int changes = 0;
  int downs = 0;

  void SetUp() override {
    k.SetBottomKey(12);
    k.SetKeyRange(24);
    k.SetAutoSize(true);
    // The width of 10 is replaced by auto-size. The geometry table gives 115 for this height,
    // bottom key and range.
    k.SetBounds(0, 0, 10, 53);
    k.OnChange = [this](QWidget*) { ++changes; };
    k.OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { ++downs; };
    k.show();
    QApplication::processEvents();
  }
  std::vector<int> Selection() const {
    std::vector<int> s;
    for (int i = 0; i < k.SelectedKeysCount(); ++i) s.push_back(k.SelectedKeys(i));
    return s;
  }
  // Inside a key (a white key's lower half first), in client pixels.
  QPoint At(int note) const {
    // Scans across the strip, leaving out the margins. It tries y 45 first, low enough to hit a
    // white key, then y 10, where black keys lie. A note counts only if the key is also hit 5
    // pixels further right, so the returned x + 3 lands well inside it.
    for (int x = 2; x < k.width() - 3; ++x)
      for (int y : {45, 10})
        if (k.KeyAtPoint(x, y) == note && k.KeyAtPoint(x + 5, y) == note) return {x + 3, y};
    // A note that is not found fails the test and yields (0, 0).
    ADD_FAILURE() << "note " << note << " not on the strip";
    return {};
  }
};

} // namespace

TEST(PianoGeometry, KeySizesAndAutoSizeFollowTheHeightAndRange) {
  // height, bottom key, key range -> white, black width, black height, range after, width
  const std::vector<std::tuple<int, int, int, int, int, int, int, int>> cases = {
      {53, 12, 24, 8, 7, 30, 24, 115},
      {65, 12, 65, 10, 7, 37, 65, 383},
      {53, 1, 10, 8, 7, 30, 10, 6 * 8 + 3},
      {53, 1, 12, 8, 7, 30, 11, 7 * 8 + 3}, // top note C sharp drops to the C below
  };
  // Each case uses a fresh keyboard, and its bounds are set after bottom key, range and auto-size.
  // The expected width is a whole number of 8-pixel white keys plus 3.
  for (const auto& [h, bottom, range, ww, bw, bh, rangeAfter, width] : cases) {
    CXPianoKeyboard k;
    k.SetBottomKey(bottom);
    k.SetKeyRange(range);
    k.SetAutoSize(true);
    k.SetBounds(0, 0, 10, h);
    EXPECT_EQ(k.WhiteKeyWidth(), ww) << h;
    EXPECT_EQ(k.BlackKeyWidth(), bw) << h;
    EXPECT_EQ(k.BlackKeyHeight(), bh) << h;
    EXPECT_EQ(k.KeyRange(), rangeAfter) << h;
    EXPECT_EQ(k.width(), width) << h;
  }
}

TEST_F(Piano, KeysUnderThePointerAndTheirPixels) {
  // BottomKey 12 is a C: its white key starts at x = 1, C sharp's black key at 1 + 4.
  const std::vector<std::tuple<int, int, int>> hits = {
      {1, 45, 0},
      {2, 45, 12},
      {2, 10, 12},
      {6, 10, 13},
      {6, 45, 12},
      {12, 45, 13 + 1},
      {k.width() - 3, 45, 0},
  };
  // KeyAtPoint returns 0 for the margins. x 6 gives 13 high up, on the black key, and 12 lower
  // down, on the white key beneath it. x 12 at the bottom is already the next white key, 14.
  for (const auto& [x, y, note] : hits) EXPECT_EQ(k.KeyAtPoint(x, y), note) << x << "," << y;

  // Repaint draws into Canvas. The white key 12 spans x 1 to 8, so x 9 is the dividing line before
  // key 14.
  k.Repaint();
  const TCanvas& c = k.Canvas();
  EXPECT_EQ(c.Pixel(3, 45), clHighlight) << "note 12 is selected as the single key";
  EXPECT_EQ(c.Pixel(6, 10), clBlack);
  EXPECT_EQ(c.Pixel(11, 45), clWhite);
  EXPECT_EQ(c.Pixel(9, 45), clBlack) << "the line between two white keys";
}

// A press selects E and counts one change, and sliding onto G counts a second. Moving within G
// adds nothing, and the release adds nothing either. Clicking the already selected key still
// counts a third change.
TEST_F(Piano, SingleModeClickAndSlide) {
  ASSERT_EQ(Selection(), std::vector<int>{12});
  const QPoint e = At(16), g = At(19);
  Press(&k, e.x(), e.y());
  EXPECT_EQ(k.GetSelectedKey(), 16);
  EXPECT_EQ(changes, 1);
  Move(&k, g.x(), g.y());
  EXPECT_EQ(k.GetSelectedKey(), 19);
  EXPECT_EQ(changes, 2);
  Move(&k, g.x() + 1, g.y());
  EXPECT_EQ(changes, 2) << "no new key, no change";
  Release(&k, g.x(), g.y());
  Click(&k, g.x(), g.y());
  EXPECT_EQ(changes, 3) << "clicking the selected key reports a change";
  EXPECT_EQ(Selection(), std::vector<int>{19});
  EXPECT_EQ(k.Canvas().Pixel(g.x(), 45), clHighlight);
  EXPECT_EQ(k.Canvas().Pixel(e.x(), 45), clWhite);
}

// Each click toggles one key. After three clicks, 12 is still there from the fixture's single
// selection, and the list comes back in ascending order. While several keys are selected,
// GetSelectedKey gives 0.
TEST_F(Piano, MultipleModeToggles) {
  k.SetInputMode(CXQDKeyboardMode::kbMultiple);
  for (int n : {14, 13, 20}) {
    const QPoint p = At(n);
    Click(&k, p.x(), p.y());
  }
  EXPECT_EQ(Selection(), (std::vector<int>{12, 13, 14, 20}));
  EXPECT_EQ(k.GetSelectedKey(), 0);
  k.SetSelectedKey(30);
  EXPECT_EQ(k.SelectedKeysCount(), 4) << "ignored while several are selected";
  const QPoint p = At(13);
  Click(&k, p.x(), p.y());
  EXPECT_EQ(Selection(), (std::vector<int>{12, 14, 20}));
  // Four changes, one for each toggling click.
  EXPECT_EQ(changes, 4);

  k.SetInputMode(CXQDKeyboardMode::kbSingle);
  EXPECT_EQ(Selection(), std::vector<int>{12}) << "the lowest selected note is kept";
}

// Entering momentary mode clears the selection. The press selects 17 and the release deselects it,
// one change each.
TEST_F(Piano, MomentaryHoldsTheNoteWhileTheButtonIsDown) {
  k.SetInputMode(CXQDKeyboardMode::kbMomentary);
  EXPECT_EQ(k.SelectedKeysCount(), 0);
  const QPoint p = At(17);
  Press(&k, p.x(), p.y());
  EXPECT_TRUE(k.IsKeySelected(17));
  Release(&k, p.x(), p.y());
  EXPECT_EQ(k.SelectedKeysCount(), 0);
  EXPECT_EQ(changes, 2);
}

// Clicks in the one- or two-pixel margins raise neither OnMouseDown nor OnChange.
TEST_F(Piano, MarginsAreNoKey) {
  Click(&k, 1, 40);
  Click(&k, k.width() - 2, 40);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Selection(), std::vector<int>{12});
}

TEST_F(Piano, BottomKeyBoundsAndDeselection) {
  k.SetInputMode(CXQDKeyboardMode::kbMultiple);
  for (int n : {14, 20, 30}) k.SelectKey(n);
  // Bottom keys 0 and 128 are rejected and 12 is kept.
  for (int bad : {0, 128}) {
    k.SetBottomKey(bad);
    EXPECT_EQ(k.BottomKey(), 12);
  }
  // Raising the bottom key to 20 drops the selected 14, which now lies below the strip. The scroll
  // offset is expected to be 11 white-key widths of 8.
  k.SetBottomKey(20);
  EXPECT_EQ(Selection(), (std::vector<int>{20, 30}));
  EXPECT_EQ(k.ScrollOffset(), (7 + 4) * 8);
  EXPECT_EQ(changes, 0) << "setters raise no event";
}

// At heights 0 to 7, with or without auto-size, no key gets any width and KeyAtPoint finds
// nothing. A click leaves the single default selection in place.
TEST(PianoDegenerate, TinyStripsHaveNoKeysAndNeverFail) {
  for (int h : {0, 1, 2, 7}) {
    CXPianoKeyboard k;
    k.SetAutoSize(true);
    k.SetBounds(0, 0, 50, h);
    k.SetAutoSize(false);
    k.SetBounds(0, 0, 50, h);
    k.Repaint();
    EXPECT_EQ(k.WhiteKeyWidth(), 0) << h;
    for (int x = 0; x < 50; ++x) EXPECT_EQ(k.KeyAtPoint(x, 0), 0);
    Click(&k, 10, 0);
    EXPECT_EQ(k.SelectedKeysCount(), 1);
  }
}
