#include "contraptions/BubbleBlower.h"

#include <algorithm>
#include <cmath>

#include "core/SXOpt.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFBubbleBlower::Info;

namespace {
constexpr double kMaxInskipMs = 15000.0;
constexpr double kMinDensity = 0.1, kMaxDensity = 2000.0;
constexpr double kMsToSamples = 0.001 * SXSampleRate;
// Draws of the unit generator lie in [1e-5, 1), so their logarithm is finite.
constexpr double kUnitOffset = static_cast<double>(1e-5f);
} // namespace

// ---------------------------------------------------------------------------
// One grain

namespace {
// A grain's reading of the data, held in registers while a block renders.
struct Reader {
  const PFSampleData& data;
  double position, step;

  // The next raw frame, moving on by the step; past the end of the data,
  // silence: a grain never wraps round the file.
  void Next(float& l, float& r) {
    const std::uint32_t frames = data.frames;
    if (!(double(frames) > position)) {
      l = r = 0.0f;
      return;
    }
    // A position a hair below the end may round up to it as a float; the
    // guard frame after the last keeps frame b + 1 inside the data.
    const auto b = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(_SXTruncate(static_cast<float>(position)), 0, std::int32_t(frames - 1)));
    const auto frac = static_cast<float>(position - b);
    position += step;
    data.Interpolate(b, frac, l, r);
  }
};

// Output samples i .. end under a ramp: each step turns the phasor, and the
// envelope is 1 + x. Reading and the envelope in one pass, so the phasor's
// chain of steps leaves the processor time for the reads.
void Ramp(Reader& rd, float sine, float cosine, float& x, float& y, float leftGain, float rightGain,
          float* left, float* right, std::uint32_t i, std::uint32_t end) {
  float px = x, py = y;
  for (; i < end; ++i) {
    float l, r;
    rd.Next(l, r);
    const float nx = cosine * px + sine * py;
    py = cosine * py - sine * px;
    px = nx;
    const float env = px + 1.0f;
    left[i] += l * env * leftGain;
    right[i] += r * env * rightGain;
  }
  x = px;
  y = py;
}
} // namespace

void PFBubbleGrain::StartRamp(std::uint32_t length, float from) {
  const float d = 3.1415925f / static_cast<float>(length);
  sine = std::sin(d);
  cosine = std::cos(d);
  y = 0.0f;
  x = from;
}

bool PFBubbleGrain::Render(SXSignal& left, SXSignal& right) {
  if (wait > SXBlockSize) {
    wait -= SXBlockSize;
    return true;
  }
  if (state == Done) return false;
  std::uint32_t i = wait;
  wait = 0;
  Reader rd{*data, position, step};
  float* l = left.data();
  float* r = right.data();
  if (state == Attack) {
    const std::uint32_t n = std::min(SXBlockSize - i, attack);
    attack -= n;
    Ramp(rd, sine, cosine, x, y, leftGain, rightGain, l, r, i, i + n);
    i += n;
    if (attack == 0) state = Sustain;
  }
  if (state == Sustain) {
    const std::uint32_t n = std::min(SXBlockSize - i, sustain);
    sustain -= n;
    const float lg = 2.0f * leftGain, rg = 2.0f * rightGain;
    for (const std::uint32_t end = i + n; i < end; ++i) {
      float a, b;
      rd.Next(a, b);
      l[i] += a * lg;
      r[i] += b * rg;
    }
    if (sustain == 0) {
      StartRamp(decay, 1.0f);
      state = Decay;
    }
  }
  if (state == Decay) {
    const std::uint32_t n = std::min(SXBlockSize - i, decay);
    decay -= n;
    Ramp(rd, sine, cosine, x, y, leftGain, rightGain, l, r, i, i + n);
    if (decay == 0) state = Done;
  }
  position = rd.position;
  return state != Done;
}

// ---------------------------------------------------------------------------
// The generator

PFBubbleBlower::PFBubbleBlower(SXDynSigContext* context) : SXSignalProcessor(context, 0, 2) {
  inskipGen.SeedFromClock();
  unitGen.SeedFromClock();
  unitGen.offset = kUnitOffset;
  unitGen.amplitude = 1.0 - kUnitOffset;
}

SXPropertyTable* PFBubbleBlower::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& ms = SXTimeMillisecondsUnits::Instance;
    const SXPropertyUnits& abstract = SXAbstractUnits::Instance;
    info.AddProperty(Table, File, "File", abstract, 0.0, 0.0, true);
    info.AddProperty(Table, Amplitude, "Amplitude", SXVolumeUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, Panning, "Panning", SXPanningUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, Inskip, "Inskip", ms, 0.0, kMaxInskipMs, true);
    info.AddProperty(Table, PitchScaler, "PitchScaler", SXTranspositionUnits::Instance, MinPitch, MaxPitch,
                     true);
    info.AddProperty(Table, Density, "Density", abstract, kMinDensity, kMaxDensity, true);
    info.AddProperty(Table, QuantizeAmount, "QuantizeAmount", SXFractionUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, QuantizeClocks, "QuantizeClocks", abstract, 0.0, 0.0, true);
    info.AddProperty(Table, GrainDuration, "GrainDuration", ms, MinDurationMs, MaxDurationMs, true);
    info.AddProperty(Table, AttDecRatio, "AttDecRatio", abstract, 0.0, MaxSustain, true);
    info.AddProperty(Table, GrainSkew, "GrainSkew", abstract, MinSkew, MaxSkew, true);
    info.AddProperty(Table, MaxGrains, "MaxGrains", abstract, 1.0, PFGrainPoolSize, true);
  });
}

void PFBubbleBlower::Reset() {
  pool.ReleaseAll();
  countdown = 0;
}

void PFBubbleBlower::Clear() {
  Reset();
  RestartGenerators();
  inskipGen.Restart();
  unitGen.Restart();
}

void PFBubbleBlower::MakeGrain(PFBubbleGrain& g, std::uint32_t wait, double amplitudeFactor) {
  const PFSampleData& data = sample.Data();
  const double p = PFGrainDraw(panGen);
  const double k = PFGrainDraw(skewGen);
  const double s = PFGrainDraw(sustainGen);
  const double a = PFGrainDraw(amplitudeGen) * amplitudeFactor;
  const double duration = PFGrainDraw(durationGen);
  const double r = PFGrainDraw(pitchGen);
  const double inskip = PFGrainDraw(inskipGen);

  g.data = &data;
  g.step = r * data.rateRatio;
  g.position = inskip * 0.001 * SXSampleRate * data.rateRatio;
  g.wait = wait;
  const PFGrainSegments seg = PFGrainEnvelope(duration * kMsToSamples, s, k, true);
  g.attack = seg.attack;
  g.sustain = seg.sustain;
  g.decay = seg.decay;
  g.leftGain = static_cast<float>(PFGrainPan(p) * a * 0.5);
  g.rightGain = static_cast<float>(PFGrainPan(1.0 - p) * a * 0.5);
  g.StartRamp(g.attack, -1.0f);
  g.state = PFBubbleGrain::Attack;
}

void PFBubbleBlower::Process() {
  // A new file ends every grain that read the old one.
  if (sample.TakeAtBlockStart()) Reset();
  UpdateGenerators();
  if (Inskip.TestAndClearChanged()) PFSetGrainGenerator(inskipGen, Inskip, 0.0, kMaxInskipMs);
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  left.Fill(0.0f);
  right.Fill(0.0f);
  // Without data nothing is scheduled and nothing moves on.
  if (!sample.Data().Playable()) return;

  auto sounding = [](PFBubbleGrain&) {};
  PFRenderGrains(pool, left, right, sounding);

  const double density = SXWithin(Density.GetValue(), kMinDensity, kMaxDensity);
  const double factor = AmplitudeFactor(SXSampleRate / density);
  const PFGrainGrid grid = Grid(Context());
  // A lower density takes effect at the next onset; a wait far beyond it is cut.
  const double longest = 2.0 * SXSampleRate / density;
  if (countdown > longest) countdown = PFSampleCount(longest);
  PFScheduleGrains(
      countdown, pool, GrainLimit(), grid, left, right,
      [&](PFBubbleGrain& g, std::uint32_t wait) { MakeGrain(g, wait, factor); },
      // Exponential intervals: onsets at random, Density a second on average.
      [&] { return -std::log(PFGrainDraw(unitGen)) / density * SXSampleRate; }, sounding);
}
