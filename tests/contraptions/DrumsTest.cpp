// "Drums" on a running clock at 120 bpm with samples made by sox: where its
// voices start, the fade before a retrigger, the gated pair, mutes at the
// bar line, the transport stopping, files that cannot be held, and a
// document that renders the same every time it is opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/Drums.h"
#include "engine/Document.h"
#include "engine/WaveTestFiles.h"
#include "support/QuietDialogs.h"

namespace {

using namespace librarykit;
using namespace wavetest;

constexpr double kBpm = 120.0;

long TickSample(long tick) { return Clocked<PFDrums>::SampleOfTick(tick, kBpm); }

struct Drums : Clocked<PFDrums> {
  Drums() : Clocked("Drums", kBpm) {
    if (!HaveSox()) return;
    // Band-limited squares held at about +0.5 (sox without dither).
    short50 = dir.File("short.wav");
    long500 = dir.File("long.wav");
    Sox("-D -n -r 44100 -c 1 -b 16 " + short50 + " synth 0.05 square 1 gain -6");
    Sox("-D -n -r 44100 -c 1 -b 16 " + long500 + " synth 0.45 square 1 gain -6");
    p().Volume.SetValue(1.0);
  }
  PFDrums& p() { return *processor; }
  // Names a file for a voice as the editor does and waits until it is read.
  void Load(int voice, const std::string& path, std::int32_t gates) {
    p().File[voice].SetValue(path);
    p().PropertiesChanged();
    PFWaitForSampleLoads();
    p().VoiceVolume[voice].SetValue(1.0);
    p().Gates[voice].SetValue(gates);
  }
  TempDir dir;
  std::string short50, long500;
};

#define NEED_SOX()                                                                                           \
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed"

// Samples where a voice starts: the output leaves silence.
std::vector<long> Onsets(const std::vector<float>& s) {
  std::vector<long> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((i == 0 || s[i - 1] == 0.0f) && s[i] != 0.0f) at.push_back(long(i));
  return at;
}

TEST(Drums, VoicesStartOnTheirStepsFromSongPositionZero) {
  NEED_SOX();
  const struct {
    const char* name;
    std::int32_t gates;
    std::vector<long> ticks; // in the first 400 ticks
  } rows[] = {
      {"step 0", 1, {0, 192, 384}},
      {"step 31", std::int32_t(0x80000000u), {186, 378}},
      {"every bar's second beat", (1 << 4) | (1 << 20), {24, 120, 216, 312}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Drums d;
    d.Load(2, d.short50, row.gates);
    const std::vector<float> out = d.Run(int(TickSample(400) / SXBlockSize));
    const std::vector<long> got = Onsets(out);
    ASSERT_EQ(got.size(), row.ticks.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], TickSample(row.ticks[i]), 1) << i;
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.75 * 0.52, 0.02) << "Volume x Volume_2 x 0.75";
  }
}

TEST(Drums, ANewMachineIsSilentAndAStoppedOneExactlySo) {
  NEED_SOX();
  Drums d;
  d.p().Volume.SetValue(0.0);
  d.Load(0, d.long500, 1);
  d.p().VoiceVolume[0].SetValue(0.0);
  for (float x : d.Run(40)) ASSERT_EQ(x, 0.0f) << "every volume starts at 0";

  d.p().Volume.SetValue(1.0);
  d.p().VoiceVolume[0].SetValue(1.0);
  d.Locate(192.0);
  d.Run(20);
  ASSERT_TRUE(d.p().Sounding(0));
  d.SetRunning(false);
  for (float x : d.Run(10)) ASSERT_EQ(x, 0.0f);
  EXPECT_TRUE(d.p().Sounding(0)) << "it waits where it was";
  d.SetRunning(true);
  EXPECT_GT(std::fabs(d.Run(1)[0]), 0.2f) << "and goes on from there";
}

// A voice triggered again while it sounds fades to zero over the last tick
// before the new trigger.
TEST(Drums, ARetriggeredVoiceFadesOutOverTheTickBefore) {
  NEED_SOX();
  Drums d;
  d.Load(0, d.long500, 0b11);
  const std::vector<float> out = d.Run(int(TickSample(8) / SXBlockSize));
  const long fadeFrom = TickSample(5), trigger = TickSample(6);
  EXPECT_GT(std::fabs(out[std::size_t(fadeFrom - 10)]), 0.3f);
  EXPECT_NEAR(out[std::size_t((fadeFrom + trigger) / 2)], 0.75 * 0.5 * 0.5, 0.03) << "half way down";
  EXPECT_LT(std::fabs(out[std::size_t(trigger - 2)]), 0.003f);
  EXPECT_GT(std::fabs(out[std::size_t(trigger + 1)]), 0.3f) << "the new note";
}

// The fade is started for a trigger that the bar line's mute then stops: the
// voice ends at zero instead of growing again inverted to the sample's end.
TEST(Drums, AFadeWhoseTriggerNeverComesEndsTheVoice) {
  NEED_SOX();
  Drums d;
  d.Load(0, d.long500, (1 << 15) | (1 << 16));
  d.p().Mute.SetValue(true); // taken at the next bar line, step 16
  d.Locate(96.0 - 12.0);
  const std::vector<float> out = d.Run(int((TickSample(96 + 12) - TickSample(96 - 12)) / long(SXBlockSize)));
  const long bar = TickSample(96) - TickSample(84);
  EXPECT_GT(std::fabs(out[std::size_t(bar - long(918.75) - 10)]), 0.3f) << "step 15 sounds";
  for (std::size_t i = std::size_t(bar + 1); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_FALSE(d.p().Sounding(0));
}

TEST(Drums, TheGatedPairCutsEachOtherAndVoiceZeroWinsATie) {
  NEED_SOX();
  const struct {
    std::int32_t gates0, gates1;
    bool zero, one; // sounding after step 1
  } rows[] = {{0b01, 0b10, false, true}, {0b10, 0b01, true, false}, {0b10, 0b10, true, false}};
  for (const auto& row : rows) {
    Drums d;
    d.Load(0, d.long500, row.gates0);
    d.Load(1, d.long500, row.gates1);
    d.p().Gate0And1.SetValue(true);
    d.Run(int(TickSample(7) / SXBlockSize));
    EXPECT_EQ(d.p().Sounding(0), row.zero) << row.gates0 << " " << row.gates1;
    EXPECT_EQ(d.p().Sounding(1), row.one) << row.gates0 << " " << row.gates1;
  }
}

// Ticked mid-bar, a voice's mute lets it play on to the bar line; from then
// on its triggers stop it.
TEST(Drums, AVoiceMuteTakesEffectAtTheBarLine) {
  NEED_SOX();
  Drums d;
  d.Load(3, d.short50, 0x11111111); // every beat
  d.Run(int(TickSample(30) / SXBlockSize));
  d.p().Mutes[3].SetValue(true);
  const std::vector<float> out = d.Run(int((TickSample(130) - TickSample(30)) / long(SXBlockSize)));
  std::vector<long> onsets = Onsets(out);
  for (long& o : onsets) o += TickSample(30) / long(SXBlockSize) * long(SXBlockSize);
  ASSERT_EQ(onsets.size(), 2u) << "beats 3 and 4 of the first bar";
  EXPECT_NEAR(onsets[0], TickSample(48), 1);
  EXPECT_NEAR(onsets[1], TickSample(72), 1);
}

TEST(Drums, AFileThatCannotBeHeldLeavesTheVoiceSilentAndANewNameTriesAgain) {
  NEED_SOX();
  Drums d;
  const std::string later = d.dir.File("later.wav");
  d.Load(0, later, -1);
  EXPECT_EQ(d.p().Sample(0).LastOutcome().status, PFSampleStatus::Missing);
  const std::string text = d.dir.File("text.wav");
  WriteBytes(text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  d.Load(1, text, -1);
  EXPECT_EQ(d.p().Sample(1).LastOutcome().status, PFSampleStatus::Unsupported);
  for (float x : d.Run(40)) ASSERT_EQ(x, 0.0f);

  ASSERT_TRUE(Sox("-D -n -r 44100 -c 1 -b 16 " + later + " synth 0.05 square 1 gain -6"));
  d.Load(0, "", -1);
  d.Load(0, later, -1);
  d.Locate(192.0);
  EXPECT_FALSE(Onsets(d.Run(4)).empty());
}

struct Dialogs : QuietDialogs {
  void ReportUnknownContraptions(const std::vector<std::string>&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
};

// Opening waits for the samples, so the first bar renders the same each time.
TEST(Drums, AnOpenedDocumentRendersTheSameEveryTime) {
  NEED_SOX();
  RegisterAllContraptionMakers();
  TempDir dir;
  const std::string kick = dir.File("kick.wav"), snare = dir.File("snare.wav");
  ASSERT_TRUE(Sox("-D -n -r 44100 -c 1 -b 16 " + kick + " synth 0.2 sine 60 fade 0 0.2 0.15"));
  ASSERT_TRUE(Sox("-D -n -r 22050 -c 2 -b 8 " + snare + " synth 0.1 whitenoise fade 0 0.1 0.08"));
  Dialogs dialogs;
  const std::string path = dir.File("beat.pfg");
  {
    PFDocument doc(&dialogs, nullptr);
    auto& d = *static_cast<PFDrums*>(doc.NewContraptionNamed("Drums", "")->GetProcessor());
    d.Volume.SetValue(0.8);
    d.File[0].SetValue(kick);
    d.File[1].SetValue(snare);
    for (int k : {0, 1}) d.VoiceVolume[k].SetValue(1.0);
    d.Gates[0].SetValue(0x01010101);
    d.Gates[1].SetValue(0x10101010);
    ASSERT_TRUE(doc.WriteText().size() > 0);
    dialogs.saveName = path;
    ASSERT_TRUE(doc.SaveAs());
  }
  std::vector<float> first;
  for (int pass = 0; pass < 2; ++pass) {
    PFDocument doc(&dialogs, nullptr);
    ASSERT_TRUE(doc.OpenFile(path));
    auto& d = *static_cast<PFDrums*>(doc.GetContraption(0)->GetProcessor());
    doc.StartClock();
    std::vector<float> out;
    for (long b = 0; b < TickSample(96) / long(SXBlockSize); ++b) {
      d.Process();
      doc.GetGraph()->AdvanceClock();
      out.insert(out.end(), d.OutletSignal(0).data(), d.OutletSignal(0).data() + SXBlockSize);
    }
    if (pass == 0) {
      first = out;
      EXPECT_GT(Rms(out, 0, out.size()), 0.05) << "both samples were there at the first block";
    } else {
      EXPECT_EQ(out, first);
    }
  }
}

} // namespace
