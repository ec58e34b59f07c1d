/*
 * Reads the POSIX clocks: millisecond stamps and a nanosecond counter from CLOCK_MONOTONIC, and
 * the calling thread's CPU time from CLOCK_THREAD_CPUTIME_ID.
 */
#include "platform/Clock.h"

#include <time.h>

std::uint32_t SystemTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeping the low 32 bits makes the stamp wrap every 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

std::int64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t PerformanceFrequency() { return 1000000000; }

std::int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
