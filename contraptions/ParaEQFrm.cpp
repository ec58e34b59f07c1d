/*
 * Lays out the equaliser editor as a grid: three columns for centre or cutoff, bandwidth and gain,
 * and four rows for the high shelf, the two bands and the low shelf. A local helper places and
 * scales each knob before the knobs are bound by property name. The shelf rows have no bandwidth
 * knob.
 */
#include "contraptions/ParaEQFrm.h"

#include "contraptions/LibraryFrm.h"
#include "contraptions/ParaEQ.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

namespace {
constexpr int kCfX = 46, kBwX = 90, kGainX = 134;
// Row r sits at y = 34 + 37r, so the low shelf's row is at 145.
constexpr int kFirstRowY = 34, kRowStep = 37;

CXQDKnob* Knob(QWidget* parent, int x, int row, CXQDKnobScale scale) {
  CXQDKnob* k = AddKnob(parent, x, kFirstRowY + row * kRowStep);
  k->SetScale(scale);
  return k;
}
} // namespace

TParaEQForm::TParaEQForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFMonoParametric*>(contraption->GetProcessor()) : nullptr) {
  // Each header starts 4 pixels left of its column and is 43 wide, centred over the knob.
  AddCentredLabel(this, "Cf", kCfX - 4, 20, 43);
  AddCentredLabel(this, "Bw", kBwX - 4, 20, 43);
  AddCentredLabel(this, "Gain", kGainX - 4, 20, 43);
  const char* const rows[] = {"Hi:", "Mid1:", "Mid2:", "Low:"};
  for (int r = 0; r < 4; ++r) AddLabel(this, rows[r], 4, kFirstRowY + r * kRowStep + 10);

  // Frequencies and bandwidths use logarithmic knobs; gains, in dB, use linear ones.
  const auto log = CXQDKnobScale::ksLogarithmic, lin = CXQDKnobScale::ksLinear;
  hsCFKnob = Knob(this, kCfX, 0, log);
  hsGainKnob = Knob(this, kGainX, 0, lin);
  bp1CFKnob = Knob(this, kCfX, 1, log);
  bp1BWKnob = Knob(this, kBwX, 1, log);
  bp1GainKnob = Knob(this, kGainX, 1, lin);
  bp2CFKnob = Knob(this, kCfX, 2, log);
  bp2BWKnob = Knob(this, kBwX, 2, log);
  bp2GainKnob = Knob(this, kGainX, 2, lin);
  lsCFKnob = Knob(this, kCfX, 3, log);
  lsGainKnob = Knob(this, kGainX, 3, lin);

  // The names must match the ones the equaliser's property table registers.
  BindKnob(hsCFKnob, "HSCutoffFrequency");
  BindKnob(hsGainKnob, "HSGain");
  BindKnob(bp1CFKnob, "BP1CenterFrequency");
  BindKnob(bp1BWKnob, "BP1Bandwidth");
  BindKnob(bp1GainKnob, "BP1Gain");
  BindKnob(bp2CFKnob, "BP2CenterFrequency");
  BindKnob(bp2BWKnob, "BP2Bandwidth");
  BindKnob(bp2GainKnob, "BP2Gain");
  BindKnob(lsCFKnob, "LSCutoffFrequency");
  BindKnob(lsGainKnob, "LSGain");
  SetClientSize(182, 183);
}
