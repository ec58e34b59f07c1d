// Recursive delay filters on a circular buffer read at a fractional delay: a
// feedback comb and a delay-based allpass section. Delay (in samples) and gain
// glide through public ramps.
#pragma once

#include "core/Signal.h"
#include "core/Smoothing.h"

#include <cstdint>
#include <memory>

// Buffer length for a maximum delay: whole blocks, at least one sample beyond the
// maximum, so the write index can only wrap at a block start.
std::uint32_t SXCombLength(double maxDelaySeconds);

// What both filters hold: the circular buffer, and the delay and loop gain
// as ramps.
class SXDelayLoop {
public:
  // Tuning by frequency: delay = SXSampleRate / f samples, loop time 1 / f.
  void SetFrequency(double f);
  // Gain for a 60 dB fall in T seconds of a signal circulating once per loop.
  void SetDecayTime(double T);
  // Silence in the loop; delay, gain and frequency stay.
  void Clear();
  // As constructed: silence, and neither delay nor gain set yet.
  void Restart();

  std::uint32_t Length() const { return length; }
  std::int32_t WriteIndex() const { return writeIndex; }
  const float* Buffer() const { return buffer.get(); }

  double frequency = 440.0;
  SXVInterp delay; // samples
  SXVInterp gain;

protected:
  explicit SXDelayLoop(double maxDelaySeconds);

  std::uint32_t length;
  std::int32_t writeIndex = 0;
  std::unique_ptr<float[]> buffer; // length + 1; the last entry repeats entry 0
};

class SXComb : public SXDelayLoop {
public:
  explicit SXComb(double maxDelaySeconds) : SXDelayLoop(maxDelaySeconds) {}

  // y[n] = x[n - d] + g y[n - d]; `in` and `out` may be the same signal.
  void Process(const SXSignal& in, SXSignal& out);
  void ProcessAdd(const SXSignal& in, SXSignal& out, float wetGain);
  // The delay ramp moves once per block, the gain per sample.
  void ProcessBlockDelay(const SXSignal& in, SXSignal& out);
};

class SXAllpass : public SXDelayLoop {
public:
  explicit SXAllpass(double maxDelaySeconds) : SXDelayLoop(maxDelaySeconds) {}

  // Stores v[n] = x[n] + g v[n - d], outputs (1 - g^2) v[n - d] - x[n].
  void Process(const SXSignal& in, SXSignal& out);
  void ProcessAdd(const SXSignal& in, SXSignal& out);
  void ProcessBlockDelay(const SXSignal& in, SXSignal& out);
};
