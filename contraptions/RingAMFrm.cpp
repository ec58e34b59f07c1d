/*
 * Builds the RingAM editor: a frequency knob bound to "Frequency" and two radio buttons that stand
 * for the "AM" property. A click writes the property through the processor and reports the edit. A
 * change notice on "AM" sets both buttons from the stored value, so they show what the processor
 * holds.
 */
#include "contraptions/RingAMFrm.h"

#include <QRadioButton>

#include "contraptions/LibraryFrm.h"
#include "contraptions/RingAM.h"
#include "engine/Contraption.h"

TRingAMForm::TRingAMForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFRingAM*>(contraption->GetProcessor()) : nullptr) {
  Label1 = AddCentredLabel(this, "Frequency", 0, 21, 56);
  FrequencyKnob = AddKnob(this, 10, 35);
  RingRadioButton = new QRadioButton(QStringLiteral("Ring Mod"), this);
  RingRadioButton->setGeometry(55, 25, 76, 21);
  RingRadioButton->setChecked(true);
  AMRadioButton = new QRadioButton(QStringLiteral("AM"), this);
  AMRadioButton->setGeometry(55, 45, 76, 21);
  QObject::connect(RingRadioButton, &QRadioButton::clicked, this, [this] { RingRadioButtonClick(); });
  QObject::connect(AMRadioButton, &QRadioButton::clicked, this, [this] { AMRadioButtonClick(); });
  OfferPropertyMenu(this, {RingRadioButton, AMRadioButton}, "AM");

  BindKnob(FrequencyKnob, "Frequency");
  BindNotifyEvent([this](int) { ModeChanged(); }, "AM");
  SetClientSize(132, 73);
}

void TRingAMForm::ModeChanged() {
  // Processor is null when the form has no contraption or its processor is not a PFRingAM; the
  // buttons then keep whatever state they have.
  if (!Processor) return;
  const bool am = Processor->AM.GetValue();
  AMRadioButton->setChecked(am);
  RingRadioButton->setChecked(!am);
}

void TRingAMForm::RingRadioButtonClick() {
  if (!Processor) return;
  Processor->AM.SetValue(false);
  PropertyEdited();
}

void TRingAMForm::AMRadioButtonClick() {
  if (!Processor) return;
  Processor->AM.SetValue(true);
  PropertyEdited();
}
