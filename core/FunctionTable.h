// Tables of floats with one guard entry, and the oscillators that read them.
// Wavetables, pan laws, transfer curves and loaded samples all live in an
// SXFunctionTable; it is filled off the audio thread and only read on it.
#pragma once

#include <cstdint>
#include <string>

// Results of SXFunctionTable::LoadChannel.
inline constexpr int SXLoadOk = 0;
inline constexpr int SXLoadCannotOpen = -1; // missing, unreadable or not a regular file; table untouched
// A channel count outside 1 .. 65535, or a channel not below it; table untouched.
inline constexpr int SXLoadBadArguments = -2;
inline constexpr int SXLoadReadFailed = -3; // seek, read or close error; the table may be partly filled

class SXFunctionTable {
public:
  // Any thread but the audio thread (allocates). Every entry, guard included, is 0.
  explicit SXFunctionTable(std::uint32_t n);
  ~SXFunctionTable();
  SXFunctionTable(const SXFunctionTable&) = delete;
  SXFunctionTable& operator=(const SXFunctionTable&) = delete;

  void Clear();
  void SetGuardToFirst(); // cyclic tables (wavetables)
  void SetGuardToLast();  // one-shot tables (curves, samples)
  // Scales entries 0 .. N-1 so the largest magnitude becomes peak (a silent table
  // stays silent), then makes the table cyclic.
  void Normalise(float peak);
  // Adds sin(2*pi*h*i/N + phase) * amplitude + offset; phase in degrees. Cyclic.
  void AddSine(float harmonic, float amplitude, float phaseDegrees, float offset);
  // Equal-power pan law over 0..1, guard included: 1 at 0, 0.5 at 0.75, ~0 at 1.
  void FillEqualPower();
  void FillSquareRoot(); // sqrt(i / N), guard included

  // Loads one channel of interleaved 16-bit little-endian samples (sample / 32768)
  // starting dataOffset + startFrame * channelCount * 2 bytes into the file; entries
  // past the end of the file become 0. The guard is not set. Returns SXLoadOk or one
  // of the failure codes above.
  int LoadChannel(const std::string& path, std::uint32_t startFrame, std::uint32_t channel,
                  std::uint32_t channelCount, std::uint64_t dataOffset);

  // Interpolated read at 0 <= position <= N; outside that (or NaN) it clamps to the ends.
  float Lookup(float position) const;

  const std::uint32_t count; // N; never changes
  float* const data;         // N + 1 entries; users may write entries directly
};

// Reads a table cyclically at a fractional phase in table entries. Meant for
// increments >= 0, but any phase or increment is wrapped into 0 .. N in bounded time.
// The table is borrowed and must outlive every tick.
class SXOscillator {
public:
  explicit SXOscillator(const SXFunctionTable* table = nullptr) : table(table) {}

  // Audio thread. Reads at the current phase, then advances by the increment.
  float Tick();
  // Fraction of a cycle; 1.0 is taken as it is (phase N, which reads the guard).
  void SetPhase(double fraction);

  double phase = 0.0;     // in table entries, 0 .. N
  double increment = 1.0; // entries per tick: frequency * N / SXSampleRate per sample
  const SXFunctionTable* table;
};

// As SXOscillator, for increments a modulator may drive below zero: a negative
// increment runs the table backwards.
class SXFMOscillator : public SXOscillator {
public:
  using SXOscillator::SXOscillator;
  float Tick(); // Audio thread.
};
