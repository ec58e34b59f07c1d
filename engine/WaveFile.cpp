#include "engine/WaveFile.h"

#include "core/FunctionTable.h"
#include "core/Signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

std::uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens only regular files, so a name that leads to a FIFO or a device cannot block or stream forever.
File OpenRegular(const char* path, std::int64_t& size) {
  struct stat st {};
  if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  File f(std::fopen(path, "rb"));
  if (f && (::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))) return nullptr;
  size = st.st_size;
  return f;
}

// Finds the chunk named id among the chunks from pos up to end; pos is left at its
// header and size receives its declared size.
bool FindChunk(std::FILE* f, const char* id, std::int64_t& pos, std::int64_t end, std::uint32_t& size) {
  unsigned char h[8];
  while (pos + 8 <= end) {
    if (::fseeko(f, pos, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) return false;
    size = Get32(h + 4);
    if (std::memcmp(h, id, 4) == 0) return true;
    pos += 8 + std::int64_t(size) + (size & 1);
  }
  return false;
}

bool ReadStats(std::FILE* f, std::int64_t fileSize, WaveFileStats& stats) {
  unsigned char b[16];
  if (std::fread(b, 1, 12, f) != 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return false;
  // A RIFF size of 0 (a recording still open) or one past the end of the file is
  // bounded by what the file holds.
  const std::uint32_t riffSize = Get32(b + 4);
  std::int64_t end = 8 + std::int64_t(riffSize);
  if (riffSize < 4 || end > fileSize) end = fileSize;

  std::int64_t pos = 12;
  std::uint32_t size = 0;
  if (!FindChunk(f, "fmt ", pos, end, size) || size < 16 || std::fread(b, 1, 16, f) != 16) return false;
  if (Get16(b) != 1) return false;
  stats.channels = std::int32_t(Get16(b + 2));
  stats.sampleRate = Get32(b + 4);
  const std::uint32_t bits = Get16(b + 14);
  if (bits == 8)
    stats.sampleWidth = PFWidthUnsigned8;
  else if (bits == 16)
    stats.sampleWidth = PFWidthSigned16;
  else
    return false;
  if (stats.channels == 0 || stats.sampleRate <= 0.0) return false;
  // Far more channels than any recording has, or a block align that disagrees with
  // the channels, is a damaged header: its frames could not be found, nor played.
  if (stats.channels > PFMaxWaveChannels ||
      Get16(b + 12) != std::uint32_t(stats.channels * stats.sampleWidth))
    return false;

  pos += 8 + std::int64_t(size) + (size & 1);
  if (!FindChunk(f, "data", pos, end, size)) return false;
  const std::int64_t offset = pos + 8;
  if (offset > std::numeric_limits<std::uint32_t>::max()) return false;
  stats.dataOffset = static_cast<std::uint32_t>(offset);
  // Count only the frames the file really holds, whatever the header claims.
  const std::int64_t present = std::max<std::int64_t>(0, fileSize - offset);
  const std::int64_t bytes = std::min<std::int64_t>(size, present);
  stats.frames = static_cast<std::uint32_t>(bytes / (std::int64_t(stats.channels) * stats.sampleWidth));
  return true;
}

// Reads frames [0, count) of the first one or two channels as 16-bit values (8-bit
// samples scaled up); frames the file does not deliver read as silence.
void ReadChannels(std::FILE* f, const WaveFileStats& stats, std::uint32_t count, bool stereo,
                  std::vector<std::int16_t>& left, std::vector<std::int16_t>& right) {
  left.assign(count, 0);
  if (stereo) right.assign(count, 0);
  if (::fseeko(f, stats.dataOffset, SEEK_SET) != 0) return;
  const std::size_t width = std::size_t(stats.sampleWidth);
  const std::size_t frameBytes = width * std::size_t(stats.channels);
  const std::size_t chunkFrames = std::max<std::size_t>(1, 65536 / frameBytes);
  std::vector<unsigned char> buf(chunkFrames * frameBytes);
  auto sample = [&](const unsigned char* s) {
    return width == 1 ? std::int16_t((int(s[0]) - 128) * 256) : std::int16_t(Get16(s));
  };
  std::uint32_t done = 0;
  while (done < count) {
    const std::size_t want = std::min<std::size_t>(chunkFrames, count - done);
    const std::size_t got = std::fread(buf.data(), frameBytes, want, f);
    for (std::size_t k = 0; k < got; ++k, ++done) {
      const unsigned char* frame = buf.data() + k * frameBytes;
      left[done] = sample(frame);
      if (stereo) right[done] = sample(frame + width);
    }
    if (got < want) return;
  }
}

} // namespace

void ReadWaveFileStats(const char* path, WaveFileStats& stats) {
  stats.valid = false;
  std::int64_t size = 0;
  File f = OpenRegular(path, size);
  if (!f) return;
  stats.valid = ReadStats(f.get(), size, stats);
}

void LoadWaveFileIntoFunctionTable(SXFunctionTable& table, const char* path, WaveFileStats* stats) {
  WaveFileStats own;
  WaveFileStats& facts = stats ? *stats : own;
  ReadWaveFileStats(path, facts);
  if (!facts.valid) return;
  std::int64_t fileSize = 0;
  File f = OpenRegular(path, fileSize);
  if (!f) return;

  const std::uint32_t n = table.count;
  float* data = table.data;
  const bool stereo = facts.channels >= 2;
  const float scale = 0.000030517578125f; // 2^-15
  std::vector<std::int16_t> l, r;
  std::uint32_t converted = 0;
  if (facts.sampleRate == SXSampleRate) {
    converted = std::min(n, facts.frames);
    ReadChannels(f.get(), facts, converted, stereo, l, r);
    for (std::uint32_t j = 0; j < converted; ++j)
      data[j] = stereo ? (l[j] * scale + r[j] * scale) * 0.76f : l[j] * scale;
  } else {
    const double step = facts.sampleRate / SXSampleRate;
    // Two frames beyond the last position serve the interpolation.
    const double wanted = std::floor(double(n) * step) + 2.0;
    const auto c = static_cast<std::uint32_t>(std::min<double>(wanted, facts.frames));
    converted = static_cast<std::uint32_t>(std::min<double>(std::floor(c / step), n));
    ReadChannels(f.get(), facts, c, stereo, l, r);
    // Past the frames read, the last one is held.
    auto at = [c](const std::vector<std::int16_t>& s, std::uint32_t i) {
      return float(s[std::min(i, c - 1)]);
    };
    double p = 0.0;
    for (std::uint32_t j = 0; j < converted; ++j, p += step) {
      const auto i = static_cast<std::uint32_t>(p);
      const auto frac = static_cast<float>(p - i);
      const float a = at(l, i) + (at(l, i + 1) - at(l, i)) * frac;
      if (stereo) {
        const float b = at(r, i) + (at(r, i + 1) - at(r, i)) * frac;
        data[j] = (a + b) * scale * 0.76f;
      } else {
        data[j] = a * scale;
      }
    }
  }
  for (std::uint32_t j = converted; j <= n; ++j) data[j] = 0.0f;
}
