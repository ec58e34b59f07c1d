// The note frequency table and the synthesiser wavetables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/FunctionTable.h"
#include "core/NoteTable.h"
#include "core/Wavetables.h"

namespace {

// Notes 0 to 127 index the table, with note 69 at 440 Hz. Notes outside that range take the
// frequency of the nearest end.
TEST(NoteTable, FrequenciesAndNotesOutsideTheTable) {
  EXPECT_FLOAT_EQ(SXNoteFrequency(69), 440.0f);
  EXPECT_NEAR(SXNoteFrequency(0), 8.1758, 1e-4);
  EXPECT_NEAR(SXNoteFrequency(36), 65.406, 1e-3);
  EXPECT_FLOAT_EQ(SXNoteFrequency(-5), SXNoteFrequency(0));
  EXPECT_FLOAT_EQ(SXNoteFrequency(1000), SXNoteFrequency(127));

  // Above the table by whole octaves down, below it clamped.
  const struct {
    std::int64_t note;
    int folded;
  } folds[] = {{127, 127}, {128, 116}, {139, 127}, {140, 116}, {212, 116}, {60, 60}, {-1, 0}};
  for (const auto& f : folds) EXPECT_EQ(SXFoldNote(f.note), f.folded) << f.note;
  // Near the int64 maximum the folded note must still land in 116..127 and differ from the input
  // by a multiple of 12.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 5;
  const int n = SXFoldNote(huge);
  EXPECT_GE(n, 116);
  EXPECT_LE(n, 127);
  EXPECT_EQ((huge - n) % 12, 0) << "keeps its pitch class";
}

TEST(Wavetables, SawtoothAndSquareShapes) {
  const SXFunctionTable& saw = SXSynthSawtooth();
  const SXFunctionTable& square = SXSynthSquare();
  ASSERT_EQ(saw.count, SXSynthTableSize);
  const auto sine = [](int i) { return 0.27 * std::sin(i * 2.0 * 3.1415926 / 1024.0); };
  EXPECT_NEAR(saw.data[0], 1.05, 1e-6);
  EXPECT_NEAR(saw.data[64], 0.525 + sine(64), 1e-6);
  EXPECT_NEAR(saw.data[128], sine(128), 1e-6);
  EXPECT_NEAR(saw.data[512], -0.7 + sine(512), 1e-6);
  EXPECT_NEAR(saw.data[768], sine(768), 1e-6);
  // The entry at index 1024 repeats the first, so the table closes its cycle.
  EXPECT_EQ(saw.data[1024], saw.data[0]);

  // Over one cycle of 1024 entries the peak magnitude is 0.55 on either sign. The first half is
  // positive and the second half negative.
  const auto [lo, hi] = std::minmax_element(square.data, square.data + 1024);
  EXPECT_NEAR(std::max(-*lo, *hi), 0.55f, 1e-6);
  EXPECT_GT(square.data[256], 0.4f);
  EXPECT_LT(square.data[768], -0.4f);
  EXPECT_EQ(square.data[1024], square.data[0]);
}

} // namespace
