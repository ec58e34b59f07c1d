#include "contraptions/CmixReverbFrm.h"

#include <QLabel>

#include "contraptions/CmixReverb.h"
#include "controls/CXQDSlider.h"
#include "engine/Contraption.h"

TNastyReverbForm::TNastyReverbForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFCmixReverb*>(contraption->GetProcessor()) : nullptr) {
  Label1 = new QLabel(QStringLiteral("Reverb time:"), this);
  Label1->move(5, 25);
  Label2 = new QLabel(QStringLiteral("Wet/dry mix:"), this);
  Label2->move(5, 51);

  ReverbTimeSlider = new CXQDSlider(this);
  WetnessSlider = new CXQDSlider(this);
  int y = 23;
  for (CXQDSlider* s : {ReverbTimeSlider, WetnessSlider}) {
    s->SetOrientation(CXQDSliderOrientation::soHorizontal);
    s->setGeometry(68, y, 140, 20);
    y += 26;
  }

  BindSlider(ReverbTimeSlider, "ReverbTime");
  BindSlider(WetnessSlider, "WetDryMix");
  SetClientSize(212, 73);
}
