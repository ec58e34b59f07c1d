#include "contraptions/DLGranulator.h"

#include <algorithm>
#include <cmath>

#include "contraptions/Nebuliser.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFDLGranulator::Info;

namespace {
constexpr double kMaxInputGain = 1.5;
constexpr double kMaxDelayMs = 9500.0;
constexpr double kMaxFeedback = 0.9;
constexpr double kMinInteronsetMs = 0.5, kMaxInteronsetMs = 2000.0;
constexpr double kBlockSeconds = SXBlockSize / SXSampleRate;
constexpr double kMsToSamples = 0.001 * SXSampleRate;
} // namespace

// ---------------------------------------------------------------------------
// One grain

bool PFDLGrain::Render(SXSignal& left, SXSignal& right) {
  if (wait >= SXBlockSize) {
    wait -= SXBlockSize;
    return true;
  }
  Read();
  return Envelope(left, right);
}

void PFDLGrain::Read() { line->ReadAtRate(*buffer, delay, rate); }

namespace {
// Output samples i .. end of the grain's buffer under the envelope, the gain
// moving by `step` a sample while it ramps; the gain in a register, as the
// outlets could otherwise alias it. The buffer is never an outlet.
template <bool Ramp>
std::uint32_t Segment(const float* __restrict b, float* __restrict left, float* __restrict right,
                      std::uint32_t i, std::uint32_t end, float& gain, float step, float rightRatio) {
  float g = gain;
  for (; i < end; ++i) {
    const float s = b[i] * g;
    left[i] += s;
    right[i] += s * rightRatio;
    if constexpr (Ramp) g += step;
  }
  gain = g;
  return i;
}
} // namespace

bool PFDLGrain::Envelope(SXSignal& left, SXSignal& right) {
  std::uint32_t i = 0;
  if (state == Waiting) {
    i = wait;
    wait = 0;
    state = Attack;
  } else if (state == Done) {
    return false;
  }
  const float* b = buffer->data();
  float* l = left.data();
  float* r = right.data();
  if (state == Attack) {
    const std::uint32_t n = std::min(SXBlockSize - i, attack);
    attack -= n;
    i = Segment<true>(b, l, r, i, i + n, gain, step, rightRatio);
    if (attack > 0) return true;
    state = Sustain;
  }
  if (state == Sustain) {
    const std::uint32_t n = std::min(SXBlockSize - i, sustain);
    sustain -= n;
    i = Segment<false>(b, l, r, i, i + n, gain, 0.0f, rightRatio);
    if (sustain > 0) return true;
    step = decay > 0 ? gain / static_cast<float>(decay) : 0.0f;
    state = Decay;
  }
  const std::uint32_t n = std::min(SXBlockSize - i, decay);
  decay -= n;
  Segment<true>(b, l, r, i, i + n, gain, -step, rightRatio);
  if (decay == 0) state = Done;
  return state != Done;
}

// ---------------------------------------------------------------------------
// The granulator

template <class Grain>
PFDelayLineGranulator<Grain>::PFDelayLineGranulator(SXDynSigContext* context)
    : SXSignalProcessor(context, 1, 2) {
  delayGen.SeedFromClock();
  interonsetGen.SeedFromClock();
  for (Grain& g : grains) {
    g.line = &line;
    if (!g.buffer) g.buffer = &grainBuffer;
  }
  lowpass.SetCutoff(16000.0);
  noise.offset = SXTinyNoiseOffset;
  noise.amplitude = SXTinyNoiseAmplitude;
  noise.SeedFromClock();
  // Every changed bit is set: the first block takes every property, and
  // fades the line in as "Freeze" goes off.
}

template <class Grain>
void PFDelayLineGranulator<Grain>::AddGranulatorProperties(SXStaticPropertyTable::ClassInfo& info) {
  const SXPropertyUnits& ms = SXTimeMillisecondsUnits::Instance;
  const SXPropertyUnits& abstract = SXAbstractUnits::Instance;
  const SXPropertyUnits& fraction = SXFractionUnits::Instance;
  info.AddProperty(Table, InputGain, "InputGain", SXGainUnits::Instance, 0.0, kMaxInputGain, true);
  info.AddProperty(Table, Amplitude, "Amplitude", SXVolumeUnits::Instance, 0.0, 1.0, true);
  info.AddProperty(Table, Panning, "Panning", SXPanningUnits::Instance, 0.0, 1.0, true);
  info.AddProperty(Table, DelayTime, "DelayTime", ms, 0.0, kMaxDelayMs, true);
  // A frozen line is a moment's state, not a setting: never stored.
  info.AddProperty(Table, Freeze, "Freeze", abstract, 0.0, 1.0, false);
  info.AddProperty(Table, Feedback, "Feedback", fraction, 0.0, kMaxFeedback, true);
  info.AddProperty(Table, WetDryMix, "WetDryMix", fraction, 0.0, 1.0, true);
  info.AddProperty(Table, PitchScaler, "PitchScaler", SXTranspositionUnits::Instance, MinPitch, MaxPitch,
                   true);
  info.AddProperty(Table, InteronsetTime, "InteronsetTime", ms, kMinInteronsetMs, kMaxInteronsetMs, true);
  info.AddProperty(Table, QuantizeAmount, "QuantizeAmount", fraction, 0.0, 1.0, true);
  info.AddProperty(Table, QuantizeClocks, "QuantizeClocks", abstract, 0.0, 0.0, true);
  info.AddProperty(Table, GrainDuration, "GrainDuration", ms, MinDurationMs, MaxDurationMs, true);
  info.AddProperty(Table, AttDecRatio, "AttDecRatio", abstract, 0.0, MaxSustain, true);
  info.AddProperty(Table, GrainSkew, "GrainSkew", abstract, MinSkew, MaxSkew, true);
  info.AddProperty(Table, MaxGrains, "MaxGrains", abstract, 1.0, PFGrainPoolSize, true);
}

template <class Grain> void PFDelayLineGranulator<Grain>::Reset() {
  pool.ReleaseAll();
  countdown = 0;
}

template <class Grain> void PFDelayLineGranulator<Grain>::Clear() {
  Reset();
  RestartGenerators();
  delayGen.Restart();
  interonsetGen.Restart();
  noise.Restart();
  // Writing from the start again, not only silent: grains round their read
  // positions to float, so where the writing stands is heard too.
  line.Restart();
  limiter.Clear();
  lowpass.s = 0.0f;
  highpass.s = 0.0f;
  dcBlocker.Clear();
  // The first block fades the line in, as a new granulator's does.
  Freeze.SetChanged();
}

template <class Grain> void PFDelayLineGranulator<Grain>::UpdateLineGenerators() {
  if (UpdateGenerators()) {
    // The shortest grains set how low the line's feedback may reach.
    const auto shortest = static_cast<float>(durationGen.offset);
    highpass.SetCutoff((1000.0f / shortest) * 2.0f + 50.0f);
  }
  if (DelayTime.TestAndClearChanged()) PFSetGrainGenerator(delayGen, DelayTime, 0.0, kMaxDelayMs);
  if (InteronsetTime.TestAndClearChanged())
    PFSetGrainGenerator(interonsetGen, InteronsetTime, kMinInteronsetMs, kMaxInteronsetMs, kMsToSamples);
  UpdateOwnGenerators();
}

template <class Grain>
void PFDelayLineGranulator<Grain>::MakeGrain(Grain& g, std::uint32_t wait, double amplitudeFactor,
                                             bool frozen) {
  const double a = PFGrainDraw(amplitudeGen) * amplitudeFactor;
  double p = PFGrainDraw(panGen);
  const double r = PFGrainDraw(pitchGen);
  const double delayMs = PFGrainDraw(delayGen);
  const auto d = static_cast<float>(PFGrainDraw(durationGen) * 0.001);
  const double s = PFGrainDraw(sustainGen);
  const double k = PFGrainDraw(skewGen);
  SetUpOwn(g);

  g.delay = delayMs * 0.001 + wait / SXSampleRate + kBlockSeconds;
  // Transposing up reads faster than the line is written: start far enough
  // back that the grain never overtakes the writing.
  if (r > 1.0) {
    const double least = frozen ? kBlockSeconds * r + d * r : (r - 1.0) * d + kBlockSeconds * r;
    g.delay = std::max(g.delay, least);
  }
  g.rate = static_cast<float>(r);
  g.wait = wait;
  const PFGrainSegments seg = PFGrainEnvelope(d * SXSampleRate, s, k);
  g.attack = seg.attack;
  g.sustain = seg.sustain;
  g.decay = seg.decay;
  g.gain = seg.attack > 0 ? 0.0f : static_cast<float>(a);
  p = std::clamp(p, 0.01, 0.99);
  g.leftGain = PFGrainPan(p);
  g.rightRatio = PFGrainPan(1.0 - p) / g.leftGain;
  g.gain *= g.leftGain;
  g.step = seg.attack > 0 ? static_cast<float>(a * g.leftGain / seg.attack) : 0.0f;
  g.state = PFDLGrain::Waiting;
}

template <class Grain> void PFDelayLineGranulator<Grain>::FeedTheLine(const SXSignal& in) {
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  // The more the grains are transposed apart, and the quieter they are, the
  // more of them goes back into the line.
  const float meanAmplitude = static_cast<float>(amplitudeGen.offset + amplitudeGen.amplitude / 2.0);
  const float b1 = (std::log10(static_cast<float>(pitchGen.offset)) + 0.60206f) / 1.20412f;
  const float b2 =
      (std::log10(static_cast<float>(pitchGen.offset + pitchGen.amplitude)) + 0.60206f) / 1.20412f;
  const float x = 0.5f * (b2 - b1) + std::fabs(b1 + 0.5f * b2 - 0.5f);
  const float shaping = (1.0f - std::exp(-15.0f * x)) / (1.0f - std::exp(-15.0f)) * 0.95f + 0.05f;
  const auto feedback = static_cast<float>(SXWithin(Feedback.GetValue(), 0.0, kMaxFeedback));
  feedbackGain = 1.0f / (meanAmplitude * 0.9f + 0.1f) * (0.95f * feedback) * shaping;

  noise.Fill(lineInput);
  lineInput.AddScaled(in, static_cast<float>(SXWithin(InputGain.GetValue(), 0.0, kMaxInputGain)));
  lineInput.AddScaled(left, feedbackGain);
  lineInput.AddScaled(right, feedbackGain);
  // A NaN or an infinity from upstream would stay in the filters and the line
  // for good; it is heard in the dry part of its own block only.
  lineInput.ZeroNonFinite();
  limiter.Process(lineInput, lineInput);
  lowpass.Process(lineInput, lineInput);
  highpass.Process(lineInput, lineInput);
  dcBlocker.Process(lineInput, lineInput);
  GateSmallSamples(1e-6f, lineInput);

  if (Freeze.TestAndClearChanged()) {
    // Fading out as the line stops, in as it starts again.
    const bool frozen = Freeze.GetValue();
    float g = frozen ? 1.0f : 0.0f;
    const float step = frozen ? -1.0f / SXBlockSize : 1.0f / SXBlockSize;
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, g += step) lineInput[i] *= g;
    line.WriteBlock(lineInput);
  } else if (!Freeze.GetValue()) {
    line.WriteBlock(lineInput);
  }
}

template <class Grain> void PFDelayLineGranulator<Grain>::Process() {
  UpdateLineGenerators();
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  left.Fill(0.0f);
  right.Fill(0.0f);

  // A frozen line does not move on, so every grain moves towards its writing.
  const bool frozen = Freeze.GetValue();
  auto sounding = [frozen](Grain& g) {
    if (frozen) g.delay -= kBlockSeconds;
  };
  Grain::RenderPool(pool, left, right, sounding);

  const double factor = AmplitudeFactor(interonsetGen.offset + interonsetGen.amplitude / 2.0);
  const PFGrainGrid grid = Grid(Context());
  // A countdown longer than the longest inter-onset time (the times were
  // just shortened) starts again with a fresh draw.
  if (countdown > interonsetGen.offset + interonsetGen.amplitude)
    countdown = PFSampleCount(PFGrainDraw(interonsetGen));
  PFScheduleGrains(
      countdown, pool, GrainLimit(), grid, left, right,
      [&](Grain& g, std::uint32_t wait) { MakeGrain(g, wait, factor, frozen); },
      [this] { return PFGrainDraw(interonsetGen); }, sounding);

  const SXSignal& in = InletSignal(0);
  FeedTheLine(in);
  if (WetDryMix.TestAndClearChanged()) MixWetDryCoefficients(SXWithin(WetDryMix.GetValue(), 0.0, 1.0), mix);
  MixWetDry(mix, in, left);
  MixWetDry(mix, in, right);
}

template class PFDelayLineGranulator<PFDLGrain>;
template class PFDelayLineGranulator<PFNebuliserGrain>;

SXPropertyTable* PFDLGranulator::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) { AddGranulatorProperties(info); });
}
