/*
 * Implements the grain helpers. Range properties become generator offsets and spans. It also
 * covers the pan lookup, the split of a grain into envelope segments, the level factor for
 * overlapping grains, the grid of clock ticks with its pull, and the sample-count clamp.
 * PFGrainParameters ties these together. Its constructor seeds the generators and fills the pan
 * table. UpdateGenerators passes changed ranges on to the generators on the audio thread, and
 * AmplitudeFactor, Grid and GrainLimit read the generators and properties for each block.
 */
#include "contraptions/Grains.h"

#include <cmath>

#include "core/FunctionTable.h"
#include "core/SongClock.h"
#include "core/Within.h"

namespace {
constexpr std::uint32_t kPanEntries = 1024;

// Filled once, by the first caller (a processor's constructor on the GUI
// thread), and only read after that.
const SXFunctionTable& PanTable() {
  static SXFunctionTable table(kPanEntries);
  // A function-local static is initialised once, so the comma expression runs FillEqualPower on
  // the first call only.
  static const bool filled = (table.FillEqualPower(), true);
  (void)filled;
  return table;
}
} // namespace

// Example: a range of 0.2..0.8 within 0..1 gives offset 0.2 and amplitude 0.6, so draws fall in
// [0.2, 0.8); scale multiplies both ends first.
void PFSetGrainGenerator(SXNoiseSource& g, const SXRangeProperty& range, double lo, double hi, double scale) {
  const SXRangeProperty::Range r = range.GetValue();
  const double low = SXWithin(r.low, lo, hi) * scale;
  g.offset = low;
  g.amplitude = SXWithin(r.high, lo, hi) * scale - low;
}

// p is scaled to the table's entries: 0.5 looks up position 512 of 1024.
float PFGrainPan(double p) { return PanTable().Lookup(static_cast<float>(p * kPanEntries)); }

PFGrainSegments PFGrainEnvelope(double samples, double sustainFraction, double skew, bool rampsAtLeastOne) {
  PFGrainSegments s;
  // Example: 1000 samples, sustain 0.5 and skew 0.25 give a sustain of 500, an attack of 125 and a
  // decay of 375.
  s.sustain = PFSampleCount(samples * sustainFraction);
  s.attack = PFSampleCount((samples - s.sustain) * skew);
  if (rampsAtLeastOne && s.attack == 0) s.attack = 1;
  s.decay = PFSampleCount(samples - s.sustain - s.attack);
  if (rampsAtLeastOne && s.decay == 0) s.decay = 1;
  return s;
}

double PFGrainAmplitudeFactor(double meanSustainFraction, double meanDuration, double meanInteronset) {
  // Example: a duration of 4000 at an inter-onset of 1000 means four grains overlap, so the factor
  // is 1 / sqrt(4) = 0.5, and with a sustain fraction of 0.5 the result is 1.5 * 0.5 = 0.75. A
  // zero inter-onset with a positive duration gives 0.
  const double overlap = meanInteronset > meanDuration ? 1.0 : 1.0 / std::sqrt(meanDuration / meanInteronset);
  return (2.0 - meanSustainFraction) * overlap;
}

std::uint32_t PFGrainGrid::Pull(std::uint32_t onset) const {
  double at = first;
  // This moves on in whole steps. First 100, step 480 and onset 1000 give ceil(900 / 480) = 2, so
  // the tick is at 1060. An amount of 0.5 then returns 1030. A first tick after the onset is used
  // as it stands.
  if (at < onset) at += std::ceil((onset - at) / step) * step;
  // Rounding may leave the tick a hair before the onset.
  if (at < onset) at += step;
  return PFSampleCount((at - onset) * amount + onset);
}

PFGrainGrid PFQuantizeGrid(const SXDynSigContext* graph, double amount, std::int32_t clocks) {
  PFGrainGrid grid;
  const SXClockState clock = SXClockState::Of(graph);
  // In every early return the grid keeps its default of off.
  if (!clock.running || clocks <= 0) return grid;
  grid.amount = SXWithin(amount, 0.0, 1.0);
  const double spt = clock.samplesPerTick;
  const double position = clock.position;
  if (grid.amount == 0.0 || !(spt > 0.0) || !std::isfinite(spt) || !std::isfinite(position)) return grid;
  // t is the next whole tick at or after the position, and frac is the samples until it. Example:
  // position 10.25, 100 samples a tick and 24 clocks give t = 11, frac = 75 and v = 11. The first
  // grid tick is then (24 - 11) * 100 + 75 = 1375 samples away, with a step of 2400.
  const double t = std::ceil(position);
  const double frac = (t - position) * spt;
  double v = std::fmod(t, double(clocks));
  // fmod keeps t's sign, so a negative position is wrapped into 0..clocks.
  if (v < 0.0) v += clocks;
  grid.on = true;
  grid.first = (clocks - v) * spt + frac;
  grid.step = clocks * spt;
  return grid;
}

std::uint32_t PFSampleCount(double samples) {
  // The negated comparison also catches NaN, which compares false.
  if (!(samples > 0.0)) return 0;
  if (samples >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(samples);
}

PFGrainParameters::PFGrainParameters() {
  for (SXNoiseSource* g : {&amplitudeGen, &panGen, &pitchGen, &durationGen, &sustainGen, &skewGen})
    g->SeedFromClock();
  // Called here so the table is filled on the constructing thread rather than at a first lookup on
  // the audio thread.
  PanTable();
}

bool PFGrainParameters::UpdateGenerators() {
  // Clearing the flag means each change reaches its generator once. Duration goes last, because
  // its result is the return value.
  if (Amplitude.TestAndClearChanged()) PFSetGrainGenerator(amplitudeGen, Amplitude, 0.0, 1.0);
  if (Panning.TestAndClearChanged()) PFSetGrainGenerator(panGen, Panning, 0.0, 1.0);
  if (PitchScaler.TestAndClearChanged()) PFSetGrainGenerator(pitchGen, PitchScaler, MinPitch, MaxPitch);
  if (AttDecRatio.TestAndClearChanged()) PFSetGrainGenerator(sustainGen, AttDecRatio, 0.0, MaxSustain);
  if (GrainSkew.TestAndClearChanged()) PFSetGrainGenerator(skewGen, GrainSkew, MinSkew, MaxSkew);
  if (!GrainDuration.TestAndClearChanged()) return false;
  PFSetGrainGenerator(durationGen, GrainDuration, MinDurationMs, MaxDurationMs);
  return true;
}

void PFGrainParameters::RestartGenerators() {
  for (SXNoiseSource* g : {&amplitudeGen, &panGen, &pitchGen, &durationGen, &sustainGen, &skewGen})
    g->Restart();
}

double PFGrainParameters::AmplitudeFactor(double meanInteronset) const {
  // Each generator's mean is the middle of its range. Duration goes from milliseconds to samples:
  // 30..40 ms at 48000 Hz gives 35 ms, or 1680 samples.
  return PFGrainAmplitudeFactor(sustainGen.offset + sustainGen.amplitude / 2.0,
                                (durationGen.offset + durationGen.amplitude / 2.0) * 0.001 * SXSampleRate,
                                meanInteronset);
}

PFGrainGrid PFGrainParameters::Grid(const SXDynSigContext* graph) const {
  return PFQuantizeGrid(graph, QuantizeAmount.GetValue(), QuantizeClocks.GetValue());
}

std::int32_t PFGrainParameters::GrainLimit() const {
  // Stored counts are held to 1..20 and then truncated: 0 gives 1 and 50 gives 20.
  return static_cast<std::int32_t>(SXWithin(MaxGrains.GetValue(), 1.0, PFGrainPoolSize));
}
