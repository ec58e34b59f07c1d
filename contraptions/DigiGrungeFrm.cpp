/*
 * Builds the DigiGrunge editor from three labelled sliders. Each slider is bound by name to one of
 * the processor's properties, so moving it edits that property.
 */
#include "contraptions/DigiGrungeFrm.h"

#include "contraptions/DigiGrunge.h"
#include "contraptions/LibraryFrm.h"
#include "engine/Contraption.h"

TDigiGrunge::TDigiGrunge(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFDigiGrunge*>(contraption->GetProcessor()) : nullptr) {
  Label2 = AddLabel(this, "Input Gain:", 5, 25);
  InputGainSlider = AddSlider(this, 68, 23, 140);
  AmpQuant = AddLabel(this, "Bit Depth:", 5, 53);
  BitDepthSlider = AddSlider(this, 68, 50, 140);
  Label1 = AddLabel(this, "Decimation:", 5, 79);
  DecimationSlider = AddSlider(this, 68, 77, 140, CXQDSliderScale::scLogarithmic);

  BindSlider(InputGainSlider, "InputGain");
  BindSlider(BitDepthSlider, "BitDepth");
  BindSlider(DecimationSlider, "Decimation");
  SetClientSize(213, 103);
}
