/*
 * Plays an arpeggio on the song clock. Process applies changed voice properties, then walks the
 * block's clock ticks, rendering samples between ticks with RenderSamples and handing each tick to
 * ClockTick. ClockTick resets the cursor at cycle boundaries, latches Mute, and on triggered steps
 * asks NextNote for a note. NextNote either repeats the last note or moves the cursor (r in the
 * pitch set, q the cycle) with MoveCursor. The pitch smoother jumps to the note, or glides after a
 * tied step, and two cross-modulating table oscillators sound it.
 */
#include "contraptions/Arpeggiator.h"

#include <cmath>

#include "core/NoteTable.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFArpeggiator::Info;

namespace {
constexpr int kMaxCycleLength = 1024;

bool Bit(const SXIntProperty& mask, int step) { return SXStepSet(mask.GetValue(), step); }

// Clamps an integer property: a Range stored as 9 reads as 8.
int WithinInt(const SXIntProperty& p, int lo, int hi) {
  const std::int32_t v = p.GetValue();
  return v < lo ? lo : v > hi ? hi : v;
}

// 0 picks sine, 1 sawtooth, and any other value square.
const SXFunctionTable* WaveTable(std::int32_t waveform) {
  if (waveform == 0) return &SXSynthSine();
  return waveform == 1 ? &SXSynthSawtooth() : &SXSynthSquare();
}
} // namespace

PFArpeggiator::PFArpeggiator(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {
  randomiser.SeedFromClock();
  volume.SetCutoff(1.0);
  pitch.SetCutoff(10000.0);
}

SXPropertyTable* PFArpeggiator::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& u = SXAbstractUnits::Instance;
    info.AddProperty(Table, Volume, "Volume", u, 0.0, 1.0, true);
    info.AddProperty(Table, Mute, "Mute", u, 0.0, 1.0, true);
    info.AddProperty(Table, Osc1Waveform, "Osc1Waveform", u, 0.0, 2.0, true);
    info.AddProperty(Table, Osc2Waveform, "Osc2Waveform", u, 0.0, 2.0, true);
    info.AddProperty(Table, Osc2Transpose, "Osc2Transpose", u, 0.0, 24.0, true);
    info.AddProperty(Table, DetuneAmount, "DetuneAmount", u, 0.0, 1.0, true);
    info.AddProperty(Table, OscBalance, "OscBalance", u, 0.0, 1.0, true);
    info.AddProperty(Table, OscFeedback, "OscFeedback", u, 0.0, 1.0, true);
    info.AddProperty(Table, Glide, "Glide", u, 0.0001, 1.0, true);
    info.AddProperty(Table, Direction, "Direction", u, 0.0, 3.0, true);
    info.AddProperty(Table, BaseOctave, "BaseOctave", u, 1.0, 8.0, true);
    info.AddProperty(Table, CycleTranspose, "CycleTranspose", u, 1.0, 12.0, true);
    info.AddProperty(Table, Range, "Range", u, 1.0, 8.0, true);
    info.AddProperty(Table, RandomSkip, "RandomSkip", SXFractionUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, RandomRepeat, "RandomRepeat", SXFractionUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, CycleLength, "CycleLength", u, 0.0, double(kMaxCycleLength), true);
    info.AddProperty(Table, Notes, "Notes", u, 0.0, 0.0, true);
    info.AddProperty(Table, Triggers, "Triggers", u, 0.0, 0.0, true);
    info.AddProperty(Table, Ties, "Ties", u, 0.0, 0.0, true);
  });
}

void PFArpeggiator::Process() {
  if (Volume.TestAndClearChanged()) volume.SetTarget(SXWithin(Volume.GetValue(), 0.0, 1.0));
  if (OscBalance.TestAndClearChanged()) {
    const double b = SXWithin(OscBalance.GetValue(), 0.0, 1.0);
    // Equal-power balance with g1² + g2² = 1: b = 0.5 gives 0.707 each, and b = 0 gives only
    // oscillator 1.
    g1 = static_cast<float>(std::sqrt(1.0 - b));
    g2 = static_cast<float>(std::sqrt(b));
  }
  // Glide 0.2 gives a cutoff of 1 / (0.05 + 0.0001) ≈ 19.96; Glide 1 gives about 4.
  if (Glide.TestAndClearChanged())
    pitch.SetCutoff(1.0 / (SXWithin(Glide.GetValue(), 0.0001, 1.0) * 0.25 + 0.0001));
  // Read first so that both flags are cleared: inside the || below, a changed DetuneAmount would
  // leave Osc2Transpose's flag untested.
  const bool transposed = Osc2Transpose.TestAndClearChanged();
  // Transpose 12 with detune 0.05 gives about 2.0 × 1.00297 ≈ 2.006 times oscillator 1's pitch.
  if (DetuneAmount.TestAndClearChanged() || transposed)
    ratio = static_cast<float>(std::pow(1.059463094359, SXWithin(Osc2Transpose.GetValue(), 0.0, 24.0)) *
                               (SXWithin(DetuneAmount.GetValue(), 0.0, 1.0) * 0.059463094359 + 1.0));
  if (Osc1Waveform.TestAndClearChanged()) osc1.table = WaveTable(Osc1Waveform.GetValue());
  if (Osc2Waveform.TestAndClearChanged()) osc2.table = WaveTable(Osc2Waveform.GetValue());

  // Ticks are walked whether or not the transport runs; ClockTick decides.
  const SXClockState clock = SXClockState::Of(Context());
  SXWalkClockTicks(
      clock, [this](std::uint32_t from, std::uint32_t to) { RenderSamples(from, to); },
      [&](std::int64_t tick) { ClockTick(tick, clock.running); });
}

void PFArpeggiator::ClockTick(std::int64_t tick, bool running) {
  const int direction = WithinInt(Direction, Up, Random);
  const int range = WithinInt(Range, 1, 8);
  const int cycleLength = WithinInt(CycleLength, 0, kMaxCycleLength);
  // The count runs from song position 0, not from the start of playback.
  if (cycleLength > 0 && SXTickInPattern(tick, SXTicksPerStep * cycleLength) == 0) {
    switch (direction) {
    case Up:
    case UpDown:
      q = 0;
      r = 0;
      sign = 1;
      break;
    case Down:
      // r = 32 puts the cursor just past the top, so the first move down lands on index 31 of the
      // highest cycle.
      q = range - 1;
      r = StepCount;
      sign = -1;
      break;
    default: // random goes on from where it is
      break;
    }
  }
  const int c = SXTickInPattern(tick, PatternTicks);
  const int step = c / SXTicksPerStep, sub = c % SXTicksPerStep;
  // Mute is taken only on the first sub-tick of step 0 or 16, so a change waits for the next
  // half-pattern boundary.
  if (sub == 0 && (step == 0 || step == StepCount / 2) && Mute.TestAndClearChanged())
    latchedMute = Mute.GetValue();
  // Nothing advances on sub-ticks, on untriggered steps, while muted or with the transport
  // stopped, so the cursor holds its place.
  if (sub != 0 || !Bit(Triggers, step) || latchedMute || !running) return;

  const int n = NextNote();
  const int previous = step == 0 ? StepCount - 1 : step - 1;
  const float f = SXNoteFrequency(n);
  pitch.SetTarget(f);
  // A tie on the step before lets the smoother glide to f; otherwise the pitch jumps.
  if (!Bit(Ties, previous)) pitch.current = f;
}

bool PFArpeggiator::InSet(int index) const {
  return index >= 0 && index < 32 && ((notes >> index) & 1u) != 0;
}

int PFArpeggiator::NextNote() {
  // The pitch set is re-read for every note, so edits take effect at the next trigger.
  notes = static_cast<std::uint32_t>(Notes.GetValue());
  const int direction = WithinInt(Direction, Up, Random);
  const int range = WithinInt(Range, 1, 8);
  const double u = randomiser.Next();
  // A repeat plays the note played before: after a cycle restart the cursor
  // stands where no note is (or on one outside the set).
  if (u > SXWithin(RandomRepeat.GetValue(), 0.0, 1.0) || lastNote < 0) {
    // A skip makes two moves, passing over one note of the set.
    const int moves = randomiser.Next() >= SXWithin(RandomSkip.GetValue(), 0.0, 1.0) ? 1 : 2;
    for (int m = 0; m < moves; ++m) MoveCursor(direction, range);
    // BaseOctave 4, cycle 1, CycleTranspose 12 and index 7 give 48 + 12 + 7 = 67 before folding.
    const std::int64_t n = std::int64_t(WithinInt(BaseOctave, 1, 8)) * 12 +
                           std::int64_t(q) * WithinInt(CycleTranspose, 1, 12) + r;
    lastNote = SXFoldNote(n);
  }
  ++notesChosen;
  return lastNote;
}

void PFArpeggiator::MoveCursor(int direction, int range) {
  // A cycle index left from a wider range starts again inside this one.
  if (q >= range) q = range - 1;
  switch (direction) {
  case Up:
    for (int j = 0;; ++j) {
      if (++r > 31) {
        r = 0;
        if (++q >= range) q = 0;
      }
      if (j > 32 || InSet(r)) return;
    }
  case Down:
    for (int j = 0;; ++j) {
      if (--r < 0) {
        r = 31;
        if (--q < 0) q = range - 1;
      }
      if (j > 32 || InSet(r)) return;
    }
  case UpDown:
    for (int j = 0;; ++j) {
      r += sign;
      if (r < 0) {
        r = 31;
        // With the set {0, 4, 7}, falling below index 0 of cycle 0 finds 0, sets r to 1 and turns
        // up. The next note is then 4, so 0 is not played twice.
        if (--q < 0) { // past the bottom: up again from above the lowest note
          q = 0;
          r = 0;
          while (r < 30 && !InSet(r)) ++r;
          ++r;
          sign = 1;
        }
      } else if (r > 31) {
        r = 0;
        if (++q >= range) { // past the top: down again from below the highest note
          q = range - 1;
          r = 31;
          while (r > 1 && !InSet(r)) --r;
          --r;
          sign = -1;
        }
      }
      if (j > 64 || InSet(r)) return;
    }
  default: {
    // Anywhere but where it is; after 33 positions without a note, any other.
    int n = static_cast<int>(randomiser.Next() * 24.0);
    int m = static_cast<int>(randomiser.Next() * range);
    // The search steps downward from random starting points n and m. It takes the first set note
    // other than the current position, or any other position after 33 tries.
    for (int k = 0;; ++k) {
      if (--n < 0) {
        n = 31;
        if (--m < 0) m = range - 1;
      }
      if (!((k <= 32 && !InSet(n)) || (n == r && m == q))) break;
    }
    r = n;
    q = m;
    return;
  }
  }
}

void PFArpeggiator::RenderSamples(std::uint32_t from, std::uint32_t to) {
  SXSignal& out = OutletSignal(0);
  // While muted the oscillators do not advance, so their phase holds.
  if (latchedMute) {
    for (std::uint32_t i = from; i < to; ++i) out[i] = 0.0f;
    return;
  }
  const auto fb = static_cast<float>(SXWithin(OscFeedback.GetValue(), 0.0, 1.0) * 2.0);
  const double n1 = osc1.table->count, n2 = osc2.table->count;
  for (std::uint32_t i = from; i < to; ++i) {
    const float p = pitch.Step();
    // Each oscillator's pitch is scaled by 1 + fb × the other's last sample: fb = 1 with last2 =
    // −0.5 halves f1.
    const float f1 = (last2 * fb + 1.0f) * p;
    const float f2 = (last1 * fb + 1.0f) * (p * ratio);
    // Table entries advanced per sample: count × f / SXSampleRate.
    osc1.increment = n1 / (SXSampleRate / f1);
    osc2.increment = n2 / (SXSampleRate / f2);
    last1 = osc1.Tick();
    last2 = osc2.Tick();
    out[i] = volume.Step() * (last1 * g1 + last2 * g2);
  }
}

void PFArpeggiator::Clear() {
  MarkValuesChanged();
  osc1 = SXFMOscillator{&SXSynthSawtooth()};
  osc2 = SXFMOscillator{&SXSynthSquare()};
  last1 = last2 = 0.0f;
  // Gains and ratio are recomputed only when their properties test as changed, hence the
  // MarkValuesChanged call above.
  g1 = g2 = 0.0f;
  ratio = 1.0f;
  randomiser.Restart();
  volume.current = volume.target = 0.0f;
  pitch.current = pitch.target = 440.0f;
  r = q = 0;
  sign = 1;
  latchedMute = false;
  notes = 0;
  // −1 makes the next NextNote move the cursor instead of repeating.
  lastNote = -1;
  notesChosen = 0;
}
