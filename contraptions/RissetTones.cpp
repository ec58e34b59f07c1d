#include "contraptions/RissetTones.h"

#include <algorithm>

SXStaticPropertyTable::ClassInfo PFRissetTones::Info;

SXPropertyTable* PFRissetTones::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    AddGlideProperties(info, Table, "MaxOscillators");
  });
}

namespace {
// Five recursions side by side: fewer leave the pipeline idle, more spill
// their state out of the registers (measured: 5 beats 4 by a fifth).
constexpr int kGroupSize = 5;
// N phasors side by side, so their rotations overlap, each weighted by its
// ramped gain and added into `sum`. The arithmetic is SXRecursiveSine's.
template <int N> void RunGroup(SXRecursiveSine* const* phasor, SXVInterp* const* gain, double* sum) {
  double s[N], c[N], x[N], y[N];
  PFGainInLoop g[N];
  for (int j = 0; j < N; ++j) {
    s[j] = phasor[j]->sinW, c[j] = phasor[j]->cosW, x[j] = phasor[j]->x, y[j] = phasor[j]->y;
    g[j].Load(*gain[j]);
  }
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    double total = sum[i];
    for (int j = 0; j < N; ++j) {
      const double ny = static_cast<float>(s[j] * x[j] + c[j] * y[j]);
      x[j] = static_cast<float>(c[j] * x[j] - s[j] * y[j]);
      y[j] = ny;
      total += g[j].Step(i) * ny;
    }
    sum[i] = total;
  }
  for (int j = 0; j < N; ++j) {
    phasor[j]->x = float(x[j]);
    phasor[j]->y = float(y[j]);
    g[j].StoreAfterBlock(*gain[j]);
  }
}

} // namespace

void PFRissetTones::Process() {
  Glide();
  ForEachGroup<kGroupSize>([&](const int* members, int n) {
    SXRecursiveSine* phasors[kGroupSize];
    SXVInterp* gains[kGroupSize];
    for (int j = 0; j < n; ++j) {
      const auto s = std::size_t(members[j]);
      sine[s].SetFrequency(frequency[s]);
      phasors[j] = &sine[s];
      gains[j] = &gain[s];
    }
    WithGroupSize<kGroupSize>(n, [&](auto size) { RunGroup<size()>(phasors, gains, sum.data()); });
  });
  WriteSum();
}

void PFRissetTones::Clear() {
  MarkValuesChanged();
  RestartGlide();
  sine.fill(SXRecursiveSine{});
}
