// "SDelay": the times it plays in milliseconds and in semiquavers of the
// tempo, the right line fed back into both, the crosswise stereo input, a
// feedback of 1 that holds, the mix, and recovery from a broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/SDelay.h"
#include "engine/Document.h"
#include "support/QuietDialogs.h"

namespace {

using namespace librarykit;

// In a document, so it plays at the document's tempo.
struct SDelay : ::testing::Test {
  void SetUp() override {
    RegisterAllContraptionMakers();
    c = doc.NewContraptionNamed("SDelay", "");
    ASSERT_NE(c, nullptr);
    p = static_cast<PFSDelay*>(c->GetProcessor());
  }
  // `blocks` blocks with an impulse on an inlet at the very start; both
  // outputs, one after the other.
  void Impulse(int inlet, int blocks, std::vector<float>& left, std::vector<float>& right) {
    SXSignal in(0.0f);
    p->inlets[std::size_t(inlet)]->signal = &in;
    if (inlet == 0) p->inlets[1]->signal = &SXSilentSignal;
    Pulse(in, blocks, left, right);
  }
  // `blocks` blocks with an impulse in `in` (on an inlet already) at the very
  // start; both outputs, one after the other.
  void Pulse(SXSignal& in, int blocks, std::vector<float>& left, std::vector<float>& right) {
    in[0] = 1.0f;
    for (int b = 0; b < blocks; ++b) {
      p->Process();
      left.insert(left.end(), p->OutletSignal(0).data(), p->OutletSignal(0).data() + SXBlockSize);
      right.insert(right.end(), p->OutletSignal(1).data(), p->OutletSignal(1).data() + SXBlockSize);
      in[0] = 0.0f;
    }
  }
  // The samples above a level, in order.
  static std::vector<std::size_t> Peaks(const std::vector<float>& s, float level = 0.01f) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::fabs(s[i]) > level) at.push_back(i);
    return at;
  }

  QuietDialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
  PFContraption* c = nullptr;
  PFSDelay* p = nullptr;
};

TEST_F(SDelay, PlaysItsTimesInMillisecondsOrInSemiquaversOfTheTempo) {
  struct Case {
    int units;
    std::int32_t stored;
    double bpm;
    int ms;
  };
  const Case cases[] = {
      {0, 200, 120, 200},     {0, 20, 120, 20},          {0, 19, 120, 20}, // below 20 ms plays as 20
      {0, 1, 120, 20},        {0, 2000, 120, 2000},      {0, 2500, 120, 2000},
      {0, -5, 120, 20},       {0, INT32_MAX, 120, 2000}, {1, 3, 120, 375},
      {1, 16, 120, 2000},     {1, 32, 120, 2000}, // a semiquaver is 125 ms at 120
      {1, 1, 100, 150},       {1, 4, 140, 428},          {1, INT32_MAX, 60, 2000},
      {1, INT32_MIN, 60, 20}, {3, 200, 120, 200}, // units other than 1 play milliseconds
  };
  for (const Case& k : cases) {
    doc.SetTempo(k.bpm);
    p->DelayUnits.SetValue(k.units);
    p->LeftDelay.SetValue(k.stored);
    p->RightDelay.SetValue(k.stored);
    p->Process();
    EXPECT_EQ(p->LeftMilliseconds(), k.ms) << k.units << ": " << k.stored << " at " << k.bpm;
    EXPECT_EQ(p->RightMilliseconds(), k.ms) << k.units << ": " << k.stored << " at " << k.bpm;
  }
}

// Mono: the input and the right line's output go into both lines, so the left
// side echoes at L, L + R, L + 2R ... and the right at R, 2R ..., each pass
// by the feedback.
TEST_F(SDelay, TheRightLineFeedsBothLinesBack) {
  p->LeftDelay.SetValue(100);
  p->RightDelay.SetValue(150);
  p->Feedback.SetValue(0.5);
  std::vector<float> left, right;
  Impulse(0, 90, left, right);
  const double wet = 0.999849;
  const std::size_t l = 4410, r = 6615;
  EXPECT_EQ(Peaks(left), (std::vector<std::size_t>{l, l + r, l + 2 * r}));
  EXPECT_EQ(Peaks(right), (std::vector<std::size_t>{r, 2 * r, 3 * r}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(left[l + std::size_t(k) * r], wet * std::pow(0.5, k), 1e-4) << k;
    EXPECT_NEAR(right[std::size_t(k + 1) * r], wet * std::pow(0.5, k), 1e-4) << k;
  }
}

// Stereo: each input side is written into the other side's line.
TEST_F(SDelay, AStereoInputIsWrittenCrosswise) {
  p->LeftDelay.SetValue(100);
  p->RightDelay.SetValue(150);
  p->Feedback.SetValue(0.0);
  SXSignal in(0.0f), other(0.0f);
  p->inlets[0]->signal = &in;
  p->inlets[1]->signal = &other;
  std::vector<float> left, right;
  Pulse(in, 40, left, right); // the left input alone
  EXPECT_EQ(Peaks(right), (std::vector<std::size_t>{6615}));
  EXPECT_TRUE(Peaks(left).empty());

  std::vector<float> left2, right2;
  Pulse(other, 40, left2, right2); // the right input alone
  EXPECT_EQ(Peaks(left2), (std::vector<std::size_t>{4410}));
  EXPECT_TRUE(Peaks(right2).empty());
}

// A feedback of 1 keeps the right line's loop going at the same level: there
// is no limiter inside the type.
TEST_F(SDelay, AFeedbackOfOneHoldsTheLoop) {
  p->RightDelay.SetValue(100);
  p->Feedback.SetValue(1.0);
  std::vector<float> left, right;
  Impulse(0, int(10.0 * SXSampleRate / SXBlockSize), left, right);
  const std::size_t last = (right.size() - 1) / 4410 * 4410;
  EXPECT_NEAR(right[last], 0.999849, 1e-3);
  EXPECT_NEAR(right[last - 4410], 0.999849, 1e-3);
}

TEST_F(SDelay, TheMixWeighsTheDryInputAgainstTheLines) {
  for (double mix : {0.0, 0.5, 1.0}) {
    p->WetDryMix.SetValue(mix);
    std::vector<float> left, right;
    SXSignal in(0.25f);
    p->inlets[0]->signal = &in;
    p->Process();
    const double dry = mix == 0.0 ? 0.999849 : mix == 0.5 ? 0.7069986 : -3.84e-6;
    EXPECT_NEAR(p->OutletSignal(0)[10], 0.25 * dry, 1e-6) << mix;
    EXPECT_NEAR(p->OutletSignal(1)[10], 0.25 * dry, 1e-6) << mix;
  }
}

// A NaN or an infinity from upstream spoils the dry part of its own block; the
// lines never take it in, even where they hold their contents for good.
TEST_F(SDelay, ABrokenInputNeverReachesTheLines) {
  for (int inlet : {0, 1})
    for (float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      p->Feedback.SetValue(1.0);
      SXSignal one(0.25f), two(0.5f);
      p->inlets[0]->signal = &one;
      p->inlets[1]->signal = &two;
      p->Process();
      (inlet == 0 ? one : two)[100] = broken;
      p->Process();
      (inlet == 0 ? one : two)[100] = 0.25f;
      for (int b = 0; b < int(2.5 * SXSampleRate / SXBlockSize); ++b) {
        p->Process();
        ASSERT_TRUE(p->OutletSignal(0).IsFinite() && p->OutletSignal(1).IsFinite())
            << inlet << " block " << b;
      }
    }
}

} // namespace
