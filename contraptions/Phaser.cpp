/*
 * Runs the phaser one block at a time. The sweep yields pair A's corner, and the three stage pairs
 * take coefficients at that corner and at 1.1 and 1.2 times it. The DC-blocked inlet plus noise
 * runs through the chain with DC-blocked feedback from the previous output. The depth-scaled
 * result is then added to the dry inlet. The state is handled in locals and stored back after a
 * finite check.
 */
#include "contraptions/Phaser.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFPhaser::Info;

namespace {
constexpr double kMaxFeedback = 0.95;
} // namespace

void PFPhaser::StagePair::SetCoefficient(float a) {
  // g = (1 - a)/(1 + a): a = 0.5 gives g = 1/3, and a = 0 gives g = 1.
  g = static_cast<float>((1.0 - a) / (1.0 + a));
  minusG = -g;
}

PFPhaser::PFPhaser(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

SXPropertyTable* PFPhaser::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    PFBlockSweep::AddProperties(info, Table, FrequencyRange, Rate);
    info.AddProperty(Table, Feedback, "Feedback", SXFractionUnits::Instance, 0.0, kMaxFeedback, true);
    info.AddProperty(Table, Depth, "Depth", SXFractionUnits::Instance, 0.0, 1.0, true);
  });
}

void PFPhaser::Process() {
  // The rate reaches the sweep only when it changed.
  if (Rate.TestAndClearChanged()) sweep.SetRate(Rate.GetValue());
  // Held within the range, the coefficients' denominators stay near 1 and
  // every stage's gain below 1.
  corner = sweep.Next(FrequencyRange.GetValue());
  // The corner as a fraction of half the sample rate; at a quarter of the sample rate a = 0.5.
  const auto a = static_cast<float>(corner / (SXSampleRate * 0.5));
  pairA.SetCoefficient(a);
  pairB.SetCoefficient(static_cast<float>(a * 1.1));
  pairC.SetCoefficient(static_cast<float>(a * 1.2));

  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  inputBlocker.ProcessWithNoise(noise, in, out);

  // State in locals for the loop: the output cannot alias it, so it stays in
  // registers.
  SXDCBlocker dc = inputBlocker;

  // Capped at 0.95 so the loop gain around the chain stays below 1.
  const double feedback = SXWithin(Feedback.GetValue(), 0.0, kMaxFeedback);
  StagePair pa = pairA, pb = pairB, pc = pairC;
  SXDCBlocker fdc = feedbackBlocker;
  float f = feedbackSample;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    // f is the previous sample's DC-blocked output, a one-sample delay around the loop.
    const auto x = static_cast<float>(f * feedback + out[i]);
    const float y = pa.Tick(pb.Tick(pc.Tick(x)));
    out[i] = y;
    f = fdc.Tick(y);
  }
  // Adds the original inlet, not the DC-blocked one; a depth of 0 leaves only the dry signal.
  out.Scale(static_cast<float>(SXWithin(Depth.GetValue(), 0.0, 1.0))).Add(in);

  // A NaN or an infinity from upstream would stay in the recursions for good.
  if (!SXAllFinite(dc.x1, dc.y1, fdc.x1, fdc.y1, f, pa.s1, pa.s2, pb.s1, pb.s2, pc.s1, pc.s2)) {
    // Every recursive state goes back to zero, so the next block starts as if fresh.
    dc = fdc = SXDCBlocker{};
    f = 0.0f;
    pa.s1 = pa.s2 = pb.s1 = pb.s2 = pc.s1 = pc.s2 = 0.0f;
  }
  // The locals are written back only now, after the check.
  inputBlocker = dc;
  feedbackBlocker = fdc;
  feedbackSample = f;
  pairA = pa;
  pairB = pb;
  pairC = pc;
}

void PFPhaser::Clear() {
  MarkValuesChanged();
  inputBlocker = feedbackBlocker = SXDCBlocker{};
  sweep.Restart();
  pairA = pairB = pairC = StagePair{};
  feedbackSample = 0.0f;
  // Corner reads 0 until the next block runs the sweep.
  corner = 0.0f;
  noise.Restart();
}
