/*
 * Builds the BubbleBlower editor. It finds the BubbleBlower processor behind the contraption and
 * adds the sample-file panel when there is one. It lays out the shared granulator sliders plus an
 * in-skip range and a density slider, and binds each control to the processor property of the same
 * name; UpdateCustomControls refreshes the file panel.
 */
#include "contraptions/BubbleBlowerFrm.h"

#include "contraptions/BubbleBlower.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "engine/Contraption.h"

namespace {
constexpr int kTop = 65, kCaptionTop = 51, kRowTop = 178;
} // namespace

// Choosing a quantisation here is no edit: it neither clears the preset
// number nor marks the document.
TBubbleBlowerForm::TBubbleBlowerForm(PFContraption* contraption, QWidget* parent)
    : TGranulatorForm(contraption, parent, false),
      Processor(contraption ? dynamic_cast<PFBubbleBlower*>(contraption->GetProcessor()) : nullptr) {
  // Without a BubbleBlower processor no file panel is made and files stays null, which
  // UpdateCustomControls checks for.
  if (Processor)
    files = std::make_unique<PFSampleFilePanel>(*this, Processor->File, Processor->Sample(), 335);
  MakeShared(5, 43, 119, 204, 243, 281, 319, kTop, kCaptionTop, kRowTop, 101, 162, 205);
  DelaySlider = RangeSlider(81, kTop, 35, kCaptionTop, "Inskip");
  DensitySlider = Slider(164, kTop, 35, kCaptionTop, "Density");
  // Logarithmic, since the processor takes Density from 0.1 to 2000 grains a second.
  DensitySlider->SetScale(CXQDSliderScale::scLogarithmic);

  // Each name must equal a property name added in PFBubbleBlower::GetPropertyTable.
  BindRangeSlider(DelaySlider, "Inskip");
  BindRangeSlider(AmpSlider, "Amplitude");
  BindRangeSlider(PanSlider, "Panning");
  BindRangeSlider(PitchSlider, "PitchScaler");
  BindSlider(DensitySlider, "Density");
  BindRangeSlider(GDurSlider, "GrainDuration");
  BindRangeSlider(TrapFactSlider, "AttDecRatio");
  BindRangeSlider(SkewSlider, "GrainSkew");
  BindSlider(QuantSlider, "QuantizeAmount");
  BindNumberEdit(MaxGrainsNumberEdit, "MaxGrains");
  // QuantizeClocks has no control here; a change to it only calls ShowQuantizeClocks.
  BindNotifyEvent([this](int) { ShowQuantizeClocks(); }, "QuantizeClocks");
  SetClientSize(362, 202);
  FormCreate();
}

void TBubbleBlowerForm::UpdateCustomControls() {
  if (files) files->Refresh();
}
