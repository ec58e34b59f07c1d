#include "contraptions/TestGen.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFTestSignalGenerator::Info;

namespace {
constexpr double kMinFrequency = 10.0;
constexpr double kMaxFrequency = 20000.0;
} // namespace

PFTestSignalGenerator::PFTestSignalGenerator(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {
  // Plays 440 Hz even before the first block applies the properties.
  sine.SetFrequency(440.0);
  noise.offset = -1.0;
  noise.amplitude = 2.0;
  noise.SeedFromClock();
  volume.SetCutoff(20.0);
}

SXPropertyTable* PFTestSignalGenerator::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, Amplitude, "Amplitude", SXGainUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, Frequency, "Frequency", SXFrequencyUnits::Instance, kMinFrequency, kMaxFrequency,
                     true);
    info.AddProperty(Table, Waveform, "Waveform", SXAbstractUnits::Instance, 0.0, 1.0, true);
  });
}

void PFTestSignalGenerator::Reset() {
  sine.x = 1.0f;
  sine.y = 0.0f;
  // Glides up to the amplitude again, as at the first block.
  volume.current = 0.0f;
}

void PFTestSignalGenerator::Process() {
  SXSignal& out = OutletSignal(0);
  if (Amplitude.TestAndClearChanged()) volume.SetTarget(SXWithin(Amplitude.GetValue(), 0.0, 1.0));
  if (Waveform.GetValue() == SineWaveform) {
    // While noise plays, a new frequency waits for the sine to come back.
    if (Frequency.TestAndClearChanged())
      sine.SetFrequency(SXWithin(Frequency.GetValue(), kMinFrequency, kMaxFrequency));
    PlaySine(out);
    // After the block, so the block just played is untouched.
    sine.Renormalise();
  } else {
    noise.Fill(out);
    volume.ScaleInPlace(out);
  }
}

// The rotation and the volume smoother in one pass, with the arithmetic of
// SXRecursiveSine::Process and SXSmoother::ScaleInPlace: each is a chain of
// dependent steps, and interleaved the two cost the time of one.
void PFTestSignalGenerator::PlaySine(SXSignal& out) {
  const double s = sine.sinW, c = sine.cosW;
  const double at = double(volume.a) * volume.target, b = volume.b;
  float x = sine.x, y = sine.y, v = volume.current;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float ny = static_cast<float>(s * x + c * y);
    x = static_cast<float>(c * x - s * y);
    y = ny;
    v = static_cast<float>(at + b * v);
    out[i] = v * y;
  }
  sine.x = x;
  sine.y = y;
  // A volume that has died away becomes exactly 0, as the smoother does it.
  volume.current = v > -1e-8f && v < 1e-7f ? 0.0f : v;
}

void PFTestSignalGenerator::Clear() {
  Reset();
  noise.Restart();
}
