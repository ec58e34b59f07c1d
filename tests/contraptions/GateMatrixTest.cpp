// "4x4Matrix" and "8x8Matrix": which gate joins which input to which output,
// how a gate fades in and out, and fade times no control gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/GateMatrix.h"

namespace {

using namespace librarykit;

// A matrix whose input i carries the constant i (from 1), so each output
// tells which inputs reach it.
template <class P> struct Matrix : Made<P> {
  explicit Matrix(const char* type) : Made<P>(type) {
    for (int i = 0; i < this->processor->Size(); ++i) {
      inputs.push_back(std::make_unique<SXSignal>(float(i + 1)));
      this->Feed(i, *inputs.back());
    }
  }
  std::vector<std::unique_ptr<SXSignal>> inputs;
};

TEST(GateMatrix, GatesAreNamedAndIndexedInputMajor) {
  struct Case {
    const char* type;
    int input, output, index;
  };
  const Case cases[] = {{"4x4Matrix", 1, 1, 1},  {"4x4Matrix", 1, 4, 4},  {"4x4Matrix", 2, 1, 5},
                        {"4x4Matrix", 4, 4, 16}, {"8x8Matrix", 3, 5, 21}, {"8x8Matrix", 8, 8, 64}};
  for (const Case& c : cases) {
    Made<PFGateMatrix> m(c.type);
    SXPropertyTable& t = *m.processor->GetPropertyTable();
    const std::string name = "Gate" + std::to_string(c.input) + "_" + std::to_string(c.output);
    ASSERT_EQ(t.IndexOf(name), c.index) << c.type << " " << name;
    EXPECT_EQ(&t.GetProperty(unsigned(c.index)), &m.processor->Gate(c.input, c.output));
    EXPECT_EQ(t.GetPropertyInfo(c.index)->typeId, SXProperty::BoolType);
  }
  Made<PFGateMatrix> big("8x8Matrix");
  EXPECT_EQ(big.processor->GetPropertyTable()->GetPropertyCount(), 65);
}

// Each output sums the inputs whose gates to it are on: a new matrix is
// silent, gate (3, 5) takes input 3 to output 5 only, two gates sum.
TEST(GateMatrix, EachOutputSumsTheInputsGatedToIt) {
  Matrix<PFGateMatrix> m("8x8Matrix");
  m.processor->FadeTime.SetValue(0.0);
  m.Run(1);
  for (int o = 0; o < 8; ++o)
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) ASSERT_EQ(m.Out(o)[k], 0.0f) << o;
  m.processor->Gate(3, 5).SetValue(true);
  m.processor->Gate(7, 2).SetValue(true);
  m.processor->Gate(1, 2).SetValue(true);
  m.Run(1);
  const float expected[8] = {0.0f, 8.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f};
  for (int o = 0; o < 8; ++o)
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) ASSERT_EQ(m.Out(o)[k], expected[o]) << "output " << o + 1;
}

// "FadeTime" 50 is a 20 Hz one-pole smoother: the gain climbs by it sample by
// sample until it passes 0.9999999, from where the output is the input itself;
// turned off, it falls by the pole until below 1e-7, then nothing is added.
TEST(GateMatrix, AGateFadesInAndOutAtItsFadeTime) {
  Matrix<PFGateMatrix> m("4x4Matrix");
  m.Run(1);
  const double c = 2.0 - std::cos(2.0 * 3.1415926 * 20.0 / 44100.0);
  const double b = c - std::sqrt(c * c - 1.0);
  EXPECT_DOUBLE_EQ(m.processor->B(), b);
  EXPECT_DOUBLE_EQ(m.processor->A(), 1.0 - b);

  m.processor->Gate(2, 1).SetValue(true);
  double g = 0.0;
  int block = 0;
  for (; block < 200 && m.processor->Gain(2, 1) != 1.0; ++block) {
    m.Run(1);
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
      g = b * g + (1.0 - b);
      if (g > 0.9999999) g = 1.0;
      ASSERT_NEAR(m.Out(0)[k], 2.0 * g, 2e-6) << block << " " << k;
    }
  }
  EXPECT_NEAR(block * 256 / 44100.0, 0.13, 0.03) << "about sixteen time constants of 8 ms";
  m.Run(1);
  for (std::uint32_t k = 0; k < SXBlockSize; ++k) ASSERT_EQ(m.Out(0)[k], 2.0f);

  m.processor->Gate(2, 1).SetValue(false);
  for (block = 0; block < 400 && m.processor->Gain(2, 1) != 0.0; ++block) {
    m.Run(1);
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
      g = b * g;
      if (g < 1e-7) g = 0.0;
      ASSERT_NEAR(m.Out(0)[k], 2.0 * g, 2e-6);
    }
  }
  EXPECT_EQ(m.processor->Gain(2, 1), 0.0);
  m.Run(1);
  for (std::uint32_t k = 0; k < SXBlockSize; ++k) ASSERT_EQ(m.Out(0)[k], 0.0f);
}

// A fade time of 0, or none at all (NaN, infinite, negative), switches at the
// first sample of the next block, and so does one too short for its
// frequency to be a number; huge ones are held to the longest. Whatever it
// was, a fade time of 10 ms set later fades the gate out as usual.
TEST(GateMatrix, FadeTimesWithoutAFadeSwitchAtOnce) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double fade;
    bool atOnce;
  };
  for (const Case c : {Case{0.0, true}, Case{nan, true}, Case{inf, true}, Case{-inf, true}, Case{-50.0, true},
                       Case{3e-305, true}, Case{1e-306, true}, Case{std::numeric_limits<double>::min(), true},
                       Case{1e12, false}, Case{50.0, false}}) {
    Matrix<PFGateMatrix> m("4x4Matrix");
    m.processor->FadeTime.SetValue(c.fade);
    m.Run(1);
    m.processor->Gate(4, 3).SetValue(true);
    m.Run(1);
    EXPECT_TRUE(std::isfinite(m.processor->A()) && std::isfinite(m.processor->B())) << c.fade;
    EXPECT_EQ(m.Out(2)[0] == 4.0f, c.atOnce) << c.fade;
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) ASSERT_TRUE(std::isfinite(m.Out(2)[k])) << c.fade;

    m.processor->FadeTime.SetValue(10.0);
    m.processor->Gate(4, 3).SetValue(false);
    const std::vector<float> out = m.Run(100, 2);
    EXPECT_EQ(m.processor->Gain(4, 3), 0.0) << c.fade;
    EXPECT_EQ(out.back(), 0.0f) << c.fade;
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float x) { return !std::isfinite(x); }), 0) << c.fade;
  }
  Matrix<PFGateMatrix> slowest("4x4Matrix");
  slowest.processor->FadeTime.SetValue(1e12);
  slowest.Run(1);
  Matrix<PFGateMatrix> longest("4x4Matrix");
  longest.processor->FadeTime.SetValue(PFGateMatrix::MaxFadeTime);
  longest.Run(1);
  EXPECT_EQ(slowest.processor->B(), longest.processor->B());
}

} // namespace
