/*
 * Builds the Nebuliser editor on the delay-line granulator's form, with two range sliders bound to
 * the grain filters' frequency and resonance ranges.
 */
#include "contraptions/NebuliserFrm.h"

#include "controls/CXRangeSlider.h"

TNebuliserForm::TNebuliserForm(PFContraption* contraption, QWidget* parent)
    : TDLGranulatorForm(contraption, parent) {
  FilterFrequencySlider = RangeSlider(481, 34, 35, 20, "FFreq");
  // Logarithmic, because the default frequency range spans 100 to 2000 Hz.
  FilterFrequencySlider->SetScale(CXRangeSliderScale::rscLogarithmic);
  FilterQSlider = RangeSlider(519, 34, 35, 20, "FQ");
  BindRangeSlider(FilterFrequencySlider, "FilterFrequency");
  BindRangeSlider(FilterQSlider, "FilterQ");
  SetClientSize(557, 170);
}
