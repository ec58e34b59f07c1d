#include "contraptions/GainsFrm.h"

#include <QLabel>

#include "contraptions/Gains.h"
#include "engine/Contraption.h"

TGainForm::TGainForm(PFContraption* contraption, QWidget* parent)
    : TMixerForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFGain*>(contraption->GetProcessor()) : nullptr) {
  Label2 = Label(QStringLiteral("Gain:"), 0, 21, 28, 13, Qt::AlignLeft);
  // Clear of the label's text, which is wider than the 25 pixels before x 25.
  GainKnob = Knob(30, 25);
  BindKnob(GainKnob, "Gain");
  SetClientSize(126, 63);
}
