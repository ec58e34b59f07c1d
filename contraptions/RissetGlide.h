// What "RissetFilters" and "RissetTones" share: the glide's properties and a
// ring of 50 components spaced by a constant ratio that rise (or fall) for
// ever, each with a bell-shaped gain over the range in log frequency; the
// components leaving one edge come back at the other.
#pragma once

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

#include <array>
#include <type_traits>
#include <utility>

// A component's gain ramp, stepped inside a block's loop as SXVInterp::Step
// steps it, but in locals the loop can keep in registers.
struct PFGainInLoop {
  double value = 0.0, increment = 0.0;
  std::int32_t steps = 0;

  void Load(const SXVInterp& r) {
    value = r.value;
    increment = r.increment;
    steps = r.steps;
  }
  // Sample i of the block.
  double Step(std::uint32_t i) {
    if (std::int32_t(i) < steps) value += increment;
    return value;
  }
  void StoreAfterBlock(SXVInterp& r) const {
    r.value = value;
    if (r.steps > 0) r.steps = steps > std::int32_t(SXBlockSize) ? steps - std::int32_t(SXBlockSize) : 0;
  }
};

class PFRissetGlide : public SXSignalProcessor {
public:
  static constexpr int SlotCount = 50;
  static constexpr double MinSpacing = 1.0005777895065548; // one cent, 2^(1/1200)
  static constexpr double MaxSpacing = 4.0;
  static constexpr float MinFrequency = 20.0f, MaxFrequency = 10000.0f;

  // Components needed to fill a range at a spacing, with the values the glide
  // would play (stored ones may lie anywhere).
  static int RequiredCount(SXRangeProperty::Range range, double spacing);

  SXDoubleProperty Rate{0.1};    // octaves per second
  SXDoubleProperty Spacing{1.5}; // frequency ratio of neighbours
  SXRangeProperty Range{80.0f, 4000.0f};
  SXIntProperty MaxCount{10}; // "MaxFilters" or "MaxOscillators"

  // As left by the last block.
  int First() const { return first; }
  int ActiveCount() const { return active; }
  double Frequency(int slot) const { return frequency[std::size_t(slot)]; }
  const SXVInterp& Gain(int slot) const { return gain[std::size_t(slot)]; }

protected:
  PFRissetGlide(SXDynSigContext* context, int inletCount);

  // The four glide properties, in their order; the last under `maxCountName`.
  void AddGlideProperties(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                          const char* maxCountName);
  // Start of a block: arranges the ring, moves the active components on and
  // sets their gains. Active are ActiveCount() slots from First() on, in ring
  // order; the others have their gain reset to 0 here. Audio thread.
  void Glide();

  static int Next(int slot, int k = 1) { return (slot + k) % SlotCount; }

  // The active slots in ring order, a group of up to GroupSize at a time:
  // group(members, n) with the n slot numbers. Run side by side, the
  // components' recursions overlap; their sum is kept in double. The best
  // size depends on the recursion's length.
  template <int GroupSize, class Group> void ForEachGroup(Group&& group) {
    sum.fill(0.0);
    int members[GroupSize];
    for (int k = 0; k < active; k += GroupSize) {
      const int n = active - k < GroupSize ? active - k : GroupSize;
      for (int j = 0; j < n; ++j) members[j] = Next(first, k + j);
      group(members, n);
    }
  }
  // f(std::integral_constant<int, n>()) for a group of n, 1 to GroupSize.
  template <int GroupSize, class F> static void WithGroupSize(int n, F&& f) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
      (void)((n == K + 1 ? (f(std::integral_constant<int, K + 1>()), true) : false) || ...);
    }(std::make_integer_sequence<int, GroupSize>());
  }
  // The sum, rounded once, into the outlet.
  void WriteSum();
  // The components where a new one starts them, all silent.
  void RestartGlide();

  std::array<double, SlotCount> frequency;
  std::array<SXVInterp, SlotCount> gain;
  int first = 0;
  int active = 1;
  std::array<double, SXBlockSize> sum;
};
