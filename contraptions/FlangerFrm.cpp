/*
 * Builds the Flanger editor from four labels and four sliders spaced 26 pixels apart. Each slider
 * is bound by property name, and the range slider sets both ends of FrequencyRange.
 */
#include "contraptions/FlangerFrm.h"

#include <QLabel>

#include "contraptions/Flanger.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "engine/Contraption.h"

namespace {
// Only the top-left corner is set, so the label keeps its natural size.
QLabel* Label(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  return l;
}

// Every plain slider shares x 68, width 140 and height 20; only its top and its scale differ.
CXQDSlider* Slider(QWidget* parent, int y, CXQDSliderScale scale) {
  auto* s = new CXQDSlider(parent);
  s->SetOrientation(CXQDSliderOrientation::soHorizontal);
  s->SetScale(scale);
  s->setGeometry(68, y, 140, 20);
  return s;
}
} // namespace

TFlangerForm::TFlangerForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFFlanger*>(contraption->GetProcessor()) : nullptr) {
  Label1 = Label(this, "Range:", 5, 25);
  Label3 = Label(this, "Rate:", 5, 51);
  Label4 = Label(this, "Feedback:", 5, 77);
  Label2 = Label(this, "Wet/dry mix:", 5, 103);

  FrequencyRangeSlider = new CXRangeSlider(this);
  FrequencyRangeSlider->SetOrientation(CXRangeSliderOrientation::rsHorizontal);
  // Frequency range and rate use logarithmic scales, while feedback and mix are linear.
  FrequencyRangeSlider->SetScale(CXRangeSliderScale::rscLogarithmic);
  FrequencyRangeSlider->setGeometry(68, 23, 140, 20);
  RateSlider = Slider(this, 49, CXQDSliderScale::scLogarithmic);
  FeedbackSlider = Slider(this, 75, CXQDSliderScale::scLinear);
  WetnessSlider = Slider(this, 101, CXQDSliderScale::scLinear);

  BindRangeSlider(FrequencyRangeSlider, "FrequencyRange");
  BindSlider(RateSlider, "Rate");
  BindSlider(FeedbackSlider, "Feedback");
  BindSlider(WetnessSlider, "WetDryMix");
  SetClientSize(212, 123);
}
