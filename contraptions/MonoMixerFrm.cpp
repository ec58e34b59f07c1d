#include "contraptions/MonoMixerFrm.h"

#include <string>

#include <QLabel>

#include "contraptions/Mixers.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

TMonoMixerForm::TMonoMixerForm(PFContraption* contraption, QWidget* parent)
    : TMixerForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFMonoMixer*>(contraption->GetProcessor()) : nullptr) {
  // Each number stands centred above its knob, as in the stereo editor, the
  // row 10 pixels lower to make room: beside the knob a two-digit number would
  // run into the knob to its left.
  Label1 = Label(QStringLiteral("1"), 60, 21, 35, 13, Qt::AlignHCenter);
  Knob1 = Knob(60, 35);
  MasterKnob = Knob(15, 35);
  Label2 = Label(QStringLiteral("M"), 15, 21, 35, 13, Qt::AlignHCenter);

  BindKnob(MasterKnob, "MasterGain");
  BindKnob(Knob1, "Gain_0");
  const int channels = Processor ? Processor->InletCount() : 1;
  Knobs = {Knob1};
  for (int k = 1; k < channels; ++k) {
    Knobs.push_back(ChannelKnob(Knob1, k, "Gain_" + std::to_string(k)));
    ChannelLabel(Label1, k, QString::number(k + 1));
  }
  FitToChannels(Knobs.back(), 73);
}
