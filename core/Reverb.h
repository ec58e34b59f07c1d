// Stereo reverberator: a DC blocker, four parallel feedback combs, one allpass
// on their sum, then one allpass per output (the right loop 1 % longer, so the
// two sides decorrelate). One parameter, the reverb time.
#pragma once

#include "core/Comb.h"
#include "core/Noise.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

#include <array>
#include <memory>

class SXCmixReverb {
public:
  SXCmixReverb();

  // Comb gains for a 60 dB fall in `seconds`. The constructor's call takes effect
  // at once, later ones glide over one block. Zero, negative or NaN times give no
  // tail rather than a runaway loop.
  void SetReverbTime(double seconds);
  // `in` may be the same signal as either output.
  void Process(const SXSignal& in, SXSignal& left, SXSignal& right);
  // The same, with the noise source's next values added to the input.
  void Process(const SXSignal& in, SXNoiseSource& noise, SXSignal& left, SXSignal& right);
  // Silence in every loop and in the input filter; the reverb time stays.
  void Clear();
  // As constructed: silence, at the constructor's reverb time, so the next
  // SetReverbTime glides from there as a new reverb's first one does.
  void Restart();

  const SXComb& CombAt(int i) const { return *combs[i]; }
  const SXAllpass& FirstAllpass() const { return *firstAllpass; }
  const SXAllpass& LeftAllpass() const { return *leftAllpass; }
  const SXAllpass& RightAllpass() const { return *rightAllpass; }

private:
  // The loop times, the allpasses' gains and the constructor's reverb time,
  // each taken at once.
  void Tune();
  // Everything after the input filter, from its output in `a`.
  void ProcessFiltered(SXSignal& left, SXSignal& right);

  std::array<std::unique_ptr<SXComb>, 4> combs;
  std::unique_ptr<SXAllpass> firstAllpass;
  std::unique_ptr<SXAllpass> leftAllpass;
  std::unique_ptr<SXAllpass> rightAllpass;
  SXDCBlocker inputFilter;
  SXSignal a, b, c; // scratch
};
