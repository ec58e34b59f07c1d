/*
 * Builds the NastyReverb editor: two labelled sliders bound by name to the ReverbTime and
 * WetDryMix properties; Processor is null when the contraption is missing or not a PFCmixReverb.
 */
#include "contraptions/CmixReverbFrm.h"

#include "contraptions/CmixReverb.h"
#include "contraptions/LibraryFrm.h"
#include "engine/Contraption.h"

TNastyReverbForm::TNastyReverbForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFCmixReverb*>(contraption->GetProcessor()) : nullptr) {
  Label1 = AddLabel(this, "Reverb time:", 5, 25);
  Label2 = AddLabel(this, "Wet/dry mix:", 5, 51);
  ReverbTimeSlider = AddSlider(this, 68, 23, 140);
  WetnessSlider = AddSlider(this, 68, 49, 140);

  BindSlider(ReverbTimeSlider, "ReverbTime");
  BindSlider(WetnessSlider, "WetDryMix");
  SetClientSize(212, 73);
}
