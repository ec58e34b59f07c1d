#include "contraptions/DigiGrunge.h"

#include <algorithm>
#include <cmath>

#include "core/SXOpt.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFDigiGrunge::Info;

namespace {
constexpr double kMaxInputGain = 2.0;
constexpr double kMinBits = 1.0;
constexpr double kMaxBits = 24.0;
constexpr double kMaxDecimation = 100.0;
// The quantiser's steps: 24 bits, one more upwards than downwards.
constexpr std::int32_t kLowestStep = -8388607;
constexpr std::int32_t kHighestStep = 8388608;
} // namespace

PFDigiGrunge::PFDigiGrunge(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

SXPropertyTable* PFDigiGrunge::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, InputGain, "InputGain", SXGainUnits::Instance, 0.0, kMaxInputGain, true);
    info.AddProperty(Table, BitDepth, "BitDepth", SXAbstractUnits::Instance, kMinBits, kMaxBits, true);
    info.AddProperty(Table, Decimation, "Decimation", SXAbstractUnits::Instance, 1.0, kMaxDecimation, true);
  });
}

void PFDigiGrunge::Clear() {
  phase = 0.0f;
  held = 0.0f;
}

void PFDigiGrunge::Process() {
  // A changed gain waits a block when the depth changed too; both are read.
  if (BitDepth.TestAndClearChanged() || InputGain.TestAndClearChanged()) {
    inputScale = std::pow(2.0, SXWithin(BitDepth.GetValue(), kMinBits, kMaxBits) - 1.0) *
                 SXWithin(InputGain.GetValue(), 0.0, kMaxInputGain);
    // No gain, no signal: silence rather than 0 times an infinite scale. A
    // scale too small for a finite reciprocal quantises everything to 0 too.
    const double reciprocal = 1.0 / inputScale;
    outputScale = std::isfinite(reciprocal) ? reciprocal : 0.0;
  }
  if (Decimation.TestAndClearChanged())
    step = static_cast<float>(1.0 / SXWithin(Decimation.GetValue(), 1.0, kMaxDecimation));

  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    phase += step;
    if (phase >= 1.0f) {
      phase -= 1.0f;
      // Any input, NaN and infinities included, lands on one of the steps.
      const std::int32_t q = std::clamp(SXTruncateDouble(in[i] * inputScale), kLowestStep, kHighestStep);
      held = static_cast<float>(q * outputScale);
    }
    out[i] = held;
  }
}
