// The editor framework: grid arithmetic, placement, header drag, the editor
// state in documents, bindings both ways and the refresh protocol.
#include <sstream>

#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "EditorTestKit.h"
#include "controls/CXFlatButton.h"
#include "ui/PresetMenuFrm.h"
#include "ui/SetValueFrm.h"
#include "ui/ValueHintFrm.h"

namespace {

using namespace editorkit;

TEST(EditorGrid, SnappingKeepsTheContentPositionOnTheGridAndNeverCreepsLeft) {
  struct Case {
    int pos, scroll, expected;
  };
  const Case cases[] = {
      {-13, 25, -15}, {-40, 25, -25}, {0, 0, 0}, {17, 0, 10}, {-5, 0, 0},
      // Already on the grid of a scrolled pane: stays put (content 20, 30).
      {-5, 25, -5}, {5, 25, 5},
      // A rightward step of 10 from there moves by 10.
      {5 + 10, 25, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapToGrid(c.pos, c.scroll), c.expected) << c.pos << " scrolled " << c.scroll;
    EXPECT_EQ(SnapToGrid(SnapToGrid(c.pos, c.scroll), c.scroll), c.expected) << "snapping twice";
  }
  EXPECT_EQ(RoundUpToGrid(101), 110);
  EXPECT_EQ(RoundUpToGrid(100), 100);
  for (auto [offset, step] : {std::pair{9, 0}, {10, 10}, {25, 20}, {-17, -10}, {-9, 0}})
    EXPECT_EQ(DragStep(offset), step) << offset;
}

TEST(EditorGrid, FirstPlacementTakesTheFirstFreeCellThenTheDiagonal) {
  // An empty pane scrolled by 25: the first cell lies at content x 30.
  EXPECT_EQ(FirstPlacement(25, 0, 400, 300, 100, 50, {}), QPoint(30, 0));
  // One editor at the top left: the next goes to its right.
  EXPECT_EQ(FirstPlacement(0, 0, 400, 300, 100, 50, {QRect(0, 0, 150, 60)}), QPoint(150, 0));
  // A full pane: the first diagonal step whose top and left nobody shares.
  const std::vector<QRect> full = {QRect(0, 0, 400, 300), QRect(10, 10, 50, 50), QRect(40, 20, 50, 50)};
  EXPECT_EQ(FirstPlacement(0, 0, 400, 300, 100, 50, full), QPoint(30, 30));
  // Taller than the pane and nothing free on the diagonal: the origin.
  EXPECT_EQ(FirstPlacement(0, 0, 10, 10, 100, 100, {QRect(0, 0, 10, 10)}), QPoint(0, 0));
}

TEST(EditorGrid, PresetCaption) {
  EXPECT_EQ(PresetCaption(-1), "--");
  EXPECT_EQ(PresetCaption(0), "1");
  EXPECT_EQ(PresetCaption(19), "20");
}

TEST_F(EditorFixture, StateTextReopensTheEditorWhereItWasAndClosingMarksTheDocument) {
  PFContraption* c = Probe();
  std::ostringstream never;
  never << c->GetFormState();
  EXPECT_EQ(never.str(), "{ 0 0 F Z Z -1 -1 Z Z Z Z  }");

  std::istringstream in("{ 10 20 T Z Z 30 40 Z Z Z Z  }");
  in >> c->GetFormState();
  ASSERT_TRUE(in);
  ProbeForm* form = Form(c);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->parentWidget(), pane.widget());
  EXPECT_EQ(form->pos(), QPoint(40, 30));
  EXPECT_EQ(form->size(), QSize(230, 130));
  EXPECT_EQ(form->FormLabel()->text().toStdString(), c->GetName());
  EXPECT_EQ(form->customUpdates, 1) << "the first show refreshes everything";
  std::ostringstream open;
  open << c->GetFormState();
  EXPECT_EQ(open.str(), "{ 10 20 T Z Z 30 40 Z Z Z Z  }");
  EXPECT_EQ(TContraptionForm::OpenForms().size(), 1u);

  MarkSaved();
  form->CloseButton()->OnClick(form->CloseButton());
  EXPECT_FALSE(c->GetFormState().IsOpen());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(TContraptionForm::OpenForms().empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::ostringstream closed;
  closed << c->GetFormState();
  EXPECT_EQ(closed.str(), "{ 10 20 F Z Z 30 40 Z Z Z Z  }");
}

TEST_F(EditorFixture, OpenEditorsAndPresetsComeBackWithTheDocument) {
  PFContraption* c = Probe();
  PFContraption* closed = Probe();
  P(c).frequency.SetValue(660.0);
  c->StorePreset(7);
  c->ShowForm();
  Form(c)->SetBounds(50, 20, 230, 130);
  const std::string path = ScratchPath("editor_roundtrip.pfg");
  docDialogs.saveName = path;
  ASSERT_TRUE(doc.SaveAs());
  const std::string name = c->GetName(), closedName = closed->GetName();
  ASSERT_TRUE(doc.New());
  EXPECT_TRUE(TContraptionForm::OpenForms().empty());
  ASSERT_TRUE(doc.OpenFile(path));
  EXPECT_FALSE(doc.IsModified()) << "reopening editors is part of reading";
  PFContraption* back = ContraptionFactory().FindContraption(name);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->GetFormState().IsOpen()) << "opened once the reader let go of the graph";
  EXPECT_EQ(Form(back)->pos(), QPoint(50, 20));
  EXPECT_TRUE(back->IsPresetFilled(7));
  EXPECT_NEAR(Form(back)->knob->Value(), 660.0, 1e-6);
  EXPECT_FALSE(ContraptionFactory().FindContraption(closedName)->GetFormState().IsOpen());
  EXPECT_EQ(TContraptionForm::OpenForms().size(), 1u);
}

TEST_F(EditorFixture, AFormWithoutAContraptionSaysSoAndJoinsNothing) {
  TContraptionForm stray(nullptr);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "Bug Report Time!: A contraption form has been created without an associated contraption.");
  EXPECT_TRUE(TContraptionForm::OpenForms().empty());
  EXPECT_EQ(stray.HintWindow(), nullptr);
}

TEST_F(EditorFixture, NewEditorsTakeTheFirstFreeCellsOfThePane) {
  PFContraption* a = Probe();
  PFContraption* b = Probe();
  a->ShowForm();
  b->ShowForm();
  EXPECT_EQ(Form(a)->pos(), QPoint(0, 0));
  EXPECT_EQ(Form(b)->pos(), QPoint(0, 130)) << "no cell beside the first fits the 400-pixel pane";
  EXPECT_EQ(a->GetFormState().left, 0);
  EXPECT_EQ(b->GetFormState().top, 130);
  // A press on a control of the lower editor brings it to the front.
  auto top = [&] { return pane.widget()->children().last(); };
  EXPECT_EQ(top(), Form(b));
  testsupport::Press(Form(a)->steps, 5, 5, Qt::RightButton);
  EXPECT_EQ(top(), Form(a));
}

TEST_F(EditorFixture, AnEditorGoesWithItsPaneOrWithItsContraptionButNeverTwice) {
  auto* other = new TPatternedScrollBox;
  other->resize(300, 300);
  InstallContraptionFormHooks(other);
  PFContraption* c = Probe();
  c->ShowForm();
  ASSERT_TRUE(c->GetFormState().IsOpen());
  delete other; // the program's exit: the pane goes first
  EXPECT_FALSE(c->GetFormState().IsOpen());
  InstallContraptionFormHooks(&pane);
  c->ShowForm();
  ASSERT_TRUE(c->GetFormState().IsOpen());
  doc.DeleteContraption(c); // the contraption goes first
  EXPECT_TRUE(TContraptionForm::OpenForms().empty());
}

TEST_F(EditorFixture, HeaderDragMovesInWholeStepsAndKeepsTheRemainder) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  MarkSaved();
  f->HeaderMouseDown(50, 5);
  f->HeaderMouseMove(59, 5);
  EXPECT_EQ(f->pos(), QPoint(0, 0));
  EXPECT_FALSE(doc.IsModified());
  f->HeaderMouseMove(60, 5);
  EXPECT_EQ(f->pos(), QPoint(10, 0));
  EXPECT_TRUE(doc.IsModified());
  f->HeaderMouseDown(50, 5);
  f->HeaderMouseMove(75, 5); // 25: moves 20, keeps 5
  EXPECT_EQ(f->pos(), QPoint(30, 0));
  f->HeaderMouseMove(60, 10); // the header moved 20 under the mouse; 5 more right and 5 down
  EXPECT_EQ(f->pos(), QPoint(40, 0));
  f->HeaderMouseMove(50, 15);
  EXPECT_EQ(f->pos(), QPoint(40, 10));
}

TEST_F(EditorFixture, UserEditsWriteThePropertyRunTheHandlerAndClearThePreset) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  ProbeProcessor& p = P(c);
  EXPECT_DOUBLE_EQ(f->knob->Min(), 20.0);
  EXPECT_DOUBLE_EQ(f->knob->Max(), 20000.0);
  EXPECT_NEAR(f->knob->Value(), 440.0, 1e-6);
  EXPECT_EQ(f->Bindings().size(), 6u) << "an unknown name makes no binding";

  c->StorePreset(3);
  f->UpdatePresetCaption();
  EXPECT_EQ(f->PresetButton()->Caption(), "4");
  MarkSaved();
  const int before = f->handlerCalls;
  f->knob->OnChange(f->knob, 880.0);
  EXPECT_DOUBLE_EQ(p.frequency.GetValue(), 880.0);
  EXPECT_EQ(f->handlerCalls, before + 1);
  EXPECT_EQ(f->PresetButton()->Caption(), "--");
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  EXPECT_TRUE(doc.IsModified());

  // The left button shows the value beside the knob until it is released.
  testsupport::Press(f->knob, 5, 5);
  ASSERT_TRUE(f->HintWindow()->isVisible());
  EXPECT_EQ(f->HintWindow()->Rows(), std::vector<std::string>{SXFrequencyUnits::Instance.Format(880.0)});
  testsupport::Release(f->knob, 5, 5);
  EXPECT_FALSE(f->HintWindow()->isVisible());

  // Number edit on an int: truncated toward zero.
  for (auto [shown, stored] : {std::pair{3.7, 3}, {-2.5, -2}, {16.0, 16}}) {
    f->steps->OnChange(f->steps, shown);
    EXPECT_EQ(p.steps.GetValue(), stored) << shown;
  }
  // Check box standing for false: checked while false, unchecking sets true.
  EXPECT_TRUE(f->box->isChecked());
  f->box->click();
  EXPECT_TRUE(p.enabled.GetValue());
  // Range slider: both ends, and two hint rows with the high end first.
  f->ShowValueHint(QRect(0, 0, 10, 10), "x", 60);
  f->range->OnChange(f->range, 0.2, 0.7);
  EXPECT_NEAR(p.band.GetLow(), 0.2, 1e-6);
  EXPECT_NEAR(p.band.GetHigh(), 0.7, 1e-6);
  const std::vector<std::string> rows = {SXAbstractUnits::Instance.Format(0.7), SXAbstractUnits::Instance.Format(0.2)};
  EXPECT_EQ(f->HintWindow()->Rows(), rows);
  f->HideValueHint();
}

TEST_F(EditorFixture, OutsideChangesRefreshControlsWithoutCountingAsEdits) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  ProbeProcessor& p = P(c);
  c->StorePreset(0);
  f->UpdatePresetCaption();
  MarkSaved();
  const int calls = f->handlerCalls;

  // Deferred: only marks; the refresh shows both and runs the shared handler once.
  p.frequency.SetValue(1000.0);
  p.depth.SetValue(0.25);
  c->PropertyChanged(p.frequency, false);
  c->PropertyChanged(p.depth, false);
  EXPECT_NEAR(f->knob->Value(), 440.0, 1e-6);
  TContraptionForm::RefreshAllForms();
  EXPECT_NEAR(f->knob->Value(), 1000.0, 1e-6);
  EXPECT_NEAR(f->depth->Value(), 0.25, 1e-9);
  EXPECT_EQ(f->handlerCalls, calls + 1);
  EXPECT_EQ(c->GetCurrentPreset(), 0);
  EXPECT_EQ(f->PresetButton()->Caption(), "1");
  EXPECT_FALSE(doc.IsModified());

  // A handler id nobody registered is skipped; the notify binding hears its index.
  c->PropertyChanged(p.pan, false);
  f->RefreshControls();
  ASSERT_FALSE(f->notified.empty());
  EXPECT_EQ(f->notified.back(), 5);

  // Everything deferred: every binding, each registered handler once, one custom update.
  const int custom = f->customUpdates;
  c->PropertiesChanged(false);
  f->RefreshControls();
  EXPECT_EQ(f->handlerCalls, calls + 2);
  EXPECT_EQ(f->customUpdates, custom + 1);
  f->RefreshControls();
  EXPECT_EQ(f->customUpdates, custom + 1) << "both pending flags were cleared";
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(EditorFixture, PopupMenuOffersSetValueOnlyWhereItCanWrite) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  testsupport::Press(f->knob, 5, 5, Qt::RightButton);
  EXPECT_TRUE(f->SetValueItem()->isEnabled());
  testsupport::Press(f->steps, 5, 5, Qt::RightButton);
  EXPECT_FALSE(f->SetValueItem()->isEnabled());
  EXPECT_FALSE(f->QuickMapAutomationItem()->isEnabled());
  f->PopupPropertyMenu(0, 0, "Enabled");
  EXPECT_FALSE(f->SetValueItem()->isEnabled());
  f->PopupPropertyMenu(0, 0, "Frequency");
  EXPECT_TRUE(f->SetValueItem()->isEnabled());
  f->ParameterPopupMenu()->hide();
}

TEST_F(EditorFixture, SetValueWritesByKindAndRefreshesTheControlAtOnce) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  ProbeProcessor& p = P(c);
  double typed = 0, typedLow = 0;
  dialogs.onModal = [&](QDialog& d) {
    auto& sv = static_cast<TSetValueForm&>(d);
    sv.PrimaryValueEdit->SetValue(typed);
    sv.SecondaryValueEdit->SetValue(typedLow);
    sv.OKButtonClick();
    return sv.result();
  };
  const int calls = f->handlerCalls;
  typed = 1234.0;
  f->RunSetValue(&p.frequency, p.table.GetPropertyInfo(0));
  EXPECT_DOUBLE_EQ(p.frequency.GetValue(), 1234.0);
  EXPECT_NEAR(f->knob->Value(), 1234.0, 1e-6);
  EXPECT_EQ(f->handlerCalls, calls + 1);
  EXPECT_EQ(SetValueForm().TotalRangeLabel->text().toStdString(),
            SXFrequencyUnits::Instance.Format(20.0) + " to " + SXFrequencyUnits::Instance.Format(20000.0));

  // An int takes a whole number, never a double's bits.
  typed = 7.6;
  f->RunSetValue(&p.steps, p.table.GetPropertyInfo(1));
  EXPECT_EQ(p.steps.GetValue(), 8);
  EXPECT_EQ(f->steps->Value(), 8.0);

  // A range with its ends the wrong way round is stored low first.
  typed = 0.3;
  typedLow = 0.8;
  f->RunSetValue(&p.band, p.table.GetPropertyInfo(3));
  EXPECT_NEAR(p.band.GetLow(), 0.3, 1e-6);
  EXPECT_NEAR(p.band.GetHigh(), 0.8, 1e-6);

  // Pan is typed in percent.
  f->RunSetValue(&p.pan, p.table.GetPropertyInfo(5));
  EXPECT_EQ(SetValueForm().TotalRangeLabel->text(), QStringLiteral("-100% (left) to 100% (right)"));

  // A bool is not offered; Cancel writes nothing.
  const int runs = dialogs.modalRuns;
  f->RunSetValue(&p.enabled, p.table.GetPropertyInfo(2));
  EXPECT_EQ(dialogs.modalRuns, runs);
  dialogs.onModal = [](QDialog&) { return 0; };
  typed = 5.0;
  f->RunSetValue(&p.frequency, p.table.GetPropertyInfo(0));
  EXPECT_DOUBLE_EQ(p.frequency.GetValue(), 1234.0);
}

TEST_F(EditorFixture, PresetButtonRecallsAClickedCellAndRefreshesTheEditor) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* f = Form(c);
  ProbeProcessor& p = P(c);
  p.frequency.SetValue(300.0);
  c->StorePreset(3);
  p.frequency.SetValue(5000.0);
  c->ClearCurrentPreset();
  TPresetMenuForm& menu = PresetMenuForm();
  QTimer::singleShot(0, [&] {
    const QPoint o = PresetCellOrigin(4, menu.CellWidth, menu.CellHeight) + QPoint(2, 2);
    testsupport::Move(&menu, o.x(), o.y(), Qt::NoButton);
    testsupport::Click(&menu, o.x(), o.y());
  });
  f->PresetButtonMouseDown();
  EXPECT_FALSE(menu.isVisible());
  EXPECT_DOUBLE_EQ(p.frequency.GetValue(), 300.0);
  EXPECT_NEAR(f->knob->Value(), 300.0, 1e-6);
  EXPECT_EQ(f->PresetButton()->Caption(), "4");
  EXPECT_FALSE(f->PresetButton()->Down());
}

} // namespace
