#include "contraptions/RissetGlide.h"

#include "core/Units.h"
#include "core/Within.h"
#include "engine/Contraption.h"

#include <cmath>

namespace {
constexpr double kMaxRate = 5.0;

struct PlayedGlide {
  float low, high;
  double spacing;
};

// The range and spacing as played: each within its registered limits, and the
// range at least one spacing wide.
PlayedGlide Played(SXRangeProperty::Range range, double spacing) {
  PlayedGlide g;
  g.spacing = SXWithin(spacing, PFRissetGlide::MinSpacing, PFRissetGlide::MaxSpacing);
  g.low = float(SXWithin(range.low, PFRissetGlide::MinFrequency, PFRissetGlide::MaxFrequency));
  g.high = float(SXWithin(range.high, PFRissetGlide::MinFrequency, PFRissetGlide::MaxFrequency));
  const float floor = float(g.low * g.spacing);
  if (g.high < floor) g.high = floor;
  return g;
}
} // namespace

int PFRissetGlide::RequiredCount(SXRangeProperty::Range range, double spacing) {
  const PlayedGlide g = Played(range, spacing);
  return int(std::ceil(std::log(double(g.high / g.low)) / std::log(g.spacing)));
}

PFRissetGlide::PFRissetGlide(SXDynSigContext* context, int inletCount)
    : SXSignalProcessor(context, inletCount, 1) {
  RestartGlide();
}

void PFRissetGlide::RestartGlide() {
  for (int k = 0; k < SlotCount; ++k) frequency[std::size_t(k)] = 100.0 * (k + 1);
  gain.fill(SXVInterp{});
  first = 0;
  active = 1;
}

void PFRissetGlide::AddGlideProperties(SXStaticPropertyTable::ClassInfo& info,
                                       const SXStaticPropertyTable& table, const char* maxCountName) {
  info.AddProperty(table, Rate, "Rate", SXFrequencyUnits::Instance, -kMaxRate, kMaxRate, true);
  info.AddProperty(table, Spacing, "Spacing", SXTranspositionUnits::Instance, std::pow(2.0, 1.0 / 1200.0),
                   MaxSpacing, true);
  info.AddProperty(table, Range, "Range", SXFrequencyUnits::Instance, MinFrequency, MaxFrequency, true);
  info.AddProperty(table, MaxCount, maxCountName, SXAbstractUnits::Instance, 1.0, SlotCount, true);
}

void PFRissetGlide::Glide() {
  // Stored values may be anything: a low edge of 0 or a spacing of 1 would
  // give no gains at all, only NaN.
  const SXRangeProperty::Range stored = Range.GetValue();
  const PlayedGlide g = Played(stored, Spacing.GetValue());
  const double L = g.low, H = g.high, S = g.spacing;
  const int M = int(SXWithin(MaxCount.GetValue(), 1.0, SlotCount));

  // A range narrower than one spacing is widened, and the editor shown it.
  if (stored.high < g.high && stored.low == g.low) {
    Range.SetValue(g.low, g.high);
    if (auto* c = static_cast<PFContraption*>(owner)) c->PropertyChanged(Range, false);
  }

  double v = frequency[std::size_t(first)];
  if (v >= L) {
    if (v > H) v = frequency[std::size_t(first)] = L;
  } else {
    int k = 0;
    while (k < SlotCount && frequency[std::size_t(Next(first, k))] < L) ++k;
    if (k < SlotCount) {
      first = Next(first, k);
      v = frequency[std::size_t(first)];
    } else {
      v = frequency[std::size_t(first)] = L;
    }
  }

  // Every other slot a whole number of spacings above the first.
  int n = 1;
  for (int k = 1; k < SlotCount; ++k) {
    v *= S;
    frequency[std::size_t(Next(first, k))] = v;
    if (v < H && n < M) ++n;
  }

  // Room below: the slot before the first, put above the range by the chain,
  // comes in one spacing below the lowest while that is still in range.
  v = frequency[std::size_t(first)];
  for (int j = first; n < M;) {
    j = Next(j, SlotCount - 1);
    if (!(frequency[std::size_t(j)] > H)) break;
    v = frequency[std::size_t(j)] = v / S;
    if (!(v > L)) break;
    first = j;
    ++n;
  }

  const double rate = SXWithin(Rate.GetValue(), -kMaxRate, kMaxRate);
  if (rate != 0.0) {
    const double step = std::pow(std::pow(2.0, rate), 1.0 / (SXSampleRate / SXBlockSize));
    const float h = float(std::log(S));
    const float q = float(0.5 * std::log(H / L) / h);
    for (int k = 0; k < n; ++k) {
      const auto s = std::size_t(Next(first, k));
      frequency[s] *= step;
      const float u = float(std::log(frequency[s] / L) / h);
      const float x = u / q;
      gain[s].SetTarget(float(std::exp((std::cos(SXPi * x) + 1.0) * -4.8283)));
    }
  }

  for (int k = n; k < SlotCount; ++k) {
    SXVInterp& r = gain[std::size_t(Next(first, k))];
    r.steps = 0;
    r.value = 0.0;
  }
  active = n;
}

void PFRissetGlide::WriteSum() {
  SXSignal& out = OutletSignal(0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = static_cast<float>(sum[i]);
}
