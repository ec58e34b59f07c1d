// "Bassline" on a running clock at 120 bpm: where its notes start and end, ties
// that glide, mute at the bar line, the transport stopping, and the inlet
// taking the oscillator's place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/Bassline.h"
#include "core/NoteTable.h"

namespace {

using namespace librarykit;

constexpr double kBpm = 120.0;
constexpr long kStep = 5512; // samples of a step (6 ticks) at 120 bpm, truncated

struct Bassline : Clocked<PFBassline> {
  // A steady 1.0 on the inlet: the output is then the gate's shape. The song
  // starts a tick before the bar, so the first note starts after silence.
  Bassline() : Clocked("Bassline", kBpm) {
    Locate(-1.0);
    dc.Fill(1.0f);
    Feed(0, dc);
    p().Volume.SetValue(1.0);
  }
  PFBassline& p() { return *processor; }
  void Notes(std::initializer_list<std::pair<int, int>> notes) {
    for (auto [step, note] : notes) p().SetNoteQuiet(step, std::int8_t(note));
  }
  SXSignal dc;
};

// Samples where a note starts: the output leaves silence.
std::vector<long> Onsets(const std::vector<float>& s) {
  std::vector<long> at;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (std::fabs(s[i - 1]) < 1e-6f && std::fabs(s[i]) > 1e-4f) at.push_back(long(i));
  return at;
}

long TickSample(long tick) { return Bassline::SampleOfTick(tick + 1, kBpm); }

void ExpectNear(const std::vector<long>& got, const std::vector<long>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1) << "note " << i;
}

TEST(Bassline, NotesStartOnTheirStepsAndOnlyWhereGatedWithANote) {
  const struct {
    const char* name;
    int gates;
    std::vector<std::pair<int, int>> notes;
    std::vector<long> steps; // the steps heard in the first bar
  } rows[] = {
      {"defaults", 0xffff, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"every other step", 0x5555, {}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"note 0 plays nothing",
       0xffff,
       {{1, 0}, {2, 0}, {9, 0}},
       {0, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}},
      {"bit 15 only", 0x8000, {}, {15}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bassline b;
    b.p().Gates.SetValue(row.gates);
    for (auto [step, note] : row.notes) b.p().SetNoteQuiet(step, std::int8_t(note));
    const std::vector<float> out = b.Run(int(16 * kStep / SXBlockSize) + 2);
    std::vector<long> want;
    for (long s : row.steps) want.push_back(TickSample(s * 6));
    ExpectNear(Onsets(out), want);
    EXPECT_FLOAT_EQ(float(b.p().TargetFrequency()), SXNoteFrequency(36));
  }
}

TEST(Bassline, AnUntiedNoteSoundsHalfAStepPlusItsRelease) {
  Bassline b;
  b.p().Gates.SetValue(0x0001);
  const std::vector<float> out = b.Run(40);
  EXPECT_GT(std::fabs(out[TickSample(3) - 2]), 0.1f) << "held until tick 3";
  const long released = TickSample(3) + PFBassline::ReleaseSamples;
  for (long i = released + 2; i < long(out.size()); ++i)
    ASSERT_LT(std::fabs(out[std::size_t(i)]), 1e-6f) << i;
  EXPECT_GT(std::fabs(out[std::size_t(released - 100)]), 1e-3f) << "still fading";
}

// Step 3 ties into step 4: one attack, a glide to step 4's note, and the
// release at tick 3 of step 4.
TEST(Bassline, ATieGlidesIntoTheNextNoteWithoutANewAttack) {
  Bassline b;
  b.p().Gates.SetValue(0x0018);
  b.p().Ties.SetValue(0x0008);
  b.Notes({{3, 40}, {4, 52}});
  std::vector<float> out = b.Run(int(TickSample(27) / SXBlockSize));
  EXPECT_FLOAT_EQ(float(b.p().TargetFrequency()), SXNoteFrequency(52));
  EXPECT_TRUE(b.p().GateOpen());
  const double gliding = b.p().Frequency();
  EXPECT_GT(gliding, SXNoteFrequency(40));
  EXPECT_LT(gliding, SXNoteFrequency(52));
  const std::vector<float> rest = b.Run(int(16 * kStep / SXBlockSize) - int(out.size() / SXBlockSize));
  out.insert(out.end(), rest.begin(), rest.end());
  ExpectNear(Onsets(out), {TickSample(18)});
  EXPECT_NEAR(b.p().Frequency(), SXNoteFrequency(52), 0.01);
  EXPECT_GT(std::fabs(out[std::size_t(TickSample(27) - 2)]), 0.1f);
  EXPECT_LT(std::fabs(out[std::size_t(TickSample(27) + PFBassline::ReleaseSamples + 2)]), 1e-6f);
}

TEST(Bassline, MuteTakesEffectAtTheNextBarLine) {
  Bassline b;
  b.Run(int(TickSample(40) / SXBlockSize)); // mid-bar
  b.p().Mute.SetValue(true);
  const std::vector<float> rest = b.Run(int(2 * 16 * kStep / SXBlockSize));
  const long barTwo = TickSample(96) - TickSample(40) / long(SXBlockSize) * long(SXBlockSize);
  // Notes go on to the end of the first bar, none after it.
  EXPECT_GT(std::fabs(rest[std::size_t(barTwo - kStep + 100)]), 0.1f);
  for (std::size_t i = std::size_t(barTwo + PFBassline::ReleaseSamples + 2); i < rest.size(); ++i)
    ASSERT_LT(std::fabs(rest[i]), 1e-6f) << i;
}

TEST(Bassline, StoppingTheTransportReleasesTheHeldNote) {
  Bassline b;
  b.p().Ties.SetValue(0xffff); // one endless note
  b.Run(60);
  ASSERT_TRUE(b.p().GateOpen());
  b.SetRunning(false);
  const std::vector<float> out = b.Run(8);
  EXPECT_FALSE(b.p().GateOpen());
  for (std::size_t i = PFBassline::ReleaseSamples + 2; i < out.size(); ++i)
    ASSERT_LT(std::fabs(out[i]), 1e-6f);
  b.SetRunning(true);
  EXPECT_FALSE(Onsets(b.Run(int(2 * kStep / SXBlockSize))).empty()) << "plays on when started again";
}

// Without an inlet the voice is the oscillator: a tied run of note 36 at
// 65.4 Hz, its wave period on the output.
TEST(Bassline, WithoutAnInletTheOscillatorPlaysTheNotesPitch) {
  for (int waveform : {0, 1}) {
    Clocked<PFBassline> b("Bassline", kBpm);
    b.processor->Volume.SetValue(1.0);
    b.processor->Ties.SetValue(0xffff);
    b.processor->Waveform.SetValue(waveform);
    const std::vector<float> out = b.Run(400);
    // Autocorrelation peaks one period on.
    const std::size_t from = 44100;
    auto correlation = [&](std::size_t lag) {
      double sum = 0.0;
      for (std::size_t i = from; i < from + 20000; ++i) sum += double(out[i]) * out[i + lag];
      return sum;
    };
    std::size_t best = 300;
    for (std::size_t lag = 300; lag < 1000; ++lag)
      if (correlation(lag) > correlation(best)) best = lag;
    EXPECT_NEAR(44100.0 / double(best), SXNoteFrequency(36), 0.5) << "waveform " << waveform;
  }
}

TEST(Bassline, ANaNOnTheInletDoesNotStayInTheFilter) {
  Bassline b;
  b.dc.Fill(std::numeric_limits<float>::quiet_NaN());
  b.Run(4);
  b.dc.Fill(1.0f);
  b.Run(2);
  for (float x : b.Run(200)) ASSERT_TRUE(std::isfinite(x));
}

} // namespace
