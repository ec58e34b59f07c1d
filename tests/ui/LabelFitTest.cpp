// Every text of every editor and dialog shows whole in the dialog font: none
// is cut by its own box or runs into a neighbour. The editors are those of
// every type the factory has a maker with an editor for, and the dialogs are
// every window the program makes at start-up, so new ones are checked as they
// are registered.
#include <cstdlib>

#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QPalette>

#include "LabelFitKit.h"
#include "UiFilesKit.h"
#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/RealTimeEng.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "ui/ContraptionForm.h"
#include "ui/MainFrm.h"
#include "ui/NotePickerFrm.h"
#include "ui/SoundFileDlg.h"

namespace {

TEST(LabelFit, TheDialogFontIsTheMetricSubstitute) {
  EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), kDialogFontFamily)
      << "the forms' texts are measured in the wrong face: scripts/setup-deps.sh installs it (fonts-liberation)";
}

TEST(LabelFit, ReportsACutTextAndOneRunningIntoItsNeighbour) {
  QWidget form;
  form.resize(300, 80);
  auto* cut = new QLabel(QStringLiteral("Far too long for its box"), &form);
  cut->setGeometry(5, 5, 30, 14);
  auto* runs = new QLabel(QStringLiteral("Runs under the slider"), &form);
  runs->move(5, 30);
  auto* slider = new QWidget(&form);
  slider->setObjectName("Slider");
  slider->setGeometry(40, 28, 100, 20);
  (new QLabel(QStringLiteral("Fits"), &form))->move(150, 30);
  auto* box = new QCheckBox(QStringLiteral("&Sine"), &form);
  box->setGeometry(5, 55, 120, 20);
  form.show();

  const std::vector<std::string> problems = labelfit::Problems(form);
  ASSERT_EQ(problems.size(), 2u) << labelfit::Join(problems);
  EXPECT_NE(problems[0].find("QLabel \"Far too long for its box\" is "), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("has 30 px of room in its own box"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("QLabel \"Runs under the slider\" overlaps QWidget Slider"), std::string::npos)
      << problems[1];
  EXPECT_NE(problems[1].find("leaving 35 px of room"), std::string::npos) << problems[1];

  // Narrowed, the check box's text is cut; the parent's edge cuts it too.
  box->setGeometry(5, 55, 30, 20);
  runs->move(200, 5);
  const std::vector<std::string> later = labelfit::Problems(form);
  ASSERT_EQ(later.size(), 3u) << labelfit::Join(later);
  EXPECT_NE(later[1].find("QLabel \"Runs under the slider\" runs "), std::string::npos) << later[1];
  EXPECT_NE(later[2].find("QCheckBox \"Sine\" is "), std::string::npos) << later[2];
}

// The program's main window with everything it makes at start-up, on the null
// wave device.
class ProgramForms : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    RegisterAllContraptionMakers();
    AttachContraptionEditors();
    engine = std::make_unique<TRealTimeEngine>(waves, midi);
    main = std::make_unique<TMainForm>(*engine, std::vector<std::string>{});
    main->FormCreate();
    main->setWindowState(Qt::WindowNoState);
    main->resize(1000, 700);
    main->show();
    MakeProgramForms(*main);
  }
  void TearDown() override {
    main.reset();
    engine.reset();
    SetContraptionFormHooks(nullptr);
    for (int n = 0; n < ContraptionFactory().GetMakerCount(); ++n)
      ContraptionFactory().GetMaker(n)->AttachForm(nullptr);
    TempSettings::TearDown();
  }

  // Shows a hidden window for the check, as the program would.
  static std::vector<std::string> ProblemsShown(QWidget& w) {
    const bool hidden = w.isHidden();
    if (hidden) w.show();
    QApplication::processEvents();
    std::vector<std::string> found = labelfit::Problems(w);
    if (hidden) w.hide();
    return found;
  }

  uifiles::FakeDialogs dialogs;
  NullWaveSystem waves{NullWaveSystem::Pacing::Stepped};
  MidiLoopback midi;
  std::unique_ptr<TRealTimeEngine> engine;
  std::unique_ptr<TMainForm> main;
};

TEST_F(ProgramForms, EveryEditorShowsItsTextsWhole) {
  std::vector<std::string> problems, notMade;
  int editors = 0;
  for (int n = 0; n < ContraptionFactory().GetMakerCount(); ++n) {
    PFContraptionMaker* maker = ContraptionFactory().GetMaker(n);
    if (!maker->HasForm()) continue;
    PFContraption* c = main->Document()->NewContraption(n);
    if (!c) {
      notMade.push_back(maker->GetTypeName());
      continue;
    }
    c->ShowForm();
    TContraptionForm* form = c->GetFormState().form;
    if (!form) {
      notMade.push_back(maker->GetTypeName() + " (no editor)");
      continue;
    }
    ++editors;
    for (std::string& p : ProblemsShown(*form)) problems.push_back(maker->GetTypeName() + " editor, " + p);
    // Greyed texts stay readable on the button face.
    const QPalette& pal = form->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
      if (std::abs(pal.color(QPalette::Disabled, role).lightness() -
                   pal.color(QPalette::Window).lightness()) < 48)
        problems.push_back(maker->GetTypeName() + " editor: disabled texts hardly differ from the face");
  }
  EXPECT_GE(editors, 5) << "the library's and the input/output types' editors at least";
  EXPECT_TRUE(notMade.empty()) << labelfit::Join(notMade);
  EXPECT_TRUE(problems.empty()) << "texts that do not fit:" << labelfit::Join(problems);
}

TEST_F(ProgramForms, EveryDialogShowsItsTextsWhole) {
  std::vector<std::string> problems;
  int windows = 0;
  auto check = [&](QWidget& w) {
    ++windows;
    for (std::string& p : ProblemsShown(w)) problems.push_back(std::move(p));
  };
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip) check(*w);
  // The dialogs made each time they are asked for.
  for (bool save : {false, true}) {
    PFSoundfileDialog owner(save);
    TSoundfileChooser chooser(owner);
    check(chooser);
  }
  TPianoNotes notes;
  check(notes);
  EXPECT_GE(windows, 14) << "the main window and the program's dialogs";
  EXPECT_TRUE(problems.empty()) << "texts that do not fit:" << labelfit::Join(problems);
}

} // namespace
