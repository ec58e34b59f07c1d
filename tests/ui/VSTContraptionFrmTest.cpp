// The plug-in editor on the offscreen platform, where it is always the
// generic one: the parameter grid, its labels and slider, the parameter menu,
// changes from controllers and from the plug-in itself, and closing.
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>

#include "EditorTestKit.h"
#include "LabelFitKit.h"
#include "controls/CXFlatButton.h"
#include "controls/CXQDSlider.h"
#include "support/VSTPluginKit.h"
#include "ui/VSTContraptionFrm.h"

namespace {

using namespace editorkit;

struct VSTEditorTest : EditorFixture {
  void SetUp() override {
    EditorFixture::SetUp();
    vstkit::SharedPlugins::Get();
    AttachVSTEditor();
  }
  void TearDown() override {
    try {
      vstkit::ClearRequests(Probe("PfReports"));
    } catch (const std::runtime_error&) { // not loaded
    }
    EditorFixture::TearDown();
    VSTContraptionMaker::AttachFormToAll(nullptr);
  }
  TVSTContraptionForm* Open(const std::string& type) {
    PFContraption* c = doc.NewContraptionNamed(type, "");
    if (!c) return nullptr;
    c->ShowForm();
    return static_cast<TVSTContraptionForm*>(c->GetFormState().form);
  }
  static QString Cell(TVSTContraptionForm* f, int row, int column) {
    return f->ParametersGrid->item(row, column)->text();
  }
  static SXDoubleProperty& Param(TVSTContraptionForm* f, int i) {
    return static_cast<SXDoubleProperty&>(f->Processor->GetPropertyTable()->GetProperty(unsigned(i)));
  }
  static PfTestProbe& Probe(const std::string& type) {
    return vstkit::Probe(vstkit::SharedPlugins::Get().File(type));
  }
  // A press at the centre of a grid cell, as the mouse gives it.
  static void PressCell(TVSTContraptionForm* f, int row, int column,
                        Qt::MouseButton button = Qt::LeftButton) {
    const QRect r = f->ParametersGrid->visualItemRect(f->ParametersGrid->item(row, column));
    testsupport::Press(f->ParametersGrid->viewport(), r.center().x(), r.center().y(), button);
  }
};

TEST_F(VSTEditorTest, AGridRowPerParameterWithItsTextsNoneCut) {
  TVSTContraptionForm* f = Open("PfGood");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->ShowsOwnEditor());
  EXPECT_EQ(f->EditorWindow, nullptr);
  ASSERT_EQ(f->ParametersGrid->rowCount(), 3);
  const char* rows[3][3] = {
      {"Left gai", "500000000", "units"}, {"Right", "500000000", "units"}, {"Offset", "0", "units"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Cell(f, r, c), rows[r][c]) << r << "," << c;
  // Row 0 is selected and repeated above the slider.
  EXPECT_EQ(f->ParametersGrid->currentRow(), 0);
  EXPECT_EQ(f->NameLabel->text(), "Left gai");
  EXPECT_EQ(f->ValueLabel->text(), "500000000");
  EXPECT_EQ(f->LabelLabel->text(), "units");
  EXPECT_TRUE(f->ValueSlider->isEnabled());
  EXPECT_DOUBLE_EQ(f->ValueSlider->Value(), 0.5);
  // The widest value text fits its column and its label in the font in use.
  const QFontMetrics m(f->font());
  EXPECT_LE(m.horizontalAdvance("500000000") + 6, f->ParametersGrid->columnWidth(1));
  EXPECT_LE(m.horizontalAdvance("500000000"), f->ValueLabel->width());
  for (QWidget* w : {static_cast<QWidget*>(f->ParametersGrid), static_cast<QWidget*>(f->ValueSlider)})
    EXPECT_TRUE(f->Panel1->rect().contains(w->geometry())) << w->metaObject()->className();
  EXPECT_FALSE(f->NameLabel->geometry().intersects(f->ValueSlider->geometry()));
  const std::vector<std::string> problems = labelfit::Problems(*f);
  EXPECT_TRUE(problems.empty()) << labelfit::Join(problems);
}

TEST_F(VSTEditorTest, AClickAnywhereInARowSelectsItByItsFirstCell) {
  TVSTContraptionForm* f = Open("PfGood");
  PressCell(f, 2, 2);
  QApplication::processEvents();
  EXPECT_EQ(f->ParametersGrid->currentRow(), 2);
  EXPECT_EQ(f->ParametersGrid->currentColumn(), 0);
  EXPECT_EQ(f->NameLabel->text(), "Offset");
  EXPECT_DOUBLE_EQ(f->ValueSlider->Value(), 0.0);
  // The keyboard cannot leave the first column either.
  f->ParametersGrid->setCurrentCell(1, 1);
  QApplication::processEvents();
  EXPECT_EQ(f->ParametersGrid->currentColumn(), 0);
  EXPECT_EQ(f->NameLabel->text(), "Right");
}

TEST_F(VSTEditorTest, TheSliderSendsAtOnceAndMarksTheEdit) {
  TVSTContraptionForm* f = Open("PfGood");
  PFContraption* c = f->Contraption;
  c->StorePreset(0);
  f->UpdatePresetCaption();
  PfTestProbe& probe = Probe("PfGood");
  const int calls = probe.setParameterCalls;
  f->ParametersGrid->setCurrentCell(1, 0);
  f->ValueSliderChange(0.25);
  EXPECT_EQ(probe.setParameterCalls, calls + 1);
  EXPECT_EQ(probe.lastSetIndex, 1);
  EXPECT_EQ(probe.lastSetValue, 0.25f);
  EXPECT_EQ(Cell(f, 1, 1), "250000000");
  EXPECT_EQ(f->ValueLabel->text(), "250000000");
  EXPECT_EQ(Param(f, 1).GetValue(), 0.25);
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  EXPECT_EQ(f->PresetButton()->Caption(), "--");
  doc.ProcessBlock();
  EXPECT_EQ(probe.setParameterCalls, calls + 1) << "nothing more for the next block";
}

TEST_F(VSTEditorTest, AControllersChangeIsSentAndShownAtTheNextRefresh) {
  TVSTContraptionForm* f = Open("PfGood");
  PfTestProbe& probe = Probe("PfGood");
  SXDoubleProperty& offset = Param(f, 2);
  // As a MIDI controller on the audio thread does: write, then only mark.
  offset.SetValue(0.75);
  f->Contraption->PropertyChanged(offset, false);
  EXPECT_EQ(Cell(f, 2, 1), "0");
  TContraptionForm::RefreshAllForms();
  EXPECT_EQ(probe.lastSetIndex, 2);
  EXPECT_EQ(probe.lastSetValue, 0.75f);
  EXPECT_FALSE(offset.IsChanged());
  EXPECT_EQ(Cell(f, 2, 1), "750000000");
  EXPECT_EQ(f->ValueLabel->text(), "500000000"); // row 0 stays on show

  f->ParametersGrid->setCurrentCell(2, 0);
  offset.SetValue(0.5);
  f->Contraption->PropertyChanged(offset, false);
  TContraptionForm::RefreshAllForms();
  EXPECT_EQ(f->ValueLabel->text(), "500000000");
  EXPECT_DOUBLE_EQ(f->ValueSlider->Value(), 0.5);
}

TEST_F(VSTEditorTest, ARightClickOpensTheMenuOfTheParameterUnderIt) {
  TVSTContraptionForm* f = Open("PfGood");
  QMenu* menu = f->ParameterPopupMenu();
  const int below = f->ParametersGrid->visualItemRect(f->ParametersGrid->item(2, 0)).bottom() + 20;
  testsupport::Press(f->ParametersGrid->viewport(), 10, below, Qt::RightButton);
  EXPECT_FALSE(menu->isVisible());
  PressCell(f, 1, 2, Qt::RightButton);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(f->SetValueItem()->isEnabled());
  EXPECT_EQ(f->ParametersGrid->currentRow(), 0) << "a right click selects nothing";
  menu->hide();
}

TEST_F(VSTEditorTest, ThePluginsOwnChangesReachTheGridThenTheContraptionOnceClosed) {
  TVSTContraptionForm* f = Open("PfAutomate");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->ShowsOwnEditor()) << "offscreen: no window for a plug-in to draw into";
  PFContraption* c = f->Contraption;
  VSTSignalProcessor* p = f->Processor;
  EXPECT_NE(p->editorForm, nullptr);
  c->StorePreset(0);
  // Reports parameters 1, 0 (its own value 1), 2 (its own value 0.375, not
  // what it reports) and ends a gesture on 1 that left it at 0.625.
  p->Dispatch(effEditIdle);
  EXPECT_EQ(Cell(f, 0, 1), "100000000"); // 1000000000 cut at nine characters
  EXPECT_EQ(Cell(f, 1, 1), "625000000");
  EXPECT_EQ(Cell(f, 2, 1), "375000000");
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  EXPECT_EQ(f->PresetButton()->Caption(), "--");

  f->CloseForm();
  EXPECT_EQ(p->editorForm, nullptr);
  c->StorePreset(1);
  p->Dispatch(effEditIdle);
  EXPECT_EQ(c->GetCurrentPreset(), -1);
}

// A plug-in that tells of every value it is given before it stores it, and
// of "update display" whenever it is read: the editor opens, its slider
// sends, and the property and the grid hold what the plug-in took.
TEST_F(VSTEditorTest, APluginReportingFromInsideTheHostsCallsShowsWhatItTook) {
  ASSERT_NE(doc.NewContraptionNamed("PfReports", ""), nullptr); // its library loaded
  PfTestProbe& probe = Probe("PfReports");
  probe.reportFirst = true;
  probe.setReport = 1;
  probe.getReport = true;
  TVSTContraptionForm* f = Open("PfReports");
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->ValueSlider->Value(), 0.5);
  f->ParametersGrid->setCurrentCell(1, 0);
  f->ValueSliderChange(0.25);
  EXPECT_EQ(Param(f, 1).GetValue(), 0.25);
  EXPECT_EQ(Cell(f, 1, 1), "250000000");
  EXPECT_DOUBLE_EQ(f->Processor->GetParameter(1), 0.25);
  vstkit::ClearRequests(probe);
}

TEST_F(VSTEditorTest, AnEditorOpenWhenItsContraptionGoesLeavesFirst) {
  TVSTContraptionForm* f = Open("PfGood");
  ASSERT_NE(f, nullptr);
  PfTestProbe& probe = Probe("PfGood");
  const int instances = probe.instances;
  doc.DeleteContraption(f->Contraption);
  EXPECT_EQ(probe.instances, instances - 1);
  EXPECT_EQ(probe.closedWithEditorOpen, 0);
}

TEST_F(VSTEditorTest, AnEditorClosedByItsButtonMayOutliveItsContraption) {
  TVSTContraptionForm* f = Open("PfGood");
  ASSERT_NE(f, nullptr);
  QPointer<TVSTContraptionForm> form(f);
  f->CloseForm();
  // The widget goes when the event loop is back; the contraption may go first.
  doc.DeleteContraption(f->Contraption);
  EXPECT_EQ(f->Processor, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

} // namespace
