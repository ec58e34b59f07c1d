// "Phaser": six first-order allpass stages whose corner a slow sine sweeps
// within a frequency range, with feedback around the chain; the chain's
// output, scaled by a depth, is added to the dry input.
#pragma once

#include "contraptions/Sweep.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFPhaser final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Phaser";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1022;

  static constexpr double MaxEffectiveRate = PFBlockSweep::MaxEffectiveRate;

  // Two allpass stages of one coefficient, H(z) = (-g + 1/z) / (1 - g/z) each,
  // in transposed form. Single precision throughout: the six stages and the
  // feedback are one chain of dependent steps from sample to sample, and
  // conversions to double and back would make it half as long again.
  struct StagePair {
    float s1 = 0.0f;
    float s2 = 0.0f;
    float g = 0.0f;
    float minusG = 0.0f;

    // Stored as float from a = corner / half the sample rate.
    void SetCoefficient(float a);
    float Tick(float x) {
      const float y1 = minusG * x + s1;
      s1 = g * y1 + x;
      const float y2 = minusG * y1 + s2;
      s2 = g * y2 + y1;
      return y2;
    }
  };

  // Any thread; with a context, its graph lock held.
  explicit PFPhaser(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The pairs for the corner f, 1.1 f and 1.2 f, as the last block left them.
  const StagePair& PairA() const { return pairA; }
  const StagePair& PairB() const { return pairB; }
  const StagePair& PairC() const { return pairC; }
  // The corner of pair A in the last block, in Hz.
  float Corner() const { return corner; }

  SXRangeProperty FrequencyRange{440.0f, 1600.0f};
  SXDoubleProperty Rate{0.55};
  SXDoubleProperty Feedback{0.7};
  SXDoubleProperty Depth{1.0};
  SXStaticPropertyTable Table;

private:
  SXDCBlocker inputBlocker;
  SXDCBlocker feedbackBlocker;
  PFBlockSweep sweep;
  StagePair pairA, pairB, pairC;
  float feedbackSample = 0.0f;
  float corner = 0.0f;
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
