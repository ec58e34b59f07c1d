/*
 * Builds the Arpeggiator editor: knobs, a mute box, drop-down lists for the integer choices, a
 * piano keyboard for the pitch set, a cycle-length field and a two-row step grid for Triggers and
 * Ties. Knobs, the check box and the number field are bound by property name. The lists, the
 * keyboard and the grid are linked by hand: notify callbacks show a property, and user handlers
 * write it and call PropertyEdited. Without a PFArpeggiator the hand-made links are skipped and
 * the handlers return at once.
 */
#include "contraptions/ArpeggiatorFrm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include "contraptions/Arpeggiator.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXPianoKeyboard.h"
#include "controls/CXQDKnob.h"
#include "controls/CXStepGrid.h"
#include "engine/Contraption.h"
#include "platform/ui/ComboBox.h"

namespace {
// The caption sits at captionY, above the knob at y.
CXQDKnob* Knob(QWidget* parent, int x, int y, const char* caption, int captionY) {
  AddKnobCaption(parent, caption, x, captionY);
  return AddKnob(parent, x, y);
}

// A caption to the left of x, ending just before it.
void CaptionBefore(QWidget* parent, const char* caption, int x, int y) {
  // Placed first so that its size hint, which depends on the text, gives the width; it is then
  // moved to end 4 pixels left of x.
  QLabel* l = AddLabel(parent, caption, 0, y);
  l->move(x - 4 - l->sizeHint().width(), y);
}

// A drop-down list with its caption to the left, ending just before it.
QComboBox* Combo(QWidget* parent, int x, int y, int w, const QStringList& items, const char* caption) {
  auto* c = new TComboBox(parent);
  c->addItems(items);
  c->setGeometry(x, y, w, 21);
  CaptionBefore(parent, caption, x, y + 3);
  return c;
}

// Items run from..to as text, so an item's index is its value minus from: Numbers(1, 8) puts 4 at
// index 3.
QStringList Numbers(int from, int to) {
  QStringList n;
  for (int i = from; i <= to; ++i) n << QString::number(i);
  return n;
}

// The item a value stands for, for values no item gives (a hand-edited
// document) the one that plays.
void ShowIndex(QComboBox* c, int index) { c->setCurrentIndex(std::clamp(index, 0, c->count() - 1)); }
} // namespace

TArpeggiatorForm::TArpeggiatorForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFArpeggiator*>(contraption->GetProcessor()) : nullptr) {
  setWindowTitle(QStringLiteral("Arpeggiator"));

  VolumeKnob = Knob(this, 10, 35, "Volume", 21);
  MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
  MuteCheckBox->setGeometry(5, 74, 48, 15);

  const QStringList waves = {QStringLiteral("sine"), QStringLiteral("saw"), QStringLiteral("square")};
  Osc1WaveformComboBox = Combo(this, 97, 24, 55, waves, "Osc 1:");
  Osc2WaveformComboBox = Combo(this, 97, 48, 55, waves, "Osc 2:");
  Osc2Transpose = new TComboBox(this);
  Osc2Transpose->addItems(Numbers(0, 24));
  Osc2Transpose->setGeometry(158, 48, 59, 21);
  AddLabel(this, "Osc 2 Trans:", 158, 31);
  DetuneAmountKnob = Knob(this, 230, 35, "Detune", 21);
  OscBalanceKnob = Knob(this, 290, 35, "Balance", 21);
  OscFeedbackKnob = Knob(this, 350, 35, "Feedback", 21);
  OscFeedbackKnob->resize(35, 34);
  GlideKnob = Knob(this, 410, 35, "Glide", 21);
  // Glide is shown on a logarithmic scale, matching its 0.0001 to 1 property range.
  GlideKnob->SetScale(CXQDKnobScale::ksLogarithmic);

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(55, 80, 388, 7);

  DirectionComboBox = Combo(
      this, 200, 90, 85,
      {QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up/Down"), QStringLiteral("Random")},
      "Direction:");
  BaseComboBox = Combo(this, 200, 114, 85, Numbers(1, 8), "Base Octave:");
  TransComboBox = Combo(this, 200, 138, 85, Numbers(1, 12), "Cy. Trans:");
  RangeComboBox = Combo(this, 200, 162, 85, Numbers(1, 8), "Range:");

  AddLabel(this, "Pitch Set:", 5, 115);
  NotesKeyboard = new CXPianoKeyboard(this);
  // Several keys can be selected at once, one per note of the set.
  NotesKeyboard->SetInputMode(CXQDKeyboardMode::kbMultiple);
  NotesKeyboard->SetBottomKey(LowestKey);
  NotesKeyboard->SetKeyRange(KeyCount);
  NotesKeyboard->SetAutoSize(true);
  NotesKeyboard->SetBounds(5, 131, 115, 53);
  NotesKeyboard->SetSelectedKey(LowestKey);
  NotesKeyboard->OnChange = [this](QWidget*) { NotesKeyboardChange(); };

  GroupBox1 = new QGroupBox(QStringLiteral("Random"), this);
  GroupBox1->setGeometry(300, 86, 141, 73);
  RandomSkipKnob = Knob(GroupBox1, 20, 31, "Skip", 17);
  RandomRepeatKnob = Knob(GroupBox1, 80, 31, "Repeat", 17);

  CycleLengthEdit = new CXNumberEdit(this);
  CycleLengthEdit->setGeometry(382, 163, 59, 21);
  CycleLengthEdit->SetIncrement(1.0);
  CycleLengthEdit->SetIntegersOnly(true);
  CycleLengthEdit->SetEditTabStop(true);
  CaptionBefore(this, "Cycle Length:", 382, 166);

  Panel1 = new QWidget(this);
  Panel1->setGeometry(5, 187, 440, 56);
  AddBeatMarks(Panel1, 49, 0, 12, 2);
  AddLabel(Panel1, "Triggers:", 0, 18);
  AddLabel(Panel1, "Ties:", 0, 35);
  SequenceDrawGrid = new CXStepGrid(Panel1);
  SequenceDrawGrid->setGeometry(49, 15, 387, 38);
  SequenceDrawGrid->SetGrid(PFArpeggiator::StepCount, 11, 2, 16);
  SequenceDrawGrid->OnDrawCell = [this](QWidget*, int col, int row, const TRect& r) {
    DrawCell(col, row, r);
  };
  SequenceDrawGrid->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int x, int y) {
    SequenceDrawGridMouseDown(x, y);
  };
  SequenceDrawGrid->OnKeyDown = [this](QWidget*, int& key, TShiftState) { SequenceDrawGridKeyDown(key); };

  BindKnob(VolumeKnob, "Volume");
  BindCheckBox(MuteCheckBox, "Mute", true);
  BindKnob(OscFeedbackKnob, "OscFeedback");
  BindKnob(DetuneAmountKnob, "DetuneAmount");
  BindKnob(OscBalanceKnob, "OscBalance");
  BindKnob(GlideKnob, "Glide");
  BindKnob(RandomSkipKnob, "RandomSkip");
  BindKnob(RandomRepeatKnob, "RandomRepeat");
  BindNumberEdit(CycleLengthEdit, "CycleLength");

  // Each combo box shows its property; a choice writes it. "BaseOctave",
  // "CycleTranspose" and "Range" count from 1, the others from 0.
  const struct {
    QComboBox* box;
    SXIntProperty* property;
    const char* name;
    int first;
  } combos[] = {{Osc1WaveformComboBox, Processor ? &Processor->Osc1Waveform : nullptr, "Osc1Waveform", 0},
                {Osc2WaveformComboBox, Processor ? &Processor->Osc2Waveform : nullptr, "Osc2Waveform", 0},
                {DirectionComboBox, Processor ? &Processor->Direction : nullptr, "Direction", 0},
                {BaseComboBox, Processor ? &Processor->BaseOctave : nullptr, "BaseOctave", 1},
                {TransComboBox, Processor ? &Processor->CycleTranspose : nullptr, "CycleTranspose", 1},
                {RangeComboBox, Processor ? &Processor->Range : nullptr, "Range", 1}};
  // Rows whose property pointer is null, which happens when there is no processor, are skipped.
  for (const auto& c : combos) {
    if (!c.property) continue;
    // Shows value − first: BaseOctave 4 selects index 3, and values outside the list are clamped
    // by ShowIndex.
    BindNotifyEvent(
        [box = c.box, p = c.property, first = c.first](int) { ShowIndex(box, p->GetValue() - first); },
        c.name);
    // activated fires only on a user's choice, not on setCurrentIndex, so showing a value never
    // writes it back.
    QObject::connect(c.box, &QComboBox::activated, this, [this, p = c.property, first = c.first](int index) {
      p->SetValue(index + first);
      PropertyEdited();
    });
  }
  if (Processor) {
    // A whole number of semitones; a stored fraction shows as its whole part.
    BindNotifyEvent(
        [this](int) {
          const double t = Processor->Osc2Transpose.GetValue();
          // 7.6 shows as 7, 30 as 24, and a negative value or NaN, which fails both tests, as 0.
          ShowIndex(Osc2Transpose, t >= 0.0 && t <= 24.0 ? int(t) : t > 24.0 ? 24 : 0);
        },
        "Osc2Transpose");
    QObject::connect(Osc2Transpose, &QComboBox::activated, this, [this](int index) {
      // A choice stores a whole number of semitones.
      Processor->Osc2Transpose.SetValue(double(index));
      PropertyEdited();
    });
  }
  BindNotifyEvent([this](int) { NotesChanged(); }, "Notes");
  // Triggers and Ties are drawn straight from the processor, so a change needs only a repaint.
  for (const char* name : {"Triggers", "Ties"})
    BindNotifyEvent([this](int) { SequenceDrawGrid->Invalidate(); }, name);
  NotesKeyboard->ClearSelectedKeys();
  SetClientSize(445, 244);
}

// The grid reads the masks when it is painted, so repainting it is the whole update.
void TArpeggiatorForm::UpdateCustomControls() { SequenceDrawGrid->Invalidate(); }

void TArpeggiatorForm::NotesChanged() {
  if (!Processor) return;
  const std::int32_t notes = Processor->Notes.GetValue();
  // Key LowestKey + i shows bit i of Notes: bit 4 of 145 (C, E, G) selects LowestKey + 4.
  for (int key = LowestKey; key < LowestKey + KeyCount; ++key) {
    if (SXStepSet(notes, key - LowestKey))
      NotesKeyboard->SelectKey(key);
    else
      NotesKeyboard->DeselectKey(key);
  }
}

// The pitch set from the keys; bits above the keyboard (from a document) are
// dropped once the keys are changed.
void TArpeggiatorForm::NotesKeyboardChange() {
  if (!Processor) return;
  std::uint32_t notes = 0;
  // Only bits under shown keys are set: key LowestKey + 7 sets 1u << 7, which is 128.
  for (int key = LowestKey; key < LowestKey + KeyCount; ++key)
    if (NotesKeyboard->IsKeySelected(key)) notes |= 1u << (key - LowestKey);
  Processor->Notes.SetValue(static_cast<std::int32_t>(notes));
  PropertyEdited();
}

// Each cell shows whether bit col of its row's mask is set.
void TArpeggiatorForm::DrawCell(int col, int row, const TRect& rect) {
  if (!Processor) return;
  // Any row other than TriggersRow is taken as the Ties row.
  const SXIntProperty& mask = row == TriggersRow ? Processor->Triggers : Processor->Ties;
  CXStepGrid::DrawStepCell(SequenceDrawGrid->Canvas(), rect, SXStepSet(mask.GetValue(), col));
}

void TArpeggiatorForm::ToggleCell(int col, int row) {
  if (!Processor) return;
  SXIntProperty& mask = row == TriggersRow ? Processor->Triggers : Processor->Ties;
  // Flips bit col of the mask and repaints only that cell; the callers report the edit.
  mask.SetValue(SXToggleStep(mask.GetValue(), col));
  SequenceDrawGrid->InvalidateCell(col, row);
}

void TArpeggiatorForm::SequenceDrawGridMouseDown(int x, int y) {
  int col = 0, row = 0;
  // PropertyEdited is called even when the click misses every cell.
  if (SequenceDrawGrid->MouseToCell(x, y, col, row)) ToggleCell(col, row);
  PropertyEdited();
}

void TArpeggiatorForm::SequenceDrawGridKeyDown(int& key) {
  // Only the space key toggles the grid's current cell, and the key is zeroed once taken.
  if (key != VK_SPACE) return;
  key = 0;
  ToggleCell(SequenceDrawGrid->Col(), SequenceDrawGrid->Row());
  PropertyEdited();
}
