/*
 * Helpers the mixer editors build with: a designed knob or label, a channel's copy of one shifted
 * Pitch × k to the right, and the form's width fitted to the last copy.
 */
#include "contraptions/MixerFrm.h"

#include <QLabel>

#include "contraptions/LibraryFrm.h"
#include "controls/CXQDKnob.h"

CXQDKnob* TMixerForm::Knob(int x, int y) {
  CXQDKnob* knob = AddKnob(this, x, y);
  knob->SetMax(1.0);
  knob->SetFrequency(1.0);
  return knob;
}

QLabel* TMixerForm::Label(const QString& caption, int x, int y, int w, int h, Qt::Alignment alignment,
                          bool autoSize) {
  auto* label = new QLabel(caption, this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setGeometry(x, y, w, h);
  if (autoSize) label->adjustSize();
  return label;
}

CXQDKnob* TMixerForm::ChannelKnob(const CXQDKnob* designed, int k, const std::string& property) {
  // A knob designed at x 60 is copied for channel 3 at 60 + 45 × 3 = 195.
  CXQDKnob* knob = Knob(designed->x() + Pitch * k, designed->y());
  knob->SetMin(0.0);
  knob->Tag = k;
  BindKnob(knob, property);
  return knob;
}

QLabel* TMixerForm::ChannelLabel(const QLabel* designed, int k, const QString& caption) {
  // Only the horizontal alignment is copied, and Label adds AlignTop back.
  return Label(caption, designed->x() + Pitch * k, designed->y(), designed->width(), designed->height(),
               designed->alignment() & Qt::AlignHorizontal_Mask);
}

void TMixerForm::FitToChannels(const CXQDKnob* last, int clientHeight) {
  // With the last knob at x 195, the client area is 240 wide.
  SetClientSize(last->x() + Pitch, clientHeight);
}
