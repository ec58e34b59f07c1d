/*
 * Builds the editor of any stereo mixer size. The master knob and the first pair's knob are laid
 * out by hand. Each further pair then gets a knob and caption made from Knob1 and Label1, and the
 * form is sized to the last knob.
 */
#include "contraptions/StereoMixerFrm.h"

#include <string>

#include <QLabel>

#include "contraptions/Mixers.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

namespace {
// The inlets of pair k, counted from 1: "1 & 2", "3 & 4", ...
QString PairCaption(int k) { return QStringLiteral("%1 & %2").arg(2 * k + 1).arg(2 * k + 2); }
} // namespace

TStereoMixerForm::TStereoMixerForm(PFContraption* contraption, QWidget* parent)
    : TMixerForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFStereoMixer*>(contraption->GetProcessor()) : nullptr) {
  Label2 = Label(QStringLiteral("Master"), 0, 21, 56, 13, Qt::AlignHCenter);
  MasterKnob = Knob(10, 35);
  Knob1 = Knob(55, 35);
  Label1 = Label(PairCaption(0), 45, 21, 56, 13, Qt::AlignHCenter);

  BindKnob(MasterKnob, "MasterGain");
  BindKnob(Knob1, "Gain_0");
  // Two inlets per pair; with no processor only the first pair's knob is made.
  const int pairs = Processor ? Processor->InletCount() / 2 : 1;
  Knobs = {Knob1};
  for (int k = 1; k < pairs; ++k) {
    Knobs.push_back(ChannelKnob(Knob1, k, "Gain_" + std::to_string(k)));
    ChannelLabel(Label1, k, PairCaption(k));
  }
  FitToChannels(Knobs.back(), 73);
}
