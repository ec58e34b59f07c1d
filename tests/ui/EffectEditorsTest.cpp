// The editors of the effects: what their own handlers do beyond the bound
// controls, and that each of those edits marks the document.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "LibraryEditorsKit.h"
#include "contraptions/Combs5.h"
#include "contraptions/Combs5Frm.h"
#include "contraptions/RingAM.h"
#include "contraptions/RingAMFrm.h"
#include "contraptions/SDelay.h"
#include "contraptions/SDelayFrm.h"
#include "contraptions/Shaper.h"
#include "contraptions/ShaperFrm.h"
#include "controls/CXFlatButton.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXNumberText.h"
#include "controls/CXPianoKeyboard.h"
#include "controls/CXQDKnob.h"
#include "platform/ui/Control.h"
#include "platform/ui/Input.h"
#include "ui/NotePickerFrm.h"
#include "ui/TextUtils.h"

namespace {

using librarykit::Drag;
using librarykit::LibraryEditors;
using librarykit::View;

// A whole text pasted over the old one (typed, its first digits would be
// numbers of their own).
void Paste(CXNumberText* field, const char* text) {
  field->selectAll();
  field->insert(QString::fromLatin1(text));
}

TEST_F(LibraryEditors, CombsFrequencyTextTakesNumbersInRangeAndShowsTheNearestNote) {
  PFContraption* c = Open("5Combs");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TCombs5Form*>(Form(c));
  PF5Combs& p = *f->Processor;
  // The first refresh fills every row.
  const char* const texts[] = {"110.00", "220.00", "440.00", "880.00", "1760.00"};
  const char* const notes[] = {"a3", "a4", "a5", "a6", "a7"};
  for (int k = 0; k < TCombs5Form::Rows; ++k) {
    EXPECT_EQ(f->FrequencyEdit[k]->Text(), texts[k]) << k;
    EXPECT_EQ(f->NotePanel[k]->text().toStdString(), notes[k]) << k;
    EXPECT_EQ(f->NotePanel[k]->palette().color(QPalette::WindowText), ToQColor(clWindowText)) << k;
    EXPECT_DOUBLE_EQ(f->FrequencyEdit[k]->Min(), 16.0);
    EXPECT_DOUBLE_EQ(f->FrequencyEdit[k]->Max(), 2000.0);
  }

  // Out of range: grey text, nothing else.
  MarkSaved();
  CXNumberText* edit = f->FrequencyEdit[0];
  Paste(edit, "5000");
  EXPECT_EQ(edit->FontColor(), clGrayText);
  EXPECT_DOUBLE_EQ(p.Frequency[0].GetValue(), 110.0);
  EXPECT_FALSE(doc.IsModified());

  // A number in range is an edit like any other: it marks the document.
  c->StorePreset(1);
  f->UpdatePresetCaption();
  MarkSaved();
  Paste(edit, "300");
  EXPECT_EQ(edit->FontColor(), clWindowText);
  EXPECT_DOUBLE_EQ(p.Frequency[0].GetValue(), 300.0);
  EXPECT_NEAR(f->FrequencySlider[0]->Value(), 300.0, 1e-6);
  EXPECT_EQ(f->NotePanel[0]->text().toStdString(), "d5");
  EXPECT_EQ(f->NotePanel[0]->palette().color(QPalette::WindowText), ToQColor(clGrayText)) << "not in tune";
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(f->PresetButton()->Caption(), "--");

  // A text that is no number is reported and changes nothing.
  Paste(edit, "x");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "Patchforge: 'x' is not a valid floating point value.");
  EXPECT_DOUBLE_EQ(p.Frequency[0].GetValue(), 300.0);

  // Changes from elsewhere and slider edits reach the text and the note.
  MarkSaved();
  p.Frequency[3].SetValue(1000.0);
  ChangedElsewhere(c, p.Frequency[3]);
  EXPECT_EQ(f->FrequencyEdit[3]->Text(), "1000.00");
  EXPECT_EQ(f->NotePanel[3]->text().toStdString(), NoteNameText(FrequencyToNote(1000.0)));
  EXPECT_FALSE(doc.IsModified());
  Drag(View(f->FrequencySlider[2]), 10);
  EXPECT_GT(p.Frequency[2].GetValue(), 440.0);
  EXPECT_EQ(f->FrequencyEdit[2]->Text(), FloatToTextDecimals(p.Frequency[2].GetValue(), 2));
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(LibraryEditors, CombsNotePickerSetsTheFrequencyOfItsRow) {
  PFContraption* c = Open("5Combs");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TCombs5Form*>(Form(c));
  PF5Combs& p = *f->Processor;

  // Cancelled: nothing changes.
  MarkSaved();
  dialogs.onModal = [](QDialog& d) {
    auto& picker = static_cast<TPianoNotes&>(d);
    EXPECT_EQ(picker.Keyboard->BottomKey(), 12);
    EXPECT_EQ(picker.Keyboard->KeyRange(), 84);
    EXPECT_EQ(picker.Keyboard->GetSelectedKey(), 57) << "the note of 220 Hz";
    d.reject();
    return d.result();
  };
  testsupport::Release(f->NotePanel[1], 5, 5);
  EXPECT_EQ(dialogs.modalRuns, 1);
  EXPECT_DOUBLE_EQ(p.Frequency[1].GetValue(), 220.0);
  EXPECT_FALSE(doc.IsModified());

  // A key picked: the row's frequency, slider, text and note follow.
  dialogs.onModal = [](QDialog& d) {
    auto& picker = static_cast<TPianoNotes&>(d);
    picker.Keyboard->ClearSelectedKeys();
    picker.Keyboard->SelectKey(64);
    picker.KeyboardMouseUp();
    return picker.result();
  };
  testsupport::Release(f->NotePanel[1], 5, 5);
  EXPECT_DOUBLE_EQ(p.Frequency[1].GetValue(), NoteToFrequency(64));
  EXPECT_NEAR(f->FrequencySlider[1]->Value(), NoteToFrequency(64), 1e-6);
  EXPECT_EQ(f->FrequencyEdit[1]->Text(), FloatToTextDecimals(NoteToFrequency(64), 2));
  EXPECT_EQ(f->NotePanel[1]->text().toStdString(), NoteNameText(64));
  EXPECT_EQ(f->NotePanel[1]->palette().color(QPalette::WindowText), ToQColor(clWindowText));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_DOUBLE_EQ(p.Frequency[0].GetValue(), 110.0) << "only its own row";
}

TEST_F(LibraryEditors, RingAMModeButtonsSetTheModeAndMarkTheDocument) {
  PFContraption* c = doc.NewContraptionNamed("RingAM", "");
  ASSERT_NE(c, nullptr);
  auto& p = *static_cast<PFRingAM*>(c->GetProcessor());
  p.AM.SetValue(true);
  c->ShowForm();
  auto* f = static_cast<TRingAMForm*>(Form(c));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->AMRadioButton->isChecked()) << "the first refresh shows the stored mode";
  EXPECT_FALSE(f->RingRadioButton->isChecked());
  EXPECT_DOUBLE_EQ(f->FrequencyKnob->Min(), 20.0);
  EXPECT_DOUBLE_EQ(f->FrequencyKnob->Max(), 1500.0);

  c->StorePreset(0);
  f->UpdatePresetCaption();
  MarkSaved();
  f->RingRadioButton->click();
  EXPECT_FALSE(p.AM.GetValue());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(f->PresetButton()->Caption(), "--");
  MarkSaved();
  f->AMRadioButton->click();
  EXPECT_TRUE(p.AM.GetValue());
  EXPECT_TRUE(doc.IsModified());

  MarkSaved();
  Drag(View(f->FrequencyKnob), 10);
  EXPECT_GT(p.Frequency.GetValue(), 440.0);
  EXPECT_TRUE(doc.IsModified());

  // From elsewhere the buttons follow, and that is no edit.
  MarkSaved();
  p.AM.SetValue(false);
  ChangedElsewhere(c, p.AM);
  EXPECT_TRUE(f->RingRadioButton->isChecked());
  EXPECT_FALSE(f->AMRadioButton->isChecked());
  EXPECT_FALSE(doc.IsModified());

  // A right press offers the mode's menu without Set Value and selects nothing.
  for (QRadioButton* b : {f->RingRadioButton, f->AMRadioButton}) {
    testsupport::Press(f->FrequencyKnob, 5, 5, Qt::RightButton);
    testsupport::Press(b, 5, 5, Qt::RightButton);
    EXPECT_TRUE(f->ParameterPopupMenu()->isVisible());
    EXPECT_FALSE(f->SetValueItem()->isEnabled());
    EXPECT_FALSE(p.AM.GetValue());
    f->ParameterPopupMenu()->hide();
  }
}

// The user picks other units: both times are converted at the song's tempo,
// the limits follow, and the document is marked.
TEST_F(LibraryEditors, SDelayUnitsConvertTheTimesAtTheTempo) {
  PFContraption* c = Open("SDelay");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TSDelayForm*>(Form(c));
  PFSDelay& p = *f->Processor;
  auto choose = [&](int index) {
    f->UnitsComboBox->setCurrentIndex(index);
    emit f->UnitsComboBox->activated(index);
  };
  auto limits = [&](double lo, double hi) {
    for (CXNumberEdit* e : {f->LeftDelayNumberEdit, f->RightDelayNumberEdit}) {
      EXPECT_DOUBLE_EQ(e->Min(), lo);
      EXPECT_DOUBLE_EQ(e->Max(), hi);
    }
  };
  EXPECT_EQ(f->UnitsComboBox->currentIndex(), 0);
  limits(20.0, 2000.0);
  EXPECT_DOUBLE_EQ(f->LeftDelayNumberEdit->Value(), 200.0);

  struct Step {
    double bpm;
    int index, left, right; // what is chosen, and the times it leaves
    int leftBefore, rightBefore;
  };
  const Step steps[] = {
      {120, 1, 1, 3, 200, 498},   // a semiquaver of 125 ms: trunc((t + 1) / 125), one at least
      {120, 0, 125, 375, 1, 3},   // and back: times 125
      {100, 1, 2, 13, 300, 2000}, // 150 ms
      {100, 0, 300, 1950, 2, 13},
  };
  for (const Step& s : steps) {
    doc.SetTempo(s.bpm);
    p.LeftDelay.SetValue(s.leftBefore);
    p.RightDelay.SetValue(s.rightBefore);
    c->StorePreset(1);
    f->UpdatePresetCaption();
    MarkSaved();
    choose(s.index);
    EXPECT_EQ(p.DelayUnits.GetValue(), s.index);
    EXPECT_EQ(p.LeftDelay.GetValue(), s.left) << s.bpm;
    EXPECT_EQ(p.RightDelay.GetValue(), s.right) << s.bpm;
    EXPECT_DOUBLE_EQ(f->LeftDelayNumberEdit->Value(), s.left);
    EXPECT_DOUBLE_EQ(f->RightDelayNumberEdit->Value(), s.right);
    if (s.index == 1)
      limits(1.0, 32.0);
    else
      limits(20.0, 2000.0);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(f->PresetButton()->Caption(), "--");
  }

  // Picking the units already in use changes nothing.
  MarkSaved();
  choose(0);
  EXPECT_EQ(p.LeftDelay.GetValue(), 300);
  EXPECT_FALSE(doc.IsModified());

  // From elsewhere the list and the limits follow; units other than 1 play,
  // and so show, as milliseconds.
  for (int units : {1, 3, 0}) {
    p.DelayUnits.SetValue(units);
    ChangedElsewhere(c, p.DelayUnits);
    EXPECT_EQ(f->UnitsComboBox->currentIndex(), units == 1 ? 1 : 0) << units;
    if (units == 1)
      limits(1.0, 32.0);
    else
      limits(20.0, 2000.0);
    if (units == 3) {
      choose(0); // what shows is what plays: nothing to convert
      EXPECT_EQ(p.LeftDelay.GetValue(), 300);
    }
  }
  EXPECT_FALSE(doc.IsModified());
}

// The bars of a 127-pixel box: 4 wide from x 7, numbers under the baseline.
TEST(ShaperBars, PointsPickTheBarsTheModeEdits) {
  const ShaperBars b = ShaperBars::For(127, 127, 13);
  EXPECT_EQ(b.BarWidth, 4);
  EXPECT_EQ(b.HalfBar, 2);
  EXPECT_EQ(b.Margin, 7);
  EXPECT_EQ(b.Baseline, 112);
  EXPECT_EQ(b.BarPoint(0, 0.0f), (TPoint{9, 112}));
  EXPECT_EQ(b.BarPoint(27, 1.0f), (TPoint{117, 7}));
  EXPECT_EQ(b.BarPoint(5, 0.5f), (TPoint{29, 59}));
  struct Case {
    int x, y;
    ShaperEditMode mode;
    int index;
    float value;
  };
  const Case cases[] = {
      {29, 59, emOne, 5, 0.5f},   {9, 112, emOne, 0, 0.0f}, {9, 0, emOne, 0, 1.0f},
      {9, 126, emOne, 0, 0.0f},   {0, 60, emOne, 0, 0.5f},  {0, 60, emOdd, 1, 0.5f},
      {126, 60, emOdd, 27, 0.5f}, {0, 60, emEven, 0, 0.5f}, {126, 60, emEven, 26, 0.5f},
      {126, 60, emAll, 27, 0.5f},
  };
  for (const Case& c : cases) {
    const auto [index, value] = b.HitTest(c.x, c.y, c.mode);
    EXPECT_EQ(index, c.index) << c.x << "," << c.y << " mode " << c.mode;
    EXPECT_NEAR(value, c.value, 0.01f) << c.x << "," << c.y << " mode " << c.mode;
  }
}

// Which bars one step of a drag sets: those the mode edits, from the bar
// reached back towards the bar the drag came from, on the line between them.
TEST(ShaperBars, ADragStepSetsTheBarsOnTheLineBack) {
  struct Case {
    ShaperEditMode mode;
    int from, to;
    float value;
    std::vector<std::pair<int, double>> set; // every weight that changes
    int dragIndex;
  };
  const Case cases[] = {
      {emOne, 5, 9, 0.3f, {{5, 0.3}}, 5},                      // only the bar pressed first
      {emOdd, 1, 7, 0.4f, {{7, 0.4}, {5, 0.6}, {3, 0.8}}, 7},  // towards bar 1 at 1.0
      {emOdd, 1, 6, 0.4f, {}, 1},                              // an even bar: nothing
      {emEven, 6, 0, 0.0f, {{0, 0.0}, {2, 0.2}, {4, 0.4}}, 0}, // towards bar 6 at 0.6
      {emAll, 2, 6, 1.0f, {{6, 1.0}, {5, 0.875}, {4, 0.75}, {3, 0.625}}, 6},
      {emAll, 4, 5, 0.9f, {{5, 0.9}}, 5},
  };
  for (const Case& c : cases) {
    double w[PFShaper::WeightCount];
    for (int i = 0; i < PFShaper::WeightCount; ++i) w[i] = i / 10.0; // bar n at n / 10
    w[1] = 1.0;
    w[6] = 0.6;
    w[2] = 0.5;
    double before[PFShaper::WeightCount];
    std::copy(w, w + PFShaper::WeightCount, before);
    int drag = c.from;
    ShaperDragWeights(c.mode, c.to, c.value, drag, w);
    EXPECT_EQ(drag, c.dragIndex) << c.mode << ": " << c.from << " to " << c.to;
    for (int i = 0; i < PFShaper::WeightCount; ++i) {
      double want = before[i];
      for (const auto& [bar, v] : c.set)
        if (bar == i) want = v;
      EXPECT_NEAR(w[i], want, 1e-6) << c.mode << ": " << c.from << " to " << c.to << ", bar " << i;
    }
  }
}

// Units and times change together under the graph lock: a block played
// between them would take a time in the wrong units.
TEST_F(LibraryEditors, SDelayUnitsAndTimesChangeUnderTheGraphLock) {
  PFContraption* c = Open("SDelay");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TSDelayForm*>(Form(c));
  PFSDelay& p = *f->Processor;
  SXMutex& graph = p.Context()->lock;
  std::atomic<bool> held{false}, started{false};
  int unitsSeenHeld = -1;
  double leftSeenHeld = -1.0;
  std::thread audio([&] {
    std::lock_guard<SXMutex> block(graph);
    held = true;
    while (!started) std::this_thread::yield();
    // Long enough for an edit that does not wait for the lock to be done.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unitsSeenHeld = p.DelayUnits.GetValue();
    leftSeenHeld = p.LeftDelay.GetValue();
  });
  while (!held) std::this_thread::yield();
  started = true;
  f->UnitsComboBox->setCurrentIndex(1);
  emit f->UnitsComboBox->activated(1);
  audio.join();
  EXPECT_EQ(unitsSeenHeld, PFSDelay::Milliseconds);
  EXPECT_EQ(leftSeenHeld, 200.0);
  EXPECT_EQ(p.DelayUnits.GetValue(), PFSDelay::Semiquavers);
}

// Bars drawn with the mouse reach the weights under the graph lock, mark the
// document and redraw both pictures; the keys held choose the mode.
struct ShaperEditor : LibraryEditors {
  void SetUp() override {
    LibraryEditors::SetUp();
    c = Open("Shaper");
    ASSERT_NE(c, nullptr);
    f = static_cast<TShaperForm*>(Form(c));
    p = f->Processor;
  }
  void TearDown() override {
    SetKeyboardShiftStateOverride(std::nullopt);
    SetCursorPosOverride(std::nullopt);
    LibraryEditors::TearDown();
  }
  // The pointer over bar `index` at `value`, as the box sees it.
  QPoint At(int index, float value) {
    const TPoint t = f->Bars().BarPoint(index, value);
    SetCursorPosOverride(f->HarmonicsPaintBox->mapToGlobal(QPoint(t.x, t.y)));
    return {t.x, t.y};
  }
  PFContraption* c = nullptr;
  TShaperForm* f = nullptr;
  PFShaper* p = nullptr;
};

TEST_F(ShaperEditor, ACtrlDragSetsTheOddBarsOnTheLine) {
  EXPECT_EQ(f->Bars().Margin, 7);
  p->Weight[1].SetValue(1.0);
  c->StorePreset(2);
  f->UpdatePresetCaption();
  MarkSaved();
  SetKeyboardShiftStateOverride(ssCtrl);
  QPoint at = At(1, 1.0f);
  testsupport::Press(f->HarmonicsPaintBox, at.x(), at.y());
  EXPECT_TRUE(f->Dragging());
  EXPECT_EQ(f->EditMode(), emOdd);
  at = At(7, 0.4f);
  testsupport::Move(f->HarmonicsPaintBox, at.x(), at.y());
  const double line = f->Bars().HitTest(at.x(), at.y(), emOdd).second;
  EXPECT_NEAR(p->Weight[7].GetValue(), line, 1e-6);
  EXPECT_NEAR(p->Weight[5].GetValue(), line + (1.0 - line) / 3, 1e-6);
  EXPECT_NEAR(p->Weight[3].GetValue(), line + 2 * (1.0 - line) / 3, 1e-6);
  EXPECT_DOUBLE_EQ(p->Weight[1].GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(p->Weight[2].GetValue(), 0.0) << "even bars stay";
  EXPECT_TRUE(p->Weight[7].IsChanged());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(f->PresetButton()->Caption(), "--");
  testsupport::Release(f->HarmonicsPaintBox, at.x(), at.y());
  EXPECT_FALSE(f->Dragging());

  // The bars show the new weights: bar 7's column is red from its top down.
  const TPoint top = f->Bars().BarPoint(7, float(line));
  EXPECT_EQ(FromQRgb(f->HarmonicsBitmap().Image().pixel(top.x, top.y + 2)), clRed);
}

TEST_F(ShaperEditor, APressOffTheBarsTakesTheNearestBarTheModeEdits) {
  SetKeyboardShiftStateOverride(ssShift);
  SetCursorPosOverride(f->HarmonicsPaintBox->mapToGlobal(QPoint(126, 40)));
  testsupport::Press(f->HarmonicsPaintBox, 126, 40);
  const double v = f->Bars().HitTest(126, 40, emEven).second;
  EXPECT_NEAR(p->Weight[26].GetValue(), v, 1e-6);
  EXPECT_DOUBLE_EQ(p->Weight[27].GetValue(), 0.0);
  testsupport::Release(f->HarmonicsPaintBox, 126, 40);
}

// The function picture: scaled to its peak, larger values lower.
TEST_F(ShaperEditor, TheFunctionIsDrawnScaledToItsPeak) {
  const float* curve = f->DisplayCurve();
  EXPECT_NEAR(curve[0], 0.0f, 1e-6); // f = x: -1 at the left
  EXPECT_NEAR(curve[63], 0.5f, 1e-6);
  EXPECT_NEAR(curve[126], 1.0f, 1e-6);

  // From elsewhere (2x^2, peak 2): the picture follows, and that is no edit.
  MarkSaved();
  p->Weight[0].SetValue(0.0);
  p->Weight[1].SetValue(1.0);
  for (int n : {0, 1}) ChangedElsewhere(c, p->Weight[n]);
  EXPECT_NEAR(curve[0], 1.0f, 1e-6);
  EXPECT_NEAR(curve[63], 0.5f, 1e-6);
  EXPECT_NEAR(curve[126], 1.0f, 1e-6);
  EXPECT_FALSE(doc.IsModified());
  // The middle of the curve in teal, the corners black.
  const QImage& image = f->FunctionBitmap().Image();
  EXPECT_EQ(FromQRgb(image.pixel(63, int(119 * 0.5 + 4))), clTeal);
  EXPECT_EQ(FromQRgb(image.pixel(20, 20)), clBlack);
}

// Keys pressed or released over the bars change the mode at the next tick;
// once the pointer has left, the timer stops.
TEST_F(ShaperEditor, TheTimerFollowsTheKeysWhileThePointerIsOverTheBars) {
  QPoint at = At(3, 0.5f);
  testsupport::Move(f->HarmonicsPaintBox, at.x(), at.y(), Qt::NoButton);
  EXPECT_EQ(f->EditMode(), emOne);
  EXPECT_TRUE(f->EditModeTimer->isActive());
  SetKeyboardShiftStateOverride(ssShift | ssCtrl);
  f->EditModeTimerTimer();
  EXPECT_EQ(f->EditMode(), emAll);
  SetCursorPosOverride(f->HarmonicsPaintBox->mapToGlobal(QPoint(-20, -20)));
  f->EditModeTimerTimer();
  EXPECT_EQ(f->EditMode(), emNone);
  EXPECT_FALSE(f->EditModeTimer->isActive());
}

} // namespace
