// "MParaEQ" and "SParaEQ": gains at the centres, cutoffs and ends of the
// spectrum, and the stereo type's two channels set alike.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/ParaEQ.h"

namespace {

using namespace librarykit;

struct Setting {
  const char* property;
  double value;
};

template <class P> void Apply(P& p, std::initializer_list<Setting> settings) {
  for (const Setting& s : settings)
    static_cast<SXDoubleProperty&>(p.GetPropertyTable()->FindProperty(s.property)).SetValue(s.value);
}

// Level of a steady sine at f (whole hertz), over the last second of three
// through an equaliser: a second holds whole periods.
double Level(Made<PFMonoParametric>& eq, double f) {
  SXSignal in;
  eq.Feed(0, in);
  std::vector<float> out;
  long n = 0;
  for (int b = 0; b < int(3.0 * SXSampleRate / SXBlockSize); ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
      in[i] = float(0.25 * std::sin(2.0 * M_PI * f * double(n) / SXSampleRate));
    eq.processor->Process();
    out.insert(out.end(), eq.Out().data(), eq.Out().data() + SXBlockSize);
  }
  return Rms(out, out.size() - 44100, 44100);
}

// The response in dB against a new equaliser's, which is flat but for the DC
// blocker both share.
double ResponseDb(std::initializer_list<Setting> settings, double f) {
  Made<PFMonoParametric> flat("MParaEQ"), eq("MParaEQ");
  Apply(*eq.processor, settings);
  return Decibels(Level(eq, f) / Level(flat, f));
}

TEST(ParaEQ, GainsAtCentresAndCutoffs) {
  struct Case {
    std::initializer_list<Setting> settings;
    double f, dB, tolerance;
  };
  const Case cases[] = {
      {{}, 1000.0, 0.0, 1e-3},
      {{{"BP1CenterFrequency", 1000}, {"BP1Bandwidth", 100}, {"BP1Gain", 30}}, 1000.0, 30.0, 0.02},
      {{{"BP2CenterFrequency", 3000}, {"BP2Bandwidth", 500}, {"BP2Gain", -12}}, 3000.0, -12.0, 0.02},
      // A shelf gives half its gain at its cutoff.
      {{{"HSGain", 12}}, 10000.0, 6.0, 0.02},
      {{{"HSCutoffFrequency", 2000}, {"HSGain", -20}}, 2000.0, -10.0, 0.02},
      {{{"LSGain", -12}}, 100.0, -6.0, 0.02},
      {{{"LSCutoffFrequency", 300}, {"LSGain", 18}}, 300.0, 9.0, 0.02},
  };
  for (const Case& c : cases) EXPECT_NEAR(ResponseDb(c.settings, c.f), c.dB, c.tolerance) << c.f << " Hz";
}

// Each shelf reaches its whole gain at its own end of the spectrum (0 Hz for
// the low shelf, half the sample rate for the high one) and 0 dB at the other.
TEST(ParaEQ, ShelvesReachTheirGainAtTheirEndOfTheSpectrum) {
  auto ends = [](const PFShelfFilter& s) {
    auto h = [&](double z) { return (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z); };
    return std::pair{Decibels(std::fabs(h(1.0))), Decibels(std::fabs(h(-1.0)))};
  };
  for (double gain : {-30.0, -12.0, 6.0, 12.0, 30.0}) {
    Made<PFMonoParametric> eq("MParaEQ");
    Apply(*eq.processor, {{"HSGain", gain}, {"LSGain", gain}});
    eq.Run(1);
    const auto [lowAtDc, lowAtNyquist] = ends(eq.processor->Sections(0).lowShelf);
    const auto [highAtDc, highAtNyquist] = ends(eq.processor->Sections(0).highShelf);
    EXPECT_NEAR(lowAtDc, gain, 1e-9) << gain;
    EXPECT_NEAR(lowAtNyquist, 0.0, 1e-9) << gain;
    EXPECT_NEAR(highAtNyquist, gain, 1e-9) << gain;
    EXPECT_NEAR(highAtDc, 0.0, 1e-9) << gain;
  }
}

// A new equaliser is flat: what comes out is the input through the DC
// blocker, give or take the noise floor.
TEST(ParaEQ, ANewOneOnlyBlocksDc) {
  Made<PFMonoParametric> eq("MParaEQ");
  SXSignal in;
  eq.Feed(0, in);
  SXDCBlocker reference;
  for (int b = 0; b < 20; ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = float(0.3 + 0.5 * std::sin(0.05 * (b * 256 + i)));
    eq.processor->Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_NEAR(eq.Out()[i], reference.Tick(in[i]), 1e-5);
  }
}

// The stated bandwidth default lies below the knob's range; it plays as the
// lowest bandwidth the knob gives, as do other out-of-range bandwidths.
TEST(ParaEQ, BandwidthsOutsideTheKnobsRangePlayAsItsNearestEnd) {
  const double nan = std::nan("");
  struct Case {
    double stored, played;
  };
  for (const Case c : {Case{20.0, 85.0}, Case{0.0, 85.0}, Case{-50.0, 85.0}, Case{nan, 85.0},
                       Case{22050.0, 2000.0}, Case{1e12, 2000.0}}) {
    Made<PFMonoParametric> stored("MParaEQ"), played("MParaEQ");
    Apply(*stored.processor, {{"BP1Bandwidth", c.stored}, {"BP1Gain", 12}});
    Apply(*played.processor, {{"BP1Bandwidth", c.played}, {"BP1Gain", 12}});
    stored.Run(1);
    played.Run(1);
    EXPECT_EQ(stored.processor->Sections(0).band1.a, played.processor->Sections(0).band1.a) << c.stored;
    const double kept = stored.processor->BP1Bandwidth.GetValue();
    EXPECT_TRUE(kept == c.stored || (std::isnan(kept) && std::isnan(c.stored))) << "what is stored stays";
  }
}

TEST(ParaEQ, StereoSetsBothChannelsAlikeAndKeepsThemApart) {
  FixedSeed seed;
  Made<PFStereoParametric> eq("SParaEQ");
  Apply(*eq.processor, {{"BP1Gain", 12}, {"LSGain", -6}, {"HSCutoffFrequency", 4000}, {"HSGain", 3}});
  SXSignal tone;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) tone[i] = float(0.5 * std::sin(2.0 * M_PI * i / 64.0));
  eq.Feed(0, tone);
  for (int b = 0; b < 4; ++b) eq.processor->Process();
  const auto& l = eq.processor->Sections(0);
  const auto& r = eq.processor->Sections(1);
  for (auto [a, b] : {std::pair{&l.band1, &r.band1}, {&l.band2, &r.band2}}) {
    EXPECT_EQ(a->b0, b->b0);
    EXPECT_EQ(a->b1, b->b1);
    EXPECT_EQ(a->b2, b->b2);
    EXPECT_EQ(a->a2, b->a2);
  }
  for (auto [a, b] : {std::pair{&l.lowShelf, &r.lowShelf}, {&l.highShelf, &r.highShelf}}) {
    EXPECT_EQ(a->b0, b->b0);
    EXPECT_EQ(a->a1, b->a1);
    EXPECT_EQ(a->a2, b->a2);
  }
  // Only the left inlet is connected: the right outlet carries the filtered
  // noise floor and nothing of the left.
  double left = 0.0, right = 0.0;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    left = std::max(left, double(std::fabs(eq.Out(0)[i])));
    right = std::max(right, double(std::fabs(eq.Out(1)[i])));
  }
  EXPECT_GT(left, 0.1);
  EXPECT_GT(right, 0.0);
  EXPECT_LT(right, 1e-6);
}

} // namespace
