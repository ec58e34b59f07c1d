// The two players of sample files in memory: "BubbleBlower" (grains cut from
// the file) and "LoopPlayer" (the file as a loop locked to the transport).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/BubbleBlower.h"
#include "contraptions/LoopPlayer.h"
#include "engine/SoundfilePaths.h"
#include "engine/WaveTestFiles.h"
#include "support/QuietDialogs.h"

namespace {

using namespace librarykit;
using namespace wavetest;

constexpr std::size_t kBar120 = 88200; // samples in a bar at 120 bpm

// A 16-bit wave file of the given frames (interleaved when stereo).
std::string WaveOf(const TempDir& dir, const std::string& name, const std::vector<int>& samples, int channels,
                   int rate = 44100) {
  const std::string path = dir.File(name);
  WriteBytes(path, Riff({Fmt(1, std::uint32_t(channels), std::uint32_t(rate), 16),
                         Chunk("data", Samples16(samples))}));
  return path;
}

// Frame n holds n / divisor: a file whose samples say where they lie.
std::vector<int> Ramp(int frames, int divisor) {
  std::vector<int> s(static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n) s[std::size_t(n)] = n / divisor;
  return s;
}

struct Bubbles : InDocument<PFBubbleBlower> {
  Bubbles() : InDocument("BubbleBlower") {}
  PFBubbleBlower& p() { return *processor; }
  FixedSeed seed;
  TempDir dir;
};

// A grain's envelope, sample by sample: an attack of one sample is already
// at the peak (1 - cos pi = 2), the sustain holds 2, the decay falls as
// 1 + cos to 0; a wait longer than the block only counts down.
TEST(BubbleGrain, RaisedCosineEnvelope) {
  PFSampleData data;
  data.frames = 7;
  data.samples.reset(new std::int16_t[8]);
  std::fill(data.samples.get(), data.samples.get() + 8, std::int16_t(16384));
  SXSignal left(0.0f), right(0.0f);
  PFBubbleGrain g;
  g.data = &data;
  g.wait = 256 + 10;
  g.attack = 1;
  g.sustain = 2;
  g.decay = 3;
  g.leftGain = 1.0f;
  g.rightGain = 0.5f;
  g.StartRamp(1, -1.0f);
  g.state = PFBubbleGrain::Attack;
  EXPECT_TRUE(g.Render(left, right));
  EXPECT_EQ(g.wait, 10u);
  EXPECT_EQ(left[10], 0.0f);
  EXPECT_FALSE(g.Render(left, right));
  const float want[] = {1.0f, 1.0f, 1.0f, 0.75f, 0.25f, 0.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(left[10 + i], want[i], 1e-5) << i;
    EXPECT_NEAR(right[10 + i], want[i] * 0.5f, 1e-5) << i;
  }
  EXPECT_EQ(left[9], 0.0f);
  EXPECT_EQ(left[16], 0.0f);
}

// Defaults on a mono file: each grain plays the first 30 to 40 ms, none
// reaching the part past 45 ms; about ten grains a second, at random.
TEST(BubbleBlower, GrainsPlayTheFilesStartAtTheDensity) {
  Bubbles b;
  std::vector<int> s(44100, -16384);
  std::fill(s.begin(), s.begin() + 1985, 16384); // 45 ms
  b.Load(WaveOf(b.dir, "a.wav", s, 1));
  std::vector<float> out = b.Run(int(20 * SXSampleRate / SXBlockSize));
  // (The phasor's last steps may land a rounding below 0.)
  EXPECT_GE(*std::min_element(out.begin(), out.end()), -1e-4f);
  EXPECT_GT(Rms(out, 0, out.size()), 0.05);

  // Short grains hardly overlap, so each rise from silence is an onset. The
  // countdown is cut to two mean intervals at each block, which leaves the
  // mean interval 1 - e^-2 of 100 ms: 1388 onsets in 120 s, less the 5 % that
  // overlap.
  b.p().GrainDuration.SetValue(5.0f, 5.0f);
  out = b.Run(int(120 * SXSampleRate / SXBlockSize));
  int onsets = 0;
  for (std::size_t i = 1; i < out.size(); ++i) onsets += out[i - 1] == 0.0f && out[i] != 0.0f;
  EXPECT_GT(onsets, 1200);
  EXPECT_LT(onsets, 1450);
}

// The two channels of a stereo file stay apart; a pan of 0 is all left.
TEST(BubbleBlower, StereoChannelsAndPanning) {
  Bubbles b;
  std::vector<int> s;
  for (int n = 0; n < 44100; ++n) s.insert(s.end(), {16384, -8192});
  b.Load(WaveOf(b.dir, "st.wav", s, 2));
  b.p().Panning.SetValue(0.5f, 0.5f);
  const std::vector<float> left = b.Run(400, 0);
  b.p().Panning.SetValue(0.0f, 0.0f);
  b.Run(20);
  const std::vector<float> right = b.Run(400, 1);
  EXPECT_GE(*std::min_element(left.begin(), left.end()), -1e-4f);
  EXPECT_GT(Rms(left, 0, left.size()), 0.05);
  EXPECT_LT(*std::max_element(right.begin(), right.end()), 1e-6f);
  EXPECT_LT(Rms(right, 0, right.size()), 1e-6);
}

// Sox's files: 15.5 s of a 20-second 48 kHz stereo file, read at its own
// rate; a 22050 Hz file transposed up an octave reads a frame a sample.
TEST(BubbleBlower, FilesPlayAtTheirOwnRate) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  Bubbles b;
  b.p().Density.SetValue(500.0);
  const std::string long48 = b.dir.File("long.wav");
  ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 16 " + long48 + " synth 20 sine 440 gain -6"));
  b.Load(long48);
  b.Run(20);
  EXPECT_EQ(b.p().Sample().Data().frames, 744000u);
  ASSERT_GT(b.p().Pool().ActiveCount(), 0);
  EXPECT_DOUBLE_EQ(b.p().Pool().First()->step, 48000.0 / 44100.0);

  const std::string slow = b.dir.File("slow.wav");
  ASSERT_TRUE(Sox("-n -r 22050 -c 1 -b 8 " + slow + " synth 2 sine 440"));
  b.p().PitchScaler.SetValue(2.0f, 2.0f);
  b.Load(slow);
  b.Run(20);
  auto& pool = b.p().Pool();
  ASSERT_GT(pool.ActiveCount(), 0);
  // Every grain sounding reads the new file: the old one's went with it.
  for (const PFBubbleGrain* g = pool.First(); g; g = pool.Next()) {
    EXPECT_EQ(g->data, &b.p().Sample().Data());
    EXPECT_DOUBLE_EQ(g->step, 1.0);
  }
}

// Without a file nothing is scheduled and nothing moves.
TEST(BubbleBlower, WithoutAFileItIsIdle) {
  Bubbles b;
  b.Load(b.dir.File("gone.wav"));
  const std::vector<float> out = b.Run(50);
  EXPECT_EQ(b.p().Pool().ActiveCount(), 0);
  EXPECT_EQ(b.p().Countdown(), 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}

struct Loop : InDocument<PFLoopPlayer> {
  Loop() : InDocument("LoopPlayer") {}
  PFLoopPlayer& p() { return *processor; }
  // The file position a sample plays, from a file made by Ramp(..., divisor).
  static double FramePlayed(float sample, int divisor) { return sample * 32768.0 * divisor; }
  TempDir dir;
};

// 120 bpm, one bar of 88200 samples and a file of one second: stretched it
// plays at half speed over the whole bar; unstretched it plays once and the
// rest of the bar is silent.
TEST(LoopPlayer, StretchFillsTheLoop) {
  for (bool stretch : {true, false}) {
    Loop l;
    l.Load(WaveOf(l.dir, "ramp.wav", Ramp(44100, 2), 1));
    l.p().Stretch.SetValue(stretch);
    l.Play(0.0);
    const std::vector<float> out = l.Run(2 * int(kBar120 / SXBlockSize) + 4);
    for (std::size_t n = 0; n < 2 * kBar120; n += 997) {
      const std::size_t inBar = n % kBar120;
      if (stretch)
        ASSERT_NEAR(Loop::FramePlayed(out[n], 2), inBar / 2.0, 2.0) << n;
      else if (inBar < 44100)
        ASSERT_NEAR(Loop::FramePlayed(out[n], 2), double(inBar), 2.0) << n;
      else
        ASSERT_EQ(out[n], 0.0f) << n;
    }
  }
}

// Phase 4 moves the loop a quarter note on: its second beat sounds first. A
// file longer than the loop is cut where the loop ends.
TEST(LoopPlayer, PhaseShiftsTheLoopAndTheLoopCutsTheFile) {
  Loop l;
  l.Load(WaveOf(l.dir, "long.wav", Ramp(3 * 44100, 5), 1));
  l.p().Stretch.SetValue(false);
  l.p().Phase.SetValue(4);
  l.Play(0.0);
  const std::vector<float> out = l.Run(2 * int(kBar120 / SXBlockSize) + 4);
  const double beat = 24 * 918.75;
  EXPECT_NEAR(Loop::FramePlayed(out[0], 5), beat, 5.0);
  EXPECT_NEAR(Loop::FramePlayed(out[1000], 5), beat + 1000, 5.0);
  // Three quarters into the bar the loop starts over: the file's start.
  const auto wrap = std::size_t(kBar120 - beat);
  EXPECT_NEAR(Loop::FramePlayed(out[wrap + 100], 5), 100.0, 5.0);
  for (float x : out) ASSERT_LT(Loop::FramePlayed(x, 5), double(kBar120) + 5.0);
}

// Without "Stretch" a file shorter than the loop starts again on every bar
// line to the sample, at any tempo and phase; the rest of the loop is silent.
TEST(LoopPlayer, EveryRepeatStartsOnItsLine) {
  std::vector<int> frames(20000); // frame n holds 8000 + n: a sample tells what it plays
  for (int n = 0; n < 20000; ++n) frames[std::size_t(n)] = 8000 + n;
  for (double bpm : {120.0, 97.0})
    for (int phase : {0, 3}) {
      Loop l;
      l.Load(WaveOf(l.dir, "steps.wav", frames, 1));
      l.p().Stretch.SetValue(false);
      l.p().Phase.SetValue(phase);
      l.Play(0.0, bpm);
      const double spt = l.doc.GetGraph()->samplesPerTick.load();
      const std::vector<float> out = l.Run(int(3 * 96 * spt / SXBlockSize));
      for (int bar = 1; bar <= 2; ++bar) {
        const double line = (96.0 * bar - 6.0 * phase) * spt; // where the loop starts, in samples
        const auto first = std::size_t(std::ceil(line));
        for (std::size_t n = first - 30; n < first + 30; ++n) {
          if (n < first)
            ASSERT_EQ(out[n], 0.0f) << bpm << " bpm, phase " << phase << ", bar " << bar << ", sample " << n;
          else
            ASSERT_NEAR(out[n] * 32768.0 - 8000.0, double(n) - line, 0.01)
                << bpm << " bpm, phase " << phase << ", bar " << bar << ", sample " << n;
        }
      }
    }
}

// "Mute" waits for the block that holds the next bar line; a stopped
// transport is silence whatever the settings.
TEST(LoopPlayer, MuteAtTheBarLineAndSilenceWhileStopped) {
  Loop l;
  l.Load(WaveOf(l.dir, "ramp.wav", Ramp(44100, 2), 1));
  l.Play(0.0);
  l.Run(100);
  l.p().Mute.SetValue(true);
  const std::vector<float> out = l.Run(300);
  const std::size_t barBlock = kBar120 / SXBlockSize - 100; // the block holding sample 88200
  EXPECT_GT(Rms(out, (barBlock - 1) * SXBlockSize, SXBlockSize), 0.01);
  EXPECT_EQ(Rms(out, barBlock * SXBlockSize, out.size() - barBlock * SXBlockSize), 0.0);
  EXPECT_FALSE(l.p().Sounding());

  Loop stopped;
  stopped.Load(WaveOf(stopped.dir, "ramp.wav", Ramp(44100, 2), 1));
  const std::vector<float> silent = stopped.Run(50);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; }));
}

// A backslash is part of a file's name here: the file chosen plays, not one
// in a folder its name would make on Windows, and a relative name written on
// Windows still finds its folder.
TEST(LoopPlayer, ABackslashInTheNameIsPartOfIt) {
  Loop l, windows;
  std::filesystem::create_directories(l.dir.path / "bs");
  WaveOf(l.dir, "bs/only.wav", std::vector<int>(44100, 0), 1);
  const std::string chosen = WaveOf(l.dir, "bs\\only.wav", Ramp(44100, 2), 1);
  l.Load(chosen);
  EXPECT_EQ(l.p().Sample().LastOutcome().status, PFSampleStatus::Loaded);
  l.Play(0.0);
  const std::vector<float> out = l.Run(100);
  EXPECT_GT(Rms(out, 0, out.size()), 0.01);

  SetSoundfileSearchDirectories({l.dir.path.string()});
  std::filesystem::remove(chosen);
  windows.Load("bs\\only.wav");
  SetSoundfileSearchDirectories({});
  EXPECT_EQ(windows.p().Sample().LastOutcome().status, PFSampleStatus::Loaded);
}

// A document names its files relative to its folder; opening it reads them
// before it plays, and names those it could not read.
TEST(SampleFiles, OpeningADocumentLoadsItsFilesFirst) {
  struct Dialogs : QuietDialogs {
    void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
    std::vector<std::string> messages;
  } dialogs;
  TempDir dir;
  WaveOf(dir, "loop.wav", Ramp(44100, 2), 1);
  RegisterAllContraptionMakers();
  PFDocument doc(&dialogs, nullptr);
  auto& loop = *static_cast<PFLoopPlayer*>(doc.NewContraptionNamed("LoopPlayer", "")->GetProcessor());
  auto& bubbles = *static_cast<PFBubbleBlower*>(doc.NewContraptionNamed("BubbleBlower", "")->GetProcessor());
  loop.File.SetValue("loop.wav");
  bubbles.File.SetValue("gone.wav");
  dialogs.saveName = dir.File("song.pfg");
  ASSERT_TRUE(doc.SaveAs());
  ASSERT_TRUE(doc.New());

  ASSERT_TRUE(doc.OpenFile(dir.File("song.pfg")));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "The sound file \"gone.wav\" cannot be found.\n"
                                 "Contraptions whose sound file cannot be read stay silent.");
  auto& opened = *static_cast<PFLoopPlayer*>(doc.GetContraption(0)->GetProcessor());
  EXPECT_FALSE(PFSampleLoadsPending());
  opened.Process();
  EXPECT_EQ(opened.Sample().Data().frames, 44100u);
  EXPECT_EQ(opened.Sample().LastOutcome().status, PFSampleStatus::Loaded);
}

} // namespace
