/*
 * Adds the Nebuliser's part to a delay-line granulator: each grain reads from the delay line, runs
 * through its own filter and is enveloped into the outputs. The filter's centre and Q are drawn
 * per grain from two generators that the properties set.
 */
#include "contraptions/Nebuliser.h"

#include "core/Units.h"

SXStaticPropertyTable::ClassInfo PFNebuliser::Info;

namespace {
constexpr double kMinFrequency = 20.0, kMaxFrequency = 18000.0;
} // namespace

bool PFNebuliserGrain::Render(SXSignal& left, SXSignal& right) {
  // A grain still waiting a block or more only counts down and writes nothing, rendering first in
  // the block where its start falls.
  if (wait >= SXBlockSize) {
    wait -= SXBlockSize;
    return true;
  }
  Read();
  filter.Process(*buffer, *buffer);
  return Envelope(left, right);
}

PFNebuliser::PFNebuliser(SXDynSigContext* context) : PFDelayLineGranulator(context) {
  frequencyGen.SeedFromClock();
  qGen.SeedFromClock();
}

SXPropertyTable* PFNebuliser::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    AddGranulatorProperties(info);
    info.AddProperty(Table, FilterFrequency, "FilterFrequency", SXFrequencyUnits::Instance, kMinFrequency,
                     kMaxFrequency, true);
    info.AddProperty(Table, FilterQ, "FilterQ", SXAbstractUnits::Instance, 0.0, 1.0, true);
  });
}

void PFNebuliser::Clear() {
  PFDelayLineGranulator::Clear();
  frequencyGen.Restart();
  qGen.Restart();
}

void PFNebuliser::UpdateOwnGenerators() {
  // Held within the limits, a centre stays below half the sample rate and
  // the resonance at Q 1 to 50, where the filter is stable.
  if (FilterFrequency.TestAndClearChanged())
    PFSetGrainGenerator(frequencyGen, FilterFrequency, kMinFrequency, kMaxFrequency);
  if (FilterQ.TestAndClearChanged()) PFSetGrainGenerator(qGen, FilterQ, 0.0, 1.0);
}

void PFNebuliser::SetUpOwn(PFNebuliserGrain& g) {
  const double q = PFGrainDraw(qGen);
  const double f = PFGrainDraw(frequencyGen);
  // Q's 0..1 maps to a resonance of 1..50, so 0.5 gives 25.5.
  g.filter.SetCoefficients(f, q * 49.0 + 1.0);
  // The filter is cleared after the new coefficients are set, so no earlier state carries into the
  // new grain.
  g.filter.Clear();
}
