// The gains (one ramped factor shared by every channel) and the inverter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/Gains.h"

namespace {

using namespace librarykit;

TEST(Gains, EveryChannelTakesTheSameFactor) {
  struct Case {
    const char* type;
    int channels;
    double gain;
    std::vector<int> fed;
  };
  const Case cases[] = {
      {"SGain", 2, 0.0, {0, 1}}, // a new gain is silent
      {"MGain", 1, 2.0, {0}},          {"SGain", 2, 0.5, {0, 1}},
      {"QGain", 4, 4.0, {0, 1, 2, 3}}, {"OGain", 8, 1.5, {5}}, // the other outlets carry zeros
  };
  const Tones tones(8);
  for (const Case& c : cases) {
    // Each case builds the named type, checks it has one inlet and one outlet per channel, feeds
    // only the listed channels and compares every sample exactly, so a gain set before the first
    // block must apply at once, without a glide.
    Made<PFGain> g(c.type);
    ASSERT_EQ(g.processor->InletCount(), c.channels);
    ASSERT_EQ(g.processor->OutletCount(), c.channels);
    g.processor->Gain.SetValue(c.gain);
    for (int i : c.fed) g.Feed(i, tones[i]);
    g.processor->Process();
    for (int ch = 0; ch < c.channels; ++ch) {
      const bool fed = std::find(c.fed.begin(), c.fed.end(), ch) != c.fed.end();
      for (std::uint32_t j = 0; j < SXBlockSize; ++j)
        ASSERT_EQ(g.Out(ch)[j], fed ? tones[ch][j] * float(c.gain) : 0.0f) << c.type << " channel " << ch;
    }
  }
}

// While the gain glides every channel steps the same ramp, sample by sample.
TEST(Gains, AGlideIsTheSameOnEveryChannel) {
  Made<PFGain> g("OGain");
  const SXSignal one(1.0f), half(0.5f);
  for (int i = 0; i < 8; ++i) g.Feed(i, i % 2 ? half : one);
  // This first block settles the factor at 1, so the change to 3 that follows glides from there.
  g.processor->Gain.SetValue(1.0);
  g.processor->Process();
  g.processor->Gain.SetValue(3.0);
  g.processor->Process();
  for (std::uint32_t j = 0; j < SXBlockSize; ++j) {
    // The ramp runs from 1 to 3 in 256 equal steps and ends on the block's last sample: j = 0
    // gives 1.0078125 and j = 255 gives 3.
    const float factor = float(1.0 + 2.0 * (j + 1) / 256.0);
    for (int ch = 0; ch < 8; ++ch) ASSERT_FLOAT_EQ(g.Out(ch)[j], (ch % 2 ? 0.5f : 1.0f) * factor) << j;
  }
  EXPECT_DOUBLE_EQ(g.processor->Ramp().value, 3.0);
}

TEST(Invert, TurnsTheInputUpsideDown) {
  // The second inverter reads the first one's output, so the first must process first for the
  // second to restore the tone.
  Made<SXSignalProcessor> first("Invert"), second("Invert");
  EXPECT_FALSE(first.contraption->HasForm());
  EXPECT_EQ(first.processor->GetPropertyTable()->GetPropertyCount(), 0);
  const Tones tones(1);
  first.Feed(0, tones[0]);
  second.Feed(0, first.Out());
  first.processor->Process();
  second.processor->Process();
  for (std::uint32_t j = 0; j < SXBlockSize; ++j) {
    ASSERT_EQ(first.Out()[j], -tones[0][j]);
    ASSERT_EQ(second.Out()[j], tones[0][j]);
  }
  // Unconnected: zeros of negative sign.
  first.Feed(0, SXSilentSignal);
  first.processor->Process();
  EXPECT_EQ(first.Out()[0], 0.0f);
  // Negating silence gives -0.0, which equals 0.0 in the check above, so only the sign bit tells
  // it apart.
  EXPECT_TRUE(std::signbit(first.Out()[0]));
}

} // namespace
