/*
 * Tests the text helpers: numbers written to a count of places after the point, note names and
 * frequency conversions, shortening a file path to a width, and swallowing a pending mouse
 * release. Most tests run a table of cases through a helper and add the input to any failure
 * message. The path test measures one pixel per character, so each expected string's length is its
 * width. The release test posts two releases and checks that only one reaches the widget.
 */
#include "ui/TextUtils.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "support/QtApp.h"

namespace {

// One input x and place count n, with the expected FloatToTextDecimals text and the expected
// SecondsText, which takes x alone and ignores n.
struct NumberCase {
  double x;
  int n;
  const char* decimals;
  const char* seconds;
};

TEST(TextUtils, NumberTextsCutAfterThePointInFixedNotation) {
  const NumberCase cases[] = {
      {3, 1, "3.00", "3.00 (sec)"},
      {2.71828, 1, "2.7", "2.71 (sec)"},
      {1.5, 3, "1.5", "1.5 (sec)"},
      {0.12345, 2, "0.12", "0.12 (sec)"},
      {1.2345, 0, "1.", "1.23 (sec)"},
      {-2.5, 2, "-2.5", "-2.5 (sec)"},
      // Digits are cut, not rounded.
      {0.999, 1, "0.9", "0.99 (sec)"},
      // Very small and large numbers keep their magnitude instead of an exponent cut away.
      {1.5e-12, 2, "0.00", "0.00 (sec)"},
      {2.5e-5, 6, "0.000025", "0.00 (sec)"},
      {1e20, 2, "100000000000000000000.00", "100000000000000000000.00 (sec)"},
      {1.234567891e15, 1, "1234567891000000.00", "1234567891000000.00 (sec)"},
      // Ten significant digits.
      {1.0 / 3.0, 12, "0.3333333333", "0.33 (sec)"},
  };
  for (const auto& c : cases) {
    // Streaming c.x names the failing input in the message.
    EXPECT_EQ(FloatToTextDecimals(c.x, c.n), c.decimals) << c.x;
    EXPECT_EQ(SecondsText(c.x), c.seconds) << c.x;
  }
}

TEST(TextUtils, NotesNamesAndFrequencies) {
  const std::pair<int, const char*> names[] = {{0, "c0"},  {60, "c5"},   {61, "c#5"},
                                               {69, "a5"}, {127, "g10"}, {-1, "b-1"}};
  for (const auto& [note, name] : names) EXPECT_EQ(NoteNameText(note), name) << note;

  EXPECT_NEAR(NoteToFrequency(69), 440.00006, 1e-4);
  EXPECT_NEAR(NoteToFrequency(60), 261.6, 0.05);
  // Every note from 0 to 127 survives the round trip to a frequency and back.
  for (int n = 0; n < 128; ++n) EXPECT_EQ(FrequencyToNote(NoteToFrequency(n)), n);
  EXPECT_EQ(FrequencyToNote(440), 69);
  // Zero, negative and NaN frequencies all give note 0.
  for (double bad : {0.0, -5.0, std::nan("")}) EXPECT_EQ(FrequencyToNote(bad), 0);

  bool inTune = false;
  // 440.1 and 441 both map to note 69, but only 440.1 counts as in tune.
  EXPECT_EQ(FrequencyToNoteInTune(440.1, inTune), 69);
  EXPECT_TRUE(inTune);
  EXPECT_EQ(FrequencyToNoteInTune(441, inTune), 69);
  EXPECT_FALSE(inTune);
}

// One pixel per character keeps the expected results readable.
int Chars(const std::string& t) { return int(t.size()); }

TEST(TextUtils, EllipsizePathKeepsRootAndNameThenFoldersFromBothEnds) {
  const std::string path = "/music/loops/drums/live/kick.wav"; // 32 characters
  struct Case {
    int width;
    const char* expected;
  } cases[] = {
      {32, "/music/loops/drums/live/kick.wav"},
      {40, "/music/loops/drums/live/kick.wav"},
      {0, "...v"},   // nothing fits: the last character
      {7, "...wav"}, // "... " plus the longest tail that fits
      {6, "...av"},
      {8, "kick.wav"}, // only the name fits
      {11, "kick.wav"},
      {12, ".../kick.wav"}, // the root does not fit beside it
      {13, "/.../kick.wav"},
      {18, "/.../live/kick.wav"}, // the folder nearest the name first
      {25, "/music/.../live/kick.wav"},
      {31, "/music/.../drums/live/kick.wav"},
  };
  // Chars stands in for the font measure; the width names the failing case.
  for (const auto& c : cases) EXPECT_EQ(EllipsizePath(path, Chars, c.width), c.expected) << c.width;
  EXPECT_EQ(EllipsizePath("", Chars, 0), "");
  // With no slash the whole text is the name; at width 9 the tail after the dots has 5 characters,
  // as widths 7 and 6 above keep 3 and 2.
  EXPECT_EQ(EllipsizePath("noslashes.wav", Chars, 9), "...s.wav");
}

// Counts the mouse releases the widget receives.
class ReleaseCounter : public QWidget {
public:
  int releases = 0;

protected:
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

void PostRelease(QWidget* w) {
  // Posted rather than sent, so the event waits in the queue until events are processed; Qt owns
  // and deletes it.
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

TEST(TextUtils, WaitForMouseUpSwallowsOnePendingRelease) {
  ReleaseCounter w;
  PostRelease(&w);
  PostRelease(&w);
  // Must consume one queued release; processEvents then delivers the rest, so a count of 1 means
  // exactly one was swallowed.
  WaitForMouseUp();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.releases, 1);
}

} // namespace
