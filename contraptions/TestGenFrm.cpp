/*
 * Lays out the test generator's editor: sine and noise buttons, a volume knob and a frequency box
 * bound to the processor's properties. A click writes Waveform from the buttons, and a Waveform
 * change from anywhere sets the buttons from the value.
 */
#include "contraptions/TestGenFrm.h"

#include <QLabel>
#include <QRadioButton>

#include "contraptions/LibraryFrm.h"
#include "contraptions/TestGen.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

TTestGenForm::TTestGenForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFTestSignalGenerator*>(contraption->GetProcessor()) : nullptr) {
  setWindowTitle(QStringLiteral("Test Signal Generator"));

  SineRadioButton = new QRadioButton(QStringLiteral("Sine"), this);
  SineRadioButton->setGeometry(2, 20, 49, 25);
  SineRadioButton->setChecked(true);
  NoiseRadioButton = new QRadioButton(QStringLiteral("Noise"), this);
  NoiseRadioButton->setGeometry(2, 50, 49, 19);
  // Both buttons share one handler, which reads only the sine button: the buttons are exclusive
  // radio buttons, so a click on Noise leaves Sine unchecked.
  for (QRadioButton* b : {SineRadioButton, NoiseRadioButton})
    QObject::connect(b, &QRadioButton::clicked, this, [this] { SineRadioButtonClick(); });
  OfferPropertyMenu(this, {SineRadioButton, NoiseRadioButton}, "Waveform");

  VolumeKnob = new CXQDKnob(this);
  VolumeKnob->setGeometry(140, 35, 35, 35);
  VolumeKnob->SetMax(1.0);

  FrequencyEdit = new CXNumberEdit(this);
  FrequencyEdit->setGeometry(45, 22, 66, 21);
  // These limits are the ones the generator holds its frequency to.
  FrequencyEdit->SetMin(10.0);
  FrequencyEdit->SetMax(20000.0);
  FrequencyEdit->SetValue(20000.0);
  FrequencyEdit->SetAutoIncrement(false);
  FrequencyEdit->SetIncrement(1.0);
  FrequencyEdit->SetEditTabStop(true);

  // Centred over the knob.
  Label1 = new QLabel(QStringLiteral("Volume"), this);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setGeometry(127, 21, 61, 14);
  Label2 = new QLabel(QStringLiteral("(Hz)"), this);
  Label2->move(113, 25);

  BindKnob(VolumeKnob, "Amplitude");
  BindNumberEdit(FrequencyEdit, "Frequency");
  // Runs WaveformChanged on each Waveform change, so a value set elsewhere shows on the buttons.
  BindNotifyEvent([this](int) { WaveformChanged(); }, "Waveform");
  SetClientSize(182, 73);
}

void TTestGenForm::WaveformChanged() {
  // Without a PFTestSignalGenerator the buttons are left as they are.
  if (!Processor) return;
  // The generator plays noise for anything but sine, so that is what shows.
  const bool sine = Processor->Waveform.GetValue() == PFTestSignalGenerator::SineWaveform;
  SineRadioButton->setChecked(sine);
  NoiseRadioButton->setChecked(!sine);
}

void TTestGenForm::SineRadioButtonClick() {
  if (!Processor) return;
  // Sine checked writes 1, otherwise 0 for noise; PropertyEdited follows the write.
  Processor->Waveform.SetValue(SineRadioButton->isChecked() ? PFTestSignalGenerator::SineWaveform
                                                            : PFTestSignalGenerator::NoiseWaveform);
  PropertyEdited();
}
