// The editors of the sequencers: grid cells, notes, pattern buttons and
// waveform buttons write their properties, and every such edit marks the
// document, so closing asks before a pattern is lost.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <cmath>
#include <filesystem>

#include "LibraryEditorsKit.h"
#include "contraptions/Additive10.h"
#include "contraptions/Additive10Frm.h"
#include "contraptions/Arpeggiator.h"
#include "contraptions/ArpeggiatorFrm.h"
#include "contraptions/Bassline.h"
#include "contraptions/BasslineFrm.h"
#include "contraptions/Drums.h"
#include "contraptions/DrumsFrm.h"
#include "controls/CXFlatButton.h"
#include "controls/CXNumberText.h"
#include "controls/CXPianoKeyboard.h"
#include "controls/CXQDSlider.h"
#include "controls/CXStepGrid.h"
#include "engine/SoundfilePaths.h"
#include "engine/WaveTestFiles.h"

namespace {

using librarykit::LibraryEditors;

// The widget point at the middle of a grid cell.
QPoint CellPoint(CXStepGrid* g, int col, int row) {
  // CellRect is in client coordinates, so the inset is added to reach the widget point that a
  // click uses.
  const TRect r = g->CellRect(col, row);
  return {g->ClientInset() + (r.Left + r.Right) / 2, g->ClientInset() + (r.Top + r.Bottom) / 2};
}

void ClickCell(CXStepGrid* g, int col, int row) {
  const QPoint p = CellPoint(g, col, row);
  testsupport::Click(g, p.x(), p.y());
}

// A document with one contraption of the type, its editor open.
template <class F, class P> struct EditorOf : LibraryEditors {
  // Opens one contraption of P's type and takes its editor form and the processor that form edits;
  // f and p are set only after this succeeds.
  void SetUp() override {
    LibraryEditors::SetUp();
    c = Open(P::TypeName);
    ASSERT_NE(c, nullptr);
    // The static_cast relies on Form returning an editor of type F for a contraption of P's type.
    f = static_cast<F*>(Form(c));
    p = f->Processor;
  }
  PFContraption* c = nullptr;
  F* f = nullptr;
  P* p = nullptr;
};

struct BasslineEditor : EditorOf<TBasslineForm, PFBassline> {
  void SetUp() override {
    EditorOf::SetUp();
    grid = f->SequenceDrawGrid;
  }
  std::vector<int> Notes() const {
    std::vector<int> n;
    for (int s = 0; s < PFBassline::StepCount; ++s) n.push_back(p->NoteOf(s));
    return n;
  }
  CXStepGrid* grid = nullptr;
};

TEST_F(BasslineEditor, GridCellsToggleTheirStepsAndMarkTheDocument) {
  EXPECT_EQ(grid->ColCount(), 16);
  EXPECT_EQ(grid->RowCount(), 4);
  // Expected masks are cumulative over the rows; gates start with all 16 on, so clicking column 3
  // clears bit 3 (0xfff7) and the last row sets it back to 0xffff.
  const struct {
    int col, row;
    int gates, accents, ties;
  } clicks[] = {
      {3, TBasslineForm::GatesRow, 0xfff7, 0, 0},
      {5, TBasslineForm::AccentsRow, 0xfff7, 1 << 5, 0},
      {15, TBasslineForm::TiesRow, 0xfff7, 1 << 5, 1 << 15},
      {3, TBasslineForm::GatesRow, 0xffff, 1 << 5, 1 << 15},
  };
  for (const auto& k : clicks) {
    // Marking saved before each click makes IsModified reflect that click alone.
    MarkSaved();
    ClickCell(grid, k.col, k.row);
    EXPECT_EQ(p->Gates.GetValue(), k.gates);
    EXPECT_EQ(p->Accents.GetValue(), k.accents);
    EXPECT_EQ(p->Ties.GetValue(), k.ties);
    EXPECT_TRUE(doc.IsModified()) << k.col << "," << k.row;
    // Any pattern edit also sets the preset button caption to "--".
    EXPECT_EQ(f->PresetButton()->Caption(), "--");
  }

  // The space bar toggles the current cell, which the arrows move.
  MarkSaved();
  // The current cell follows the last click (column 3, gates row); Down moves it to the accents
  // row, so Space sets accent bit 3 beside bit 5.
  EXPECT_EQ(grid->Col(), 3);
  testsupport::Key(grid, Qt::Key_Down);
  testsupport::Key(grid, Qt::Key_Space);
  EXPECT_EQ(p->Accents.GetValue(), (1 << 5) | (1 << 3));
  EXPECT_TRUE(doc.IsModified());

  // Grid lines and the note row toggle nothing.
  MarkSaved();
  // This x falls on a grid line within row 0; the click toggles nothing and leaves the document
  // unmodified.
  testsupport::Click(grid, grid->ClientInset() + 22, CellPoint(grid, 0, 0).y());
  EXPECT_EQ(p->Gates.GetValue(), 0xffff);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(BasslineEditor, ANoteCellAsksForANoteAtThePoint) {
  // The stubbed dialog returns 60 as the picked note; the later stub returns -1 to stand for
  // cancel.
  dialogs.onModal = [](QDialog&) { return 60; };
  MarkSaved();
  ClickCell(grid, 2, TBasslineForm::NotesRow);
  EXPECT_EQ(p->NoteOf(2), 60);
  EXPECT_TRUE(doc.IsModified());

  dialogs.onModal = [](QDialog&) { return -1; };
  MarkSaved();
  ClickCell(grid, 2, TBasslineForm::NotesRow);
  EXPECT_EQ(p->NoteOf(2), 60) << "a cancelled pick keeps the note";
  EXPECT_FALSE(doc.IsModified());
  // Both clicks opened the dialog, including the cancelled one.
  EXPECT_EQ(dialogs.modalRuns, 2);
}

TEST_F(BasslineEditor, ReframeTransposeAndRandMoveThePatternAndMarkTheDocument) {
  p->Gates.SetValue(1 << 15);
  p->Ties.SetValue(1 << 15);
  p->SetNoteQuiet(15, 50);
  MarkSaved();
  // Reframe right rotates the pattern one step: bit 15 wraps to bit 0, note 50 moves to step 0,
  // and step 1 takes step 0's former note, 36.
  f->ReframeRightButton->click();
  EXPECT_EQ(p->Gates.GetValue(), 1);
  EXPECT_EQ(p->Ties.GetValue(), 1);
  EXPECT_EQ(p->NoteOf(0), 50);
  EXPECT_EQ(p->NoteOf(1), 36);
  EXPECT_TRUE(doc.IsModified());
  MarkSaved();
  f->ReframeLeftButton->click();
  EXPECT_EQ(p->Gates.GetValue(), 1 << 15);
  EXPECT_EQ(p->NoteOf(15), 50);
  EXPECT_TRUE(doc.IsModified());

  // +12 leaves 120 where it is; "off" (0) moves like any note.
  p->SetNoteQuiet(4, 120);
  p->SetNoteQuiet(5, 0);
  auto item = [&](const char* caption) {
    for (QAction* a : f->TransposePopup->actions())
      if (a->text() == QLatin1String(caption)) return a;
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(item("+12"), nullptr);
  ASSERT_NE(item("-12"), nullptr);
  MarkSaved();
  // 0 at step 5 becomes 12 and 36 at step 6 becomes 48, while 120 stays.
  item("+12")->trigger();
  EXPECT_EQ(p->NoteOf(4), 120);
  EXPECT_EQ(p->NoteOf(5), 12);
  EXPECT_EQ(p->NoteOf(6), 48);
  EXPECT_TRUE(doc.IsModified());
  // -1 still moves 120 down to 119, so only the raise was held back.
  item("-1")->trigger();
  EXPECT_EQ(p->NoteOf(4), 119);

  MarkSaved();
  // Random notes lie in 20 to 43 and no mask gains bits above step 15.
  f->RandomizeNotesButton->click();
  for (int n : Notes()) {
    EXPECT_GE(n, 20);
    EXPECT_LE(n, 43);
  }
  for (const SXIntProperty* m : {&p->Gates, &p->Accents, &p->Ties}) EXPECT_EQ(m->GetValue() & ~0xffff, 0);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(BasslineEditor, WaveformButtonsSetTheWaveformAndFollowIt) {
  EXPECT_TRUE(f->SawSpeedButton->isChecked());
  MarkSaved();
  f->SquareSpeedButton->click();
  EXPECT_EQ(p->Waveform.GetValue(), 1);
  EXPECT_TRUE(doc.IsModified());
  MarkSaved();
  f->SawSpeedButton->click();
  EXPECT_EQ(p->Waveform.GetValue(), 0);
  EXPECT_TRUE(doc.IsModified());

  MarkSaved();
  // ChangedElsewhere makes the buttons follow the new value without marking the document.
  p->Waveform.SetValue(1);
  ChangedElsewhere(c, p->Waveform);
  EXPECT_TRUE(f->SquareSpeedButton->isChecked());
  EXPECT_FALSE(f->SawSpeedButton->isChecked());
  EXPECT_FALSE(doc.IsModified());

  // A right press opens the parameter popup instead of choosing the button's waveform.
  testsupport::Press(f->SawSpeedButton, 5, 5, Qt::RightButton);
  EXPECT_TRUE(f->ParameterPopupMenu()->isVisible());
  EXPECT_EQ(p->Waveform.GetValue(), 1) << "a right press chooses nothing";
  f->ParameterPopupMenu()->hide();
}

// The tag lines run from each row's name to its row of the grid beside the
// names, never through them.
TEST_F(BasslineEditor, TagLinesLeadFromTheRowNamesWithoutCrossingThem) {
  const QImage shown = f->grab().toImage();
  // The alpha bits are forced on in both colours so that only RGB is compared.
  const QRgb line = ToQRgb(clBtnShadow) | 0xFF000000u;
  int rows = 0;
  for (QLabel* label : f->findChildren<QLabel*>()) {
    if (label->x() != 6) continue; // the row names stand at the left edge
    ++rows;
    const std::string name = label->text().toStdString();
    // The right edge is the end of the drawn text, not of the label box, so a line may start just
    // past the text.
    const int right = label->x() + label->fontMetrics().horizontalAdvance(label->text());
    for (int y = label->y(); y < label->y() + label->height(); ++y)
      for (int x = label->x(); x < right; ++x)
        ASSERT_NE(shown.pixel(x, y) | 0xFF000000u, line) << name << ": a line at (" << x << ", " << y << ")";
    const int middle = label->y() + label->height() / 2;
    bool led = false;
    // Searches from the end of the text to the grid's left edge, within two pixels of the label's
    // middle.
    for (int x = right; x < f->SequenceDrawGrid->x() && !led; ++x)
      for (int y = middle - 2; y <= middle + 2 && !led; ++y) led = (shown.pixel(x, y) | 0xFF000000u) == line;
    EXPECT_TRUE(led) << name << ": no line beside it";
  }
  EXPECT_EQ(rows, 4);
}

struct ArpeggiatorEditor : EditorOf<TArpeggiatorForm, PFArpeggiator> {
  // A press on a key, as a person plays it.
  void ClickKey(int note) {
    CXPianoKeyboard* k = f->NotesKeyboard;
    // Scans from three pixels above the bottom upward and clicks the first point that maps to the
    // note, adding the inset to get widget coordinates.
    for (int y = k->ClientHeight() - 3; y > 0; --y)
      for (int x = 0; x < k->ClientWidth(); ++x)
        if (k->KeyAtPoint(x, y) == note) {
          testsupport::Click(k, x + k->ClientInset(), y + k->ClientInset());
          return;
        }
    ADD_FAILURE() << "no key " << note;
  }
  static void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's pick, so the
    // signal is emitted here to mimic one.
    emit box->activated(index);
  }
};

TEST_F(ArpeggiatorEditor, ANewEditorShowsTheDefaults) {
  std::vector<int> keys;
  for (int k = 12; k <= 36; ++k)
    if (f->NotesKeyboard->IsKeySelected(k)) keys.push_back(k);
  // Defaults are keys 12, 16 and 19, matching Notes value 145 (bits 0, 4 and 7 counted from key
  // 12).
  EXPECT_EQ(keys, (std::vector<int>{12, 16, 19}));
  EXPECT_EQ(f->DirectionComboBox->currentText(), "Up");
  EXPECT_EQ(f->BaseComboBox->currentText(), "4");
  EXPECT_EQ(f->TransComboBox->currentText(), "12");
  EXPECT_EQ(f->RangeComboBox->currentText(), "1");
  EXPECT_EQ(f->Osc1WaveformComboBox->currentText(), "saw");
  EXPECT_EQ(f->Osc2Transpose->currentText(), "0");
  EXPECT_EQ(f->SequenceDrawGrid->ColCount(), 32);
}

TEST_F(ArpeggiatorEditor, TheKeyboardSetsThePitchSetAndMarksTheDocument) {
  // Bit 28 lies past the keys shown; clicking key 35 sets bit 23 (35 - 12) and drops bit 28,
  // giving 145 | 1 << 23, then key 12 clears bit 0, giving 144.
  p->Notes.SetValue(145 | (1 << 28)); // a bit above the keys, from a document
  ChangedElsewhere(c, p->Notes);
  EXPECT_EQ(p->Notes.GetValue(), 145 | (1 << 28)) << "kept until the keys change";
  MarkSaved();
  ClickKey(35);
  EXPECT_EQ(p->Notes.GetValue(), 145 | (1 << 23));
  EXPECT_TRUE(doc.IsModified());
  ClickKey(12);
  EXPECT_EQ(p->Notes.GetValue(), 144 | (1 << 23));
}

TEST_F(ArpeggiatorEditor, ComboBoxesWriteTheirPropertiesAndFollowThem) {
  // Index and value differ for some boxes: base octave index 0 is 1, transpose index 6 is 7, range
  // index 7 is 8, while direction and the second waveform store the index itself.
  const struct {
    QComboBox* TArpeggiatorForm::*box;
    SXIntProperty PFArpeggiator::*property;
    int index, value;
  } rows[] = {
      {&TArpeggiatorForm::DirectionComboBox, &PFArpeggiator::Direction, 3, 3},
      {&TArpeggiatorForm::BaseComboBox, &PFArpeggiator::BaseOctave, 0, 1},
      {&TArpeggiatorForm::TransComboBox, &PFArpeggiator::CycleTranspose, 6, 7},
      {&TArpeggiatorForm::RangeComboBox, &PFArpeggiator::Range, 7, 8},
      {&TArpeggiatorForm::Osc2WaveformComboBox, &PFArpeggiator::Osc2Waveform, 0, 0},
  };
  for (const auto& row : rows) {
    MarkSaved();
    Choose(f->*row.box, row.index);
    EXPECT_EQ((p->*row.property).GetValue(), row.value);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(f->PresetButton()->Caption(), "--");
  }
  MarkSaved();
  Choose(f->Osc2Transpose, 7);
  // Osc2Transpose is a double property, so item 7 stores 7.0.
  EXPECT_DOUBLE_EQ(p->Osc2Transpose.GetValue(), 7.0);
  EXPECT_TRUE(doc.IsModified());

  // From elsewhere, also values no item gives.
  MarkSaved();
  // A base octave of 6 shows as "6", a range of 0 shows as "1", and direction 99 shows as
  // "Random".
  const struct {
    SXIntProperty PFArpeggiator::*property;
    int value;
    QComboBox* TArpeggiatorForm::*box;
    const char* shown;
  } shown[] = {{&PFArpeggiator::BaseOctave, 6, &TArpeggiatorForm::BaseComboBox, "6"},
               {&PFArpeggiator::Range, 0, &TArpeggiatorForm::RangeComboBox, "1"},
               {&PFArpeggiator::Direction, 99, &TArpeggiatorForm::DirectionComboBox, "Random"}};
  for (const auto& s : shown) {
    (p->*s.property).SetValue(s.value);
    ChangedElsewhere(c, p->*s.property);
    EXPECT_EQ((f->*s.box)->currentText(), s.shown) << s.value;
  }
  // None of these display updates marks the document.
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(ArpeggiatorEditor, GridCellsToggleTriggersAndTiesAndMarkTheDocument) {
  CXStepGrid* grid = f->SequenceDrawGrid;
  MarkSaved();
  // All 32 triggers start on, so clicking column 31 clears bit 31 and leaves 0x7fffffff.
  ClickCell(grid, 31, TArpeggiatorForm::TriggersRow);
  EXPECT_EQ(p->Triggers.GetValue(), 0x7fffffff);
  EXPECT_TRUE(doc.IsModified());
  MarkSaved();
  ClickCell(grid, 0, TArpeggiatorForm::TiesRow);
  EXPECT_EQ(p->Ties.GetValue(), 1);
  // Space toggles the cell just clicked, undoing the tie.
  testsupport::Key(grid, Qt::Key_Space);
  EXPECT_EQ(p->Ties.GetValue(), 0);
  EXPECT_TRUE(doc.IsModified());
  MarkSaved();
  // Unlike the bassline grid, a click on a grid line here marks the document although it toggles
  // nothing.
  testsupport::Click(grid, grid->ClientInset() + 11, grid->ClientInset() + 3);
  EXPECT_EQ(p->Triggers.GetValue(), 0x7fffffff) << "a grid line toggles nothing";
  EXPECT_TRUE(doc.IsModified()) << "but counts as an edit";
}

struct HarmonicsEditor : EditorOf<TAdditive10Form, PFAdditive10> {
  void Type(const char* text) {
    f->FrequencyEdit->clear();
    // The field is cleared first, then the whole text arrives as one key event.
    testsupport::Key(f->FrequencyEdit, Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(text));
  }
  // The rows of one column of the picture that the wave is drawn on.
  std::vector<int> DrawnRows(int x) const {
    std::vector<int> rows;
    const TBitmap& b = f->WaveformBitmap();
    for (int y = 0; y < b.Height(); ++y)
      if (QColor(b.Image().pixel(x, y)) == ToQColor(clTeal)) rows.push_back(y);
    return rows;
  }
};

// The typed number counts only within the slider's 20 to 1000 Hz.
TEST_F(HarmonicsEditor, ATypedFrequencyWithinTheSlidersRangeIsTaken) {
  EXPECT_EQ(f->FrequencyEdit->Text(), "100");
  MarkSaved();
  // 1500 lies outside the range: the text turns grey and the property and document stay as they
  // were.
  Type("1500");
  EXPECT_EQ(f->FrequencyEdit->FontColor(), clGrayText);
  EXPECT_DOUBLE_EQ(p->Frequency.GetValue(), 100.0);
  EXPECT_FALSE(doc.IsModified());

  Type("440");
  EXPECT_EQ(f->FrequencyEdit->FontColor(), clWindowText);
  EXPECT_DOUBLE_EQ(p->Frequency.GetValue(), 440.0);
  EXPECT_DOUBLE_EQ(f->FrequencySlider->Value(), 440.0);
  EXPECT_TRUE(doc.IsModified());

  // Text that is not a number brings up exactly one message box and keeps the property.
  Type("abc");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "Patchforge: 'abc' is not a valid floating point value.");
  EXPECT_DOUBLE_EQ(p->Frequency.GetValue(), 440.0);

  // A value set elsewhere is shown as it is, even above the slider's range.
  p->Frequency.SetValue(1234.5);
  ChangedElsewhere(c, p->Frequency);
  EXPECT_EQ(f->FrequencyEdit->Text(), "1234.5");
}

// One period across the picture, its highest point two pixels below the top.
TEST_F(HarmonicsEditor, TheWaveformPictureShowsOnePeriodOfTheSum) {
  const int w = f->WaveformBitmap().Width(), h = f->WaveformBitmap().Height();
  // The sum peaks two rows below the top at a quarter period and reaches two rows above the bottom
  // (h - 3) at three quarters.
  EXPECT_EQ(DrawnRows(w / 4).front(), 2);
  EXPECT_EQ(DrawnRows(3 * w / 4).back(), h - 3);

  for (SXDoubleProperty& a : p->Amp) {
    a.SetValue(0.0);
    ChangedElsewhere(c, a);
  }
  // With every amplitude zero, each sampled column shows a single pixel at the middle row.
  for (int x : {1, w / 3, w - 2}) EXPECT_EQ(DrawnRows(x), std::vector<int>{h / 2}) << x;
}

// Stored amplitudes out of range, NaN included, are drawn as they play.
TEST_F(HarmonicsEditor, TheWaveformPictureShowsStoredAmplitudesAsTheyPlay) {
  const double stored[] = {std::nan(""), -3.0, 0.5, HUGE_VAL, 7.0, 0.0, 0.0, 0.0, 0.0, 0.25};
  // NaN and -3 play as 0, and HUGE_VAL and 7 play as 1.
  const double played[] = {0.0, 0.0, 0.5, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.25};
  auto picture = [&](const double* amps) {
    for (int k = 0; k < 10; ++k) {
      p->Amp[k].SetValue(amps[k]);
      ChangedElsewhere(c, p->Amp[k]);
    }
    // The image is copied so that the next redraw cannot change the first picture before the
    // comparison.
    return f->WaveformBitmap().Image().copy();
  };
  EXPECT_EQ(picture(stored), picture(played));
}

struct DrumsEditor : EditorOf<TDrumsForm, PFDrums> {
  void TearDown() override {
    // Clears the search directories so that later tests do not find the scratch directory.
    SetSoundfileSearchDirectories({});
    EditorOf::TearDown();
  }
};

TEST_F(DrumsEditor, AFreshEditorHasNoFilesAndEveryVoiceOn) {
  for (int k = 0; k < 5; ++k) {
    // A trailing " !" marks a voice without a loaded sample; a loaded file's label has none.
    EXPECT_EQ(f->FileButtons[k]->text(), "[ empty ] !") << k;
    EXPECT_TRUE(f->MuteCheckBoxes[k]->isChecked()) << k;
  }
  MarkSaved();
  f->MuteCheckBoxes[2]->click();
  // A ticked box means the voice plays, so unticking it sets Mutes to true.
  EXPECT_TRUE(p->Mutes[2].GetValue()) << "an unticked voice is muted";
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DrumsEditor, FileLabelsDropTheExtensionAndKeepTheEndOfLongNames) {
  const struct {
    const char* name;
    const char* label;
  } rows[] = {{"", "[ empty ]"},
              {"kick.wav", "kick"},
              {"kits/808/snare.wav", "kits/808/snare"},
              {"abcdefghijklmnop.wav", "abcdefghijklmnop"},
              {"0123456789abcdefghijklmn.wav", "...89abcdefghijklmn"},
              {"a.wa", "a"}};
  for (const auto& r : rows) EXPECT_EQ(TDrumsForm::FileLabel(r.name), r.label) << r.name;
}

TEST_F(DrumsEditor, AChosenFileIsStoredRelativeReadAndShown) {
  // Skips rather than fails when sox is absent, since sox writes the test file.
  if (!wavetest::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string dir = editorkit::ScratchPath("drums_editor/");
  std::filesystem::create_directories(dir + "kits");
  const std::string kick = dir + "kits/kick.wav";
  // Writes a 0.1-second mono 16-bit sine at 44100 Hz.
  ASSERT_TRUE(wavetest::Sox("-D -n -r 44100 -c 1 -b 16 " + kick + " synth 0.1 sine 60"));
  SetSoundfileSearchDirectories({dir});
  MarkSaved();
  // Queues the path as the answer to the next file dialog.
  ChooseNext(kick);
  f->FileButtons[1]->click();
  // The path is stored relative to the search directory, and the label drops the extension.
  EXPECT_EQ(p->File[1].GetText(), "kits/kick.wav");
  EXPECT_EQ(f->FileButtons[1]->text(), "kits/kick");
  EXPECT_EQ(p->Sample(1).LastOutcome().status, PFSampleStatus::Loaded);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(dialogs.boxes.empty());

  p->File[1].SetValue("kits/gone.wav");
  ChangedElsewhere(c, p->File[1]);
  EXPECT_EQ(f->FileButtons[1]->text(), "kits/gone !");
  std::filesystem::remove_all(dir);
}

TEST_F(DrumsEditor, GridCellsAndReframeEditThePatternAndMarkTheDocument) {
  CXStepGrid* grid = f->SequenceDrawGrid;
  EXPECT_EQ(grid->ColCount(), 32);
  EXPECT_EQ(grid->RowCount(), 5);
  MarkSaved();
  ClickCell(grid, 31, 4);
  // Bit 31 is written as a signed 32-bit mask.
  EXPECT_EQ(p->Gates[4].GetValue(), std::int32_t(0x80000000u));
  EXPECT_TRUE(doc.IsModified());
  // Up moves the current cell from row 4 to row 3 in the same column.
  testsupport::Key(grid, Qt::Key_Up);
  testsupport::Key(grid, Qt::Key_Space);
  EXPECT_EQ(p->Gates[3].GetValue(), std::int32_t(0x80000000u));

  MarkSaved();
  f->ReframeRightButton->click();
  EXPECT_EQ(p->Gates[4].GetValue(), 1) << "step 31 moves round to step 0";
  EXPECT_EQ(p->Gates[3].GetValue(), 1);
  EXPECT_TRUE(doc.IsModified());
  f->ReframeLeftButton->click();
  f->ReframeLeftButton->click();
  // Two left moves take bit 0 to bit 31 and then to bit 30, which is 0x40000000.
  EXPECT_EQ(p->Gates[4].GetValue(), 0x40000000);

  MarkSaved();
  // As in the arpeggiator, a click on a grid line marks the document without toggling a gate.
  testsupport::Click(grid, grid->ClientInset() + 11, grid->ClientInset() + 3);
  EXPECT_EQ(p->Gates[0].GetValue(), 0) << "a grid line toggles nothing";
  EXPECT_TRUE(doc.IsModified()) << "but counts as an edit";
}

} // namespace
