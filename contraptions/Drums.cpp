/*
 * Runs the drum machine on the song clock. Process first takes any sample a slot has just loaded.
 * It then clears the outlet and, while the clock runs, walks the block tick by tick. RenderVoices
 * mixes every sounding voice into the stretch between ticks, and ClockTick triggers voices at step
 * starts and sets fades on each step's last tick. Position, gain and decrement persist from block
 * to block, and a voice sounds while its position is below its end.
 */
#include "contraptions/Drums.h"

#include <cstdio>

#include "core/SXOpt.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFDrums::Info;

// Reset leaves every voice silent, with its position equal to its end.
PFDrums::PFDrums(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) { Reset(); }

SXPropertyTable* PFDrums::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& plain = SXAbstractUnits::Instance;
    info.AddProperty(Table, Volume, "Volume", SXGainUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, Mute, "Mute", plain, 0.0, 1.0, true);
    info.AddProperty(Table, Gate0And1, "Gate0And1", plain, 0.0, 0.0, true);
    // The longest names, such as "Volume_4", fit in sixteen bytes with their terminator.
    char name[16];
    for (int k = 0; k < VoiceCount; ++k) {
      std::snprintf(name, sizeof name, "File_%d", k);
      info.AddProperty(Table, File[k], name, plain, 0.0, 0.0, true);
    }
    for (int k = 0; k < VoiceCount; ++k) {
      std::snprintf(name, sizeof name, "Volume_%d", k);
      info.AddProperty(Table, VoiceVolume[k], name, SXGainUnits::Instance, 0.0, 1.0, true);
    }
    for (int k = 0; k < VoiceCount; ++k) {
      std::snprintf(name, sizeof name, "Gates_%d", k);
      info.AddProperty(Table, Gates[k], name, plain, 0.0, 0.0, true);
    }
    for (int k = 0; k < VoiceCount; ++k) {
      std::snprintf(name, sizeof name, "Mutes_%d", k);
      info.AddProperty(Table, Mutes[k], name, plain, 0.0, 1.0, true);
    }
  });
}

void PFDrums::PropertiesChanged() {
  for (PFSampleSlot& s : samples) s.RequestIfChanged();
}

void PFDrums::Reset() {
  for (Voice& v : voices) v.position = v.end;
}

void PFDrums::Process() {
  for (int k = 0; k < VoiceCount; ++k) {
    // A slot with nothing new at this block start leaves its voice exactly as it was.
    if (!samples[k].TakeAtBlockStart()) continue;
    const PFSampleData& data = samples[k].Data();
    Voice& v = voices[k];
    v.start = 0;
    if (data.Playable() && data.table) {
      v.table = data.table.get();
      v.end = data.table->count;
      v.rate = data.rateRatio;
      v.position = v.end; // silent until its next trigger
    } else {
      // With end 0 and no table, the voice is never Sounding and RenderVoices skips it.
      v.table = nullptr;
      v.end = 0;
    }
  }
  SXSignal& out = OutletSignal(0);
  out.Fill(0.0f);
  const SXClockState clock = SXClockState::Of(Context());
  // Stopped, nothing moves on: every voice goes on from where it is.
  if (!clock.running) return;
  // RenderVoices fills the samples between ticks. At each tick ClockTick gets the clock's samples
  // per tick, which sets the fade rate.
  SXWalkClockTicks(
      clock, [this](std::uint32_t from, std::uint32_t to) { RenderVoices(from, to); },
      [&](std::int64_t tick) { ClockTick(tick, clock.samplesPerTick); });
}

void PFDrums::Trigger(int k) {
  Voice& v = voices[k];
  // A muted voice is stopped rather than restarted, so any note still ringing is cut off.
  if (latchedMutes[k]) {
    v.position = v.end;
    return;
  }
  v.position = v.start;
  // For example, a voice volume of 1 and a master volume of 0.8 give a gain of 1 × 0.8 × 0.75 =
  // 0.6.
  v.gain = static_cast<float>(SXWithin(VoiceVolume[k].GetValue(), 0.0, 1.0) *
                              SXWithin(Volume.GetValue(), 0.0, 1.0) * 0.75);
  // This cancels a fade set on the tick before, so the new hit starts at full gain.
  v.decrement = 0.0f;
  // Voices 0 and 1 cut each other off.
  if (Gate0And1.GetValue() && k < 2) voices[1 - k].position = voices[1 - k].end;
}

void PFDrums::ClockTick(std::int64_t tick, double samplesPerTick) {
  const int c = SXTickInPattern(tick, PatternTicks);
  // Tick c within the pattern splits into its step and its tick within that step.
  const int step = c / SXTicksPerStep, sub = c % SXTicksPerStep;
  // Mutes change at the bar lines.
  if (step == 0 || step == StepCount / 2) {
    // Mute is latched only here, and only when its changed flag is set. The per-voice mutes are
    // re-read at every bar line.
    if (Mute.TestAndClearChanged()) latchedMuteAll = Mute.GetValue();
    for (int k = 0; k < VoiceCount; ++k) latchedMutes[k] = Mutes[k].GetValue();
  }
  // While everything is muted, nothing triggers or fades, but voices already sounding play on.
  if (latchedMuteAll) return;
  if (sub == 0) {
    // Voice 1 first, so a step that triggers both of a gated pair leaves 0.
    for (int k : {1, 0, 2, 3, 4})
      if (SXStepSet(Gates[k].GetValue(), step)) Trigger(k);
  } else if (sub == SXTicksPerStep - 1) {
    // A voice about to start again fades to nothing over this last tick.
    const int next = (step + 1) % StepCount;
    const bool paired = Gate0And1.GetValue();
    for (int k = 0; k < VoiceCount; ++k) {
      if (!SXStepSet(Gates[k].GetValue(), next) || latchedMutes[k]) continue;
      // Gain falls to zero over one tick's samples: a gain of 0.6 over 480 samples per tick drops
      // by 0.00125 each sample.
      voices[k].decrement = static_cast<float>(voices[k].gain / samplesPerTick);
      // The partner fades as well, since the coming trigger will cut it off.
      if (paired && k < 2) voices[1 - k].decrement = static_cast<float>(voices[1 - k].gain / samplesPerTick);
    }
  }
}

void PFDrums::RenderVoices(std::uint32_t from, std::uint32_t to) {
  SXSignal& out = OutletSignal(0);
  for (Voice& v : voices) {
    // Silent voices, and voices without a table, add nothing.
    if (!(v.end > v.position) || !v.table) continue;
    const float* data = v.table->data;
    const std::uint32_t n = v.table->count;
    for (std::uint32_t i = from; i < to && v.end > v.position; ++i) {
      out[i] += _SXInterpLookup(data, static_cast<float>(v.position), n) * v.gain;
      // A rate of 0.5 reads each table entry for two output samples, with interpolation between
      // entries.
      v.position += v.rate;
      if (v.decrement != 0.0f) {
        v.gain -= v.decrement;
        // A fade whose trigger never came (a mute at the bar line, a cleared
        // step, a jump of the song position) ends the voice at zero instead
        // of growing again inverted.
        if (v.gain <= 0.0f) {
          v.gain = 0.0f;
          v.decrement = 0.0f;
          v.position = v.end;
        }
      }
    }
  }
}

void PFDrums::Clear() {
  // Marking the values changed lets the next bar line latch Mute again, since ClockTick tests its
  // change flag.
  MarkValuesChanged();
  Reset();
  latchedMuteAll = false;
  for (bool& m : latchedMutes) m = false;
}
