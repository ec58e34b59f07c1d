/*
 * Stereo reverberator that filters DC from the input into scratch `a`, sums four parallel combs
 * into `c`, passes the sum through one allpass and a quarter gain into `b`, and feeds `b` to a
 * left and a right allpass. The constructor allocates each loop's buffer and then calls Tune,
 * which Restart calls again after silencing every loop. The comb gains follow the reverb time,
 * while the allpass gains are fixed by their own loop times.
 */
#include "core/Reverb.h"

#include <cmath>

namespace {
constexpr float kCombLoops[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr float kFirstLoop = 0.005f;
constexpr float kSideLoop = 0.0017f;
// Head room on each buffer beyond its loop time.
constexpr double kSpare = 0.1;
// The allpasses' fixed reverb times 0.096835 s and 0.032924 s, as reciprocals.
constexpr long double kFirstFactor = 10.326844632622501725L;
constexpr long double kSideFactor = 30.372980196816909946L;

// Per-pass gain for a 60 dB fall (0.001) over 1/factor seconds: 0.001^(loop time × factor). For
// the first allpass, 200 Hz gives a 0.005 s loop, 0.005 × 10.3268 ≈ 0.0516, and 0.001^0.0516 ≈
// 0.700.
double AllpassGain(double frequency, long double factor) {
  return static_cast<double>(std::pow(0.001L, (1.0L / frequency) * factor));
}
} // namespace

SXCmixReverb::SXCmixReverb() {
  // Each buffer holds its loop time plus kSpare seconds.
  for (int i = 0; i < 4; ++i) combs[i] = std::make_unique<SXComb>(kCombLoops[i] + kSpare);
  firstAllpass = std::make_unique<SXAllpass>(kFirstLoop + kSpare);
  leftAllpass = std::make_unique<SXAllpass>(kSideLoop + kSpare);
  rightAllpass = std::make_unique<SXAllpass>(kSideLoop + kSpare);
  Tune();
}

void SXCmixReverb::Tune() {
  for (int i = 0; i < 4; ++i) combs[i]->SetFrequency(1.0 / kCombLoops[i]);
  firstAllpass->SetFrequency(1.0 / kFirstLoop);
  leftAllpass->SetFrequency(1.0 / kSideLoop);
  rightAllpass->SetFrequency(1.0 / (kSideLoop * 1.01));
  firstAllpass->gain.SetTarget(AllpassGain(firstAllpass->frequency, kFirstFactor));
  leftAllpass->gain.SetTarget(AllpassGain(leftAllpass->frequency, kSideFactor));
  rightAllpass->gain.SetTarget(AllpassGain(rightAllpass->frequency, kSideFactor));
  SetReverbTime(1.0);
}

void SXCmixReverb::Restart() {
  for (auto& comb : combs) comb->Restart();
  for (SXAllpass* allpass : {firstAllpass.get(), leftAllpass.get(), rightAllpass.get()}) allpass->Restart();
  // Assigning a fresh blocker drops its filter history.
  inputFilter = SXDCBlocker{};
  Tune();
}

void SXCmixReverb::SetReverbTime(double seconds) {
  for (auto& comb : combs) comb->SetDecayTime(seconds);
}

void SXCmixReverb::Process(const SXSignal& in, SXSignal& left, SXSignal& right) {
  // The input is read once into `a` before any output is written, which is why `in` may alias
  // `left` or `right`.
  inputFilter.Process(in, a);
  ProcessFiltered(left, right);
}

void SXCmixReverb::Process(const SXSignal& in, SXNoiseSource& noise, SXSignal& left, SXSignal& right) {
  inputFilter.ProcessWithNoise(noise, in, a);
  ProcessFiltered(left, right);
}

void SXCmixReverb::ProcessFiltered(SXSignal& left, SXSignal& right) {
  // Comb 0 writes straight into `c`, so the sum needs no clearing first.
  combs[0]->ProcessBlockDelay(a, c);
  for (int i = 1; i < 4; ++i) {
    combs[i]->ProcessBlockDelay(a, b);
    c.Add(b);
  }
  firstAllpass->ProcessBlockDelay(c, b);
  // Scaling after the allpass is the same as scaling its input, since both steps are linear.
  b.Scale(0.25f);
  leftAllpass->ProcessBlockDelay(b, left);
  rightAllpass->ProcessBlockDelay(b, right);
}

void SXCmixReverb::Clear() {
  for (auto& comb : combs) comb->Clear();
  for (SXAllpass* allpass : {firstAllpass.get(), leftAllpass.get(), rightAllpass.get()}) allpass->Clear();
  inputFilter = SXDCBlocker{};
}
