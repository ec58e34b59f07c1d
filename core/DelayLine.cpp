#include "core/DelayLine.h"

#include "core/SXOpt.h"

#include <algorithm>
#include <cmath>

std::uint32_t SXWholeBlockSamples(double seconds) {
  double s = seconds;
  if (!(s > 0.0)) s = 0.0;
  s = std::min(s, 600.0);
  const auto n = static_cast<std::uint32_t>(s * SXSampleRate);
  return n / SXBlockSize * SXBlockSize;
}

std::uint32_t SXDelayLineLength(double seconds) { return SXWholeBlockSamples(seconds) + 2 * SXBlockSize; }

SXDelayLine::SXDelayLine(double seconds)
    : length(SXDelayLineLength(seconds)), buffer(std::make_unique<float[]>(length + 1)) {}

void SXDelayLine::Clear() { std::fill(buffer.get(), buffer.get() + length + 1, 0.0f); }

void SXDelayLine::WriteBlock(const SXSignal& signal) {
  std::copy(signal.data(), signal.data() + SXBlockSize, buffer.get() + writeIndex);
  if (writeIndex == 0) buffer[length] = buffer[0];
  writeIndex += SXBlockSize;
  if (writeIndex >= length) writeIndex = 0;
}

// A delay outside 0 ... length samples (or NaN) is clamped, and the position is
// wrapped with one test instead of a loop, so nothing reads outside the buffer
// or spins on the audio thread.
double SXDelayLine::StartPosition(double delaySeconds) const {
  double d = delaySeconds * SXSampleRate;
  if (!(d > 0.0))
    d = 0.0;
  else if (d > double(length))
    d = double(length);
  double p = double(writeIndex) - d;
  if (p < 0.0) p += double(length);
  if (p >= double(length)) p -= double(length); // -tiny + length rounds up to length
  return p;
}

void SXDelayLine::ReadBlock(SXSignal& out, double delay) const {
  const double p = StartPosition(delay);
  auto i = static_cast<std::uint32_t>(p);
  const double f = p - double(i);
  const float* b = buffer.get();
  for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
    out[k] = static_cast<float>(b[i] + (double(b[i + 1]) - b[i]) * f);
    if (++i == length) i = 0;
  }
}

float SXDelayLine::ReadSample(double delay) const {
  return _SXInterpLookup(buffer.get(), static_cast<float>(StartPosition(delay)), length);
}

void SXDelayLine::ReadAtRate(SXSignal& out, double& delay, double rate) const {
  // Rates are positive and finite; anything else is held in a range where one
  // subtraction per sample keeps the position on the circle.
  const double len = double(length);
  if (rate != rate) rate = 1.0;
  rate = std::clamp(rate, 0.0, len - 1.0);
  double d = delay;
  if (!(d > 0.0))
    d = 0.0;
  else if (d * SXSampleRate > len)
    d = len / SXSampleRate;
  double p = StartPosition(d);
  delay = d - (rate - 1.0) * SXBlockSize / SXSampleRate;
  const float* b = buffer.get();
  float* o = out.data();
  // Most blocks neither wrap nor come near the end, where the position as a
  // float could round up to the guard: the lookup's checks and the wrap can
  // go, and the same samples come out.
  if (p + (SXBlockSize - 1) * rate < len - 2.0) {
    for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
      const auto fp = static_cast<float>(p);
      const auto i = static_cast<std::uint32_t>(fp);
      const float f = fp - static_cast<float>(i);
      o[k] = b[i] + f * (b[i + 1] - b[i]);
      p += rate;
    }
    return;
  }
  for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
    o[k] = _SXInterpLookup(b, static_cast<float>(p), length);
    p += rate;
    if (p >= len) p -= len;
  }
}
