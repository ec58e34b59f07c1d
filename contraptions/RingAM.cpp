/*
 * Multiplies the DC-blocked carrier inlet either by the second inlet, when that is connected, or
 * by an internal sine. With AM off this is ring modulation; with AM on, the sine is shifted into
 * 0..1. Both inlets get a tiny noise floor before blocking.
 */
#include "contraptions/RingAM.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFRingAM::Info;

namespace {
constexpr double kMinFrequency = 20.0;
constexpr double kMaxFrequency = 1500.0;

// noise + in, DC-blocked, into out.
void Prepare(SXNoiseSource& noise, SXDCBlocker& blocker, const SXSignal& in, SXSignal& out) {
  noise.Fill(out);
  out.Add(in);
  blocker.Process(out, out);
}
} // namespace

PFRingAM::PFRingAM(SXDynSigContext* context) : SXSignalProcessor(context, 2, 1) {
  // A table of one sine harmonic for the internal oscillator.
  sineTable.AddSine(1.0f, 1.0f, 0.0f, 0.0f);
}

SXPropertyTable* PFRingAM::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, Frequency, "Frequency", SXFrequencyUnits::Instance, kMinFrequency, kMaxFrequency,
                     true);
    info.AddProperty(Table, AM, "AM", SXAbstractUnits::Instance, 0.0, 1.0, true);
  });
}

void PFRingAM::Process() {
  if (Frequency.TestAndClearChanged())
    sine.increment =
        SineEntries / (SXSampleRate / SXWithin(Frequency.GetValue(), kMinFrequency, kMaxFrequency));

  SXSignal& out = OutletSignal(0);
  Prepare(noise, carrierBlocker, InletSignal(0), out);
  // The internal sine is used only when nothing feeds the second inlet.
  if (&InletSignal(1) == &SXSilentSignal) {
    // The sine runs only while it is heard, so it resumes where it stopped.
    if (AM.GetValue())
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = (sine.Tick() + 1.0f) * 0.5f * out[i];
    else
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = sine.Tick() * out[i];
  } else {
    // The modulator gets the same noise-plus-blocking treatment before the multiply.
    Prepare(noise, modulatorBlocker, InletSignal(1), modulator);
    out.Multiply(modulator);
  }

  // A NaN or an infinity from upstream would stay in the blockers for good.
  if (!SXAllFinite(carrierBlocker.x1, carrierBlocker.y1)) carrierBlocker = SXDCBlocker{};
  // Checked even while the blocker is idle; an idle blocker keeps its last, already finite state.
  if (!SXAllFinite(modulatorBlocker.x1, modulatorBlocker.y1)) modulatorBlocker = SXDCBlocker{};
}

void PFRingAM::Clear() {
  MarkValuesChanged();
  carrierBlocker = modulatorBlocker = SXDCBlocker{};
  // A fresh oscillator on the same table, so the sine starts over.
  sine = SXOscillator{&sineTable};
  noise.Restart();
}
