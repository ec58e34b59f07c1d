// "Arpeggiator" on a running clock at 120 bpm: the notes it chooses step by
// step in each direction, skips, repeats and cycle restarts, where they fall,
// glides over ties, mute at the bar line and the voice that keeps sounding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/Arpeggiator.h"
#include "core/NoteTable.h"

namespace {

using namespace librarykit;

constexpr double kBpm = 120.0;

struct Arp : Clocked<PFArpeggiator> {
  Arp() : Clocked("Arpeggiator", kBpm) { p().Volume.SetValue(1.0); }
  PFArpeggiator& p() { return *processor; }
  // The notes chosen while the next `steps` steps play, with the block each
  // came in (counted from song position 0).
  std::vector<int> Play(int steps, std::vector<long>* blocks = nullptr) {
    std::vector<int> notes;
    const double last = std::ceil(Position() / 6.0) * 6.0 + 6.0 * (steps - 1);
    while (Position() <= last) {
      const long block = std::lround(Position() * SamplesPerTick(kBpm) / SXBlockSize);
      const std::uint64_t before = p().NotesChosen();
      Run(1);
      if (p().NotesChosen() != before) {
        notes.push_back(p().LastNote());
        if (blocks) blocks->push_back(block);
      }
    }
    return notes;
  }
};

TEST(Arpeggiator, ChoosesTheNotesOfEachDirectionStepByStep) {
  FixedSeed seed;
  const struct {
    const char* name;
    int direction, range = 1, cycleTranspose = 12;
    double skip = 0.0, repeat = 0.0;
    std::vector<int> notes;
  } rows[] = {
      {"up", PFArpeggiator::Up, 1, 12, 0.0, 0.0, {52, 55, 48, 52, 55, 48}},
      {"up over two cycles", PFArpeggiator::Up, 2, 12, 0.0, 0.0, {52, 55, 60, 64, 67, 48, 52}},
      {"down", PFArpeggiator::Down, 1, 12, 0.0, 0.0, {55, 52, 48, 55, 52, 48}},
      {"up and down, turning notes once",
       PFArpeggiator::UpDown,
       1,
       12,
       0.0,
       0.0,
       {52, 55, 52, 48, 52, 55, 52, 48}},
      {"skipping every other note", PFArpeggiator::Up, 1, 12, 1.0, 0.0, {55, 52, 48, 55, 52, 48}},
      {"repeating the first note", PFArpeggiator::Up, 1, 12, 0.0, 1.0, {52, 52, 52, 52}},
      {"a fifth per cycle", PFArpeggiator::Up, 3, 7, 0.0, 0.0, {52, 55, 55, 59, 62, 62, 66, 69, 48}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Arp a;
    a.p().Direction.SetValue(row.direction);
    a.p().Range.SetValue(row.range);
    a.p().CycleTranspose.SetValue(row.cycleTranspose);
    a.p().RandomSkip.SetValue(row.skip);
    a.p().RandomRepeat.SetValue(row.repeat);
    EXPECT_EQ(a.Play(int(row.notes.size())), row.notes);
  }
}

TEST(Arpeggiator, NotesComeOnTheTriggeredStepsFirstTick) {
  Arp a;
  a.p().Triggers.SetValue(int(0x80000005u)); // steps 0, 2 and 31
  std::vector<long> blocks;
  const std::vector<int> notes = a.Play(33, &blocks);
  ASSERT_EQ(notes.size(), 4u);
  const long ticks[] = {0, 12, 186, 192};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(blocks[i], Arp::SampleOfTick(ticks[i], kBpm) / long(SXBlockSize), 1) << "note " << i;
}

// The clock's samples per tick are read each block, as a tempo change or a
// MIDI clock being chased sets them: the steps follow at once.
TEST(Arpeggiator, StepsFollowTheTempoBlockByBlock) {
  Arp a;
  std::vector<long> blocks;
  a.Play(4, &blocks);
  a.SetTempo(240.0);
  std::vector<long> faster;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t before = a.p().NotesChosen();
    long b = 0;
    while (a.p().NotesChosen() == before) {
      a.Run(1);
      ++b;
    }
    faster.push_back(b);
  }
  EXPECT_NEAR(blocks[1] - blocks[0], 21.5, 1.0) << "a step at 120 bpm";
  for (long b : faster) EXPECT_NEAR(double(b), 10.75, 1.0) << "a step at 240 bpm";
}

TEST(Arpeggiator, NotesAboveTheTableComeDownByOctaves) {
  Arp a;
  a.p().BaseOctave.SetValue(8);
  a.p().Range.SetValue(8);
  // 96 + 7 * 12 + 7 at the top: the cycles above 127 come down.
  const std::vector<int> notes = a.Play(24);
  EXPECT_EQ(notes[8], 120) << "96 + 3 * 12 + 0";
  EXPECT_EQ(notes[9], 124) << "96 + 3 * 12 + 4";
  for (int n : notes) {
    EXPECT_LE(n, 127);
    EXPECT_TRUE(n % 12 == 0 || n % 12 == 4 || n % 12 == 7) << n;
  }
}

// A repeat plays the note played before, also right after a cycle restart,
// where the cursor stands on no note of the set.
TEST(Arpeggiator, RepeatsAfterACycleRestartPlayANoteOfTheSet) {
  FixedSeed seed;
  for (int direction :
       {PFArpeggiator::Up, PFArpeggiator::Down, PFArpeggiator::UpDown, PFArpeggiator::Random}) {
    Arp a;
    a.p().Notes.SetValue(0x90); // E and G: index 0 is not in the set
    a.p().Direction.SetValue(direction);
    a.p().RandomRepeat.SetValue(0.5);
    a.p().CycleLength.SetValue(3);
    for (int n : a.Play(64)) EXPECT_TRUE(n == 52 || n == 55) << "direction " << direction << ": " << n;
  }
}

TEST(Arpeggiator, RandomNeverTakesThePositionItIsOn) {
  FixedSeed seed;
  Arp a;
  a.p().Direction.SetValue(PFArpeggiator::Random);
  a.p().Notes.SetValue(0x0fff); // one octave, so each position is its own note
  a.p().Range.SetValue(2);
  const std::vector<int> notes = a.Play(200);
  ASSERT_EQ(notes.size(), 200u);
  for (std::size_t i = 1; i < notes.size(); ++i) ASSERT_NE(notes[i], notes[i - 1]) << i;
}

// After an untied step the pitch jumps; after a tied one it glides there.
TEST(Arpeggiator, APitchJumpsUnlessThePreviousStepIsTied) {
  Arp a;
  a.p().Ties.SetValue(int(0x80000002u)); // step 31 (before step 0) and step 1
  a.Run(1);
  EXPECT_NE(a.p().Pitch(), a.p().PitchTarget()) << "the first step glides from 440 Hz";
  EXPECT_FLOAT_EQ(a.p().PitchTarget(), SXNoteFrequency(52));
  a.Play(1);
  EXPECT_FLOAT_EQ(a.p().Pitch(), SXNoteFrequency(55)) << "step 1 jumps";
  a.Play(1);
  EXPECT_FLOAT_EQ(a.p().PitchTarget(), SXNoteFrequency(48));
  EXPECT_GT(a.p().Pitch(), SXNoteFrequency(48)) << "step 2 glides, the glide being longer than a step";
}

TEST(Arpeggiator, PlaysTheNotesPitch) {
  Arp a;
  a.p().Osc1Waveform.SetValue(0); // sine
  a.p().OscBalance.SetValue(0.0);
  a.p().Triggers.SetValue(1);
  a.Run(40);
  const std::vector<float> out = a.Run(86);
  int crossings = 0;
  for (std::size_t i = 1; i < out.size(); ++i) crossings += out[i - 1] < 0.0f && out[i] >= 0.0f;
  EXPECT_NEAR(crossings / (out.size() / SXSampleRate), SXNoteFrequency(52), 2.0);
}

TEST(Arpeggiator, StoppedTheLastNoteSoundsOnAndMuteSilencesAtTheBarLine) {
  Arp a;
  a.Play(3);
  a.SetRunning(false);
  const std::uint64_t chosen = a.p().NotesChosen();
  const std::vector<float> held = a.Run(100);
  EXPECT_EQ(a.p().NotesChosen(), chosen);
  EXPECT_GT(Rms(held, held.size() - 256, 256), 0.1);

  a.SetRunning(true);
  a.p().Mute.SetValue(true); // mid-bar, in step 2
  const std::size_t bar = std::size_t((96.0 - a.Position()) * Arp::SamplesPerTick(kBpm));
  const std::vector<float> out = a.Run(int(bar / SXBlockSize) + 10);
  EXPECT_GT(Rms(out, bar - 512, 256), 0.1) << "plays to the bar line";
  for (std::size_t i = bar + 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

} // namespace
