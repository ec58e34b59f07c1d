/*
 * Lays out the delay-line granulator's editor on the shared granulator form and binds every
 * control to its property by name. Range sliders go to the properties drawn from a range. Plain
 * sliders, a check box and a number edit go to single values.
 */
#include "contraptions/DLGranulatorFrm.h"

#include <QCheckBox>

#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"

namespace {
constexpr int kTop = 34, kCaptionTop = 20, kRowTop = 147;
} // namespace

TDLGranulatorForm::TDLGranulatorForm(PFContraption* contraption, QWidget* parent)
    : TGranulatorForm(contraption, parent, true) {
  InputGainSlider = Slider(3, kTop, 35, kCaptionTop, "InGain");
  MakeShared(41, 79, 232, 318, 356, 394, 432, kTop, kCaptionTop, kRowTop, 214, 275, 318);
  // Moved only once the shared controls are made.
  GDurSlider->move(356, 33);
  DelaySlider = RangeSlider(117, kTop, 35, kCaptionTop, "Delay");
  FeedbackSlider = Slider(155, kTop, 35, kCaptionTop, "Feed");
  MixSlider = Slider(193, kTop, 35, kCaptionTop, "Mix");
  IOTSlider = RangeSlider(280, kTop, 35, kCaptionTop, "IOT");
  // Inter-onset times span 0.5 to 2000 ms, so a logarithmic scale keeps the short times usable.
  IOTSlider->SetScale(CXRangeSliderScale::rscLogarithmic);
  FreezeCheckBox = new QCheckBox(QStringLiteral("Freeze"), this);
  FreezeCheckBox->setGeometry(117, 149, 56, 17);

  BindRangeSlider(DelaySlider, "DelayTime");
  BindRangeSlider(AmpSlider, "Amplitude");
  BindRangeSlider(PanSlider, "Panning");
  BindRangeSlider(PitchSlider, "PitchScaler");
  BindRangeSlider(IOTSlider, "InteronsetTime");
  BindRangeSlider(GDurSlider, "GrainDuration");
  BindRangeSlider(TrapFactSlider, "AttDecRatio");
  BindRangeSlider(SkewSlider, "GrainSkew");
  BindSlider(FeedbackSlider, "Feedback");
  BindCheckBox(FreezeCheckBox, "Freeze", true);
  BindSlider(MixSlider, "WetDryMix");
  BindSlider(QuantSlider, "QuantizeAmount");
  BindNumberEdit(MaxGrainsNumberEdit, "MaxGrains");
  BindSlider(InputGainSlider, "InputGain");
  // QuantizeClocks has no control of its own; a change to it calls ShowQuantizeClocks.
  BindNotifyEvent([this](int) { ShowQuantizeClocks(); }, "QuantizeClocks");
  SetClientSize(472, 173);
  // Called only after every control is bound.
  FormCreate();
}
