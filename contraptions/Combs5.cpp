#include "contraptions/Combs5.h"

#include <string>

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PF5Combs::Info;

namespace {
constexpr double kMinTime = 0.02;
constexpr double kMaxTime = 10.0;
constexpr double kMaxGain = 1.5;
} // namespace

PF5Combs::PF5Combs(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

SXPropertyTable* PF5Combs::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, InputGain, "InputGain", SXGainUnits::Instance, 0.0, 1.0, true);
    for (int k = 0; k < CombCount; ++k)
      info.AddProperty(Table, Frequency[k], "Frequency_" + std::to_string(k), SXFrequencyUnits::Instance,
                       MinFrequency, MaxFrequency, true);
    for (int k = 0; k < CombCount; ++k)
      info.AddProperty(Table, ReverbTime[k], "ReverbTime_" + std::to_string(k), SXTimeSecondsUnits::Instance,
                       kMinTime, kMaxTime, true);
    for (int k = 0; k < CombCount; ++k)
      info.AddProperty(Table, Gain[k], "Gain_" + std::to_string(k), SXGainUnits::Instance, 0.0, kMaxGain,
                       true);
  });
}

void PF5Combs::Process() {
  // A new frequency keeps the comb's feedback, so its decay stretches or
  // shrinks until the time is set again; both in one block use the new one.
  for (int k = 0; k < CombCount; ++k) {
    if (Frequency[k].TestAndClearChanged())
      combs[k].SetFrequency(SXWithin(Frequency[k].GetValue(), MinFrequency, MaxFrequency));
    if (ReverbTime[k].TestAndClearChanged())
      combs[k].SetDecayTime(SXWithin(ReverbTime[k].GetValue(), kMinTime, kMaxTime));
  }

  noise.Fill(prepared);
  prepared.AddScaled(InletSignal(0), static_cast<float>(SXWithin(InputGain.GetValue(), 0.0, 1.0)));
  dcBlocker.Process(prepared, prepared);

  SXSignal& out = OutletSignal(0);
  combs[0].Process(prepared, firstComb);
  out.SetScaled(firstComb, static_cast<float>(SXWithin(Gain[0].GetValue(), 0.0, kMaxGain)));
  for (int k = 1; k < CombCount; ++k)
    combs[k].ProcessAdd(prepared, out, static_cast<float>(SXWithin(Gain[k].GetValue(), 0.0, kMaxGain)));

  // A NaN or an infinity from upstream, once it is in a loop, would sound for
  // good; it shows at the output within one loop time.
  if (!SXAllFinite(dcBlocker.x1, dcBlocker.y1) || !out.IsFinite()) {
    dcBlocker = SXDCBlocker{};
    for (SXComb& c : combs) c.Clear();
  }
}

void PF5Combs::Clear() {
  MarkValuesChanged();
  for (SXComb& c : combs) c.Restart();
  dcBlocker = SXDCBlocker{};
  noise.Restart();
}
