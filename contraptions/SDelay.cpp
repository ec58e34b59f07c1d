#include "contraptions/SDelay.h"

#include <algorithm>
#include <cmath>

#include "core/SXOpt.h"
#include "core/Smoothing.h"
#include "core/SongClock.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFSDelay::Info;

PFSDelay::PFSDelay(SXDynSigContext* context) : SXSignalProcessor(context, 2, 2) {}

SXPropertyTable* PFSDelay::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    // Min = max: the units are chosen in the editor, never by modulation.
    info.AddProperty(Table, DelayUnits, "DelayUnits", SXAbstractUnits::Instance, 0.0, 0.0, true);
    // Milliseconds or semiquavers, so a range that holds both.
    info.AddProperty(Table, LeftDelay, "LeftDelay", SXTimeMillisecondsUnits::Instance, 1.0, MaxMilliseconds,
                     true);
    info.AddProperty(Table, RightDelay, "RightDelay", SXTimeMillisecondsUnits::Instance, 1.0, MaxMilliseconds,
                     true);
    info.AddProperty(Table, Feedback, "Feedback", SXFractionUnits::Instance, 0.0, 1.0, true);
    info.AddProperty(Table, WetDryMix, "WetDryMix", SXFractionUnits::Instance, 0.0, 1.0, true);
  });
}

double PFSDelay::MillisecondsPerSemiquaver(double samplesPerTick) {
  return samplesPerTick * SXTicksPerStep / SXSampleRate * 1000.0;
}

int PFSDelay::PlayedMilliseconds(std::int32_t stored, double perUnit) const {
  // Truncated to whole milliseconds, then held within what the lines play.
  const double ms = SXWithin(double(stored) * perUnit, 0.0, MaxMilliseconds);
  return std::max(int(SXTruncateDouble(ms)), MinMilliseconds);
}

void PFSDelay::Process() {
  const double perUnit = DelayUnits.GetValue() == Semiquavers
                             ? MillisecondsPerSemiquaver(SXClockState::Of(Context()).samplesPerTick)
                             : 1.0;
  leftMs = PlayedMilliseconds(LeftDelay.GetValue(), perUnit);
  rightMs = PlayedMilliseconds(RightDelay.GetValue(), perUnit);

  SXSignal& outLeft = OutletSignal(0);
  SXSignal& outRight = OutletSignal(1);
  left.ReadBlock(outLeft, leftMs * 0.001);
  right.ReadBlock(outRight, rightMs * 0.001);

  const double feedback = SXWithin(Feedback.GetValue(), 0.0, 1.0);
  const SXSignal& in0 = InletSignal(0);
  const SXSignal& in1 = InletSignal(1);
  const bool mono = &in1 == &SXSilentSignal;
  SXNoiseSource n = noise;
  // A NaN or an infinity from upstream would circulate in the lines for good;
  // it is heard in the dry part of its own block only.
  if (mono) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      intoRight[i] = static_cast<float>(n.Next() + in0[i] + outRight[i] * feedback);
    intoRight.ZeroNonFinite();
    right.WriteBlock(intoRight);
    left.WriteBlock(intoRight);
  } else {
    // Crosswise: the left input is heard from the right line and the other way.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      const auto g = static_cast<float>(n.Next() + outRight[i] * feedback);
      intoRight[i] = in0[i] + g;
      intoLeft[i] = in1[i] + g;
    }
    intoRight.ZeroNonFinite();
    intoLeft.ZeroNonFinite();
    right.WriteBlock(intoRight);
    left.WriteBlock(intoLeft);
  }
  noise = n;

  if (WetDryMix.TestAndClearChanged()) MixWetDryCoefficients(SXWithin(WetDryMix.GetValue(), 0.0, 1.0), mix);
  MixWetDry(mix, in0, outLeft);
  MixWetDry(mix, mono ? in0 : in1, outRight);
}

void PFSDelay::Clear() {
  MarkValuesChanged();
  left.Restart();
  right.Restart();
  mix[0] = 1.0f;
  mix[1] = 0.0f;
  noise.Restart();
  leftMs = rightMs = 0;
}
