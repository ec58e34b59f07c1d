#include "contraptions/Gains.h"

#include "core/Units.h"
#include "core/Within.h"

void PFGain::RegisterGain(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table) {
  info.AddProperty(table, Gain, "Gain", SXGainUnits::Instance, 0.0, MaxGain, true);
}

// The gain is one float per sample, the same for every channel.
void PFGain::Process() {
  if (Gain.TestAndClearChanged()) ramp.SetTarget(SXWithin(Gain.GetValue(), 0.0, MaxGain));
  const int channels = InletCount();
  if (ramp.steps <= 0) {
    const auto g = static_cast<float>(ramp.value);
    for (int c = 0; c < channels; ++c) OutletSignal(c).SetScaled(InletSignal(c), g);
    return;
  }
  // Gliding: every channel walks the same ramp from where the block starts.
  SXVInterp glide = ramp;
  for (int c = 0; c < channels; ++c) {
    glide = ramp;
    const SXSignal& in = InletSignal(c);
    SXSignal& out = OutletSignal(c);
    for (std::uint32_t j = 0; j < SXBlockSize; ++j) out[j] = in[j] * static_cast<float>(glide.Step());
  }
  ramp = glide;
}

void PFInvert::Process() {
  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = -in[i];
}

void PFGain::Clear() {
  MarkValuesChanged();
  ramp = SXVInterp{};
}
