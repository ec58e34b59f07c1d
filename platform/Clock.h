#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 2^32 like the Windows
// system time. The engine and MIDI input stamp with this one clock.
std::uint32_t SystemTimeMs();

// Wrap-safe signed difference a - b of two millisecond stamps.
constexpr std::int32_t TimeDiff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

// True once `now` has reached or passed `t`, across the 2^32 wrap.
constexpr bool TimeReached(std::uint32_t now, std::uint32_t t) { return TimeDiff(now, t) >= 0; }

// High-resolution monotonic counter and its ticks per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Nanoseconds of CPU time the calling thread has used, in the system's calls
// included.
std::int64_t ThreadCpuNs();
