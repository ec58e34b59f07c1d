#include "contraptions/PanPotMixerFrm.h"

#include <string>

#include <QLabel>

#include "contraptions/Mixers.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

TPanPotMixerForm::TPanPotMixerForm(PFContraption* contraption, QWidget* parent)
    : TMixerForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFPanPotMixer*>(contraption->GetProcessor()) : nullptr) {
  // Each number stands centred above its pan knob, the rows 10 pixels lower to
  // make room: beside the knob a two-digit number would run into the knob to
  // its left.
  MasterKnob = Knob(30, 75);
  Label2 = Label(QStringLiteral("Master"), 30, 61, 35, 13, Qt::AlignHCenter);
  Knob2 = Knob(75, 75);
  Label3 = Label(QStringLiteral("Pan:"), 0, 31, 22, 13, Qt::AlignLeft, true);
  Label4 = Label(QStringLiteral("Gain:"), 0, 71, 25, 13, Qt::AlignLeft, true);
  Knob1 = Knob(75, 35);
  Label1 = Label(QStringLiteral("1"), 75, 21, 35, 13, Qt::AlignHCenter);

  BindKnob(MasterKnob, "MasterGain");
  BindKnob(Knob1, "Pan_0");
  BindKnob(Knob2, "Gain_0");
  const int channels = Processor ? Processor->InletCount() : 1;
  GainKnobs = {Knob2};
  PanKnobs = {Knob1};
  for (int k = 1; k < channels; ++k) {
    PanKnobs.push_back(ChannelKnob(Knob1, k, "Pan_" + std::to_string(k)));
    GainKnobs.push_back(ChannelKnob(Knob2, k, "Gain_" + std::to_string(k)));
    ChannelLabel(Label1, k, QString::number(k + 1));
  }
  FitToChannels(GainKnobs.back(), 113);
}
