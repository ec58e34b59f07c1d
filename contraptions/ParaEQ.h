// "MParaEQ" and "SParaEQ": a high shelf, a low shelf and two peaking bands in
// series, on one channel or on a left/right pair with the same settings.
#pragma once

#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

#include <array>

// The sections run in double and keep float histories. Double is already far
// wider than the float each sample is rounded to, and x87 long double would
// take twice the time of a block's budget.

// One peaking band: the input plus a second-order allpass weighted so the
// response at the centre is K and 1 far from it.
struct PFPeakFilter {
  double a = 0.99995;                            // allpass coefficient from the bandwidth
  double d = 0.999999;                           // -cos of the centre's angular frequency
  double K = 10.0;                               // linear gain at the centre
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a2 = 0.0; // the feedback a1 equals b1
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

  void SetCentre(double hz);
  void SetBandwidth(double hz);
  void SetGain(double dB);
  void Coefficients();
  void Clear() { x1 = x2 = y1 = y2 = 0.0f; }
  float Tick(float x) {
    const float y = static_cast<float>(b0 * x + b1 * (double(x1) - y1) + b2 * x2 - a2 * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// One shelving section with slope 1: A squared at its own end of the
// spectrum, 1 at the other, A at the cutoff.
struct PFShelfFilter {
  double A = 1.0;
  double beta = 1.4142135623730951;
  double cosW = 1.0, sinW = 0.0;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

  // Tuned to 440 Hz until the first block sets it.
  PFShelfFilter() { SetCutoff(440.0); }
  void SetCutoff(double hz);
  void SetGain(double dB);
  void LowShelfCoefficients();
  void HighShelfCoefficients();
  void Clear() { x1 = x2 = y1 = y2 = 0.0f; }
  float Tick(float x) {
    const float y = static_cast<float>(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

class PFMonoParametric : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "MParaEQ";
  static constexpr const char* Category = "Filters";
  static constexpr int HelpContext = 1013;

  // The sections of one channel.
  struct Channel {
    PFPeakFilter band1, band2;
    PFShelfFilter lowShelf, highShelf;
    SXDCBlocker dcBlocker;
  };

  // Any thread; with a context, its graph lock held.
  explicit PFMonoParametric(SXDynSigContext* context) : PFMonoParametric(context, 1) {}

  // GUI thread. The stereo type has the same table.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  const Channel& Sections(int channel) const { return channels[std::size_t(channel)]; }

  SXDoubleProperty HSCutoffFrequency{10000.0};
  SXDoubleProperty HSGain{0.0};
  SXDoubleProperty BP1CenterFrequency{1000.0};
  // Below the knob's lowest bandwidth; kept as stored, played as that lowest.
  SXDoubleProperty BP1Bandwidth{20.0};
  SXDoubleProperty BP1Gain{0.0};
  SXDoubleProperty BP2CenterFrequency{500.0};
  SXDoubleProperty BP2Bandwidth{20.0};
  SXDoubleProperty BP2Gain{0.0};
  SXDoubleProperty LSCutoffFrequency{100.0};
  SXDoubleProperty LSGain{0.0};
  SXStaticPropertyTable Table;

protected:
  PFMonoParametric(SXDynSigContext* context, int channelCount);

  // Recomputes the sections whose properties changed, on every channel alike.
  void UpdateCoefficients();
  // Noise floor plus inlet, DC-blocked, into the outlet.
  void Prepare(int channel);
  // Starts a channel's histories afresh when its block came out broken.
  void KeepFinite(int channel);

  int channelCount;
  std::array<Channel, 2> channels;
  SXNoiseSource noise = SXTinyNoise();

private:
  static SXStaticPropertyTable::ClassInfo Info;
};

class PFStereoParametric final : public PFMonoParametric {
public:
  static constexpr const char* TypeName = "SParaEQ";

  // Any thread; with a context, its graph lock held.
  explicit PFStereoParametric(SXDynSigContext* context) : PFMonoParametric(context, 2) {}

  // Audio thread, graph lock held.
  void Process() override;
};
