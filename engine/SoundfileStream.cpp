#include "engine/SoundfileStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>

namespace {

// Source sample formats of the buffer, each with its conversion into 16-bit and float values.
struct SourceU8 {
  static short To16(const unsigned char* p) { return static_cast<short>((int(p[0]) - 128) * 255); }
  static float ToFloat(const unsigned char* p) { return float(int(p[0]) - 128) / 127.0f; }
};

struct Source16 {
  static short Raw(const unsigned char* p) {
    return static_cast<short>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  }
  static short To16(const unsigned char* p) { return Raw(p); }
  static float ToFloat(const unsigned char* p) { return float(Raw(p)) / 32767.0f; }
};

struct SourceFloat {
  static float Raw(const unsigned char* p) {
    const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  // Values beyond +-1 are clamped rather than overflowing the 16-bit range; NaN is silence.
  static short To16(const unsigned char* p) {
    const float v = Raw(p) * 32767.0f;
    if (!(v == v)) return 0;
    return static_cast<short>(std::clamp(v, -32767.0f, 32767.0f));
  }
  static float ToFloat(const unsigned char* p) { return Raw(p); }
};

template <class Out, class Src> Out Convert(const unsigned char* p) {
  if constexpr (std::is_same_v<Out, short>)
    return Src::To16(p);
  else
    return Src::ToFloat(p);
}

template <class Out> Out Interpolate(Out s0, Out s1, double f) {
  if constexpr (std::is_same_v<Out, short>)
    return static_cast<short>(s0 + (s1 - s0) * f);
  else
    return s0 + (s1 - s0) * static_cast<float>(f);
}

template <class Out> Out Mean(Out a, Out b) {
  if constexpr (std::is_same_v<Out, short>)
    return static_cast<short>((a + b) * 0.5);
  else
    return (a + b) * 0.5f;
}

template <bool Add, class Iter> void Store(Iter& d, typename Iter::Sample v) {
  if constexpr (!Add)
    *d = v;
  else if constexpr (std::is_same_v<typename Iter::Sample, short>)
    *d = static_cast<short>(std::clamp(int(*d) + int(v), -32767, 32767));
  else
    *d += v;
  d.Advance();
}

std::FILE* OpenRegular(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f && (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    return nullptr;
  }
  if (f) ::posix_fadvise(fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
  return f;
}

// The common case in one pass: 16-bit frames copied or converted as a block when
// every file channel goes to its own destination channel. Gives the same values as
// the frame-by-frame loop; false when the layout is not one it handles.
template <class Iter>
bool CopyBlock16(Iter* d, std::int32_t channels, const unsigned char* src, std::uint32_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    const std::size_t samples = std::size_t(n) * std::size_t(channels);
    if constexpr (std::is_same_v<Iter, PFInterleavedBufferIterator<short>> ||
                  std::is_same_v<Iter, PFInterleavedBufferIterator<float>>) {
      // Destination frames laid out like the file's: one run of samples.
      for (std::int32_t j = 0; j < channels; ++j)
        if (d[j].stride != channels || d[j].pointer != d[0].pointer + j) return false;
      auto* out = d[0].pointer;
      if constexpr (std::is_same_v<typename Iter::Sample, short>) {
        std::memcpy(out, src, samples * 2);
      } else {
        for (std::size_t k = 0; k < samples; ++k) {
          std::int16_t v;
          std::memcpy(&v, src + 2 * k, 2);
          out[k] = float(v) / 32767.0f;
        }
      }
      for (std::int32_t j = 0; j < channels; ++j) d[j].pointer += samples;
      return true;
    } else {
      for (std::int32_t j = 0; j < channels; ++j) {
        float* out = PFSampleArray(*d[j].target) + d[j].index;
        const unsigned char* s = src + 2 * std::size_t(j);
        const std::size_t step = 2 * std::size_t(channels);
        for (std::uint32_t k = 0; k < n; ++k) {
          std::int16_t v;
          std::memcpy(&v, s + k * step, 2);
          out[k] = float(v) / 32767.0f;
        }
        d[j].index += std::int32_t(n);
      }
      return true;
    }
  }
}

} // namespace

template <class Iter>
PFSoundfileStream<Iter>::PFSoundfileStream(const std::string& path, const WaveFileStats& stats) {
  const std::int32_t bytes = stats.sampleWidth == PFWidthUnsigned8  ? 1
                             : stats.sampleWidth == PFWidthSigned16 ? 2
                             : stats.sampleWidth == PFWidthFloat32  ? 4
                                                                    : 0;
  // Usable facts need a whole frame plus the guard frame to fit the buffer.
  const bool usable = stats.valid && bytes > 0 && stats.channels > 0 &&
                      std::int64_t(bytes) * stats.channels * 2 <= std::int64_t(BufferBytes);
  if (usable) {
    channels = stats.channels;
    bytesPerSample = bytes;
    widthCode = stats.sampleWidth;
    frames = stats.frames;
    dataOffset = stats.dataOffset;
    sampleRate = stats.sampleRate;
  }
  frameSize = bytesPerSample * channels;
  capacity = BufferBytes / std::uint32_t(frameSize) - 1;
  span = capacity;
  buffer.reset(new unsigned char[BufferBytes]);
  Silence(0, capacity);
  if (!usable) return;
  file = OpenRegular(path);
  if (!file) return;
  ::fseeko(file, dataOffset, SEEK_SET);
  fresh = true;
  Refill();
}

template <class Iter> PFSoundfileStream<Iter>::~PFSoundfileStream() {
  if (file) std::fclose(file);
}

template <class Iter> std::uint32_t PFSoundfileStream<Iter>::Position() const {
  if (!(playPosition > 0.0)) return 0;
  return playPosition >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(playPosition);
}

template <class Iter> void PFSoundfileStream<Iter>::Silence(std::uint32_t from, std::uint32_t toInclusive) {
  if (from > toInclusive) return;
  std::memset(buffer.get() + std::size_t(from) * frameSize, widthCode == PFWidthUnsigned8 ? 128 : 0,
              std::size_t(toInclusive - from + 1) * frameSize);
}

// Bytes the system does not deliver become silence rather than stale samples.
template <class Iter> void PFSoundfileStream<Iter>::ReadFromFile(std::uint32_t at, std::uint32_t count) {
  const std::size_t got = std::fread(buffer.get() + std::size_t(at) * frameSize, frameSize, count, file);
  if (got < count) Silence(at + std::uint32_t(got), at + count - 1);
}

template <class Iter> void PFSoundfileStream<Iter>::RestartData() {
  ::fseeko(file, dataOffset, SEEK_SET);
  playPosition = 0.0;
  filePosition = 0;
  fresh = true;
}

template <class Iter> void PFSoundfileStream<Iter>::Refill() { Fill(capacity); }

template <class Iter> void PFSoundfileStream<Iter>::Fill(std::uint32_t newSpan) {
  std::uint32_t a = 0;
  // A guard frame that came from the file is the first frame of this fill, whatever follows it.
  if (file && !fresh && guardFromFile) {
    std::memmove(buffer.get(), buffer.get() + std::size_t(span) * frameSize, frameSize);
    a = 1;
  }
  span = newSpan;
  if (!file) {
    Silence(0, span);
    return;
  }
  guardFromFile = false;
  endIndex = NoEnd;
  FillFrom(a);
}

template <class Iter> void PFSoundfileStream<Iter>::Skip(std::uint64_t count) {
  if (!file) return;
  // The first frame the next fill would deliver, counted as filePosition counts.
  std::uint64_t next = filePosition - ((!fresh && guardFromFile) ? 1u : 0u);
  if (loop && frames > 0) {
    // One turn is the data and the gap; a position past the gap restarts at once.
    const std::uint64_t turn = std::uint64_t(frames) + loopDelay;
    bool restarted = false;
    if (next >= turn) {
      next = 0;
      restarted = true;
    }
    next += count;
    if (next >= turn) {
      next %= turn;
      restarted = true;
    }
    if (restarted) playPosition = 0.0;
  } else {
    next = std::min<std::uint64_t>(next + count, 0xFFFFFFFFu);
  }
  filePosition = static_cast<std::uint32_t>(next);
  if (next < frames) ::fseeko(file, std::int64_t(dataOffset) + std::int64_t(next) * frameSize, SEEK_SET);
  fresh = true;
  guardFromFile = false;
}

template <class Iter> void PFSoundfileStream<Iter>::NextFill(double step) {
  // Far apart source frames come two at a time, so a fill costs the same
  // whatever the rate; near ones come a whole buffer at a time.
  const std::uint32_t next = step * double(frameSize) >= double(SparseBytes) ? 1 : capacity;
  const double ahead = std::floor(bufferPosition) - double(span);
  if (ahead >= 1.0) {
    // The frames in between are never heard: the file is sought past them.
    bufferPosition -= double(span) + ahead;
    Skip(static_cast<std::uint64_t>(ahead));
  } else {
    bufferPosition -= double(span);
  }
  Fill(next);
}

template <class Iter> void PFSoundfileStream<Iter>::FillFrom(std::uint32_t a) {
  // An empty file has nothing to restart: it stays silent even when looping.
  const bool looping = loop && frames > 0;
  while (a < span) {
    if (filePosition >= frames) {
      if (endIndex == NoEnd) {
        endIndex = a;
        endFilePosition = filePosition;
      }
      const std::int64_t d = looping ? std::int64_t(loopDelay) - (std::int64_t(filePosition) - frames) : 0;
      if (!looping || d >= std::int64_t(span - a)) {
        Silence(a, span);
        // Saturates: hours of silence after the end must not wrap back into the data.
        filePosition = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t(filePosition) + (span - a), 0xFFFFFFFFu));
        a = span;
      } else {
        // d <= 0 (a seek beyond the delay) restarts at once.
        if (d > 0) {
          Silence(a, a + std::uint32_t(d) - 1);
          a += std::uint32_t(d);
        }
        RestartData();
      }
    }
    if (a < span && filePosition < frames) {
      fresh = false;
      const std::uint32_t left = frames - filePosition;
      if (left > span - a) {
        const std::uint32_t n = span + 1 - a; // up to and including the guard frame
        ReadFromFile(a, n);
        filePosition += n;
        a = span;
        guardFromFile = true;
      } else {
        ReadFromFile(a, left);
        if (left == span - a) Silence(span, span);
        filePosition += left;
        a += left;
      }
    }
  }
}

template <class Iter> void PFSoundfileStream<Iter>::LoopChanged() {
  // The end of the data lies ahead in this buffer: redo what follows it with the new setting.
  if (!file || endIndex == NoEnd || bufferPosition > double(endIndex)) return;
  const std::uint32_t a = endIndex;
  filePosition = endFilePosition;
  guardFromFile = false;
  FillFrom(a);
}

template <class Iter> void PFSoundfileStream<Iter>::Seek(std::uint32_t frame) {
  if (file) ::fseeko(file, std::int64_t(dataOffset) + std::int64_t(frame) * frameSize, SEEK_SET);
  filePosition = frame;
  playPosition = frame;
  fresh = true;
  guardFromFile = false;
  Refill();
  bufferPosition = 0.0;
}

template <class Iter>
template <class Src, bool Add, bool Resample>
void PFSoundfileStream<Iter>::TransferFrames(Iter* d, std::int32_t count, std::uint32_t wanted, double step) {
  using Out = Sample;
  const unsigned char* buf = buffer.get();
  const std::int32_t fileChannels = channels;
  const std::size_t fs = std::size_t(frameSize);
  const std::size_t bps = std::size_t(bytesPerSample);
  std::uint32_t remaining = wanted;
  while (remaining > 0) {
    std::uint32_t n = 0;
    if (bufferPosition < double(span)) {
      if constexpr (Resample) {
        n = remaining; // the loop below stops at the end of the fill
      } else {
        n = std::min<std::uint32_t>(remaining, span - static_cast<std::uint32_t>(bufferPosition));
      }
    }
    std::uint32_t done = 0;
    if constexpr (std::is_same_v<Src, Source16> && !Resample && !Add) {
      // Whole positions only, so that stepping by n lands where n single steps would.
      if (n > 0 && fileChannels == count && bufferPosition == std::floor(bufferPosition) &&
          CopyBlock16(d, count, buf + static_cast<std::uint32_t>(bufferPosition) * fs, n)) {
        bufferPosition += double(n);
        done = n;
      }
    }
    for (; done < n; ++done) {
      if constexpr (Resample)
        if (!(bufferPosition < double(span))) break;
      const auto i = static_cast<std::uint32_t>(bufferPosition);
      const double f = bufferPosition - i;
      const unsigned char* frame = buf + i * fs;
      auto value = [&](std::int32_t ch) -> Out {
        const Out s0 = Convert<Out, Src>(frame + ch * bps);
        if constexpr (Resample)
          return Interpolate<Out>(s0, Convert<Out, Src>(frame + fs + ch * bps), f);
        else
          return s0;
      };
      if (fileChannels == 1 && count == 2) {
        const Out v = value(0);
        Store<Add>(d[0], v);
        Store<Add>(d[1], v);
      } else if (fileChannels == 2 && count == 1) {
        Store<Add>(d[0], Mean<Out>(value(0), value(1)));
      } else {
        const std::int32_t m = std::min(fileChannels, count);
        for (std::int32_t j = 0; j < m; ++j) Store<Add>(d[j], value(j));
        if constexpr (!Add)
          if (fileChannels >= 2)
            for (std::int32_t j = fileChannels; j < count; ++j) Store<false>(d[j], Out(0));
      }
      bufferPosition += step;
    }
    remaining -= done;
    if (bufferPosition >= double(span)) NextFill(step);
  }
}

template <class Iter>
template <bool Add>
void PFSoundfileStream<Iter>::Transfer(Iter* destinations, std::int32_t count, std::uint32_t n,
                                       double outputRate) {
  count = std::max(count, 0);
  const double step = sampleRate / outputRate;
  // Rate 0, the file's own rate, and rates that make no sense all copy.
  const bool resample = outputRate != 0.0 && outputRate != sampleRate && std::isfinite(step) && step > 0.0;
  auto run = [&]<class Src>() {
    if (resample)
      TransferFrames<Src, Add, true>(destinations, count, n, step);
    else
      TransferFrames<Src, Add, false>(destinations, count, n, 1.0);
  };
  switch (widthCode) {
  case PFWidthUnsigned8:
    run.template operator()<SourceU8>();
    break;
  case PFWidthFloat32:
    run.template operator()<SourceFloat>();
    break;
  default:
    run.template operator()<Source16>();
    break;
  }
  playPosition += resample ? n * step : double(n);
}

template <class Iter>
void PFSoundfileStream<Iter>::Read(Iter* destinations, std::int32_t count, std::uint32_t n,
                                   double outputRate) {
  Transfer<false>(destinations, count, n, outputRate);
}

template <class Iter>
void PFSoundfileStream<Iter>::Mix(Iter* destinations, std::int32_t count, std::uint32_t n,
                                  double outputRate) {
  Transfer<true>(destinations, count, n, outputRate);
}

template class PFSoundfileStream<PFInterleavedBufferIterator<short>>;
template class PFSoundfileStream<PFInterleavedBufferIterator<float>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SXSignal>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SXFunctionTable>>;
