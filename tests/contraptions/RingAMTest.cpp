// "RingAM": the input times the sine (ring) or the sine lifted to 0 ... 1
// (AM), the two inputs multiplied once the second is connected, the sine
// resuming where it stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/RingAM.h"

namespace {

using namespace librarykit;

struct RingAM : Made<PFRingAM> {
  RingAM() : Made("RingAM") {}
  PFRingAM& p() { return *processor; }
};

// A tone, block after block, from sample `n` on.
void Tone(SXSignal& s, double hz, long& n, double amplitude = 0.5) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
    s[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(n) / SXSampleRate));
}

TEST(RingAM, TheInputIsMultipliedByTheSineOrByTheSineLiftedToZeroToOne) {
  struct Case {
    double hz;
    bool am;
  };
  for (const Case& c : {Case{440.0, false}, Case{440.0, true}, Case{20.0, false}, Case{1500.0, true}}) {
    RingAM ring;
    ring.p().Frequency.SetValue(c.hz);
    ring.p().AM.SetValue(c.am);
    SXSignal in;
    ring.Feed(0, in);
    SXDCBlocker blocker; // what the carrier goes through first
    long n = 0;
    for (int b = 0; b < 20; ++b) {
      const long first = n;
      Tone(in, 1000.0, n);
      ring.p().Process();
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        const double sine = std::sin(2.0 * M_PI * c.hz * double(first + i) / SXSampleRate);
        const double modulator = c.am ? (sine + 1.0) * 0.5 : sine;
        ASSERT_NEAR(ring.Out()[i], blocker.Tick(in[i]) * modulator, 2e-5)
            << c.hz << " Hz, am " << c.am << ", sample " << first + i;
      }
    }
  }
}

// With a second input the sine stands still and the two inputs, each
// DC-blocked, are multiplied; open again, the sine goes on where it stopped.
TEST(RingAM, ASecondInputReplacesTheSineWhichResumesAfterwards) {
  RingAM ring;
  SXSignal carrier, modulator;
  ring.Feed(0, carrier);
  long n = 0, m = 0;
  Tone(carrier, 1000.0, n);
  ring.p().Process();
  const double phase = ring.p().SinePhase();

  ring.Feed(1, modulator);
  SXDCBlocker a, b;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) a.Tick(carrier[i]); // the first block's history
  for (int k = 0; k < 10; ++k) {
    Tone(carrier, 1000.0, n);
    Tone(modulator, 300.0, m, 0.8);
    ring.p().Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      ASSERT_NEAR(ring.Out()[i], a.Tick(carrier[i]) * b.Tick(modulator[i]), 1e-5) << "block " << k;
  }
  EXPECT_EQ(ring.p().SinePhase(), phase);

  ring.Feed(1, SXSilentSignal);
  ring.p().Process();
  EXPECT_NE(ring.p().SinePhase(), phase);
  EXPECT_NEAR(ring.p().SinePhase(), std::fmod(phase + 256 * 1024 * 440.0 / SXSampleRate, 1024.0), 1e-9);
}

// Both inputs steady: both are blocked, so the product dies away.
TEST(RingAM, TwoSteadyInputsGiveSilence) {
  RingAM ring;
  SXSignal one(0.7f), two(-0.4f);
  ring.Feed(0, one);
  ring.Feed(1, two);
  const std::vector<float> out = ring.Run(int(SXSampleRate / SXBlockSize));
  EXPECT_LT(Rms(out, out.size() - SXBlockSize, SXBlockSize), 1e-5);
  EXPECT_GT(Rms(out, 0, SXBlockSize), 0.05);
}

} // namespace
