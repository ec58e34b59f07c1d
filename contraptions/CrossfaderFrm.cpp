/*
 * Lays out the crossfader editor and binds each control to the property of the same role: the
 * horizontal fader to Fade over 0 to 1, and the two trim knobs and the master knob to TrimA, TrimB
 * and MasterGain.
 */
#include "contraptions/CrossfaderFrm.h"

#include <QLabel>

#include "contraptions/Crossfader.h"
#include "controls/CXQDKnob.h"
#include "controls/CXQDSlider.h"
#include "engine/Contraption.h"

TCrossfaderForm::TCrossfaderForm(PFContraption* contraption, QWidget* parent)
    : TMixerForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFCrossfader*>(contraption->GetProcessor()) : nullptr) {
  Knob1 = Knob(51, 34);
  Label1 = Label(QStringLiteral("1 & 2"), 41, 20, 56, 13, Qt::AlignHCenter);
  Knob2 = Knob(251, 34);
  Label2 = Label(QStringLiteral("3 & 4"), 241, 20, 56, 13, Qt::AlignHCenter);
  Fader = new CXQDSlider(this);
  Fader->SetOrientation(CXQDSliderOrientation::soHorizontal);
  Fader->setGeometry(96, 34, 144, 35);
  Fader->SetMax(1.0);
  Fader->SetFrequency(1.0);
  Label3 = Label(QStringLiteral("Master"), -2, 20, 46, 13, Qt::AlignHCenter);
  MasterKnob = Knob(3, 34);
  // All three knobs share the processor's gain ceiling.
  for (CXQDKnob* knob : {Knob1, Knob2, MasterKnob}) knob->SetMax(PFCrossfader::MaxGain);

  BindSlider(Fader, "Fade");
  BindKnob(Knob1, "TrimA");
  BindKnob(Knob2, "TrimB");
  BindKnob(MasterKnob, "MasterGain");
  SetClientSize(292, 74);
}
