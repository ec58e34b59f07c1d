/*
 * Places four labelled controls in rows 26 pixels apart, each slider 140 wide at x = 68, bound by
 * name to the phaser's range, rate, feedback and depth.
 */
#include "contraptions/PhaserFrm.h"

#include "contraptions/LibraryFrm.h"
#include "contraptions/Phaser.h"
#include "engine/Contraption.h"

TPhaserForm::TPhaserForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFPhaser*>(contraption->GetProcessor()) : nullptr) {
  Label1 = AddLabel(this, "Range:", 5, 25);
  Label3 = AddLabel(this, "Rate:", 5, 51);
  Label4 = AddLabel(this, "Feedback:", 5, 77);
  Label2 = AddLabel(this, "Depth:", 5, 103);
  // The frequency range and the rate use logarithmic scales.
  FrequencyRangeSlider = AddRangeSlider(this, 68, 23, 140, CXRangeSliderScale::rscLogarithmic);
  RateSlider = AddSlider(this, 68, 49, 140, CXQDSliderScale::scLogarithmic);
  FeedbackSlider = AddSlider(this, 68, 75, 140);
  DepthSlider = AddSlider(this, 68, 101, 140);

  BindRangeSlider(FrequencyRangeSlider, "FrequencyRange");
  BindSlider(RateSlider, "Rate");
  BindSlider(FeedbackSlider, "Feedback");
  BindSlider(DepthSlider, "Depth");
  SetClientSize(214, 123);
}
