/*
 * Mixes two stereo sources into one stereo pair. Each block the fade position sets a level for A
 * and for B, times its trim and the master gain. Two smoothers glide the outlets towards those
 * targets. A's pass overwrites the outlets and B's is added on top, so A must run first.
 */
#include "contraptions/Crossfader.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFCrossfader::Info;

PFCrossfader::PFCrossfader(SXDynSigContext* context) : SXSignalProcessor(context, 4, 2) {
  smootherA.SetCutoff(SmoothingCutoff);
  smootherB.SetCutoff(SmoothingCutoff);
}

SXPropertyTable* PFCrossfader::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, MasterGain, "MasterGain", SXGainUnits::Instance, 0.0, MaxGain, true);
    info.AddProperty(Table, TrimA, "TrimA", SXGainUnits::Instance, 0.0, MaxGain, true);
    info.AddProperty(Table, TrimB, "TrimB", SXGainUnits::Instance, 0.0, MaxGain, true);
    info.AddProperty(Table, Fade, "Fade", SXAbstractUnits::Instance, 0.0, 1.0, true);
  });
}

// The levels are worked out every block. Each smoother runs over the left
// side and then on over the right, 512 steps a block.
void PFCrossfader::Process() {
  // An inlet with nothing connected reads as the shared silent signal, so its address tells
  // whether it is connected.
  auto connected = [this](int i) { return &InletSignal(i) != &SXSilentSignal; };
  // A source with one side connected plays that side on both.
  const SXSignal& aL = InletSignal(connected(0) ? 0 : 1);
  const SXSignal& aR = InletSignal(connected(1) ? 1 : 0);
  const SXSignal& bL = InletSignal(connected(2) ? 2 : 3);
  const SXSignal& bR = InletSignal(connected(3) ? 3 : 2);
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);

  const double fade = SXWithin(Fade.GetValue(), 0.0, 1.0);
  const double master = SXWithin(MasterGain.GetValue(), 0.0, MaxGain);
  // Worked levels: fade 0.25 gives A 1 and B 0.5; fade 0.5 gives both 1; fade 0.75 gives A 0.5 and
  // B 1.
  const double levelA = fade >= 0.5 ? 2.0 * (1.0 - fade) : 1.0;
  const double levelB = fade > 0.5 ? 1.0 : 2.0 * fade;

  smootherA.SetTarget(levelA * SXWithin(TrimA.GetValue(), 0.0, MaxGain) * master);
  smootherA.ScaleBlock(aL, outL);
  smootherA.ScaleBlock(aR, outR);
  smootherB.SetTarget(levelB * SXWithin(TrimB.GetValue(), 0.0, MaxGain) * master);
  smootherB.ScaleAddBlock(bL, outL);
  smootherB.ScaleAddBlock(bR, outR);
}

void PFCrossfader::Clear() {
  // Both current and target go to zero, so after a clear both levels start from silence.
  for (SXSmoother* s : {&smootherA, &smootherB}) s->current = s->target = 0.0f;
}
