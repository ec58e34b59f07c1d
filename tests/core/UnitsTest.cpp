/*
 * Checks the property unit singletons, each reached through its class's Instance and used through
 * the SXPropertyUnits interface. The tests cover the text each unit formats for a stored value,
 * the widest text a range can produce, and conversion between stored and displayed numbers. They
 * also check each unit's name, which unit reports itself as frequency units, and that extreme and
 * NaN values still format.
 */
#include "core/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One formatting case: the unit, the stored value, and the exact text it must produce.
struct FormatCase {
  const SXPropertyUnits* units;
  double value;
  const char* text;
};

} // namespace

TEST(Units, FormatsDisplayTexts) {
  // Gain shows 20·log10 of the value, so 0.5 gives -6.02 dB and zero or negative gives -oo.
  // Fractions round to whole percent: 0.005 rounds up to 1% and 0.004 down to 0%. Panning maps
  // 0..1 from full left to full right, so 0.25 shows 50% left, and 0.502 still shows centre.
  // Transposition shows 1200·log2 of the ratio, so 2.0 gives 1200 cents and 0.5 gives -1200.
  const FormatCase cases[] = {
      {&SXFrequencyUnits::Instance, 440.0, "440.00 Hz"},
      {&SXVolumeUnits::Instance, 0.126, "0.13"},
      {&SXAbstractUnits::Instance, -3.0, "-3.00"},
      {&SXGainUnits::Instance, 1.0, "+0.00 dB"},
      {&SXGainUnits::Instance, 0.5, "-6.02 dB"},
      {&SXGainUnits::Instance, 2.0, "+6.02 dB"},
      {&SXGainUnits::Instance, 0.0, "-oo dB"},
      {&SXGainUnits::Instance, -1.0, "-oo dB"},
      {&SXDecibelUnits::Instance, 3.0, "+3.00 dB"},
      {&SXDecibelUnits::Instance, -60.0, "-60.00 dB"},
      {&SXFractionUnits::Instance, 0.5, "50%"},
      {&SXFractionUnits::Instance, 0.005, "1%"},
      {&SXFractionUnits::Instance, 0.004, "0%"},
      {&SXTimeMillisecondsUnits::Instance, 250.0, "250.000000 ms"},
      {&SXTimeSecondsUnits::Instance, 1.5, "1.500000 secs"},
      {&SXPanningUnits::Instance, 0.5, "  ><  "},
      {&SXPanningUnits::Instance, 0.502, "  ><  "},
      {&SXPanningUnits::Instance, 0.0, "< 100%"},
      {&SXPanningUnits::Instance, 0.25, "<  50%"},
      {&SXPanningUnits::Instance, 0.75, " 50% >"},
      {&SXPanningUnits::Instance, 1.0, "100% >"},
      {&SXTranspositionUnits::Instance, 2.0, "1200 cents"},
      {&SXTranspositionUnits::Instance, 0.5, "-1200 cents"},
      {&SXTranspositionUnits::Instance, 1.0, "0 cents"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.units->Format(c.value), c.text) << c.value;
}

TEST(Units, WidestTexts) {
  // The widest text need not be the text of either end. Decibels from -6 to 24 give -24.00 dB.
  // Gain and panning give fixed widths whatever the range.
  EXPECT_EQ(SXDecibelUnits::Instance.GetWidestText(-60.0, 12.0), "-60.00 dB");
  EXPECT_EQ(SXDecibelUnits::Instance.GetWidestText(-6.0, 24.0), "-24.00 dB");
  EXPECT_EQ(SXTranspositionUnits::Instance.GetWidestText(0.5, 2.0), "-1200 cents");
  EXPECT_EQ(SXTranspositionUnits::Instance.GetWidestText(1.0, 4.0), "2400 cents");
  EXPECT_EQ(SXFrequencyUnits::Instance.GetWidestText(20.0, 20000.0), "20000.00 Hz");
  EXPECT_EQ(SXGainUnits::Instance.GetWidestText(0.0, 2.0), "+999.99 dB");
  EXPECT_EQ(SXFractionUnits::Instance.GetWidestText(0.0, 1.0), "100%");
  EXPECT_EQ(SXPanningUnits::Instance.GetWidestText(0.0, 1.0), "< 999%");
  EXPECT_EQ(SXTimeSecondsUnits::Instance.GetWidestText(0.0, 10.0), "10.000000 secs");
}

TEST(Units, DisplayNumbersConvertBothWays) {
  EXPECT_DOUBLE_EQ(SXGainUnits::Instance.ToDisplay(1.0), 0.0);
  // A stored gain of zero displays as -192 rather than as minus infinity.
  EXPECT_EQ(SXGainUnits::Instance.ToDisplay(0.0), -192.0);
  EXPECT_NEAR(SXGainUnits::Instance.FromDisplay(-6.0), 0.501, 1e-3);
  EXPECT_DOUBLE_EQ(SXFractionUnits::Instance.ToDisplay(0.25), 25.0);
  EXPECT_DOUBLE_EQ(SXPanningUnits::Instance.ToDisplay(0.0), -100.0);
  EXPECT_DOUBLE_EQ(SXPanningUnits::Instance.FromDisplay(100.0), 1.0);
  EXPECT_EQ(SXTranspositionUnits::Instance.ToDisplay(2.0), 1200.0);
  EXPECT_NEAR(SXTranspositionUnits::Instance.FromDisplay(1200.0), 2.0, 1e-8);
  // FromDisplay keeps fractional cents, although Format prints only whole cents.
  EXPECT_NEAR(SXTranspositionUnits::Instance.FromDisplay(50.5), std::pow(1.000577789507, 50.5), 1e-12)
      << "the way back does not round";
}

TEST(Units, NamesAndTheFrequencyTest) {
  const std::pair<const SXPropertyUnits*, const char*> cases[] = {
      {&SXFrequencyUnits::Instance, "Hz"},
      {&SXVolumeUnits::Instance, ""},
      {&SXGainUnits::Instance, "dB"},
      {&SXDecibelUnits::Instance, "dB"},
      {&SXAbstractUnits::Instance, ""},
      {&SXFractionUnits::Instance, "%"},
      {&SXTimeMillisecondsUnits::Instance, "ms"},
      {&SXTimeSecondsUnits::Instance, "sec(s)"},
      {&SXPanningUnits::Instance, "%"},
      {&SXTranspositionUnits::Instance, "cents"},
  };
  for (auto [units, name] : cases) {
    EXPECT_EQ(units->GetName(), name);
    EXPECT_EQ(units->IsFrequencyUnits(), units == &SXFrequencyUnits::Instance) << name;
  }
}

TEST(Units, ExtremeValuesFormatWithoutOverflow) {
  const double huge = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e300 ms prints in full: 301 digits, then seven characters for the point and six decimals,
  // then the three characters of " ms".
  EXPECT_EQ(SXTimeMillisecondsUnits::Instance.Format(huge).size(), 301 + 7 + 3);
  EXPECT_EQ(SXFractionUnits::Instance.Format(1e20), "10000000000000000000000%");
  // Panning displays (value - 0.5) · 200. For -1e12 that is -200000000000100, shown as that many
  // percent to the left.
  EXPECT_EQ(SXPanningUnits::Instance.Format(-1e12), "< 200000000000100%");
  EXPECT_EQ(SXPanningUnits::Instance.Format(nan), "  ><  ");
  EXPECT_FALSE(SXTranspositionUnits::Instance.Format(0.0).empty());
  EXPECT_FALSE(SXFractionUnits::Instance.Format(nan).empty());
}
