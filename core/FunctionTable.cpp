#include "core/FunctionTable.h"

#include "core/SXOpt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

SXFunctionTable::SXFunctionTable(std::uint32_t n) : count(n), data(new float[std::size_t(n) + 1]) { Clear(); }

SXFunctionTable::~SXFunctionTable() { delete[] data; }

void SXFunctionTable::Clear() {
  for (std::uint32_t i = 0; i <= count; ++i) data[i] = 0.0f;
}

void SXFunctionTable::SetGuardToFirst() { data[count] = data[0]; }

void SXFunctionTable::SetGuardToLast() {
  if (count > 0) data[count] = data[count - 1];
}

void SXFunctionTable::Normalise(float peak) {
  float m = 0.0f;
  for (std::uint32_t i = 0; i < count; ++i) m = std::max(m, std::fabs(data[i]));
  const float factor = m == 0.0f ? 0.0f : peak / m;
  for (std::uint32_t i = 0; i < count; ++i) data[i] *= factor;
  data[count] = data[0];
}

void SXFunctionTable::AddSine(float harmonic, float amplitude, float phaseDegrees, float offset) {
  const double n = count;
  const double phase = phaseDegrees * (1.0 / 180.0) * 3.1415926;
  for (std::uint32_t i = 0; i < count; ++i)
    data[i] = static_cast<float>(data[i] +
                                 std::sin((i / n) * 3.1415926 * 2.0 * harmonic + phase) * amplitude + offset);
  data[count] = data[0];
}

void SXFunctionTable::FillEqualPower() {
  // An empty table holds only the value at x = 0.
  const double n = count > 0 ? count : 1;
  for (std::uint32_t i = 0; i <= count; ++i) {
    const float x = static_cast<float>(i / n);
    data[i] =
        static_cast<float>(std::sin(x * 1.5707963 + 0.785398163) * std::cos(x * 1.5707963) * 1.41421356);
  }
}

void SXFunctionTable::FillSquareRoot() {
  const double n = count > 0 ? count : 1;
  for (std::uint32_t i = 0; i <= count; ++i) data[i] = static_cast<float>(std::sqrt(i / n));
}

int SXFunctionTable::LoadChannel(const std::string& path, std::uint32_t startFrame, std::uint32_t channel,
                                 std::uint32_t channelCount, std::uint64_t dataOffset) {
  // A wave file has at most 65535 channels; more would only make a huge frame buffer.
  if (channelCount == 0 || channelCount > 65535 || channel >= channelCount) return SXLoadBadArguments;
  // Only regular files: a path naming a FIFO or a device must not block or stream forever.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return SXLoadCannotOpen;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return SXLoadCannotOpen;

  bool failed = false;
  const std::uint64_t frameBytes = std::uint64_t(channelCount) * 2;
  const std::uint64_t start = dataOffset + std::uint64_t(startFrame) * frameBytes;
  std::uint32_t i = 0;
  if (start <= static_cast<std::uint64_t>(st.st_size)) {
    if (::fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) failed = true;
    // Whole frames in chunks; a trailing partial frame counts as the end of the file.
    const std::uint32_t chunkFrames =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, 65536 / frameBytes));
    std::vector<unsigned char> buf(chunkFrames * frameBytes);
    while (!failed && i < count) {
      const std::uint32_t want = std::min(chunkFrames, count - i);
      const std::size_t got = std::fread(buf.data(), frameBytes, want, f);
      for (std::size_t k = 0; k < got; ++k) {
        const unsigned char* s = buf.data() + k * frameBytes + std::size_t(channel) * 2;
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | (s[1] << 8)));
        data[i++] = v / 32768.0f;
      }
      if (got < want) {
        if (std::ferror(f)) failed = true;
        break;
      }
    }
  }
  for (std::uint32_t k = i; k < count; ++k) data[k] = 0.0f;
  if (std::fclose(f) != 0) failed = true;
  return failed ? SXLoadReadFailed : SXLoadOk;
}

float SXFunctionTable::Lookup(float position) const { return _SXInterpLookup(data, position, count); }

namespace {

// Brings any phase into 0 .. n (n exclusive) in bounded time; NaN and infinities restart at 0.
inline double WrapPhase(double p, double n) {
  if (p >= n) {
    p -= n;
    if (p >= n) p = std::fmod(p, n);
  } else if (p < 0.0) {
    p += n;
    if (p < 0.0) p = std::fmod(p, n) + n;
    if (p >= n) p = 0.0; // a tiny negative phase rounds up to n
  }
  return p >= 0.0 && p < n ? p : 0.0;
}

} // namespace

float SXOscillator::Tick() {
  const std::uint32_t n = table->count;
  const float out = _SXInterpLookup(table->data, static_cast<float>(phase), n);
  phase += increment;
  // Wrapping at >= N (not > N) keeps an advancing phase off the guard position.
  if (!(phase >= 0.0 && phase < n)) phase = WrapPhase(phase, n);
  return out;
}

float SXFMOscillator::Tick() { return SXOscillator::Tick(); }

void SXOscillator::SetPhase(double fraction) {
  if (fraction > 1.0) {
    // Whole cycles dropped as repeated subtraction would, which stops at 1.0.
    fraction = std::fmod(fraction, 1.0);
    if (fraction == 0.0) fraction = 1.0;
  }
  if (!(fraction >= 0.0 && fraction <= 1.0)) {
    fraction = std::fmod(fraction, 1.0);
    fraction = fraction < 0.0 ? fraction + 1.0 : 0.0; // NaN and infinities give 0
    if (fraction >= 1.0) fraction = 0.0;
  }
  phase = fraction * (table ? table->count : 0);
}
