// Step sequencing on the song clock. The clock counts 24 ticks per beat from
// song position 0; a sequencer step is 6 ticks (a sixteenth note), and
// patterns are counted from position 0 so they stay on the bar lines wherever
// playback starts. Each block acts on the ticks that fall inside it, at the
// sample where each falls.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "core/SigGraph.h"

inline constexpr int SXTicksPerBeat = 24;
inline constexpr int SXTicksPerStep = 6;
// However fast a document or a MIDI clock runs the song, a block acts on at
// most one tick per sample; the ticks after those are passed over, and the
// next block goes on from the song position.
inline constexpr int SXMaxTicksPerBlock = static_cast<int>(SXBlockSize);

// The clock as one block sees it, read once at its start.
struct SXClockState {
  double position = 0.0;                       // ticks
  double samplesPerTick = SXSampleRate / 48.0; // 120 bpm
  bool running = false;

  // A pipe outside any graph sees a stopped clock at position 0.
  static SXClockState Of(const SXDynSigContext* context) {
    if (!context) return {};
    return {context->position.load(std::memory_order_relaxed),
            context->samplesPerTick.load(std::memory_order_relaxed),
            context->clockRunning.load(std::memory_order_relaxed)};
  }
};

// The first tick at or after a position; none where no tick can be counted
// (a position that is not finite, or so far out that doubles no longer tell
// one tick from the next).
inline std::optional<std::int64_t> SXFirstTick(double position) {
  constexpr double kLimit = 9007199254740992.0; // 2^53
  const double t = std::ceil(position);
  if (!(t > -kLimit && t < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// The tick's place in a pattern of `length` ticks, 0 .. length - 1, also for
// ticks before position 0.
inline int SXTickInPattern(std::int64_t tick, int length) {
  const std::int64_t c = tick % length;
  return static_cast<int>(c < 0 ? c + length : c);
}

// Patterns are bit masks, bit s for step s, taken as unsigned 32-bit values.
inline bool SXStepSet(std::int32_t mask, int step) {
  return step >= 0 && step < 32 && ((static_cast<std::uint32_t>(mask) >> step) & 1u) != 0;
}
inline std::int32_t SXToggleStep(std::int32_t mask, int step) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) ^ (1u << (step & 31)));
}
// A pattern of `steps` steps (2 to 32) rotated by one: +1 moves step s to
// s + 1 and the last to 0, -1 the other way. Bits above the pattern are
// dropped.
inline std::int32_t SXRotateSteps(std::int32_t mask, int steps, int direction) {
  const std::uint32_t all = steps >= 32 ? 0xffffffffu : (1u << steps) - 1u;
  const std::uint32_t v = static_cast<std::uint32_t>(mask) & all;
  const std::uint32_t r =
      direction > 0 ? ((v << 1) & all) | (v >> (steps - 1)) : (v >> 1) | ((v & 1u) << (steps - 1));
  return static_cast<std::int32_t>(r);
}

// Walks one block: render(from, to) for the samples before each tick (which
// may be none), onTick(tick) at it, and render(from, SXBlockSize) for the rest.
// A broken clock (a samples-per-tick that is not a positive number, a position
// without ticks) gives the whole block to render and no tick.
template <class Render, class OnTick>
void SXWalkClockTicks(const SXClockState& clock, Render&& render, OnTick&& onTick) {
  std::uint32_t pos = 0;
  const std::optional<std::int64_t> first = SXFirstTick(clock.position);
  const double spt = clock.samplesPerTick;
  if (first && spt > 0.0 && std::isfinite(spt)) {
    std::int64_t tick = *first;
    double offset = (static_cast<double>(tick) - clock.position) * spt;
    for (int n = 0; n < SXMaxTicksPerBlock && offset < SXBlockSize; ++n) {
      const auto end = static_cast<std::uint32_t>(offset);
      render(pos, end);
      pos = end;
      onTick(tick);
      ++tick;
      offset += spt;
    }
  }
  render(pos, SXBlockSize);
}
