/*
 * Turns a table oscillator, stepped once per block, into a frequency within a range, and registers
 * the range and rate properties that control it.
 */
#include "contraptions/Sweep.h"

#include "core/Units.h"
#include "core/Within.h"

PFBlockSweep::PFBlockSweep() { table.AddSine(1.0f, 0.5f, 0.0f, 0.5f); }

void PFBlockSweep::SetRate(double hz) {
  const double rate = SXWithin(hz, MinRate, MaxEffectiveRate);
  // The increment is the table size over the blocks per cycle; at MaxEffectiveRate that is 1024 /
  // 4 = 256 entries, four steps a cycle.
  lfo.increment = LfoEntries / ((SXSampleRate / SXBlockSize) / rate);
}

float PFBlockSweep::Next(SXRangeProperty::Range range) {
  const double position = lfo.Tick();
  const double low = SXWithin(range.low, MinFrequency, MaxFrequency);
  const double high = SXWithin(range.high, MinFrequency, MaxFrequency);
  // Position 0 gives the low end and 1 the high end.
  return static_cast<float>(low + position * (high - low));
}

void PFBlockSweep::AddProperties(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                                 const SXRangeProperty& range, const SXDoubleProperty& rate) {
  info.AddProperty(table, range, "FrequencyRange", SXFrequencyUnits::Instance, MinFrequency, MaxFrequency,
                   true);
  info.AddProperty(table, rate, "Rate", SXFrequencyUnits::Instance, MinRate, MaxRate, true);
}
