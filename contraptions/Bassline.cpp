/*
 * Runs the bassline voice and its step sequencer once per audio block. Process first turns changed
 * properties into LFO, filter, envelope and waveform settings, and works out this block's cutoff,
 * amplitude and drive. It then walks the song clock's ticks: StepRules runs at each tick and
 * opens, re-pitches or closes the gate, while FilterBlock renders each stretch of samples between
 * ticks. Gate, glide frequencies, envelopes and the filter states band and low carry over between
 * blocks. Clear returns all of this state to a fresh voice.
 */
#include "contraptions/Bassline.h"

#include <cmath>

#include "core/NoteTable.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFBassline::Info;

namespace {
// About 4.2 s of blocks: the envelopes' fall.
constexpr std::uint32_t kEnvelopeBlocks = static_cast<std::uint32_t>(SXSampleRate / SXBlockSize * 4.2);

// True when the step's bit is set in the mask property's value.
bool Bit(const SXIntProperty& mask, int step) { return SXStepSet(mask.GetValue(), step); }

// The filter's states are held within +-1; NaN (from an inlet) starts again
// at 0 instead of staying for good.
double Bound(double v) {
  if (std::fabs(v) < 1.0) return v;
  if (v >= 1.0) return 1.0;
  // For example, 1.5 gives 1.0 and -3 gives -1.0; NaN fails every comparison above, so it ends at
  // 0.0.
  return v <= -1.0 ? -1.0 : 0.0;
}
} // namespace

// The per-block multiplier is chosen so that multiplier^length = exp(-exponent) = shape, so power
// reaches R exactly after `length` blocks.
void PFBassline::Envelope::SetShape(double exponent) {
  shape = static_cast<float>(std::exp(-exponent));
  // From the exponent rather than from the float R, which can be denormal.
  multiplier = static_cast<float>(std::exp(-exponent / length));
}

// With scale = (end - start) / (1 - R), power 1 gives start and power R gives end. Once `count`
// reaches `length` the result is pinned to end.
float PFBassline::Envelope::Next() {
  if (count >= length) return end;
  const auto v = static_cast<float>(start + (1.0 - double(power)) * scale);
  power = static_cast<float>(double(power) * multiplier);
  ++count;
  return v;
}

// keep is the per-block glide factor, 0.997 per 44.1 kHz sample scaled to this rate and block
// size; take = 1 - keep. f starts as the filter coefficient for 100 Hz.
PFBassline::PFBassline(SXDynSigContext* context)
    : SXSignalProcessor(context, 1, 1), keep(std::pow(0.997, SXSampleRate / 44100.0 * SXBlockSize)),
      take(1.0 - keep), f(2.0 * std::sin(SXPi * 100.0 / SXSampleRate)) {
  volume.SetCutoff(20.0);
  lfoTable.AddSine(1.0f, 0.5f, 0.0f, 0.5f);
  cutoffEnvelope.length = kEnvelopeBlocks;
  ampEnvelope.length = kEnvelopeBlocks;
  ampEnvelope.start = 1.0f;
  ampEnvelope.end = 0.8f;
  ampEnvelope.SetShape(7.0);
  // The amp envelope falls from 1.0 to 0.8 over kEnvelopeBlocks with R = exp(-7), and its scale
  // stays fixed because its ends never change.
  ampEnvelope.scale =
      static_cast<float>((double(ampEnvelope.end) - ampEnvelope.start) / (1.0 - ampEnvelope.shape));
}

SXPropertyTable* PFBassline::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& u = SXAbstractUnits::Instance;
    info.AddProperty(Table, Volume, "Volume", u, 0.0, 1.0, true);
    info.AddProperty(Table, Mute, "Mute", u, 0.0, 1.0, true);
    info.AddProperty(Table, Waveform, "Waveform", u, 0.0, 1.0, true);
    info.AddProperty(Table, CutoffFreq, "CutoffFreq", u, 0.0, 1.0, true);
    info.AddProperty(Table, Resonance, "Resonance", u, 0.0, 1.0, true);
    info.AddProperty(Table, EnvMod, "EnvMod", u, 0.0, 1.0, true);
    info.AddProperty(Table, Decay, "Decay", u, 0.0, 1.0, true);
    info.AddProperty(Table, Accent, "Accent", u, 0.0, 1.0, true);
    info.AddProperty(Table, Overdrive, "Overdrive", u, 0.0, 1.0, true);
    info.AddProperty(Table, LFORate, "LFORate", u, 0.1, 1.0, true);
    info.AddProperty(Table, LFODepth, "LFODepth", u, 0.0, 1.0, true);
    info.AddProperty(Table, Gates, "Gates", u, 0.0, 0.0, true);
    info.AddProperty(Table, Accents, "Accents", u, 0.0, 0.0, true);
    info.AddProperty(Table, Ties, "Ties", u, 0.0, 0.0, true);
    info.AddProperty(Table, Notes_0, "Notes_0", u, 0.0, 0.0, true);
    info.AddProperty(Table, Notes_1, "Notes_1", u, 0.0, 0.0, true);
  });
}

// Steps 0 to 7 read Notes_0 and steps 8 to 15 read Notes_1; for example, step 11 is Notes_1[3].
std::int8_t PFBassline::NoteOf(int step) const {
  return step < 8 ? Notes_0.Get(unsigned(step)) : Notes_1.Get(unsigned(step - 8));
}

void PFBassline::SetNoteQuiet(int step, std::int8_t note) {
  if (step < 8)
    Notes_0.SetAtQuiet(unsigned(step), note);
  else
    Notes_1.SetAtQuiet(unsigned(step - 8), note);
}

// slope -1 makes GateOpen false, so the next gated note takes the fresh-note branch of StepRules.
// counter 0 stops any ramp that is still running.
void PFBassline::Reset() {
  gate.counter = 0;
  gate.level = 0.0;
  gate.slope = -1.0;
}

void PFBassline::Process() {
  if (Volume.TestAndClearChanged()) volume.SetTarget(SXWithin(Volume.GetValue(), 0.0, 1.0));
  if (LFORate.TestAndClearChanged()) {
    // The type's own default, 0, lies below the knob's range and plays the
    // slowest LFO, so the range is taken from 0.
    const double r = SXWithin(LFORate.GetValue(), 0.0, 1.0);
    // The LFO ticks once per block, so this gives 0.02 + 10 r² Hz: 0.02 Hz at r = 0 and 10.02 Hz
    // at r = 1.
    lfo.increment = SXSynthTableSize / ((SXSampleRate / SXBlockSize) / (0.02 + 10.0 * r * r));
  }
  const double lfoValue = lfo.Tick();
  const double envMod = SXWithin(EnvMod.GetValue(), 0.0, 1.0);
  const double cutoffFreq = SXWithin(CutoffFreq.GetValue(), 0.0, 1.0);
  // The LFO moves only the share of modulation that EnvMod leaves free, scaled by LFODepth.
  const auto m =
      static_cast<float>(envMod + lfoValue * (1.0 - envMod) * SXWithin(LFODepth.GetValue(), 0.0, 1.0));
  // For example, with cutoffFreq 0.5 and m 0.5, base is about 338 Hz and peak about 338 +
  // 0.75·338·10.3 ≈ 2950 Hz.
  const double base = std::exp(cutoffFreq * 1.38) * 195.0 / (m * 0.3 + 1.0);
  const double peak = base + (1.0 - cutoffFreq * 0.5) * base * (m * 19.0 + 0.8);
  if (Resonance.TestAndClearChanged()) {
    const double r = SXWithin(Resonance.GetValue(), 0.0, 1.0) * 3.0;
    // Lower q means less damping and more resonance: Resonance 0 gives q = 1, and Resonance 1 (r =
    // 3) gives q = 1/109.
    q = 1.0 / (r * r * 12.0 + 1.0);
  }
  if (Decay.TestAndClearChanged()) {
    // e runs from -10 to -2.5, so the exponent runs from 100 down to 6.25. A higher Decay leaves
    // more of the fall unfinished per block, so the cutoff falls more slowly.
    const double e = SXWithin(Decay.GetValue(), 0.0, 1.0) * 7.5 - 10.0;
    cutoffEnvelope.SetShape(e * e);
  }
  if (Waveform.TestAndClearChanged())
    oscillator.table = Waveform.GetValue() != 0 ? &SXSynthSquare() : &SXSynthSawtooth();

  // The endpoints are refreshed every block, so knob moves reshape a note already sounding. scale
  // is recomputed because shape may have changed above.
  cutoffEnvelope.start = static_cast<float>(peak);
  cutoffEnvelope.end = static_cast<float>(base);
  cutoffEnvelope.scale =
      static_cast<float>((double(cutoffEnvelope.end) - cutoffEnvelope.start) / (1.0 - cutoffEnvelope.shape));
  // An accent lifts the cutoff by up to 20%. f is the state-variable filter's frequency
  // coefficient, 2·sin(π·fc/fs).
  const double cutoff = cutoffEnvelope.Next() * (accentLevel * 0.2 + 1.0);
  f = 2.0 * std::sin(SXPi * cutoff / SXSampleRate);
  const double amp = ampEnvelope.Next() * (accentLevel * 0.16 + 0.7) * SXWithin(Volume.GetValue(), 0.0, 1.0);
  const double drive = 1.0 + SXWithin(Overdrive.GetValue(), 0.0, 1.0);

  const SXClockState clock = SXClockState::Of(Context());
  // Stopped: only the mute latch and the release of a held note can happen.
  if (!clock.running)
    if (const auto tick = SXFirstTick(clock.position)) StepRules(*tick, false);
  // The first callback renders the samples between ticks, and the second applies the step rules at
  // each tick.
  SXWalkClockTicks(
      clock, [&](std::uint32_t from, std::uint32_t to) { FilterBlock(from, to, amp, drive); },
      [&](std::int64_t tick) { StepRules(tick, clock.running); });
}

void PFBassline::StepRules(std::int64_t tick, bool running) {
  const int c = SXTickInPattern(tick, PatternTicks);
  // sub 0 is the start of a step; sub 3 is where an untied note is released.
  const int sub = c % SXTicksPerStep, step = c / SXTicksPerStep;
  // Mute changes take effect only at the first step of the pattern.
  if (step == 0 && Mute.TestAndClearChanged()) latchedMute = Mute.GetValue();
  const std::int8_t note = NoteOf(step);
  const bool gated = !latchedMute && Bit(Gates, step) && running;
  // A gated step whose note is 0 matches neither branch, so it neither starts nor ends a note.
  if (sub == 0 && note != 0 && gated) {
    targetFrequency = SXNoteFrequency(note);
    // A note tied over from the step before only moves the pitch, which glides.
    if (gate.slope <= 0.0) {
      currentFrequency = targetFrequency;
      cutoffEnvelope.Restart();
      ampEnvelope.Restart();
      // A linear attack from 0 to 1 over AttackSamples; the accent level is taken once per note.
      gate.counter = AttackSamples;
      gate.slope = 1.0 / AttackSamples;
      gate.level = 0.0;
      oscillator.SetPhase(0.0);
      accentLevel = Bit(Accents, step) ? SXWithin(Accent.GetValue(), 0.0, 1.0) : 0.0;
    }
  } else if (((sub == 3 && !Bit(Ties, step)) || (sub == 0 && !gated) || !running) && gate.slope > 0.0) {
    gate.counter = ReleaseSamples;
    gate.slope = -1.0 / ReleaseSamples;
    gate.level = 1.0;
  }
}

void PFBassline::FilterBlock(std::uint32_t from, std::uint32_t to, double amp, double drive) {
  // The pitch is fixed for the whole stretch; glide moves it only between stretches.
  oscillator.increment = SXSynthTableSize / (SXSampleRate / currentFrequency);
  const SXSignal& in = InletSignal(0);
  // The built-in oscillator plays only while the inlet is the shared silent signal; otherwise the
  // inlet is filtered.
  const bool ownOscillator = &in == &SXSilentSignal;
  SXSignal& out = OutletSignal(0);
  const auto d = static_cast<float>(drive);
  for (std::uint32_t i = from; i < to; ++i) {
    float x;
    if (ownOscillator) {
      const float o = oscillator.Tick();
      x = static_cast<float>(double(o) + noise.Next());
    } else {
      x = static_cast<float>(double(noise.Next()) + in[i]);
    }
    // One state-variable filter step: low += f·band, high = x − low − q·band, band += f·high. The
    // low-pass output is taken before Bound.
    const double lowNext = f * band + low;
    const double high = x - lowNext - q * band;
    band = Bound(f * high + band);
    low = Bound(lowNext);
    auto y = static_cast<float>(lowNext);
    // The counter stops the ramp at its end point, for example 30 steps of 1/30 end at 1.
    if (gate.counter != 0) {
      --gate.counter;
      gate.level += gate.slope;
    }
    y = static_cast<float>(y * gate.level);
    SoftClip(y, d);
    out[i] = static_cast<float>(double(volume.Step()) * amp * y);
  }
  // One glide step per stretch, so a block with a tick in it takes one more.
  currentFrequency = currentFrequency * keep + targetFrequency * take;
}

// For 1 < |d x| <= 2 the level bends towards 2; beyond that the cube turns
// and the level grows again.
void PFBassline::SoftClip(float& x, float drive) {
  // Works on |drive·x|, with the sign carried in k. For example, drive 2 and x 0.75 give y = 1.5,
  // c = 0.5, y = 1.875, and x = 0.9375.
  float y = drive * x;
  float k = 1.0f / drive;
  if (y < 0.0f) {
    y = -y;
    k = -k;
  }
  if (y > 1.0f) {
    const float c = 1.0f - (y - 1.0f);
    y = 1.0f - c * c * c + 1.0f;
  }
  x = k * y;
}

void PFBassline::Clear() {
  // Marks every property as changed, so the next Process re-reads them all, including Waveform,
  // after the oscillator is reset to the sawtooth below.
  MarkValuesChanged();
  Reset();
  // Volume restarts from silence and ramps up to the property's value.
  volume.current = volume.target = 0.0f;
  cutoffEnvelope.Restart();
  ampEnvelope.Restart();
  currentFrequency = targetFrequency = 100.0;
  accentLevel = 0.0;
  latchedMute = false;
  oscillator = SXOscillator{&SXSynthSawtooth()};
  q = 1.0;
  band = low = 0.0;
  lfo = SXOscillator{&lfoTable};
  noise.Restart();
}
