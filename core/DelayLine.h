// Long circular sample memory written a block at a time and read back at any
// delay, and a fixed pool of voices for the granular processors.
#pragma once

#include "core/Signal.h"

#include <cstdint>
#include <memory>

// The samples in a span, rounded down to whole blocks. A span is held within
// 0 to 600 seconds (NaN as 0), so a corrupt one cannot ask for gigabytes.
std::uint32_t SXWholeBlockSamples(double seconds);
// Whole blocks plus two spare blocks beyond the requested span.
std::uint32_t SXDelayLineLength(double seconds);

class SXDelayLine {
public:
  explicit SXDelayLine(double seconds);

  void Clear();
  // As constructed: silent, writing from the buffer's start.
  void Restart() {
    Clear();
    writeIndex = 0;
  }
  void WriteBlock(const SXSignal& signal);

  // Delays are in seconds, measured back from the block the next WriteBlock fills:
  // after a write, 1 / SXSampleRate reads that block's last sample. Delays outside
  // 0 ... length samples are clamped.
  void ReadBlock(SXSignal& out, double delay) const;
  float ReadSample(double delay) const;
  // Reads with the position moving `rate` samples per output sample, then lowers
  // `delay` so the next block starts where this one ended.
  void ReadAtRate(SXSignal& out, double& delay, double rate) const;

  std::uint32_t Length() const { return length; }
  std::uint32_t WriteIndex() const { return writeIndex; }
  const float* Buffer() const { return buffer.get(); }

private:
  // Read position for a delay, wrapped into 0 ... length (exclusive).
  double StartPosition(double delaySeconds) const;

  std::uint32_t length;
  std::uint32_t writeIndex = 0;
  std::unique_ptr<float[]> buffer; // length + 1; the last entry repeats entry 0
};

// Free stack and packed active list over N voices the caller owns. Allocate,
// the First/Next walk and the releases are pointer moves only.
template <class T> class SXVoiceAllocator {
public:
  SXVoiceAllocator(T* voices, std::int32_t n)
      : capacity(n > 0 ? n : 0), freeTop(capacity - 1),
        storage(std::make_unique<T*[]>(std::size_t(capacity) * 2)), active(storage.get() + capacity) {
    for (std::int32_t i = 0; i < capacity; ++i) storage[i] = voices + i;
  }
  SXVoiceAllocator(const SXVoiceAllocator&) = delete;
  SXVoiceAllocator& operator=(const SXVoiceAllocator&) = delete;

  // The new voice becomes the current one, so it can be released at once.
  // Returns nullptr when every voice is in use.
  T* Allocate() {
    if (activeCount >= capacity) return nullptr;
    iteration = activeCount;
    T* voice = storage[freeTop--];
    active[activeCount++] = voice;
    return voice;
  }
  T* First() {
    iteration = 0;
    return activeCount > 0 ? active[0] : nullptr;
  }
  T* Next() {
    ++iteration;
    return iteration >= 0 && iteration < activeCount ? active[iteration] : nullptr;
  }
  // The last active voice takes the released one's place; the walk steps back so
  // the following Next visits it.
  void ReleaseCurrent() {
    if (iteration < 0 || iteration >= activeCount) return;
    storage[++freeTop] = active[iteration];
    active[iteration] = active[--activeCount];
    --iteration;
  }
  void ReleaseAll() {
    while (activeCount > 0) storage[++freeTop] = active[--activeCount];
  }

  std::int32_t Capacity() const { return capacity; }
  std::int32_t ActiveCount() const { return activeCount; }
  std::int32_t FreeTop() const { return freeTop; }
  // Free stack entry i (0 is the bottom); for inspection.
  T* FreeEntry(std::int32_t i) const { return storage[i]; }

private:
  std::int32_t capacity;
  std::int32_t activeCount = 0;
  std::int32_t freeTop;
  std::unique_ptr<T*[]> storage; // 2N: the free stack, then the active list
  T** active;
  std::int32_t iteration = 0;
};
