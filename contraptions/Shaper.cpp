/*
 * Waveshapes one input through a transfer table built from weighted polynomial terms, with an
 * output gain that keeps the shaped peak in line with the input gain. Two table pairs, each a
 * transfer and a normalisation table, take turns. When a weight changes, Process builds the spare
 * pair and crossfades into it over one block. Smoothers, stepped on local copies and written back,
 * glide the input and output gains.
 */
#include "contraptions/Shaper.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/SXOpt.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFShaper::Info;

namespace {
// An input level in -1 ... 1 to its place in a transfer table, and an input
// gain in 0 ... 1 to its place in a normalisation table; outside, the end
// entries (the guard entry holds the last value).
float TransferAt(const SXFunctionTable& t, double x) {
  // x = -1 maps to index 0, x = 0 to the middle of the table and x = 1 to the guard entry.
  return _SXInterpLookup(t.data, static_cast<float>((x + 1.0) * (PFShaper::TransferEntries / 2)), t.count);
}
float NormalisationAt(const SXFunctionTable& t, double gain) {
  return _SXInterpLookup(t.data, static_cast<float>(gain * PFShaper::NormalisationEntries), t.count);
}
} // namespace

// Sums weights[n] times terms from q = 2 x p - previous, starting at p = x and previous = 0. For
// example, x = 0.5 with weights 1, 1 and then zeros gives s = 0.5 + 2 * 0.25 = 1.
float PFShaper::Shape(float x, const double weights[WeightCount]) {
  auto s = static_cast<float>(x * weights[0]);
  float previous = 0.0f, p = x;
  for (int n = 1; n < WeightCount; ++n) {
    const float q = 2.0f * x * p - previous;
    s = static_cast<float>(s + q * weights[n]);
    previous = p;
    p = q;
  }
  return s;
}

PFShaper::PFShaper(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {
  // With only weight 0 set, the transfer starts as the identity.
  Weight[0].SetValue(1.0);
  for (SXSmoother* s : {&inputSmoother, &outputSmoother}) s->SetCutoff(SXSampleRate / SXBlockSize);
}

SXPropertyTable* PFShaper::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, InputGain, "InputGain", SXGainUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, OutputGain, "OutputGain", SXGainUnits::Instance, 0.0, 1.0, true);
    for (int n = 0; n < WeightCount; ++n)
      info.AddProperty(Table, Weight[n], "Weight_" + std::to_string(n), SXAbstractUnits::Instance, 0.0, 1.0,
                       true);
  });
}

void PFShaper::PlayedWeights(double weights[WeightCount]) const {
  for (int n = 0; n < WeightCount; ++n) weights[n] = SXWithin(Weight[n].GetValue(), 0.0, 1.0);
}

void PFShaper::Build(int pair) {
  double w[WeightCount];
  PlayedWeights(w);
  float* t = transfer[pair].data;
  float* norm = normalisation[pair].data;
  constexpr std::uint32_t half = TransferEntries / 2;
  float peak = 0.0f;
  // peak grows outward from zero on both sides, so norm[m] is 1 over the largest magnitude for
  // inputs from -(m+1)/1024 to m/1024. For the identity, m = 511 gives peak 0.5 and norm 2. A flat
  // shape gives 0 rather than a division by zero.
  for (std::uint32_t m = 0; m < NormalisationEntries; ++m) {
    t[half + m] = Shape(static_cast<float>(m / 1024.0), w);
    peak = std::max(peak, std::fabs(t[half + m]));
    t[half - 1 - m] = Shape(static_cast<float>(-(m + 1.0) / 1024.0), w);
    peak = std::max(peak, std::fabs(t[half - 1 - m]));
    norm[m] = peak != 0.0f ? 1.0f / peak : 0.0f;
  }
  transfer[pair].SetGuardToLast();
  normalisation[pair].SetGuardToLast();
}

void PFShaper::Process() {
  bool weightsChanged = false;
  // The first changed weight triggers one rebuild, and the later flags are cleared with it,
  // because the build reads every weight.
  for (int n = 0; n < WeightCount && !weightsChanged; ++n) {
    if (!Weight[n].TestAndClearChanged()) continue;
    weightsChanged = true;
    for (int m = n + 1; m < WeightCount; ++m) Weight[m].ClearChanged();
  }

  const double inGain = SXWithin(InputGain.GetValue(), 0.0, 1.0);
  const double outGain = SXWithin(OutputGain.GetValue(), 0.0, 1.0);
  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  SXSmoother gi = inputSmoother, go = outputSmoother;
  gi.SetTarget(inGain);
  if (weightsChanged) {
    // The spare pair, faded in over the block.
    const int next = 1 - current;
    Build(next);
    go.SetTarget(NormalisationAt(normalisation[next], inGain) * outGain);
    const SXFunctionTable &from = transfer[current], &to = transfer[next];
    // c rises as k/256, so at k = 128 the old and new tables each give half. Because the new pair
    // is the spare one, the pair being read is never written.
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
      const auto c = static_cast<float>(k / 256.0);
      const double x = double(gi.Step()) * in[k];
      out[k] = static_cast<float>((c * TransferAt(to, x) + (1.0f - c) * TransferAt(from, x)) * go.Step());
    }
    current = next;
  } else {
    go.SetTarget(NormalisationAt(normalisation[current], inGain) * outGain);
    const SXFunctionTable& t = transfer[current];
    for (std::uint32_t k = 0; k < SXBlockSize; ++k)
      out[k] = static_cast<float>(TransferAt(t, double(gi.Step()) * in[k]) * go.Step());
  }
  inputSmoother = gi;
  outputSmoother = go;
}

void PFShaper::Clear() {
  // Marks the properties changed so that the next Process takes the rebuild path. Both gains then
  // glide up from 0.
  MarkValuesChanged();
  for (SXFunctionTable* t : {&transfer[0], &transfer[1], &normalisation[0], &normalisation[1]}) t->Clear();
  current = 0;
  for (SXSmoother* s : {&inputSmoother, &outputSmoother}) s->current = s->target = 0.0f;
}
