// Table-free signal sources: white noise from a linear congruential generator
// and a sine made by rotating a vector.
#pragma once

#include "core/Signal.h"

#include <cstdint>
#include <optional>

// The seed every noise source takes at construction: (time(nullptr) & 0x7fff) << 16,
// or the value a test has fixed. Two sources seeded in the same second agree.
std::uint32_t SXClockSeed();
// Fixes what SXClockSeed returns; std::nullopt goes back to the clock.
void SXSetClockSeedForTesting(std::optional<std::uint32_t> seed);

struct SXNoiseSource {
  std::int32_t seed = 0x5ff70000;
  double offset = 0.0;
  double amplitude = 1.0;
  std::int32_t firstSeed = 0x5ff70000; // what Restart goes back to

  void SeedFromClock() { seed = firstSeed = static_cast<std::int32_t>(SXClockSeed()); }
  // The sequence again from its first sample.
  void Restart() { seed = firstSeed; }
  // The sample comes from the state before the step: bits 16..30 / 32768.
  float Next() {
    const auto v = static_cast<std::uint32_t>(seed);
    seed = static_cast<std::int32_t>(v * 1103515245u + 12345u);
    return static_cast<float>(((v >> 16) & 0x7fffu) / 32768.0 * amplitude + offset);
  }
  void Fill(SXSignal& signal);
  void AddTo(SXSignal& signal);
};

// Offset and amplitude of the tiny noise added before recursive filters so
// they never sink into denormals: about +-3.05e-8.
inline constexpr double SXTinyNoiseOffset = -3.0517578125e-08;
inline constexpr double SXTinyNoiseAmplitude = 6.103515625e-08;

// A source of that noise, seeded from the clock.
inline SXNoiseSource SXTinyNoise() {
  SXNoiseSource n;
  n.offset = SXTinyNoiseOffset;
  n.amplitude = SXTinyNoiseAmplitude;
  n.SeedFromClock();
  return n;
}

// Sine by rotation of (x, y) by w per sample; starts at (1, 0) and outputs y.
// A frequency change keeps the phase.
struct SXRecursiveSine {
  float sinW = 0.0f;
  float cosW = 1.0f;
  float x = 1.0f;
  float y = 0.0f;

  void SetFrequency(double f);
  void Process(SXSignal& signal);
  // Rotating in float lets the vector's length creep by percents per minute;
  // users put it back on the unit circle once per block. A broken vector
  // (zero, NaN) starts again at phase 0.
  void Renormalise();
};
