// Streams the samples of a wave file, block by block, into destinations of the
// caller's choosing: converting the sample format, mapping channels, resampling
// linearly, looping with an optional silent gap, and seeking.
#pragma once

#include "core/FunctionTable.h"
#include "core/Signal.h"
#include "engine/WaveFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// One destination channel in an interleaved buffer: writing stores at the pointer
// and steps by the stride. For k interleaved channels, channel c starts at element c
// with stride k. No bounds checks: the caller makes room for every frame it asks for.
template <class T> struct PFInterleavedBufferIterator {
  using Sample = T;
  T* pointer;
  std::int32_t stride;

  T& operator*() const { return *pointer; }
  void Advance() { pointer += stride; }
};

inline float* PFSampleArray(SXSignal& s) { return s.samples; }
inline float* PFSampleArray(SXFunctionTable& t) { return t.data; }

// One destination channel that is a signal's or a table's sample array, from an index on.
template <class T> struct PFIndexedBufferIterator {
  using Sample = float;
  T* target;
  std::int32_t index;

  float& operator*() const { return PFSampleArray(*target)[index]; }
  void Advance() { ++index; }
};

// The stream has no lock and is used by one thread at a time; its owner says which
// (the preview under the wave stream's lock, SoundIn under the graph lock, loaders on
// the GUI thread). A fill is a synchronous file read on the thread that reads.
template <class Iter> class PFSoundfileStream {
public:
  using Sample = typename Iter::Sample;
  static constexpr std::uint32_t BufferBytes = 65536;

  // Allocates the buffer, opens the file and makes the first fill. Facts that are not
  // valid, or a file that cannot be opened (or is not a regular file), give a stream
  // that delivers silence while its play position advances as usual.
  PFSoundfileStream(const std::string& path, const WaveFileStats& stats);
  ~PFSoundfileStream();
  PFSoundfileStream(const PFSoundfileStream&) = delete;
  PFSoundfileStream& operator=(const PFSoundfileStream&) = delete;

  // Delivers the next frames into the destinations, replacing what was there. Each
  // destination iterator that is written is advanced in place. outputRate 0 (or the
  // file's own rate) copies frames one for one; any other rate resamples linearly.
  void Read(Iter* destinations, std::int32_t count, std::uint32_t frames, double outputRate);
  // As Read, adding into the destinations (16-bit sums clamped to -32767 .. 32767).
  void Mix(Iter* destinations, std::int32_t count, std::uint32_t frames, double outputRate);

  bool AtEnd() const { return playPosition >= double(frames); }
  std::uint32_t Position() const;
  // Both apply from the next end of the file that the reader has not yet reached.
  void SetLoop(bool on) {
    if (on == loop) return;
    loop = on;
    LoopChanged();
  }
  void SetLoopDelay(std::uint32_t delayFrames) {
    if (delayFrames == loopDelay) return;
    loopDelay = delayFrames;
    LoopChanged();
  }
  // Restarts the data at a file frame; at or past the end that is silence (or, looping,
  // the rest of the delay and then the start).
  void Seek(std::uint32_t frame);
  void Refill();

  bool HasFile() const { return file != nullptr; }
  std::uint32_t Capacity() const { return capacity; }

private:
  template <class Src, bool Add, bool Resample>
  void TransferFrames(Iter* destinations, std::int32_t count, std::uint32_t frames, double step);
  template <bool Add>
  void Transfer(Iter* destinations, std::int32_t count, std::uint32_t frames, double outputRate);
  void Fill(std::uint32_t newSpan);
  void Skip(std::uint64_t count);
  void NextFill(double step);
  void Silence(std::uint32_t from, std::uint32_t toInclusive);
  void ReadFromFile(std::uint32_t at, std::uint32_t count);
  void RestartData();
  void FillFrom(std::uint32_t a);
  void LoopChanged();

  bool loop = false;
  std::uint32_t loopDelay = 0;
  std::uint32_t capacity = 0;
  // Frames of the present fill before its guard frame: the capacity, or 1 when
  // the source frames read lie far apart (a very high file rate).
  std::uint32_t span = 0;
  static constexpr std::uint32_t SparseBytes = 4096;
  std::int32_t channels = 1;
  std::int32_t bytesPerSample = 2;
  std::int32_t frameSize = 2;
  double bufferPosition = 0.0;
  double playPosition = 0.0;
  std::uint32_t filePosition = 0;
  std::uint32_t frames = 0;
  std::uint32_t dataOffset = 0;
  double sampleRate = 0.0;
  std::int32_t widthCode = PFWidthSigned16;
  std::FILE* file = nullptr;
  bool fresh = true;
  bool guardFromFile = false; // the guard frame holds the file's next frame, not silence
  // Where the current fill first met the end of the data, and the file frame position there.
  static constexpr std::uint32_t NoEnd = 0xFFFFFFFFu;
  std::uint32_t endIndex = NoEnd;
  std::uint32_t endFilePosition = 0;
  std::unique_ptr<unsigned char[]> buffer;
};

extern template class PFSoundfileStream<PFInterleavedBufferIterator<short>>;
extern template class PFSoundfileStream<PFInterleavedBufferIterator<float>>;
extern template class PFSoundfileStream<PFIndexedBufferIterator<SXSignal>>;
extern template class PFSoundfileStream<PFIndexedBufferIterator<SXFunctionTable>>;
