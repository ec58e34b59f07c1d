/*
 * Builds the five-comb editor: a master gain slider and five rows, each binding its frequency,
 * reverb-time and gain sliders to the processor's properties. A row's frequency is shown three
 * ways: as a slider, as two-decimal text and as a note name. Each of the three edit paths (slider,
 * text, keyboard picker) brings the other two in line. The text and picker paths then report the
 * edit. Every handler returns at once when the form has no processor.
 */
#include "contraptions/Combs5Frm.h"

#include <string>

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "contraptions/Combs5.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXNumberText.h"
#include "engine/Contraption.h"
#include "ui/App.h"
#include "ui/NotePickerFrm.h"
#include "ui/TextUtils.h"

namespace {
// Row k's top is 73 + 24k, so the five rows stand at 73, 97, 121, 145 and 169, and the client
// height of 193 leaves one row step below the last.
constexpr int kRowTop = 73;
constexpr int kRowStep = 24;
// The keyboard the note names open: from c1 (16.35 Hz) over seven octaves,
// all within the frequencies a comb takes.
constexpr int kPickerBottomKey = 12;
constexpr int kPickerKeys = 84;

// Sets the colour a QLabel paints its text with by changing the WindowText role in a copy of the
// widget's palette and assigning the copy back.
void SetTextColor(QWidget* w, TColor c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, ToQColor(c));
  w->setPalette(p);
}
} // namespace

TCombs5Form::TCombs5Form(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PF5Combs*>(contraption->GetProcessor()) : nullptr) {
  MasterGainLabel = AddLabel(this, "Master Gain:", 5, 25);
  FrequencyLabel = AddLabel(this, "Frequency:", 12, 55);
  ReverbTimeLabel = AddLabel(this, "Reverb time:", 242, 55);
  GainLabel = AddLabel(this, "Gain:", 388, 55);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 49, 658, 2);
  InputGainSlider = AddSlider(this, 69, 23, 140);
  for (int k = 0; k < Rows; ++k) {
    const int y = kRowTop + kRowStep * k;
    const std::string number = std::to_string(k + 1);
    // Row numbers 1 to 5, the first one pixel further right.
    RowLabel[k] = AddLabel(this, number.c_str(), k == 0 ? 3 : 2, y + 2);
    FrequencySlider[k] = AddSlider(this, 12, y, 140, CXQDSliderScale::scLogarithmic);
    FrequencyEdit[k] = new CXNumberText(this);
    FrequencyEdit[k]->setGeometry(153, y, 51, 21);
    // k is captured by value so each text reports its own row.
    FrequencyEdit[k]->OnChange = [this, k](QWidget*, double hz) { FrequencyEditChange(k, hz); };
    FrequencyEdit[k]->OnNotANumber = [](QWidget*, const std::string& text) { ShowNotANumber(text); };
    NotePanel[k] = new QLabel(this);
    NotePanel[k]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    NotePanel[k]->setAlignment(Qt::AlignCenter);
    NotePanel[k]->setGeometry(205, y, 31, 20);
    // Releases on the note name reach eventFilter, which turns them into NotePanelMouseUp.
    NotePanel[k]->installEventFilter(this);
    ReverbSlider[k] = AddSlider(this, 242, y, 140);
    GainSlider[k] = AddSlider(this, 388, y, 140);
  }

  BindSlider(InputGainSlider, "InputGain");
  for (int k = 0; k < Rows; ++k) {
    // Slider k and its change handler share the tag k + 1, so a change to Frequency_k calls
    // FrequencyChanged(k) to refresh that row's text and note name.
    BindSlider(FrequencySlider[k], "Frequency_" + std::to_string(k), k + 1);
    SetChangeHandler([this, k](TContraptionForm*) { FrequencyChanged(k); }, k + 1);
  }
  for (int k = 0; k < Rows; ++k) BindSlider(ReverbSlider[k], "ReverbTime_" + std::to_string(k));
  for (int k = 0; k < Rows; ++k) BindSlider(GainSlider[k], "Gain_" + std::to_string(k));
  // The slider's range bounds what the text may set.
  for (int k = 0; k < Rows; ++k) {
    FrequencyEdit[k]->SetMin(FrequencySlider[k]->Min());
    FrequencyEdit[k]->SetMax(FrequencySlider[k]->Max());
  }
  SetClientSize(532, 193);
}

void TCombs5Form::ShowNote(int k, double hz) {
  bool inTune = false;
  const int note = FrequencyToNoteInTune(hz, inTune);
  NotePanel[k]->setText(QString::fromStdString(NoteNameText(note)));
  SetTextColor(NotePanel[k], inTune ? clWindowText : clGrayText);
}

void TCombs5Form::FrequencyChanged(int k) {
  if (!Processor) return;
  const double hz = Processor->Frequency[k].GetValue();
  FrequencyEdit[k]->SetText(FloatToTextDecimals(hz, 2));
  ShowNote(k, hz);
}

void TCombs5Form::FrequencyEditChange(int k, double hz) {
  if (!Processor) return;
  // The text already shows hz, so only the property, the slider and the note name are brought in
  // line before the edit is reported.
  Processor->Frequency[k].SetValue(hz);
  FrequencySlider[k]->SetValue(hz);
  ShowNote(k, hz);
  PropertyEdited();
}

void TCombs5Form::NotePanelMouseUp(int k, QPoint screenPoint) {
  if (!Processor) return;
  // The keyboard opens at the released screen point, marking the note nearest the current
  // frequency.
  const int note =
      PickNote(screenPoint.x(), screenPoint.y(), FrequencyToNote(Processor->Frequency[k].GetValue()),
               kPickerBottomKey, kPickerKeys);
  // A result of zero or less means no note was picked, and nothing changes.
  if (note <= 0) return;
  const double hz = NoteToFrequency(note);
  Processor->Frequency[k].SetValue(hz);
  FrequencyEdit[k]->SetText(FloatToTextDecimals(hz, 2));
  FrequencySlider[k]->SetValue(hz);
  ShowNote(k, hz);
  PropertyEdited();
}

bool TCombs5Form::eventFilter(QObject* watched, QEvent* event) {
  // Only releases on one of the note names are taken and marked handled by returning true; every
  // other event goes to the base form's filter.
  if (event->type() == QEvent::MouseButtonRelease)
    for (int k = 0; k < Rows; ++k)
      if (watched == NotePanel[k]) {
        NotePanelMouseUp(k, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
      }
  return TContraptionForm::eventFilter(watched, event);
}
