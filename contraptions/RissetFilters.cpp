#include "contraptions/RissetFilters.h"

#include "core/Units.h"
#include "core/Within.h"

#include <algorithm>

SXStaticPropertyTable::ClassInfo PFRissetFilters::Info;

PFRissetFilters::PFRissetFilters(SXDynSigContext* context) : PFRissetGlide(context, 1) {}

SXPropertyTable* PFRissetFilters::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    AddGlideProperties(info, Table, "MaxFilters");
    info.AddProperty(Table, FilterQ, "FilterQ", SXAbstractUnits::Instance, 0.0, 1.0, true);
  });
}

double PFRissetFilters::FirstQ(double filterQ) { return 1.0 + 49.0 * SXWithin(filterQ, 0.0, 1.0); }
double PFRissetFilters::OtherQ(double filterQ) { return 1.0 + 100.0 * SXWithin(filterQ, 0.0, 1.0); }

namespace {
// Four filters side by side: more spill their state out of the registers.
constexpr int kGroupSize = 4;
// N filters side by side, so their recursions overlap, each weighted by its
// ramped gain and added into `sum`. The arithmetic is PFBandPass::Tick's; the
// float history is held in doubles for the block.
template <int N>
void RunGroup(PFBandPass* const* bp, SXVInterp* const* gain, const SXSignal& in, double* sum) {
  double b0[N], b2[N], a1[N], a2[N], x1[N], x2[N], y1[N], y2[N];
  PFGainInLoop g[N];
  for (int j = 0; j < N; ++j) {
    const PFBandPass& f = *bp[j];
    b0[j] = f.b0, b2[j] = f.b2, a1[j] = f.a1, a2[j] = f.a2;
    x1[j] = f.x1, x2[j] = f.x2, y1[j] = f.y1, y2[j] = f.y2;
    g[j].Load(*gain[j]);
  }
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const double x = in[i];
    double s = sum[i];
    for (int j = 0; j < N; ++j) {
      const double y = static_cast<float>(b0[j] * x + b2[j] * x2[j] - a1[j] * y1[j] - a2[j] * y2[j]);
      x2[j] = x1[j];
      x1[j] = x;
      y2[j] = y1[j];
      y1[j] = y;
      s += g[j].Step(i) * y;
    }
    sum[i] = s;
  }
  for (int j = 0; j < N; ++j) {
    PFBandPass& f = *bp[j];
    f.x1 = float(x1[j]), f.x2 = float(x2[j]), f.y1 = float(y1[j]), f.y2 = float(y2[j]);
    g[j].StoreAfterBlock(*gain[j]);
  }
}

} // namespace

void PFRissetFilters::Process() {
  Glide();

  const SXSignal& in = InletSignal(0);
  dcBlocker.ProcessWithNoise(noise, in, work);

  const double q = FilterQ.GetValue();
  ForEachGroup<kGroupSize>([&](const int* members, int n) {
    PFBandPass* filters[kGroupSize];
    SXVInterp* gains[kGroupSize];
    for (int j = 0; j < n; ++j) {
      const auto s = std::size_t(members[j]);
      bandPass[s].SetCoefficients(frequency[s], members[j] == first ? FirstQ(q) : OtherQ(q));
      filters[j] = &bandPass[s];
      gains[j] = &gain[s];
    }
    WithGroupSize<kGroupSize>(n, [&](auto size) { RunGroup<size()>(filters, gains, work, sum.data()); });
  });
  WriteSum();
  // A NaN or an infinity from upstream would stay in the blocker and the
  // filters for good; any of them holding one spoils the sum.
  if (!OutletSignal(0).IsFinite() || !SXAllFinite(dcBlocker.x1, dcBlocker.y1)) {
    dcBlocker = SXDCBlocker{};
    for (PFBandPass& f : bandPass) f.Clear();
    return;
  }
  for (int k = active; k < SlotCount; ++k) bandPass[std::size_t(Next(first, k))].Clear();
}

void PFRissetFilters::Clear() {
  MarkValuesChanged();
  RestartGlide();
  bandPass.fill(PFBandPass{});
  noise.Restart();
  dcBlocker = SXDCBlocker{};
}
