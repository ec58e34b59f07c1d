#include "contraptions/ParaEQFrm.h"

#include <QLabel>

#include "contraptions/ParaEQ.h"
#include "controls/CXQDKnob.h"
#include "engine/Contraption.h"

namespace {
constexpr int kKnob = 34;
constexpr int kCfX = 46, kBwX = 90, kGainX = 134;
constexpr int kFirstRowY = 34, kRowStep = 37;

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, Qt::Alignment align) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setGeometry(x, y, w, 14);
  return l;
}

CXQDKnob* Knob(QWidget* parent, int x, int row, CXQDKnobScale scale) {
  auto* k = new CXQDKnob(parent);
  k->SetScale(scale);
  k->setGeometry(x, kFirstRowY + row * kRowStep, kKnob, kKnob);
  return k;
}
} // namespace

TParaEQForm::TParaEQForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFMonoParametric*>(contraption->GetProcessor()) : nullptr) {
  Label(this, "Cf", kCfX - 4, 20, kKnob + 8, Qt::AlignHCenter);
  Label(this, "Bw", kBwX - 4, 20, kKnob + 8, Qt::AlignHCenter);
  Label(this, "Gain", kGainX - 4, 20, kKnob + 8, Qt::AlignHCenter);
  const char* const rows[] = {"Hi:", "Mid1:", "Mid2:", "Low:"};
  for (int r = 0; r < 4; ++r) Label(this, rows[r], 4, kFirstRowY + r * kRowStep + 10, 40, Qt::AlignLeft);

  const auto log = CXQDKnobScale::ksLogarithmic, lin = CXQDKnobScale::ksLinear;
  hsCFKnob = Knob(this, kCfX, 0, log);
  hsGainKnob = Knob(this, kGainX, 0, lin);
  bp1CFKnob = Knob(this, kCfX, 1, log);
  bp1BWKnob = Knob(this, kBwX, 1, log);
  bp1GainKnob = Knob(this, kGainX, 1, lin);
  bp2CFKnob = Knob(this, kCfX, 2, log);
  bp2BWKnob = Knob(this, kBwX, 2, log);
  bp2GainKnob = Knob(this, kGainX, 2, lin);
  lsCFKnob = Knob(this, kCfX, 3, log);
  lsGainKnob = Knob(this, kGainX, 3, lin);

  BindKnob(hsCFKnob, "HSCutoffFrequency");
  BindKnob(hsGainKnob, "HSGain");
  BindKnob(bp1CFKnob, "BP1CenterFrequency");
  BindKnob(bp1BWKnob, "BP1Bandwidth");
  BindKnob(bp1GainKnob, "BP1Gain");
  BindKnob(bp2CFKnob, "BP2CenterFrequency");
  BindKnob(bp2BWKnob, "BP2Bandwidth");
  BindKnob(bp2GainKnob, "BP2Gain");
  BindKnob(lsCFKnob, "LSCutoffFrequency");
  BindKnob(lsGainKnob, "LSGain");
  SetClientSize(182, 183);
}
