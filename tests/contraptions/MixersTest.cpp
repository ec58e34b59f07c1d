// The mono, stereo and pan-pot mixers: each channel's factor, the stereo
// rules for a pair with one side connected, the pan law, the one-block glides
// (also for a channel unplugged while its gain moved), and stored values
// outside their range for every mixing type.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/Crossfader.h"
#include "contraptions/Mixers.h"
#include "core/Property.h"

namespace {

using namespace librarykit;

using Settings = std::vector<std::pair<std::string, double>>;
// Output = sum of factor x inlet signal.
using Terms = std::map<int, double>;

// Made is wrapped with the base processor type so one helper drives every mixing type; properties
// are reached by name through the processor's property table.
struct Mixer : Made<SXSignalProcessor> {
  explicit Mixer(const char* type) : Made(type) {}
  // A name missing from the table fails the test and is reported by that name. Every named
  // property is taken to be a double property.
  SXDoubleProperty& P(const std::string& name) {
    SXPropertyTable* t = processor->GetPropertyTable();
    EXPECT_GE(t->IndexOf(name), 0) << name;
    return static_cast<SXDoubleProperty&>(t->FindProperty(name));
  }
  // Settings are applied in list order, so a name given twice ends at its last value.
  void Set(const Settings& settings) {
    for (const auto& [name, value] : settings) P(name).SetValue(value);
  }
};

// Sample j should equal the sum over the terms of factor times sample j of that inlet's tone; an
// empty map demands silence. The ASSERT returns only from this helper, so the calling test goes on
// to its next check.
void ExpectTerms(const SXSignal& out, const Terms& terms, const Tones& in, const std::string& what) {
  for (std::uint32_t j = 0; j < SXBlockSize; ++j) {
    double want = 0.0;
    for (const auto& [inlet, factor] : terms) want += factor * in[inlet][j];
    ASSERT_NEAR(out[j], want, 2e-6) << what << " sample " << j;
  }
}

// A pan of 0 leaves the far side at the law's last entry.
const double kFarSide = std::sin(1.5707963 + 0.785398163) * std::cos(1.5707963) * 1.41421356;

// A case without settings, or with no inlet fed, expects silence on every outlet. An unfed channel
// adds nothing whatever its gain: in the M8Mixer case Gain_2 is 1.0 but only inlet 5 is fed,
// giving 0.5 x 0.5 = 0.25.
TEST(Mixers, TheFirstBlockPlaysEachChannelAtItsGainTimesTheMaster) {
  struct Case {
    const char* type;
    Settings settings;
    std::vector<int> fed;
    Terms left, right; // right unused by the mono mixers
  };
  // Stereo pairs take inlets 2n and 2n+1. In the S4Mixer case pair 0 has both sides fed and keeps
  // them apart. Pair 1 has only inlet 2 and plays it on both sides at 0.25. Pan-pot factors are
  // PanLaw(pan) on the left and PanLaw(1 - pan) on the right: pan 0.25 gives 1.2071068 and 0.5.
  const Case cases[] = {
      {"M4Mixer", {}, {0, 1, 2, 3}, {}, {}}, // all gains start at 0
      {"M2Mixer", {{"MasterGain", 1.0}, {"Gain_0", 0.5}}, {0, 1}, {{0, 0.5}}, {}},
      {"M8Mixer", {{"MasterGain", 0.5}, {"Gain_5", 0.5}, {"Gain_2", 1.0}}, {5}, {{5, 0.25}}, {}},
      {"M12Mixer",
       {{"MasterGain", 1.0}, {"Gain_3", 0.25}, {"Gain_11", 1.0}},
       {3, 11},
       {{3, 0.25}, {11, 1.0}},
       {}},
      {"M3Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {}, {}, {}},
      {"S2Mixer", {}, {0, 1, 2, 3}, {}, {}},
      {"S2Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {0}, {{0, 1.0}}, {{0, 1.0}}},
      {"S3Mixer", {{"MasterGain", 1.0}, {"Gain_1", 0.5}}, {3}, {{3, 0.5}}, {{3, 0.5}}},
      {"S4Mixer",
       {{"MasterGain", 1.0}, {"Gain_0", 0.5}, {"Gain_1", 0.25}},
       {0, 1, 2},
       {{0, 0.5}, {2, 0.25}},
       {{1, 0.5}, {2, 0.25}}},
      {"S12Mixer", {{"MasterGain", 0.5}, {"Gain_11", 1.0}}, {23}, {{23, 0.5}}, {{23, 0.5}}},
      {"S6Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {}, {}, {}},
      {"P2Mixer", {}, {0, 1}, {}, {}},
      {"P2Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {0}, {{0, 1.0}}, {{0, 1.0}}},
      {"P2Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}, {"Pan_0", 0.0}}, {0}, {{0, 1.0}}, {{0, kFarSide}}},
      {"P2Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}, {"Pan_0", 1.0}}, {0}, {{0, kFarSide}}, {{0, 1.0}}},
      {"P4Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}, {"Pan_0", 0.25}}, {0}, {{0, 1.2071068}}, {{0, 0.5}}},
      {"P4Mixer",
       {{"MasterGain", 0.5}, {"Gain_2", 1.0}, {"Pan_2", 0.75}},
       {2},
       {{2, 0.25}},
       {{2, 0.5 * 1.2071068}}},
      {"P3Mixer",
       {{"MasterGain", 1.0}, {"Gain_0", 1.0}, {"Pan_0", 0.0}, {"Gain_1", 1.0}, {"Pan_1", 1.0}},
       {0, 1},
       {{0, 1.0}, {1, kFarSide}},
       {{0, kFarSide}, {1, 1.0}}},
      {"P12Mixer", {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {}, {}, {}},
  };
  // Twenty-four tones reach inlet 23, the last one the S12Mixer cases feed.
  const Tones tones(24);
  for (const Case& c : cases) {
    // The case's index in the table tells apart cases of the same type.
    const std::string what = std::string(c.type) + " " + std::to_string(&c - cases);
    Mixer m(c.type);
    m.Set(c.settings);
    for (int inlet : c.fed) m.Feed(inlet, tones[inlet]);
    // The outlets start with stale samples, which no block may leave behind.
    for (int o = 0; o < m.processor->OutletCount(); ++o) m.processor->OutletSignal(o).Fill(7.0f);
    // The very first block must already sit at the set factors, with no glide in from zero.
    m.processor->Process();
    ExpectTerms(m.Out(0), c.left, tones, what + " left");
    if (m.processor->OutletCount() > 1) ExpectTerms(m.Out(1), c.right, tones, what + " right");
    // After two more blocks the factors must still hold, so nothing drifts once settled.
    for (int b = 0; b < 2; ++b) m.processor->Process();
    ExpectTerms(m.Out(0), c.left, tones, what + " left, later");
  }
}

// A changed factor rises or falls linearly over the next block, reaching its
// new value at the block's last sample, and stays there.
TEST(Mixers, ChangesGlideOverOneBlock) {
  // Inlet and outlet are given separately: S8Mixer inlet 15 is pair 7's right side on outlet 1,
  // and QGain pairs inlet 2 with outlet 2.
  struct Case {
    const char* type;
    int inlet, outlet;
    Settings before, change;
    double from, to;
  };
  const Case cases[] = {
      {"M4Mixer", 1, 0, {{"MasterGain", 1.0}, {"Gain_1", 0.5}}, {{"Gain_1", 1.0}}, 0.5, 1.0},
      {"M4Mixer", 3, 0, {{"MasterGain", 1.0}, {"Gain_3", 0.5}}, {{"MasterGain", 0.5}}, 0.5, 0.25},
      {"S2Mixer", 2, 1, {{"MasterGain", 1.0}, {"Gain_1", 0.5}}, {{"MasterGain", 0.5}}, 0.5, 0.25},
      {"S8Mixer", 15, 1, {{"MasterGain", 1.0}, {"Gain_7", 0.2}}, {{"Gain_7", 0.9}}, 0.2, 0.9},
      {"P2Mixer", 0, 0, {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {{"Pan_0", 0.25}}, 1.0, 1.2071068},
      {"P2Mixer", 0, 1, {{"MasterGain", 1.0}, {"Gain_0", 1.0}}, {{"Pan_0", 0.25}}, 1.0, 0.5},
      {"P6Mixer", 4, 1, {{"MasterGain", 1.0}, {"Gain_4", 0.5}}, {{"Gain_4", 0.0}}, 0.5, 0.0},
      {"MGain", 0, 0, {{"Gain", 1.0}}, {{"Gain", 3.0}}, 1.0, 3.0},
      {"QGain", 2, 2, {{"Gain", 4.0}}, {{"Gain", 0.5}}, 4.0, 0.5},
  };
  // A constant 1.0 input makes each output sample equal the factor itself.
  const SXSignal one(1.0f);
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(&c - cases);
    Mixer m(c.type);
    m.Set(c.before);
    m.Feed(c.inlet, one);
    m.processor->Process();
    for (std::uint32_t j = 0; j < SXBlockSize; ++j) ASSERT_NEAR(m.Out(c.outlet)[j], c.from, 1e-6) << what;
    m.Set(c.change);
    m.processor->Process();
    // Sample j carries from + (to - from)(j + 1)/SXBlockSize. For S8Mixer, 0.2 to 0.9 gives about
    // 0.20273 at j = 0 and exactly 0.9 at the last sample.
    for (std::uint32_t j = 0; j < SXBlockSize; ++j)
      ASSERT_NEAR(m.Out(c.outlet)[j], c.from + (c.to - c.from) * (j + 1) / SXBlockSize, 1e-6)
          << what << " " << j;
    m.processor->Process();
    for (std::uint32_t j = 0; j < SXBlockSize; ++j) ASSERT_NEAR(m.Out(c.outlet)[j], c.to, 1e-6) << what;
  }
}

// The master moves while channel 2 is unplugged: its glide waits, and runs in
// its first block after it is plugged in again.
TEST(Mixers, AChannelUnpluggedWhileItsGainMovedGlidesWhenPluggedAgain) {
  struct Case {
    const char* type;
    int inlet;
  };
  // S4Mixer inlets 4 and 5 are the two sides of pair 2, each tried alone. The other types use
  // their channel 2 directly.
  for (const Case& c : {Case{"M4Mixer", 2}, Case{"S4Mixer", 4}, Case{"S4Mixer", 5}, Case{"P4Mixer", 2}}) {
    SCOPED_TRACE(std::string(c.type) + " inlet " + std::to_string(c.inlet));
    Mixer m(c.type);
    m.Set({{"MasterGain", 1.0}, {"Gain_2", 0.8}});
    const SXSignal one(1.0f);
    m.Feed(c.inlet, one);
    m.processor->Process();
    // Sample 255 is the last one of the block, so any glide in has ended by then.
    EXPECT_NEAR(m.Out(0)[255], 0.8, 1e-6);
    // The test treats feeding the silent signal as unplugging the channel.
    m.Feed(c.inlet, SXSilentSignal);
    m.processor->Process();
    // The master falls from 1.0 to 0.5 while the channel is silent, so the channel's factor should
    // move from 0.8 to 0.4.
    m.P("MasterGain").SetValue(0.5);
    for (int b = 0; b < 3; ++b) {
      m.processor->Process();
      // The output must be exactly zero, not merely small, while the channel is out.
      for (std::uint32_t j = 0; j < SXBlockSize; ++j) ASSERT_EQ(m.Out(0)[j], 0.0f);
    }
    m.Feed(c.inlet, one);
    m.processor->Process();
    // The glide deferred while unplugged runs now: 0.8 - 0.4/256 = 0.7984375 at j = 0, down to 0.4
    // at the last sample.
    for (std::uint32_t j = 0; j < SXBlockSize; ++j)
      ASSERT_NEAR(m.Out(0)[j], 0.8 - 0.4 * (j + 1) / 256.0, 1e-6);
  }
}

// Positions outside [0, 1] play as the nearer end (-3 as 0, 7 as 1), and NaN plays as 0.
TEST(Mixers, ThePanLawGivesTheCentreFullLevelOnBothSides) {
  Made<PFPanPotMixer> m("P2Mixer");
  const struct {
    double position, factor;
  } points[] = {{0.0, 1.0},      {0.25, 1.2071068}, {0.5, 1.0},      {0.75, 0.5},
                {1.0, kFarSide}, {-3.0, 1.0},       {7.0, kFarSide}, {std::nan(""), 1.0}};
  for (const auto& p : points) EXPECT_NEAR(m.processor->PanLaw(p.position), p.factor, 1e-6) << p.position;
  // kFarSide is about 2.7e-8 rather than zero. cos(1.5707963) is not exactly 0, because the
  // constant falls just short of pi/2.
  EXPECT_LT(std::fabs(kFarSide), 1e-7);
}

// A document, a preset or a controller may hold any number; each plays as the
// nearest value its control can give, NaN as the lowest.
TEST(Mixers, StoredValuesOutsideTheirRangePlayAsTheNearestInside) {
  struct Case {
    const char* type;
    Settings base;
    const char* property;
    double stored, plays;
  };
  // HUGE_VAL is positive infinity for a double.
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Settings mono = {{"MasterGain", 0.8}, {"Gain_0", 0.5}, {"Gain_11", 0.5}};
  const Settings pan = {{"MasterGain", 0.8}, {"Gain_0", 0.5}, {"Gain_11", 0.5}, {"Pan_11", 0.3}};
  // Each case pairs a stored value with the value it must play as. Limits shown here: gains and
  // Fade run from 0 to 1, Crossfader TrimA and MasterGain up to 1.5, MGain gain up to 4.
  const Case cases[] = {
      {"M12Mixer", mono, "MasterGain", nan, 0.0},    {"M12Mixer", mono, "MasterGain", 1e300, 1.0},
      {"M12Mixer", mono, "MasterGain", -3.0, 0.0},   {"M12Mixer", mono, "Gain_11", inf, 1.0},
      {"M12Mixer", mono, "Gain_0", nan, 0.0},        {"S12Mixer", mono, "Gain_11", 1e9, 1.0},
      {"S12Mixer", mono, "MasterGain", nan, 0.0},    {"S12Mixer", mono, "Gain_0", -inf, 0.0},
      {"P12Mixer", pan, "Pan_11", nan, 0.0},         {"P12Mixer", pan, "Pan_0", -7.0, 0.0},
      {"P12Mixer", pan, "Pan_11", 1e300, 1.0},       {"P12Mixer", pan, "Gain_0", nan, 0.0},
      {"P12Mixer", pan, "MasterGain", 2.0, 1.0},     {"Crossfader", {}, "Fade", nan, 0.0},
      {"Crossfader", {}, "Fade", 9.0, 1.0},          {"Crossfader", {}, "TrimA", 1e300, 1.5},
      {"Crossfader", {}, "TrimB", nan, 0.0},         {"Crossfader", {{"Fade", 0.5}}, "MasterGain", -1.0, 0.0},
      {"Crossfader", {}, "MasterGain", inf, 1.5},    {"MGain", {}, "Gain", 1e300, 4.0},
      {"SGain", {{"Gain", 1.0}}, "Gain", -2.0, 0.0}, {"OGain", {{"Gain", 1.0}}, "Gain", nan, 0.0},
  };
  const Tones tones(24);
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + c.property + " " + std::to_string(c.stored);
    // One mixer holds the out-of-range value and a twin holds its in-range equivalent. They must
    // then produce identical samples.
    Mixer stored(c.type), plays(c.type);
    for (Mixer* m : {&stored, &plays}) {
      m->Set(c.base);
      // Every inlet gets a distinct tone, so a change in any single channel's factor shows in the
      // output.
      for (int i = 0; i < m->processor->InletCount(); ++i) m->Feed(i, tones[i]);
    }
    stored.P(c.property).SetValue(c.stored);
    plays.P(c.property).SetValue(c.plays);
    // ASSERT_EQ demands bit-identical samples over three blocks, covering the first block and any
    // glide after it.
    for (int b = 0; b < 3; ++b) {
      stored.processor->Process();
      plays.processor->Process();
      for (int o = 0; o < stored.processor->OutletCount(); ++o)
        for (std::uint32_t j = 0; j < SXBlockSize; ++j)
          ASSERT_EQ(stored.Out(o)[j], plays.Out(o)[j]) << what << " outlet " << o << " sample " << j;
    }
  }
}

// The value stays as written in the text, so the file reads back as it was.
TEST(Mixers, AnOutOfRangeValueReadFromTextIsKeptAndPlaysClamped) {
  Mixer m("M2Mixer");
  std::istringstream text("{ 1e+300, 0.5, -4 }");
  // The processor reads its values from text, in the same form its output operator writes.
  text >> *m.processor;
  ASSERT_FALSE(text.fail());
  std::ostringstream written;
  written << *m.processor;
  // Values outside their range survive the round trip unclamped, written exactly as they were
  // read.
  EXPECT_EQ(written.str(), "{ 1e+300, 0.5, -4 }");
  const Tones tones(2);
  m.Feed(0, tones[0]);
  m.Feed(1, tones[1]);
  m.processor->Process();
  // Clamped, the three numbers must give channel 0 at half level and channel 1 silent.
  ExpectTerms(m.Out(), {{0, 0.5}}, tones, "M2Mixer");
}

} // namespace
