// The editors' small windows: value hint, preset grid, quick-map MIDI, note
// picker and progress.

// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "EditorTestKit.h"
#include "controls/Animate.h"
#include "controls/CXPianoKeyboard.h"
#include "engine/MidiControl.h"
#include "engine/PropertyController.h"
#include "ui/NotePickerFrm.h"
#include "ui/PresetMenuFrm.h"
#include "ui/ProgressFrm.h"
#include "ui/QuickMapFrm.h"
#include "ui/ValueHintFrm.h"

namespace {

using namespace editorkit;

TEST(ValueHint, RowsAreSplitAtCarriageReturnsAndCut) {
  using Rows = std::vector<std::string>;
  const std::string sixty(60, 'x');
  const std::pair<std::string, Rows> cases[] = {
      {"440.00 Hz", {"440.00 Hz"}},
      {"0.70\r\n0.20", {"0.70", "0.20"}},
      {"a\r\nb\r\nc", {"a", "b"}},
      {"x\r\n", {"x", ""}},
      {sixty, {std::string(49, 'x')}},
  };
  // SplitHintRows breaks the text at each \r\n, keeps the first two rows and cuts a row to 49
  // characters; a trailing \r\n leaves an empty second row.
  for (const auto& [text, rows] : cases) EXPECT_EQ(SplitHintRows(text), rows) << text;
}

TEST(ValueHint, PlacementStaysOnTheScreen) {
  // Beside the control's right edge, else on its left side 6 pixels further.
  EXPECT_EQ(HintPlacement(QRect(100, 100, 40, 40), 60, 20, 1000, 800), QPoint(140, 100));
  EXPECT_EQ(HintPlacement(QRect(950, 100, 40, 40), 60, 20, 1000, 800), QPoint(950 - 60 - 6, 100));
  // A hint past the screen's bottom is raised to 800 - 20 = 780; one wider than the screen or
  // above it is held at 0, 0.
  EXPECT_EQ(HintPlacement(QRect(100, 790, 40, 40), 60, 20, 1000, 800), QPoint(140, 780));
  EXPECT_EQ(HintPlacement(QRect(30, -50, 40, 40), 2000, 20, 1000, 800), QPoint(0, 0));
}

TEST(ValueHint, RangeHintIsTwoRowsHighAndUpdatesOnlyWhileShown) {
  PFValueHintWindow hint;
  hint.SetLines("1.00");
  EXPECT_FALSE(hint.isVisible());
  hint.ShowAt(QRect(10, 10, 20, 20), "0.70\r\n0.20", 50);
  // Two rows give two line heights plus 4 pixels; new text while shown keeps the width at 56.
  EXPECT_EQ(hint.height(), 2 * hint.LineHeight() + 4);
  EXPECT_EQ(hint.width(), 56);
  hint.SetLines("0.80\r\n0.30");
  EXPECT_EQ(hint.Rows()[0], "0.80");
  EXPECT_EQ(hint.width(), 56);
  hint.Release();
  EXPECT_FALSE(hint.isVisible());
}

TEST(PresetGrid, CellArithmetic) {
  // 5 x 4 cells of 20 x 15 inside a 3-pixel frame: client 106 x 66.
  struct Case {
    int x, y, cell;
  };
  // Cells are numbered from 1, five per row, starting 3 pixels in: x 22 is still cell 1 and x 23
  // cell 2, y 18 starts the second row (cell 6); x 3, x 103 and y 63 give -1.
  const Case cases[] = {{4, 4, 1},     {22, 4, 1},  {23, 4, 2},   {102, 17, 5}, {4, 18, 6},
                        {102, 62, 20}, {3, 10, -1}, {103, 10, -1}, {10, 63, -1}};
  for (const Case& c : cases) EXPECT_EQ(PresetCellAt(c.x, c.y, 20, 15, 106, 66), c.cell) << c.x << "," << c.y;
  EXPECT_EQ(PresetCellOrigin(1, 20, 15), QPoint(3, 3));
  // Cell 8 is in the second row, third column: origin 3 + 2 * 20 = 43, 3 + 15 = 18.
  EXPECT_EQ(PresetCellOrigin(8, 20, 15), QPoint(43, 18));
  EXPECT_EQ(PresetCellOrigin(20, 20, 15), QPoint(83, 48));
  // A window reaching past the screen moves back inside: 1000 - 106 = 894, 800 - 66 = 734;
  // negative positions go to 0.
  EXPECT_EQ(ClampToScreen(990, 790, 106, 66, 1000, 800), QPoint(894, 734));
  EXPECT_EQ(ClampToScreen(-4, -9, 106, 66, 1000, 800), QPoint(0, 0));
}

TEST(PresetGrid, ClicksAndTheRightButtonMenu) {
  TPresetMenuForm& menu = PresetMenuForm();
  // Five cells across and four down, plus 3 pixels of frame on each side.
  EXPECT_EQ(menu.width(), 5 * menu.CellWidth + 6);
  EXPECT_EQ(menu.height(), 4 * menu.CellHeight + 6);
  menu.Filled.fill(false);
  menu.Filled[2] = true;
  // A point 2 pixels inside cell n, clear of its edge.
  auto at = [&](int n) { return PresetCellOrigin(n, menu.CellWidth, menu.CellHeight) + QPoint(2, 2); };

  // Moving from cell 3 to 8 redraws those two.
  menu.HotCell = 3;
  menu.DrawnCells.clear();
  testsupport::Move(&menu, at(8).x(), at(8).y(), Qt::NoButton);
  EXPECT_EQ(menu.DrawnCells, (std::vector<int>{3, 8}));

  // Right button on an empty cell: Store, and Paste only with a preset to paste.
  menu.PastePossible = false;
  testsupport::Press(&menu, at(8).x(), at(8).y(), Qt::RightButton);
  for (auto a : {TPresetMenuForm::Recall, TPresetMenuForm::Clear, TPresetMenuForm::Cut, TPresetMenuForm::Copy,
                 TPresetMenuForm::Paste})
    EXPECT_FALSE(menu.Item(a)->isEnabled()) << int(a);
  EXPECT_TRUE(menu.Item(TPresetMenuForm::Store)->isEnabled());
  menu.PopupMenu()->hide();
  testsupport::Move(&menu, at(2).x(), at(2).y(), Qt::NoButton);
  menu.PastePossible = true;
  testsupport::Press(&menu, at(2).x(), at(2).y(), Qt::RightButton);
  // Recall to Paste are consecutive values, so the loop walks every item.
  for (unsigned char a = TPresetMenuForm::Recall; a <= TPresetMenuForm::Paste; ++a)
    EXPECT_TRUE(menu.Item(a)->isEnabled()) << int(a);
  menu.PopupMenu()->hide();

  // A left click on an empty cell closes without action; on a filled one recalls.
  struct Case {
    int cell;
    bool chosen;
  };
  for (const Case c : {Case{8, false}, Case{2, true}}) {
    // Posted with delay 0 so the events arrive after PopupAt has started waiting; PopupAt returns
    // whether a cell or item chose an action.
    QTimer::singleShot(0, [&] {
      testsupport::Move(&menu, at(c.cell).x(), at(c.cell).y(), Qt::NoButton);
      testsupport::Click(&menu, at(c.cell).x(), at(c.cell).y());
    });
    EXPECT_EQ(menu.PopupAt(100, 100), c.chosen) << c.cell;
    EXPECT_EQ(menu.HotCell, c.cell);
  }
  EXPECT_EQ(menu.Action, TPresetMenuForm::Recall);

  // A menu item ends the pop-up with its action; a press outside with none.
  QTimer::singleShot(0, [&] { menu.Item(TPresetMenuForm::Store)->trigger(); });
  EXPECT_TRUE(menu.PopupAt(100, 100));
  EXPECT_EQ(menu.Action, TPresetMenuForm::Store);
  QTimer::singleShot(0, [&] { testsupport::Press(&menu, -5, 10); });
  EXPECT_FALSE(menu.PopupAt(100, 100));
}

TEST(QuickMap, TypesAndNumbers) {
  for (auto [type, index] : {std::pair{0, 0}, {0xB0, 1}, {0xF0, 2}, {0xC0, 3}, {0xD0, 4}, {0xE0, 5}}) {
    EXPECT_EQ(SourceTypeToIndex(type), index);
    EXPECT_EQ(IndexToSourceType(index), type);
  }
  // An unlisted type (0x90) and an index past the list (9) both fall back to 0.
  EXPECT_EQ(SourceTypeToIndex(0x90), 0);
  EXPECT_EQ(IndexToSourceType(9), 0);
  struct Case {
    int type, number, kept;
  };
  // 0xF0 turns 40 into 8 and 70 into 0 while 31 stays; 0xB0 keeps 70; 0xC0 and no type keep no
  // number.
  for (const Case c : {Case{0xF0, 40, 8}, Case{0xF0, 70, 0}, Case{0xF0, 31, 31}, Case{0xB0, 70, 70},
                       Case{0xC0, 5, 0}, Case{0, 5, 0}})
    EXPECT_EQ(SourceNumberForType(c.type, c.number), c.kept) << c.type << " " << c.number;
}

struct QuickMapTest : EditorFixture {
  void SetUp() override {
    EditorFixture::SetUp();
    // The form is reached through QuickMapMIDIForm() in every test, so the hook is pointed at
    // midiOn here and reset in TearDown.
    form().MidiControllersEnabled = [this] { return midiOn; };
  }
  void TearDown() override {
    form().MidiControllersEnabled = [] { return false; };
    EditorFixture::TearDown();
  }
  static TQuickMapMIDIForm& form() { return QuickMapMIDIForm(); }
  static std::tuple<int, int, int> SourceOf(PFMidiControlClient* client) {
    std::uint8_t type = 0;
    int channel = 0, number = 0;
    client->GetSource(type, channel, number);
    return {type, channel, number};
  }
  bool midiOn = true;
};

TEST_F(QuickMapTest, LearnsTheNextControllerAndCloses) {
  PFContraption* c = Probe();
  auto& q = form();
  dialogs.onModal = [&](QDialog&) {
    EXPECT_EQ(PFMidiControlServer::Global().QuickMapWindow(), q.Receiver());
    EXPECT_TRUE(q.Sides[0].LearnButton->isChecked());
    // The message packs the status byte over the number: (0xB2 << 8) | 7 is type 0xB0 on channel
    // 2, number 7, as the check below reads back.
    q.ReceiveMessage(PFWM_USER, ((0xB0 | 2) << 8) | 7, 0);
    return q.result();
  };
  MarkSaved();
  // Property 0 holds one value, and the form is 145 pixels high; the range property 3 below needs
  // 263.
  ASSERT_TRUE(q.ShowForProperty(c, 0, P(c).table.GetPropertyInfo(0)));
  EXPECT_EQ(q.height(), 145);
  EXPECT_EQ(q.result(), 1);
  PFPropertyController* ctl = c->GetControllerTable()->FindController(0);
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(SourceOf(ctl->GetPrimaryMidiClient()), std::make_tuple(0xB0, 2, 7));
  EXPECT_EQ(PFMidiControlServer::Global().QuickMapWindow(), 0u);
  EXPECT_TRUE(doc.IsModified());
  ctl->GetPrimaryMidiClient()->SetSource(0, 0, 0);
}

TEST_F(QuickMapTest, ARangeLearnsItsCentreThenItsWidth) {
  PFContraption* c = Probe();
  auto& q = form();
  dialogs.onModal = [&](QDialog&) {
    q.ReceiveMessage(PFWM_USER, (0xE0 | 1) << 8, 0);
    // A range's first message sets the centre and starts QuickMapDelay instead of closing; running
    // its handler by hand moves learning to the second side.
    EXPECT_TRUE(q.QuickMapDelay->isActive());
    EXPECT_EQ(q.result(), 0) << "still open for the width";
    q.QuickMapDelayTimer();
    EXPECT_TRUE(q.Sides[1].LearnButton->isChecked());
    q.ReceiveMessage(PFWM_USER, ((0xF0 | 0) << 8) | 3, 0);
    return q.result();
  };
  ASSERT_TRUE(q.ShowForProperty(c, 3, P(c).table.GetPropertyInfo(3)));
  EXPECT_EQ(q.height(), 263);
  EXPECT_EQ(q.result(), 1);
  PFPropertyController* ctl = c->GetControllerTable()->FindController(3);
  EXPECT_EQ(SourceOf(ctl->GetPrimaryMidiClient()), std::make_tuple(0xE0, 1, 0));
  EXPECT_EQ(SourceOf(ctl->GetSecondaryMidiClient()), std::make_tuple(0xF0, 0, 3));
  ctl->GetPrimaryMidiClient()->SetSource(0, 0, 0);
  ctl->GetSecondaryMidiClient()->SetSource(0, 0, 0);
}

TEST_F(QuickMapTest, WithoutMidiInputSourcesAreChosenByHand) {
  // Without MIDI input the learn buttons are off and no window is registered for quick mapping.
  midiOn = false;
  PFContraption* c = Probe();
  auto& q = form();
  dialogs.onModal = [&](QDialog&) {
    auto& d = q.Sides[0];
    EXPECT_FALSE(d.LearnButton->isEnabled());
    EXPECT_FALSE(q.Sides[1].LearnButton->isEnabled());
    EXPECT_EQ(PFMidiControlServer::Global().QuickMapWindow(), 0u);
    d.ControllerCombo->setCurrentIndex(1);
    // Each change handler is called by hand for side 0 after its control is set.
    q.ControllerComboChange(0);
    q.ControlNumberEditChange(0, 40);
    d.ControllerCombo->setCurrentIndex(2); // 14 bit: 40 becomes 8
    q.ControllerComboChange(0);
    EXPECT_EQ(d.NumberEdit->Value(), 8.0);
    EXPECT_TRUE(d.NumberEdit->isEnabled());
    d.ControllerCombo->setCurrentIndex(3); // program change: no number
    q.ControllerComboChange(0);
    EXPECT_FALSE(d.NumberEdit->isEnabled());
    EXPECT_TRUE(d.ChannelCombo->isEnabled());
    d.ChannelCombo->setCurrentIndex(9);
    q.ChannelComboChange(0);
    return 2; // Cancel keeps what was set
  };
  MarkSaved();
  ASSERT_TRUE(q.ShowForProperty(c, 0, P(c).table.GetPropertyInfo(0)));
  EXPECT_TRUE(doc.IsModified());
  PFPropertyController* ctl = c->GetControllerTable()->FindController(0);
  // Type 0xC0 on channel 9 with no number is what the hand-made choices above left.
  EXPECT_EQ(SourceOf(ctl->GetPrimaryMidiClient()), std::make_tuple(0xC0, 9, 0));
  ctl->GetPrimaryMidiClient()->SetSource(0, 0, 0);
}

TEST_F(QuickMapTest, APropertyWithoutAControllerOpensNothing) {
  PFContraption* c = doc.NewContraptionNamed("SoundIn", ""); // every limit 0 to 0
  ASSERT_NE(c, nullptr);
  SXPropertyTable* t = c->GetProcessor()->GetPropertyTable();
  EXPECT_FALSE(form().ShowForProperty(c, 0, t->GetPropertyInfo(0)));
  EXPECT_EQ(dialogs.modalRuns, 0);
  EXPECT_EQ(PFMidiControlServer::Global().QuickMapWindow(), 0u);
}

TEST(NotePicker, PlacementKeepsThePickerOnTheScreen) {
  // The picker is centred on the point (500 - 100, 400 - 50) and pushed inside the screen: x 880 +
  // 200 passes 1000, so 800; y 740 + 100 passes 800, so 700.
  EXPECT_EQ(NotePickerPlacement(500, 400, 200, 100, 1000, 800), QPoint(400, 350));
  EXPECT_EQ(NotePickerPlacement(980, 400, 200, 100, 1000, 800), QPoint(800, 350));
  EXPECT_EQ(NotePickerPlacement(500, -30, 200, 100, 1000, 800), QPoint(400, 0));
  EXPECT_EQ(NotePickerPlacement(10, 790, 200, 100, 1000, 800), QPoint(0, 700));
}

TEST(NotePicker, OnlyASingleSelectedKeyClosesIt) {
  ScriptedDialogs dialogs;
  SetDialogService(&dialogs);
  dialogs.onModal = [](QDialog& d) {
    auto& picker = static_cast<TPianoNotes&>(d);
    // The key passed as PickNote's third argument (48) is the one preselected.
    EXPECT_EQ(picker.Keyboard->GetSelectedKey(), 48);
    EXPECT_EQ(picker.width(), picker.Keyboard->width() + 7);
    picker.Keyboard->ClearSelectedKeys();
    picker.KeyboardMouseUp(); // note 0: stays open
    EXPECT_EQ(picker.result(), 0);
    picker.Keyboard->SelectKey(60);
    picker.KeyboardMouseUp();
    return picker.result();
  };
  // The picked key is returned; a rejected picker gives -1.
  EXPECT_EQ(PickNote(300, 300, 48, 12, 65), 60);
  dialogs.onModal = [](QDialog& d) {
    d.reject(); // Esc or Cancel
    return d.result();
  };
  EXPECT_EQ(PickNote(300, 300, 48, 12, 84), -1);
  // The local service is removed before it goes out of scope.
  SetDialogService(nullptr);
}

TEST(Progress, CellsFollowTheFraction) {
  // 35 cells over a width of 283, and any part of a cell counts as a whole: 0.01 gives 0.35 and so
  // 1 cell, 0.5 gives 17.5 and so 18; 2.0 is held at 35.
  for (auto [p, cells] : {std::pair{0.5f, 18}, {0.0f, 0}, {1.0f, 35}, {0.01f, 1}, {2.0f, 35}})
    EXPECT_EQ(ProgressCellCount(283, p), cells) << p;
}

TEST(Progress, CloseAndEscOnlyAskForCancellation) {
  TProgressForm& f = ProgressForm();
  f.Start();
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.Animate1->Active());
  // Rejecting or closing only sets Cancelled; the form stays up until Finish.
  f.reject();
  EXPECT_TRUE(f.Cancelled);
  EXPECT_TRUE(f.isVisible());
  f.Cancelled = false;
  f.close();
  EXPECT_TRUE(f.Cancelled);
  EXPECT_TRUE(f.isVisible());
  f.SetProgress(1.0f);
  EXPECT_FALSE(f.Animate1->Active());
  f.Finish();
  EXPECT_FALSE(f.isVisible());
  f.SetProgress(0.5f); // hidden: only stored
  EXPECT_FLOAT_EQ(f.Progress, 0.5f);
  f.Start();
  EXPECT_FALSE(f.Cancelled);
  EXPECT_FLOAT_EQ(f.Progress, 0.0f);
  f.Finish();
}

} // namespace
