// The main window driven through its own commands and its patcher pane.

// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>
#include <unistd.h>

#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "controls/CXMeter.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXPatcherPanel.h"
#include "controls/PatternedScrollBox.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/Notices.h"
#include "engine/PropertyController.h"
#include "engine/RealTimeEng.h"
#include "engine/VSTContraption.h"
#include "engine/VSTPlugins.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "platform/registry/Registry.h"
#include "support/QtApp.h"
#include "support/VSTPluginKit.h"
#include "ui/App.h"
#include "ui/AutomationFrm.h"
#include "ui/ContraptionForm.h"
#include "ui/ExportWaveFrm.h"
#include "ui/MainFrm.h"
#include "ui/ProgressFrm.h"

namespace {

namespace fs = std::filesystem;

// Answers the program's questions from a script and remembers every box.
class ScriptedDialogs final : public TDialogService {
public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons, TMsgIcon) override {
    boxes.push_back(caption + ": " + text);
    if (answers.empty()) return TModalResult::OK;
    TModalResult r = answers.front();
    answers.pop_front();
    return r;
  }
  int ShowModal(QDialog& d) override {
    modals.push_back(d.windowTitle().toStdString());
    if (onModal) return onModal(d);
    return 0; // closed without OK
  }
  std::optional<std::string> AskOpenFileName(QWidget*, const std::string&, const std::string&,
                                             const std::string&) override {
    return openName;
  }
  std::optional<std::string> AskSaveFileName(QWidget*, const std::string&, const std::string&, const std::string&,
                                             const std::string&) override {
    return saveName;
  }
  std::vector<std::string> boxes;
  std::vector<std::string> modals;
  std::deque<TModalResult> answers;
  std::optional<std::string> openName, saveName;
  std::function<int(QDialog&)> onModal; // plays the user of a modal dialog
};

// Opening an output always fails, as a device taken by another program does.
class FailingWaves final : public NullWaveSystem {
public:
  FailingWaves() : NullWaveSystem(Pacing::Stepped) {}
  std::unique_ptr<WaveDevice> OpenOutput(int, int, WaveDoneProc, void*) override {
    throw EWaveOutError(4, "The output device is in use.");
  }
};

class MainFormTest : public testing::Test {
protected:
  MainFormTest() {
    RegisterAllContraptionMakers();
    dir = fs::temp_directory_path() / ("pf-mainfrm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SetRegistryFile(dir / "settings.reg");
    // The file association goes to a data folder of the test's own.
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    SetDialogService(&dialogs);
    SetClipboard(nullptr);
    Clipboard().SetText("");
  }
  ~MainFormTest() override {
    form.reset();
    engine.reset();
    if (editors) {
      // Only now: the window's editors went with its document.
      SetContraptionFormHooks(nullptr);
      for (int n = 0; n < ContraptionFactory().GetMakerCount(); ++n)
        ContraptionFactory().GetMaker(n)->AttachForm(nullptr);
    }
    SetDialogService(nullptr);
    SetRegistryFile({});
    if (oldDataHome) setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // The desktop database tools run detached and may still be writing there.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void Start(std::vector<std::string> args = {}, bool failing = false) {
    if (failing) waves = std::make_unique<FailingWaves>();
    else waves = std::make_unique<NullWaveSystem>(NullWaveSystem::Pacing::Stepped);
    engine = std::make_unique<TRealTimeEngine>(*waves, midi);
    engine->WaveStream().SetOutputBuffers(2, 1024);
    engine->WaveStream().SetInputBuffers(2, 1024);
    engine->SetOutDevice(0, 1);
    form = std::make_unique<TMainForm>(*engine, std::move(args));
    form->FormCreate();
    form->setWindowState(Qt::WindowNoState);
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    FocusPatcher();
  }

  // The library's editors open in the window's properties pane, as in the program.
  void WithEditors() {
    editors = true;
    AttachContraptionEditors();
    InstallContraptionFormHooks();
  }

  // Closes as the user does and starts a new window on the same settings.
  void Restart() {
    ASSERT_TRUE(form->close());
    form.reset();
    engine.reset();
    Start();
  }

  void FocusPatcher() {
    form->activateWindow();
    form->PatcherPanel()->setFocus();
    QApplication::processEvents();
  }

  // A key to an open menu, which holds the keyboard, else to the focused
  // widget.
  static void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup : QApplication::focusWidget(), k, m);
  }
  // Pixels of selected nodes and wires drawn as focused: node bodies in the
  // caption colour, a selected wire two pixels wide beside the node's outlet.
  int LitSelection() const {
    const QImage image = form->PatcherPanel()->CanvasImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == ToQColor(clActiveCaption);
    return n;
  }

  int MakerIndex(const std::string& type) {
    std::string t, c;
    for (int n = 0; n < Doc()->GetMakerCount(); ++n)
      if (Doc()->GetMakerInfo(n, t, c) && t == type) return n;
    ADD_FAILURE() << type;
    return -1;
  }

  // Right-click at (x, y) and pick the type from "New".
  PFContraption* Create(const std::string& type, int x, int y) {
    form->PatcherPanelMouseDown(x, y);
    const int before = Doc()->GetContraptionCount();
    form->NewContraptionItemClick(MakerIndex(type));
    return Doc()->GetContraptionCount() > before ? Doc()->GetContraption(before) : nullptr;
  }

  // A wire dragged from an outlet to an inlet with the mouse.
  void Wire(PFContraption* s, int outlet, PFContraption* d, int inlet) {
    CXPatcherPanel* p = form->PatcherPanel();
    const CXPatcherNode* a = s->patcherNode;
    const CXPatcherNode* b = d->patcherNode;
    const int x0 = a->Left + 20 * outlet + 12, y0 = a->Bottom - 3;
    const int x1 = b->Left + 20 * inlet + 12, y1 = b->Top + 3;
    p->MouseDown(TMouseButton::mbLeft, 0, x0, y0);
    p->MouseMove(0, (x0 + x1) / 2, (y0 + y1) / 2);
    p->MouseMove(0, x1, y1);
    p->MouseUp(TMouseButton::mbLeft, 0, x1, y1);
  }

  // Exports 8 bars of the clock-synchronised pattern (several chunks), no
  // pre-roll, into `file` through the File command; `rendering` runs at each
  // look the render takes at its events. The export's result.
  std::optional<PFExportResult> ExportEightBars(const fs::path& file, const std::function<void()>& rendering) {
    dialogs.saveName = file.string();
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (ProgressForm().isVisible()) rendering();
    });
    dialogs.onModal = [&](QDialog&) {
      form->ExportAsWaveForm().PatternRadioButton()->click();
      form->ExportAsWaveForm().PreRollNumberEdit()->SetValue(0);
      form->ExportAsWaveForm().RecordNumberEdit()->SetValue(8);
      watch.start();
      form->ExportAsWaveForm().ExportButton()->click();
      watch.stop();
      return form->ExportAsWaveForm().result();
    };
    form->ExportAsWaveItemClick();
    dialogs.onModal = nullptr;
    return form->ExportAsWaveForm().LastResult();
  }

  // Every menu item with a shortcut, with the top menu that holds it.
  std::vector<std::pair<QMenu*, QAction*>> MenuShortcuts() const {
    std::vector<std::pair<QMenu*, QAction*>> found;
    std::function<void(QMenu*, QMenu*)> collect = [&](QMenu* top, QMenu* menu) {
      for (QAction* a : menu->actions()) {
        if (a->menu())
          collect(top, a->menu());
        else if (!a->shortcut().isEmpty())
          found.emplace_back(top, a);
      }
    };
    for (QAction* a : form->menuBar()->actions())
      if (a->menu()) collect(a->menu(), a->menu());
    return found;
  }

  // A toolbar's extension button (»), which unfolds the buttons that do not fit.
  static QToolButton* Extension(QToolBar* tb) { return tb->findChild<QToolButton*>("qt_toolbar_ext_button"); }
  // The pointer leaving an unfolded toolbar folds it.
  static void PointerLeaves(QToolBar* tb) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tb, &leave);
  }
  // The first button the user cannot get at, named with its toolbar: one cut
  // off by the window or covered by the », while the » is hidden, cut off or
  // under another button. Empty when every button is shown or behind a usable ».
  std::string Unreachable() const {
    const auto inWindow = [&](const QWidget* w) {
      return form->rect().contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()));
    };
    for (int bar = 0; bar < 4; ++bar) {
      QToolBar* tb = form->Toolbar(bar);
      const QToolButton* more = Extension(tb);
      const bool moreShown = more->isVisible();
      const bool moreUsable =
          moreShown && more->isEnabled() && inWindow(more) && tb->childAt(more->geometry().center()) == more;
      for (QAction* a : tb->actions()) {
        const QWidget* w = tb->widgetForAction(a);
        if (!a->isVisible() || !w) continue;
        const bool shown = w->isVisible() && inWindow(w) && tb->rect().contains(w->geometry()) &&
                           !(moreShown && more->geometry().intersects(w->geometry()));
        if (!shown && !moreUsable)
          return tb->objectName().toStdString() + ": " +
                 (a->objectName().isEmpty() ? w->objectName() : a->objectName()).toStdString();
      }
    }
    return {};
  }

  PFDocument* Doc() const { return form->Document(); }
  PFContraption* Named(const std::string& name) const {
    for (int n = 0; n < Doc()->GetContraptionCount(); ++n)
      if (Doc()->GetContraption(n)->GetName() == name) return Doc()->GetContraption(n);
    return nullptr;
  }
  QAction* Item(const char* name) const { return form->Action(name); }
  QMenu* Submenu(const QString& title) const {
    for (QAction* a : form->NewMenu()->actions())
      if (a->menu() && a->menu()->title() == title) return a->menu();
    return nullptr;
  }
  QAction* NewItem(const QString& category, const QString& type) const {
    if (QMenu* m = Submenu(category))
      for (QAction* a : m->actions())
        if (a->text() == type) return a;
    return nullptr;
  }

  fs::path dir;
  bool editors = false;
  std::optional<std::string> oldDataHome;
  ScriptedDialogs dialogs;
  MidiLoopback midi;
  std::unique_ptr<NullWaveSystem> waves;
  std::unique_ptr<TRealTimeEngine> engine;
  std::unique_ptr<TMainForm> form;
};

TEST(MainFormTexts, TimecodeCountsBarsFromZeroAndBeatsFromOne) {
  const std::pair<int, const char*> cases[] = {
      {0, "0 · 1"}, {23, "0 · 1"}, {24, "0 · 2"}, {95, "0 · 4"}, {96, "1 · 1"}, {960, "10 · 1"}};
  for (auto [ticks, text] : cases) EXPECT_EQ(TimecodeText(ticks), text) << ticks;
}

TEST(MainFormTexts, ContraptionTextNeedsTheHeaderAndMore) {
  EXPECT_FALSE(IsContraptionText("contraptions:"));
  EXPECT_TRUE(IsContraptionText("contraptions:\n"));
  EXPECT_FALSE(IsContraptionText("preset: Flanger 1 2 3 4 5 6"));
  EXPECT_FALSE(IsContraptionText(""));
}

TEST(MainFormPlacement, StoredRectangleIsBroughtOntoTheScreens) {
  const QRect primary(0, 0, 1024, 768), right(1024, 0, 1280, 1024);
  struct Case {
    TWindowPlacement stored;
    std::vector<QRect> screens;
    TWindowPlacement expected;
  } cases[] = {
      {{10, 20, 800, 600}, {primary}, {10, 20, 800, 600}},
      {{0, 0, 5000, 600}, {primary}, {0, 0, 1024, 600}},      // too wide
      {{1100, 0, 600, 400}, {primary}, {212, 184, 600, 400}}, // right of the screen
      {{1100, 0, 600, 400}, {primary, right}, {1100, 0, 600, 400}},
      {{-2000, -300, 600, 400}, {primary}, {212, 184, 600, 400}}, // a monitor that is gone
      {{100, 2000, 600, 400}, {primary}, {212, 184, 600, 400}},
  };
  for (const Case& c : cases) {
    const TWindowPlacement got = ClampWindowPlacement(c.stored, c.screens);
    EXPECT_EQ(got, c.expected) << c.stored.Left << "," << c.stored.Top;
  }
}

TEST_F(MainFormTest, NewMenuFollowsTheRegistrationOrderInCategories) {
  Start();
  QStringList titles;
  for (QAction* a : form->NewMenu()->actions())
    if (a->menu()) titles << a->menu()->title();
  ASSERT_GE(titles.size(), 6);
  EXPECT_EQ(titles.mid(0, 6), QStringList({"Input / Output", "Signal Generators", "Effects", "Filters", "Mixers",
                                           "Busses"}));
  // Every maker once, in registration order within its submenu.
  std::map<QString, QStringList> expected;
  std::string type, category;
  for (int n = 0; n < Doc()->GetMakerCount(); ++n) {
    ASSERT_TRUE(Doc()->GetMakerInfo(n, type, category));
    if (category == kVSTPluginCategory) continue; // their menu follows the plug-in folder
    expected[QString::fromStdString(category)] << QString::fromStdString(type);
  }
  for (const auto& [cat, types] : expected) {
    QStringList got;
    QMenu* m = cat.isEmpty() ? form->NewMenu() : Submenu(cat);
    ASSERT_NE(m, nullptr) << cat.toStdString();
    for (QAction* a : m->actions())
      if (!a->menu()) got << a->text();
    EXPECT_EQ(got, types) << cat.toStdString();
  }
}

TEST_F(MainFormTest, PluginsBesideTheProgramGetTheLastSubmenuOfNew) {
  SetVSTPluginFolder(dir / "no plug-ins here");
  Start();
  EXPECT_EQ(Submenu("VST Plugins"), nullptr);
  form.reset();
  engine.reset();

  vstkit::PluginFolder plugins("mainfrm");
  plugins.Add(vstkit::TestPluginFile("PfGood"), "Effects/PlugGain.so");
  plugins.Add(vstkit::TestPluginFile("PfWide"), "Summer.so");
  plugins.Add(vstkit::TestPluginFile("PfAccumulate"), "adder.so");
  plugins.Add(vstkit::TestPluginFile("PfGood"), "TestGen.so"); // a built-in type's name
  SetVSTPluginFolder(plugins.root);
  InstallNoticeBoxes();
  Start();
  SetNoticeHandler({});
  SetVSTPluginFolder({});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].find("VST Plugins: The plug-in " + (plugins.root / "TestGen.so").string()),
            std::string::npos)
      << dialogs.boxes[0];

  const QList<QAction*> items = form->NewMenu()->actions();
  ASSERT_NE(items.back()->menu(), nullptr);
  QMenu* vst = items.back()->menu();
  EXPECT_EQ(vst->title(), "VST Plugins");
  QStringList captions;
  for (QAction* a : vst->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Effects", "adder", "Summer"}));
  ASSERT_NE(vst->actions()[0]->menu(), nullptr);
  EXPECT_EQ(vst->actions()[0]->menu()->actions()[0]->text(), "PlugGain");

  form->PatcherPanelMouseDown(50, 70);
  vst->actions()[2]->trigger();
  PFContraption* summer = Named("Summer_1");
  ASSERT_NE(summer, nullptr);
  EXPECT_EQ(summer->GetInletCount(), 40);
  EXPECT_EQ(summer->patcherNode->GetLeft(), 50);
  EXPECT_EQ(summer->patcherNode->GetTop(), 70);
}

TEST_F(MainFormTest, MissingSettingsValuesSkipNothingAtStart) {
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Main Window", true));
    reg.WriteInteger("Left", 40); // the other values are missing
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Meters", true));
  }
  Start();
  EXPECT_NE(Submenu("Input / Output"), nullptr);
  EXPECT_EQ(form->windowTitle(), "Untitled - Patchforge");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainFormTest, NewContraptionLandsAtTheRightClickAlone) {
  Start();
  PFContraption* gen = Create("TestGen", 40, 60);
  PFContraption* flanger = Create("Flanger", 150, 90);
  ASSERT_TRUE(gen && flanger);
  EXPECT_EQ(flanger->GetName(), "Flanger_1");
  CXPatcherPanel* p = form->PatcherPanel();
  ASSERT_EQ(p->GetSelectedNodeCount(), 1);
  EXPECT_EQ(p->GetSelectedNode(0), flanger->patcherNode);
  EXPECT_EQ(flanger->patcherNode->GetLeft(), 150);
  EXPECT_EQ(flanger->patcherNode->GetTop(), 90);
  int x = 0, y = 0;
  flanger->GetPatcherPosition(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(150, 90));
  EXPECT_TRUE(Doc()->IsModified());
}

TEST_F(MainFormTest, SingleInstanceTypesAreOfferedOnlyWhileAbsent) {
  Start();
  PFContraption* out = Create("SoundOut", 20, 20);
  ASSERT_NE(out, nullptr);
  form->PatcherPanel()->ClearSelection();
  form->PatcherPanelMouseDown(300, 300);
  EXPECT_EQ(form->PatcherPanel()->PopupMenu, form->PatcherNoObjectPopup());
  EXPECT_FALSE(NewItem("Input / Output", "SoundOut")->isEnabled());
  EXPECT_TRUE(NewItem("Input / Output", "SoundIn")->isEnabled());
  EXPECT_EQ(Create("SoundOut", 60, 60), nullptr); // a second one is refused, the pane unchanged
  EXPECT_EQ(form->PatcherPanel()->NodeCount(), 1);

  form->PatcherPanel()->SelectNode(out->patcherNode);
  form->PatcherPanelMouseDown(out->patcherNode->Left + 2, out->patcherNode->Top + 8);
  EXPECT_EQ(form->PatcherPanel()->PopupMenu, form->PatcherObjectPopup());
  form->PatcherDeleteItemClick();
  form->PatcherPanelMouseDown(300, 300);
  EXPECT_TRUE(NewItem("Input / Output", "SoundOut")->isEnabled());
}

TEST_F(MainFormTest, WiresFollowThePaneAndDeletingANodeUnwiresItFirst) {
  Start();
  PFContraption* gen = Create("TestGen", 20, 20);
  PFContraption* flanger = Create("Flanger", 20, 120);
  PFContraption* out = Create("SoundOut", 20, 220);
  Wire(gen, 0, flanger, 0);
  Wire(flanger, 0, out, 0);
  Wire(flanger, 0, out, 1);
  EXPECT_EQ(form->PatcherPanel()->GetConnectionCount(), 3);
  EXPECT_EQ(flanger->GetConnectionCount(), 1);
  EXPECT_EQ(out->GetConnectionCount(), 2);

  form->PatcherPanel()->SelectNode(flanger->patcherNode);
  form->PatcherDeleteItemClick();
  EXPECT_EQ(Named("Flanger_1"), nullptr);
  EXPECT_EQ(out->GetConnectionCount(), 0);
  EXPECT_EQ(form->PatcherPanel()->GetConnectionCount(), 0);
  EXPECT_EQ(Doc()->GetContraptionCount(), 2);
}

TEST_F(MainFormTest, CopyAndPasteStepDiagonallyWithFreshNames) {
  Start();
  PFContraption* flanger = Create("Flanger", 100, 80);
  form->CopyItemClick();
  const std::string text = Clipboard().GetText();
  EXPECT_EQ(text.rfind("contraptions:\n\tFlanger\tFlanger_1", 0), 0u) << text;
  EXPECT_NE(text.find("\nconnections:\nend\n"), std::string::npos);
  int x = -1, y = -1;
  flanger->GetPatcherPosition(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 80)); // its own position is kept

  form->PasteItemClick();
  form->PasteItemClick();
  PFContraption* second = Named("Flanger_2");
  PFContraption* third = Named("Flanger_3");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->patcherNode->GetLeft(), 125);
  EXPECT_EQ(second->patcherNode->GetTop(), 105);
  EXPECT_EQ(third->patcherNode->GetLeft(), 150);
  EXPECT_EQ(third->patcherNode->GetTop(), 130);
  ASSERT_EQ(form->PatcherPanel()->GetSelectedNodeCount(), 1);
  EXPECT_EQ(form->PatcherPanel()->GetSelectedNode(0), third->patcherNode);
}

TEST_F(MainFormTest, CopyTakesOnlyWiresInsideTheSelectionAndCutPasteRestores) {
  Start();
  PFContraption* gen = Create("TestGen", 30, 30);
  PFContraption* flanger = Create("Flanger", 30, 130);
  PFContraption* out = Create("SoundOut", 30, 230);
  Wire(gen, 0, flanger, 0);
  Wire(flanger, 0, out, 0);
  CXPatcherPanel* p = form->PatcherPanel();
  p->ClearSelection();
  p->AddToSelection(gen->patcherNode);
  p->AddToSelection(flanger->patcherNode);
  form->CutItemClick();
  const std::string text = Clipboard().GetText();
  EXPECT_NE(text.find("connections:\n\tTestGen_1\t0\tFlanger_1\t0\nend\n"), std::string::npos) << text;
  EXPECT_EQ(Doc()->GetContraptionCount(), 1);

  form->PasteItemClick();
  PFContraption* g = Named("TestGen_1");
  PFContraption* f = Named("Flanger_1");
  ASSERT_TRUE(g && f);
  EXPECT_EQ(g->patcherNode->GetLeft(), 30);
  EXPECT_EQ(f->patcherNode->GetTop(), 130);
  EXPECT_EQ(f->GetConnectionCount(), 1);
  EXPECT_EQ(p->GetConnectionCount(), 1);
}

TEST_F(MainFormTest, PasteGoesOnPastUnknownTypesAndBadWiresThenReports) {
  Start();
  PFContraption* gen = Create("TestGen", 20, 20);
  PFContraption* flanger = Create("Flanger", 20, 120);
  Create("SoundOut", 300, 300); // present: only this paste's names take wires
  form->PatcherPanel()->SelectAll();
  form->CopyItemClick();
  (void)gen, (void)flanger;
  // An unknown record first, then wires with numbers out of range.
  std::string text = Clipboard().GetText();
  text.insert(std::string("contraptions:\n").size(), "\tNoSuchThing\tNoSuchThing_1\t{ 1 2 }\n");
  const std::string wires = "connections:\n";
  text.insert(text.find(wires) + wires.size(),
              "\tTestGen_1\t0\tFlanger_1\t0\n"
              "\tTestGen_1\t99\tFlanger_1\t0\n"
              "\tTestGen_1\t0\tFlanger_1\t-1\n"
              "\tFlanger_1\t0\tSoundOut\t0\n"
              "\tNoSuchThing_1\t0\tFlanger_1\t0\n");
  Clipboard().SetText(text);
  const QPoint offset = form->PasteOffset();
  form->PasteItemClick();
  PFContraption* g = Named("TestGen_2");
  PFContraption* f = Named("Flanger_2");
  ASSERT_TRUE(g && f);
  EXPECT_EQ(f->GetConnectionCount(), 1);
  EXPECT_EQ(Named("SoundOut")->GetConnectionCount(), 0);
  EXPECT_EQ(form->PatcherPanel()->GetConnectionCount(), 1);
  EXPECT_EQ(form->PatcherPanel()->GetSelectedNodeCount(), 2); // SoundOut was refused
  EXPECT_EQ(form->PasteOffset(), offset + QPoint(25, 25));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].find("NoSuchThing"), std::string::npos) << dialogs.boxes[0];
}

TEST_F(MainFormTest, EditCommandsActOnAFocusedTextField) {
  Start();
  Create("TestGen", 20, 20);
  Clipboard().SetText("contraptions:\n\tTestGen\tTestGen_1\nconnections:\nend\n");
  form->TempoNumberEdit()->TextBox()->setFocus();
  QApplication::processEvents();
  QLineEdit* box = form->TempoNumberEdit()->TextBox();
  box->selectAll();
  form->UpdateEditControls();
  EXPECT_TRUE(Item("CopyItem")->isEnabled());
  form->PasteItemClick(); // text goes into the field, no contraption is made
  EXPECT_EQ(Doc()->GetContraptionCount(), 1);
  FocusPatcher();
  form->PatcherPanel()->ClearSelection();
  form->UpdateEditControls();
  EXPECT_FALSE(Item("CopyItem")->isEnabled());
  EXPECT_TRUE(Item("PasteItem")->isEnabled());
}

TEST_F(MainFormTest, SaveReopenShowsThePatchAsSaved) {
  Start();
  PFContraption* gen = Create("TestGen", 40, 50);
  PFContraption* out = Create("SoundOut", 60, 200);
  Wire(gen, 0, out, 0);
  const fs::path file = dir / "song.pfg";
  dialogs.saveName = file.string();
  form->FileSaveAsItemClick();
  EXPECT_EQ(form->windowTitle(), "song - Patchforge");
  EXPECT_FALSE(Doc()->IsModified());

  form->FileNewItemClick();
  EXPECT_EQ(form->windowTitle(), "Untitled - Patchforge");
  EXPECT_EQ(form->PatcherPanel()->NodeCount(), 0);

  form->ReopenFile(file.string());
  EXPECT_EQ(form->windowTitle(), "song - Patchforge");
  EXPECT_FALSE(Doc()->IsModified());
  ASSERT_EQ(form->PatcherPanel()->NodeCount(), 2);
  PFContraption* g = Named("TestGen_1");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->patcherNode->GetLeft(), 40);
  EXPECT_EQ(g->patcherNode->GetTop(), 50);
  ASSERT_EQ(form->PatcherPanel()->GetConnectionCount(), 1);
  EXPECT_EQ(form->PatcherPanel()->GetConnection(0)->SourceNode, g->patcherNode);
}

TEST_F(MainFormTest, CancelledCloseKeepsWindowAndDocument) {
  Start();
  Create("TestGen", 20, 20);
  dialogs.answers = {TModalResult::Cancel};
  EXPECT_FALSE(form->close());
  ASSERT_NE(Doc(), nullptr);
  EXPECT_EQ(Doc()->GetContraptionCount(), 1);
  EXPECT_TRUE(form->isVisible());
  dialogs.answers = {TModalResult::No};
}

TEST_F(MainFormTest, ClosingStopsTimersAndAudioBeforeTheDocumentGoes) {
  Start();
  Create("SoundOut", 20, 20);
  form->EnableAudioItemClick();
  ASSERT_TRUE(form->MeterAndClockUpdate()->isActive());
  dialogs.answers = {TModalResult::No}; // do not save
  EXPECT_TRUE(form->close());
  EXPECT_EQ(Doc(), nullptr);
  EXPECT_FALSE(engine->IsActive());
  EXPECT_FALSE(form->MeterAndClockUpdate()->isActive());
  EXPECT_FALSE(form->CPULoadUpdate()->isActive());
  form->MeterUpdateTimerTimer(); // a late tick finds no document and does nothing
}

TEST_F(MainFormTest, CommandLineOpensTheDocumentThenStartsAudioAndClock) {
  const fs::path file = dir / "installation.pfg";
  {
    Start();
    Create("TestGen", 40, 40);
    Create("SoundOut", 40, 140);
    dialogs.saveName = file.string();
    form->FileSaveAsItemClick();
    form->close();
    form.reset();
    engine.reset();
  }
  Start({file.string(), "/startdacs", "/startclock"});
  for (int i = 0; i < 20 && !engine->IsActive(); ++i) QApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), "installation - Patchforge");
  EXPECT_EQ(form->PatcherPanel()->NodeCount(), 2);
  EXPECT_TRUE(engine->IsActive());
  EXPECT_TRUE(Doc()->IsClockRunning());
  EXPECT_DOUBLE_EQ(Doc()->GetClockPosition(), 0.0);
  EXPECT_TRUE(Item("PlayButton")->isChecked());
}

TEST_F(MainFormTest, ClockSwitchWithoutAudioSwitchStartsNothing) {
  const fs::path file = dir / "quiet.pfg";
  {
    Start();
    Create("SoundOut", 40, 140);
    dialogs.saveName = file.string();
    form->FileSaveAsItemClick();
    form->close();
    form.reset();
    engine.reset();
  }
  Start({file.string(), "/STARTCLOCK"});
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(form->PatcherPanel()->NodeCount(), 1);
  EXPECT_FALSE(engine->IsActive());
  EXPECT_FALSE(Doc()->IsClockRunning());
}

TEST_F(MainFormTest, PlayWithAudioOffStartsBothAndAudioOffClearsTheMeters) {
  Start();
  Create("SoundOut", 20, 20);
  form->PlayToolButtonClick();
  EXPECT_TRUE(engine->IsActive());
  EXPECT_TRUE(Doc()->IsClockRunning());
  EXPECT_TRUE(Item("PlayButton")->isChecked());
  EXPECT_TRUE(Item("EnableAudioItem")->isChecked());
  EXPECT_TRUE(form->CPULoadUpdate()->isActive());
  EXPECT_TRUE(form->MeterAndClockUpdate()->isActive());
  form->CPULoadUpdateTimer();
  EXPECT_EQ(form->StatusText().rfind("CPU Load: ", 0), 0u) << form->StatusText();

  form->Meter(8)->SetValues(0, 1.0f);
  form->TimecodePanel()->setText("3 · 2");
  form->EnableAudioItemClick();
  EXPECT_FALSE(engine->IsActive());
  EXPECT_FALSE(Item("EnableAudioButton")->isChecked());
  EXPECT_EQ(form->Meter(8)->LitCount(0), 0);
  EXPECT_EQ(form->StatusText(), "");
  EXPECT_FALSE(form->MeterAndClockUpdate()->isActive());
  EXPECT_EQ(form->TimecodePanel()->text(), "3 · 2"); // the time code stays

  form->PlayFromStartToolButtonClick(); // the clock still runs: this stops it
  EXPECT_FALSE(Doc()->IsClockRunning());
}

TEST_F(MainFormTest, TheStatusBarCountsDropoutsBesideTheLoad) {
  Start();
  Create("SoundOut", 20, 20);
  form->PlayToolButtonClick();
  ASSERT_TRUE(engine->IsActive());
  form->CPULoadUpdateTimer();
  EXPECT_EQ(form->StatusText().find("Dropouts"), std::string::npos) << form->StatusText();
  auto* panel = form->findChild<QWidget*>("CpuLoadPanel");
  ASSERT_NE(panel, nullptr);
  const int narrow = panel->width();

  // Both buffers come back before the output thread can look: the outputs ran dry.
  engine->WaveStream().Lock();
  waves->Step(2 * 256);
  engine->WaveStream().Unlock();
  for (int i = 0; i < 500 && engine->DropoutCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  form->CPULoadUpdateTimer();
  EXPECT_NE(form->StatusText().find("  Dropouts: 1"), std::string::npos) << form->StatusText();
  EXPECT_GT(panel->width(), narrow) << "the panel grows to show the count";
  EXPECT_GE(panel->width(),
            panel->fontMetrics().horizontalAdvance(QString::fromStdString(form->StatusText())));
  form->EnableAudioItemClick();
  EXPECT_FALSE(engine->IsActive());
}

TEST_F(MainFormTest, FailedAudioStartLeavesTheControlsInLineWithTheEngine) {
  Start({}, true);
  Create("SoundOut", 20, 20);
  Item("EnableAudioItem")->trigger(); // as the menu does: the check flips first
  EXPECT_FALSE(engine->IsActive());
  EXPECT_FALSE(Item("EnableAudioItem")->isChecked());
  EXPECT_FALSE(Item("EnableAudioButton")->isChecked());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "Patchforge: The output device is in use.");

  Item("PlayButton")->trigger();
  EXPECT_FALSE(Doc()->IsClockRunning());
  EXPECT_FALSE(Item("PlayButton")->isChecked());
  EXPECT_FALSE(form->MeterAndClockUpdate()->isActive());
}

TEST_F(MainFormTest, ExportStopsAudioAroundItsDialog) {
  Start();
  Create("SoundOut", 20, 20);
  form->EnableAudioItemClick();
  ASSERT_TRUE(engine->IsActive());
  form->ExportAsWaveItemClick();
  ASSERT_EQ(dialogs.modals.size(), 1u);
  EXPECT_TRUE(engine->IsActive());
  EXPECT_TRUE(Item("EnableAudioItem")->isChecked());
}

// While an export renders, the program takes no command: the toolbars, the
// shortcuts and the patcher are tried through the window system, as a user
// does, and the file comes out as a clean export's, with audio and the clock
// back as they were. Only the progress window's Cancel acts.
TEST_F(MainFormTest, NothingButCancelActsWhileAnExportRenders) {
  const fs::path song = dir / "render_r1.pfg";
  fs::copy_file(fs::path(PF_TEST_DATA_DIR) / "render_r1.pfg", song);
  Start({song.string(), "/STARTDACS", "/STARTCLOCK"});
  for (int i = 0; i < 20 && !engine->IsActive(); ++i) QApplication::processEvents();
  ASSERT_TRUE(engine->IsActive());
  ASSERT_TRUE(Doc()->IsClockRunning());
  PFContraption* gen = Named("TestGen_1");
  ASSERT_NE(gen, nullptr);
  CXPatcherNode* node = gen->patcherNode;
  ASSERT_NE(node, nullptr);
  // TestGen selected, so that Delete would remove it.
  const int nx = node->Left + 5, ny = node->Top + 5;
  form->PatcherPanel()->SelectNode(node);
  ASSERT_TRUE(node->Selected);
  const int contraptions = Doc()->GetContraptionCount();
  const QPoint nodeAt = form->PatcherPanel()->mapTo(form.get(), QPoint(nx, ny));
  const double tempo = Doc()->GetTempo();

  QWindow* main = form->windowHandle();
  ASSERT_NE(main, nullptr);
  auto click = [&](const char* button) {
    QWidget* w = form->Toolbar(1)->widgetForAction(Item(button));
    ASSERT_NE(w, nullptr) << button;
    QTest::mouseClick(main, Qt::LeftButton, {}, w->mapTo(form.get(), w->rect().center()));
  };
  auto tryEverything = [&] {
    for (const char* b : {"EnableAudioButton", "PlayFromStartButton", "PlayButton", "StopButton",
                          "GoToStartButton", "EnableMIDIControllersButton"})
      click(b);
    for (const char* key : {"Delete", "Ctrl+X", "Ctrl+E", "F3", "F4", "Ctrl+N", "Ctrl+O", "Ctrl+A"}) {
      const QKeyCombination k = QKeySequence(key)[0];
      QTest::keyClick(main, k.key(), k.keyboardModifiers());
    }
    // A new tempo typed into its box; the TestGen dragged away.
    QLineEdit* tempoBox = form->TempoNumberEdit()->TextBox();
    const QPoint box = tempoBox->mapTo(form.get(), tempoBox->rect().center());
    QTest::mouseClick(main, Qt::LeftButton, {}, box);
    QTest::keyClick(main, Qt::Key_9);
    QTest::keyClick(main, Qt::Key_Return);
    QTest::mousePress(main, Qt::LeftButton, {}, nodeAt);
    QTest::mouseMove(main, nodeAt + QPoint(40, 60));
    QTest::mouseRelease(main, Qt::LeftButton, {}, nodeAt + QPoint(40, 60));
  };

  struct Seen {
    int ticks = 0;
    bool progressModal = true, audioOff = true, clockRuns = true;
  };
  // `during` runs at the render's first look at its events, then the state
  // is watched at each.
  auto exportTo = [&](const fs::path& file, const std::function<void()>& during) {
    Seen seen;
    ExportEightBars(file, [&] {
      if (seen.ticks++ == 0 && during) during();
      seen.progressModal &= QApplication::activeModalWidget() == &ProgressForm();
      seen.audioOff &= !engine->IsActive();
      seen.clockRuns &= Doc()->IsClockRunning();
    });
    return seen;
  };

  const Seen clean = exportTo(dir / "clean.wav", nullptr);
  ASSERT_EQ(form->ExportAsWaveForm().LastResult(), PFExportResult::Done);
  ASSERT_GT(clean.ticks, 2);
  const std::size_t modals = dialogs.modals.size(), boxes = dialogs.boxes.size();

  const Seen tried = exportTo(dir / "tried.wav", tryEverything);
  ASSERT_EQ(form->ExportAsWaveForm().LastResult(), PFExportResult::Done);
  EXPECT_GT(tried.ticks, 2);
  EXPECT_TRUE(tried.progressModal);
  EXPECT_TRUE(tried.audioOff);
  EXPECT_TRUE(tried.clockRuns);
  EXPECT_EQ(dialogs.modals.size(), modals + 1) << "only the export's own form";
  EXPECT_EQ(dialogs.boxes.size(), boxes);
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(fs::file_size(dir / "tried.wav"), 44u + 4u * 705600);
  EXPECT_TRUE(bytes(dir / "tried.wav") == bytes(dir / "clean.wav")) << "the render as a clean one";
  EXPECT_EQ(Doc()->GetContraptionCount(), contraptions);
  EXPECT_EQ(Named("TestGen_1"), gen);
  EXPECT_EQ(node->Left + 5, nx);
  EXPECT_EQ(node->Top + 5, ny);
  EXPECT_DOUBLE_EQ(Doc()->GetTempo(), tempo);
  EXPECT_TRUE(engine->IsActive()) << "audio is back";
  EXPECT_TRUE(Doc()->IsClockRunning());

  // Cancel, pressed on the progress window, ends it with no file.
  exportTo(dir / "cancelled.wav", [] {
    QPushButton* cancel = ProgressForm().Button1;
    QTest::mouseClick(ProgressForm().windowHandle(), Qt::LeftButton, {},
                      cancel->mapTo(&ProgressForm(), cancel->rect().center()));
  });
  EXPECT_EQ(form->ExportAsWaveForm().LastResult(), PFExportResult::Cancelled);
  EXPECT_FALSE(fs::exists(dir / "cancelled.wav"));
  EXPECT_TRUE(engine->IsActive());
}

// The time code shows where the clock stands after every export, finished or
// cancelled: rewound to bar 0 when it stood, back at its bar when it ran,
// also at once when audio comes back and when Stop follows right away.
TEST_F(MainFormTest, TheTimecodeShowsTheClockAfterEveryExport) {
  const fs::path song = dir / "render_r1.pfg";
  fs::copy_file(fs::path(PF_TEST_DATA_DIR) / "render_r1.pfg", song);
  Start({song.string()});
  const auto exportOnce = [&](bool cancel) {
    return ExportEightBars(dir / "take.wav", [&] {
      if (cancel) ProgressForm().Cancelled = true;
    });
  };
  const QLabel* timecode = form->TimecodePanel();
  for (const bool cancel : {false, true}) {
    // Stopped at bar 105, with audio off and on: rewound to bar 0.
    for (const bool audio : {false, true}) {
      const std::string what = std::string(cancel ? "cancelled" : "finished") + (audio ? ", audio on" : "");
      if (audio != engine->IsActive()) form->EnableAudioItemClick();
      Doc()->SetClockPosition(105 * 96);
      form->UpdateTransportState();
      ASSERT_EQ(timecode->text(), "105 · 1") << what;
      ASSERT_EQ(exportOnce(cancel), cancel ? PFExportResult::Cancelled : PFExportResult::Done) << what;
      EXPECT_EQ(Doc()->GetClockPosition(), 0.0) << what;
      EXPECT_EQ(timecode->text(), "0 · 1") << what;
      form->MeterUpdateTimerTimer();
      EXPECT_EQ(timecode->text(), "0 · 1") << what;
    }
    // Running from bar 24 with audio on: back at bar 24, running.
    const std::string what = std::string(cancel ? "cancelled" : "finished") + ", running";
    Doc()->SetClockPosition(24 * 96);
    form->PlayToolButtonClick();
    ASSERT_TRUE(engine->IsActive() && Doc()->IsClockRunning()) << what;
    ASSERT_EQ(exportOnce(cancel), cancel ? PFExportResult::Cancelled : PFExportResult::Done) << what;
    ASSERT_TRUE(engine->IsActive() && Doc()->IsClockRunning()) << what;
    form->MeterUpdateTimerTimer(); // before the first block of the restarted audio is heard
    EXPECT_EQ(timecode->text(), "24 · 1") << what;
    form->StopToolButtonClick();
    EXPECT_EQ(timecode->text(), "24 · 1") << what;
    form->EnableAudioItemClick();
  }
}

// A shortcut acts on its command's state at the moment it is pressed, as if
// its menu had just opened: Ctrl+E exports only while SoundOut is there,
// whatever the File menu showed when it last opened.
TEST_F(MainFormTest, ShortcutsFollowTheirCommandsStateWhenPressed) {
  Start();
  ASSERT_EQ(QApplication::activeWindow(), form.get());
  auto press = [this](const QKeySequence& key) {
    FocusPatcher();
    QTest::keyClick(form->PatcherPanel(), key[0].key(), key[0].keyboardModifiers());
  };
  press(QKeySequence("Ctrl+E"));
  EXPECT_TRUE(dialogs.modals.empty()) << "no SoundOut, nothing to export";
  Create("SoundOut", 20, 20); // selected
  press(QKeySequence("Ctrl+E"));
  EXPECT_EQ(dialogs.modals.size(), 1u);
  press(QKeySequence(Qt::Key_Delete));
  ASSERT_EQ(Named("SoundOut"), nullptr);
  press(QKeySequence("Ctrl+E"));
  EXPECT_EQ(dialogs.modals.size(), 1u);

  // Every shortcut of the menus: its menu's opening handler runs first.
  const auto shortcuts = MenuShortcuts();
  EXPECT_GE(shortcuts.size(), 13u);
  for (auto [menu, action] : shortcuts) {
    std::vector<std::string> order;
    auto opened = QObject::connect(menu, &QMenu::aboutToShow, [&] { order.push_back("menu opened"); });
    auto acted = QObject::connect(action, &QAction::triggered, [&] { order.push_back("command"); });
    press(action->shortcut());
    QObject::disconnect(opened);
    QObject::disconnect(acted);
    ASSERT_FALSE(order.empty()) << action->shortcut().toString().toStdString();
    EXPECT_EQ(order.front(), "menu opened") << action->shortcut().toString().toStdString();
  }
}

// Counts the keys that reach an edit and, when greedy, claims every key as
// its own before the shortcuts are looked up, as a line edit does with its
// desktop's key bindings (Ctrl+E is "end of line" on most Linux desktops).
class EditKeys final : public QObject {
public:
  EditKeys(QWidget* edit, bool greedy) : greedy_(greedy) { edit->installEventFilter(this); }
  std::vector<int> pressed;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) pressed.push_back(static_cast<QKeyEvent*>(event)->key());
    if (event->type() != QEvent::ShortcutOverride || !greedy_) return false;
    event->accept();
    return true;
  }

private:
  bool greedy_;
};

// Every shortcut of the menus runs its command while a text field has the
// focus, the program's own number edit or a Qt line edit, whatever the field
// binds to the key; a command that is disabled leaves the key to the field.
TEST_F(MainFormTest, MenuShortcutsWinOverTheKeysOfAFocusedTextField) {
  Start();
  Create("SoundOut", 20, 20); // so Export is there
  auto* plain = new QLineEdit(form->PropertiesPane());
  plain->show();
  const auto shortcuts = MenuShortcuts();
  ASSERT_GE(shortcuts.size(), 13u);

  QLineEdit* tempo = form->TempoNumberEdit()->TextBox();
  const struct {
    QLineEdit* edit;
    bool floating; // on the Transport toolbar, torn off the window
    const char* where;
  } fields[] = {{tempo, false, " in the tempo box"},
                {plain, false, " in a line edit"},
                {tempo, true, " in the tempo box of a floating toolbar"}};
  for (const auto& [edit, floating, where] : fields) {
    if (floating) {
      QToolBar* transport = form->Toolbar(1);
      transport->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
      transport->show();
      ASSERT_TRUE(transport->isFloating());
    }
    for (bool greedy : {false, true}) {
      EditKeys keys(edit, greedy);
      for (auto [menu, action] : shortcuts) {
        const QKeyCombination key = action->shortcut()[0];
        const std::string what =
            action->shortcut().toString().toStdString() + where + (greedy ? " that claims every key" : "");
        // A field with an edit to undo, its text selected, text to paste.
        edit->window()->activateWindow();
        edit->setFocus();
        edit->setText("120");
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_5);
        edit->selectAll();
        Clipboard().SetText("7");
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit) << what;

        bool enabled = false;
        int runs = 0;
        // After the form's own opening handler, which brings the states up to date.
        auto opened = QObject::connect(menu, &QMenu::aboutToShow, [&] { enabled = action->isEnabled(); });
        auto ran = QObject::connect(action, &QAction::triggered, [&] { ++runs; });
        dialogs.answers.assign(1, TModalResult::Cancel); // New and Open keep the document
        keys.pressed.clear();
        QTest::keyClick(edit, key.key(), key.keyboardModifiers());
        QObject::disconnect(opened);
        QObject::disconnect(ran);
        dialogs.answers.clear();
        EXPECT_EQ(enabled, action->objectName() != "RedoItem") << what;
        EXPECT_EQ(runs, enabled ? 1 : 0) << what;
        EXPECT_EQ(std::count(keys.pressed.begin(), keys.pressed.end(), int(key.key())), enabled ? 0 : 1)
            << what << ": the key reached the field";
      }
    }
  }
  EXPECT_NE(Named("SoundOut"), nullptr);
}

TEST_F(MainFormTest, TempoEditSetsTheDocumentAndRebuildShowsItsTempo) {
  Start();
  form->TempoNumberEditChange(132.5);
  EXPECT_DOUBLE_EQ(Doc()->GetTempo(), 132.5);
  EXPECT_TRUE(Doc()->IsModified());
  form->GTSToolButtonClick();
  EXPECT_EQ(form->TimecodePanel()->text(), "000 · 0");
}

TEST_F(MainFormTest, LayoutSettingsSurviveARestart) {
  Start();
  EXPECT_FALSE(Registry().KeyExists(std::string(kSettingsRoot) + "Main Window"));
  form->StatusBarItemClick();
  form->SetMeterVisible(3, true);  // AuxIn3 on
  form->SetMeterVisible(8, false); // SoundOut off
  form->setGeometry(50, 60, 700, 500);
  Restart();
  EXPECT_TRUE(form->statusBar()->isHidden());
  EXPECT_TRUE(form->IsMeterVisible(3));
  EXPECT_FALSE(form->IsMeterVisible(8));
  EXPECT_TRUE(form->IsMeterVisible(0));
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Meters", false));
  EXPECT_EQ(reg.ReadInteger("InputMeters"), 0b1001);
  EXPECT_EQ(reg.ReadInteger("OutputMeters"), 0);
  ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "Main Window", false));
  EXPECT_EQ(reg.ReadInteger("Width"), 700);
  EXPECT_FALSE(reg.ReadBool("Maximized", true));
}

TEST_F(MainFormTest, SideDocksTurnTheMetersUpright) {
  Start();
  QToolBar* in = form->Toolbar(2);
  form->addToolBar(Qt::LeftToolBarArea, in);
  QApplication::processEvents();
  form->ToolbarDockChanged(in);
  EXPECT_EQ(form->Meter(0)->Orientation(), CXMeterOrientation::trVertical);
  EXPECT_EQ(form->Meter(0)->size(), QSize(22, 77));
  form->addToolBar(Qt::TopToolBarArea, in);
  form->ToolbarDockChanged(in);
  EXPECT_EQ(form->Meter(0)->Orientation(), CXMeterOrientation::trHorizontal);
  EXPECT_EQ(form->Meter(0)->size(), QSize(77, 22));

  QToolBar* transport = form->Toolbar(1);
  form->addToolBar(Qt::RightToolBarArea, transport);
  form->ToolbarDockChanged(transport);
  EXPECT_TRUE(form->TimecodePanel()->isHidden());
}

TEST_F(MainFormTest, RightClickOnAMeterOpensTheMetersMenu) {
  Start();
  auto* popup = form->findChild<QMenu*>("MetersPopup");
  ASSERT_NE(popup, nullptr);
  for (int meter : {0, 8}) {
    CXMeter* m = form->Meter(meter);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), m->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(m, &e);
    EXPECT_TRUE(popup->isVisible()) << m->Caption();
    popup->hide();
  }
}

TEST_F(MainFormTest, TheTimecodePanelKeepsItsSizeSoTheTransportToolbarStaysPut) {
  Start();
  QLabel* timecode = form->TimecodePanel();
  const QPoint tempoAt = form->TempoNumberEdit()->mapTo(form.get(), QPoint(0, 0));
  for (int ticks : {4 * 96 + 2 * 24, 1000 * 96, 0}) {
    timecode->setText(QString::fromStdString(TimecodeText(ticks)));
    QApplication::processEvents();
    EXPECT_EQ(timecode->size(), QSize(54, 15)) << timecode->text().toStdString();
    EXPECT_EQ(form->TempoNumberEdit()->mapTo(form.get(), QPoint(0, 0)), tempoAt)
        << timecode->text().toStdString();
  }
}

// The region a widget has repainted.
class PaintWatch final : public QObject {
public:
  explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
  QRegion painted;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// A toolbar unfolded with its » in a narrow window and folded once the
// window is wide again shows all its buttons and no », and redraws its edges
// where the unfolded look had a frame: the Standard toolbar with the
// Transport beside it, and the Transport stretched to the end.
TEST_F(MainFormTest, AToolbarFoldedInAWiderWindowShowsItsButtonsWithoutTheExtension) {
  Start();
  for (int bar : {0, 1}) {
    QToolBar* tb = form->Toolbar(bar);
    SCOPED_TRACE(tb->objectName().toStdString());
    form->resize(300, 500);
    QApplication::processEvents();
    ASSERT_TRUE(Extension(tb)->isVisible());
    QTest::mouseClick(Extension(tb), Qt::LeftButton);
    ASSERT_TRUE(Extension(tb)->isChecked()); // unfolded
    form->resize(1280, 500);
    QApplication::processEvents();
    PaintWatch paint(tb);
    PointerLeaves(tb);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Extension(tb)->isHidden(); }, 5000));
    const QRegion edges = QRegion(tb->rect()) - QRegion(tb->rect().adjusted(2, 2, -2, -2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (edges - paint.painted).isEmpty(); }, 5000));
    EXPECT_TRUE(tb->widgetForAction(tb->actions().back())->isVisible()); // Redo, MIDI
    EXPECT_EQ(Unreachable(), "");
  }
}

// At 400 pixels every button is shown or behind a », also when the window
// narrows right as an unfolded toolbar folds (the pointer leaving it for the
// window's edge).
TEST_F(MainFormTest, AtFourHundredPixelsEveryToolbarButtonCanBeReached) {
  Start();
  form->resize(400, 500);
  QApplication::processEvents();
  EXPECT_EQ(Unreachable(), "");
  for (int bar : {0, 1}) {
    QToolBar* tb = form->Toolbar(bar);
    SCOPED_TRACE(tb->objectName().toStdString());
    QTest::mouseClick(Extension(tb), Qt::LeftButton);
    ASSERT_TRUE(Extension(tb)->isChecked());
    form->resize(1280, 500);
    PointerLeaves(tb);
    form->resize(400, 500);
    const bool reachable = QTest::qWaitFor([&] { return Unreachable().empty(); }, 5000);
    EXPECT_TRUE(reachable) << Unreachable();
  }
}

TEST_F(MainFormTest, PaneTogglesShareTheContentArea) {
  Start();
  QWidget* area = form->ContentArea();
  form->PropertiesPaneItemClick();
  QApplication::processEvents();
  EXPECT_TRUE(form->PropertiesPane()->isHidden());
  EXPECT_EQ(form->PatcherPane()->width(), area->width());

  form->PropertiesPaneItemClick();
  QApplication::processEvents();
  EXPECT_FALSE(form->PropertiesPane()->isHidden());
  EXPECT_EQ(form->PatcherPane()->width(), area->width() / 2);
  EXPECT_TRUE(form->AutomationPanel()->isHidden());
  EXPECT_FALSE(Item("AutomationPaneItem")->isEnabled());
}

TEST_F(MainFormTest, TheHiddenAutomationPaneAndTheModulationDialogAreWired) {
  Start();
  ASSERT_NE(AutomationForm, nullptr);
  EXPECT_EQ(AutomationForm->parentWidget(), form->AutomationPanel());
  EXPECT_EQ(Item("ConfigureModulationItem")->shortcut(), QKeySequence(Qt::Key_F3));
  Item("ConfigureModulationItem")->trigger();
  ASSERT_FALSE(dialogs.modals.empty());
  EXPECT_EQ(dialogs.modals.back(), "Parameter Modulation");

  // A channel of the pane goes with its contraption, under the graph lock.
  PFContraption* fx = Create("Flanger", 40, 50);
  AutomationForm->AddChannelPanel(fx->GetControllerTable()->GetController(1));
  ASSERT_TRUE(AutomationForm->HasChannelPanels());
  form->PatcherDeleteItemClick();
  EXPECT_EQ(Doc()->GetContraptionCount(), 0);
  EXPECT_FALSE(AutomationForm->HasChannelPanels());
}

TEST_F(MainFormTest, StoredAutomationSurvivesOpeningEditingAndSaving) {
  Start();
  PFContraption* fx = Create("Flanger", 40, 50);
  auto* rate = static_cast<PFDoublePropertyController*>(fx->GetControllerTable()->GetController(1));
  rate->breakpoints = {{0.0, 1.0}, {96.0, 5.0}};
  rate->automationState = PFPropertyController::Automated;
  const fs::path file = dir / "automated.pfg";
  dialogs.saveName = file.string();
  form->FileSaveAsItemClick();

  form->FileNewItemClick();
  form->ReopenFile(file.string());
  fx = Named("Flanger_1");
  ASSERT_NE(fx, nullptr);
  rate = static_cast<PFDoublePropertyController*>(fx->GetControllerTable()->FindController(1));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->automationState.load(), PFPropertyController::Automated) << "it still plays";
  EXPECT_EQ(rate->breakpoints, (PFDoubleBreakpointList{{0.0, 1.0}, {96.0, 5.0}}));

  Create("TestGen", 200, 50);
  form->FileSaveItemClick();
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" 2 0 30 -1 0 0 0 { 0 1, 96 5 } "), std::string::npos) << text;
}

// Alt, or a menu's Alt key, gives Qt's menu bar the focus while it is worked
// from the keyboard, and Escape from a menu leaves it there. The Edit commands
// still belong to the control that had the focus: in the open menu, on the
// toolbar, and by their keys once the menu is closed; and the patcher still
// draws its selection as the focused one, so what they act on is shown.
TEST_F(MainFormTest, MenusWorkedFromTheKeyboardLeaveTheFocusedControlInCharge) {
  Start();
  PFContraption* gen = Create("TestGen", 20, 20);
  PFContraption* flanger = Create("Flanger", 20, 120);
  Wire(gen, 0, flanger, 0);
  CXPatcherPanel* p = form->PatcherPanel();
  QLineEdit* tempo = form->TempoNumberEdit()->TextBox();
  auto states = [this] {
    std::string s;
    for (const char* n : {"CutItem", "CopyItem", "ClearItem", "PasteItem", "CutButton", "CopyButton", "PasteButton"})
      s += std::string(n) + (Item(n)->isEnabled() ? "+ " : "- ");
    return s;
  };
  struct Case {
    const char* what;
    std::function<QWidget*()> focus; // gives the control in charge
    const char* expected;            // Cut, Copy, Clear, Paste
  };
  const Case cases[] = {
      {"a node selected",
       [&]() -> QWidget* {
         FocusPatcher();
         p->ClearSelection();
         p->AddToSelection(flanger->patcherNode);
         return p;
       },
       "CutItem+ CopyItem+ ClearItem+ PasteItem- "},
      {"a wire selected",
       [&]() -> QWidget* {
         FocusPatcher();
         p->SelectConnection(p->GetConnection(0));
         return p;
       },
       "CutItem- CopyItem- ClearItem+ PasteItem- "},
      {"text selected in a field",
       [&]() -> QWidget* {
         form->activateWindow(); // offscreen, a closed menu keeps the activation
         tempo->setFocus();
         QApplication::processEvents();
         tempo->selectAll();
         return tempo;
       },
       "CutItem+ CopyItem+ ClearItem+ PasteItem+ "},
  };
  for (const Case& c : cases) {
    for (const char* menu : {"FileMenu", "EditMenu", "ViewMenu", "ControlMenu", "HelpMenu", "(Alt alone)"}) {
      const std::string what = std::string(menu) + " with " + c.what;
      Clipboard().SetText("7");
      QWidget* control = c.focus();
      form->UpdateEditControls();
      const std::string before = states();
      ASSERT_EQ(before.rfind(c.expected, 0), 0u) << what << ": " << before;
      ASSERT_EQ(QApplication::focusWidget(), control) << what;
      const int shown = LitSelection();
      EXPECT_EQ(shown > 0, control == p && p->GetSelectedConnectionCount() == 0) << what;

      if (menu[0] == '(') {
        Key(Qt::Key_Alt);
      } else {
        const QMenu* m = form->findChild<QMenu*>(menu);
        Key(Qt::Key(m->title().at(m->title().indexOf('&') + 1).toUpper().unicode()), Qt::AltModifier);
        ASSERT_EQ(QApplication::activePopupWidget(), m) << what;
        EXPECT_EQ(states(), before) << what << ", the menu open";
        EXPECT_EQ(LitSelection(), shown) << what << ", the menu open";
        Key(Qt::Key_Escape); // back to the menu bar
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << what;
      }
      ASSERT_EQ(QApplication::focusWidget(), form->menuBar()) << what;
      EXPECT_EQ(states(), before) << what << ", back on the menu bar";
      EXPECT_EQ(LitSelection(), shown) << what << ", back on the menu bar";
      Key(Qt::Key_Escape); // leaves the menu bar
      EXPECT_EQ(QApplication::focusWidget(), control) << what;
      EXPECT_EQ(states(), before) << what << ", the menu bar left";
      EXPECT_EQ(LitSelection(), shown) << what << ", the menu bar left";
    }
  }

  // From the menu bar to another control: the patcher no longer draws its
  // selection as focused, and the Edit commands no longer act on it.
  cases[0].focus();
  ASSERT_GT(LitSelection(), 0);
  Key(Qt::Key_E, Qt::AltModifier);
  Key(Qt::Key_Escape);
  ASSERT_EQ(QApplication::focusWidget(), form->menuBar());
  tempo->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(LitSelection(), 0);
  Key(Qt::Key_Delete);
  EXPECT_NE(Named("Flanger_1"), nullptr);

  // Ctrl+C and Ctrl+X after Escape act on the control in charge.
  for (const Case* c : {&cases[2], &cases[0]}) {
    const QWidget* control = c->focus();
    const std::string text = tempo->text().toStdString();
    Key(Qt::Key_E, Qt::AltModifier);
    Key(Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), form->menuBar()) << c->what;
    Clipboard().SetText("7");
    QGuiApplication::clipboard()->setText("7"); // a line edit's own
    Key(Qt::Key_C, Qt::ControlModifier);
    Key(Qt::Key_X, Qt::ControlModifier);
    if (control == p) {
      EXPECT_EQ(Clipboard().GetText().rfind("contraptions:\n\tFlanger\tFlanger_1\t", 0), 0u) << Clipboard().GetText();
      EXPECT_EQ(Named("Flanger_1"), nullptr);
      EXPECT_EQ(p->GetConnectionCount(), 0);
    } else {
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
      EXPECT_EQ(tempo->text().toStdString(), "");
    }
    Key(Qt::Key_Escape);
  }

}

// A menu once worked with the arrow keys takes the focus itself whenever it
// opens again, from the keyboard or with the mouse; a dialog takes it from
// the menus, opened by a menu's item or by its key pressed on the menu bar.
// The patcher draws its selection as focused with every menu open, as it
// does with none; while a dialog is up it has lost the focus, and the dialog
// closed, its window gives it back to the patcher, never to the menu bar.
TEST_F(MainFormTest, TheSelectionStaysDrawnAcrossMenusThatTookTheFocusAndDialogs) {
  Start();
  Create("TestGen", 20, 20);
  Create("Flanger", 20, 120);
  CXPatcherPanel* p = form->PatcherPanel();
  QMenuBar* bar = form->menuBar();
  QMenu* edit = form->findChild<QMenu*>("EditMenu");
  FocusPatcher();
  Key(Qt::Key_A, Qt::ControlModifier);
  const int shown = LitSelection();
  ASSERT_GT(shown, 0);
  ASSERT_EQ(p->GetSelectedConnectionCount(), 0);

  // Offscreen, a shown window is made active; its window manager gives the
  // main window back its activation once it is closed.
  int opened = 0;
  dialogs.onModal = [&](QDialog& d) {
    ++opened;
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &d);
    EXPECT_EQ(LitSelection(), 0) << "the dialog up";
    d.hide();
    return 0;
  };
  const auto click = [](QWidget* w, const QRect& r) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, r.center());
    QApplication::processEvents();
  };
  const struct {
    const char* what;
    std::function<void()> open;
  } dialogOpenings[] = {
      // First: Up leaves the Edit menu with the focus, which it takes again
      // in the openings after.
      {"Alt+E, Up, Return",
       [] {
         Key(Qt::Key_E, Qt::AltModifier);
         Key(Qt::Key_Up);
         Key(Qt::Key_Return);
       }},
      {"Alt, F4",
       [] {
         Key(Qt::Key_Alt);
         Key(Qt::Key_F4);
       }},
      {"Alt+E, Escape, F4",
       [] {
         Key(Qt::Key_E, Qt::AltModifier);
         Key(Qt::Key_Escape);
         Key(Qt::Key_F4);
       }},
      {"Edit and Settings clicked",
       [&] {
         click(bar, bar->actionGeometry(edit->menuAction()));
         click(edit, edit->actionGeometry(Item("SettingsItem")));
       }},
      {"F4", [] { Key(Qt::Key_F4); }},
  };
  for (const auto& [what, open] : dialogOpenings) {
    SCOPED_TRACE(what);
    const int before = opened;
    open();
    ASSERT_EQ(opened, before + 1) << "Settings did not open";
    form->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), p);
    EXPECT_EQ(LitSelection(), shown) << "the dialog closed";

    Key(Qt::Key_E, Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), edit);
    EXPECT_EQ(LitSelection(), shown) << "the Edit menu open from the keyboard";
    Key(Qt::Key_Escape);
    EXPECT_EQ(LitSelection(), shown) << "back on the menu bar";
    Key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), p);
    EXPECT_EQ(LitSelection(), shown) << "the menu bar left";

    click(bar, bar->actionGeometry(edit->menuAction()));
    ASSERT_EQ(QApplication::activePopupWidget(), edit);
    EXPECT_EQ(LitSelection(), shown) << "the Edit menu open with the mouse";
    Key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), bar);
    EXPECT_EQ(LitSelection(), shown) << "the Edit menu closed";
    Key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), p);
    EXPECT_EQ(LitSelection(), shown) << "the menu bar left after it";
  }
  dialogs.onModal = nullptr;
}

// An editor far down the properties pane gives it scroll bars; once the
// editors are gone, with the document that had them, so are the bars, and
// the pane shows its contents from the top again.
TEST_F(MainFormTest, ThePropertiesPaneFitsItsEditorsWhenTheyGo) {
  WithEditors();
  Start();
  TPatternedScrollBox* pane = form->PropertiesPane();
  const QWidget* contents = pane->widget();
  PFContraption* flanger = Create("Flanger", 20, 20);
  flanger->ShowForm();
  TContraptionForm* editor = flanger->GetFormState().form;
  ASSERT_NE(editor, nullptr);
  editor->SetBounds(pane->viewport()->width() + 200, pane->viewport()->height() + 300, editor->width(),
                    editor->height());
  ASSERT_GT(pane->verticalScrollBar()->maximum(), 0);
  ASSERT_GT(pane->horizontalScrollBar()->maximum(), 0);
  pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());

  dialogs.saveName = (dir / "far.pfg").string();
  form->FileSaveAsItemClick();
  form->FileNewItemClick();
  ASSERT_EQ(flanger = Named("Flanger_1"), nullptr);
  EXPECT_EQ(contents->size(), pane->viewport()->size());
  EXPECT_EQ(pane->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(contents->pos(), QPoint(0, 0));
}

// An editor hanging over the right edge of a large window needs only the
// horizontal bar; once the window is smaller again the range is the smaller
// pane's, with no vertical bar over blank space.
TEST_F(MainFormTest, ThePropertiesPaneFitsItsEditorsWhenTheWindowShrinks) {
  WithEditors();
  Start();
  TPatternedScrollBox* pane = form->PropertiesPane();
  const QWidget* contents = pane->widget();
  const QSize small = form->size();
  form->resize(small + QSize(400, 300));
  PFContraption* flanger = Create("Flanger", 20, 20);
  flanger->ShowForm();
  TContraptionForm* editor = flanger->GetFormState().form;
  ASSERT_NE(editor, nullptr);
  editor->SetBounds(pane->viewport()->width() - editor->width() / 2, 0, editor->width(), editor->height());
  ASSERT_GT(pane->horizontalScrollBar()->maximum(), 0);
  ASSERT_EQ(pane->verticalScrollBar()->maximum(), 0);

  form->resize(small);
  ASSERT_LT(editor->height(), pane->viewport()->height());
  EXPECT_EQ(pane->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(contents->height(), pane->viewport()->height());
  EXPECT_EQ(contents->width(), editor->geometry().right() + 1);
}

// A pasted contraption opens the editor that was open when it was copied, as
// reading a document does: at the place the copied one had, in front. Saving
// and opening again then shows what was on the screen.
TEST_F(MainFormTest, PasteOpensTheEditorsThatWereOpenWhenCopied) {
  WithEditors();
  Start();
  PFContraption* drums = Create("Drums", 20, 20);
  Create("Flanger", 20, 120); // its editor stays closed
  drums->ShowForm();
  TContraptionForm* original = drums->GetFormState().form;
  ASSERT_NE(original, nullptr);
  original->move(40, 30);
  form->PatcherPanel()->SelectAll();
  form->CopyItemClick();
  form->PasteItemClick();
  form->PasteItemClick();

  const QWidget* contents = form->PropertiesPane()->widget();
  auto editors = [&] {
    std::map<std::string, QPoint> open; // name, place
    for (int n = 0; n < Doc()->GetContraptionCount(); ++n) {
      PFContraption* c = Doc()->GetContraption(n);
      TContraptionForm* f = c->GetFormState().form;
      EXPECT_FALSE(c->GetFormState().openWithoutForm) << c->GetName() << " is saved as open but not shown";
      if (!f) continue;
      EXPECT_TRUE(f->isVisible()) << c->GetName();
      EXPECT_EQ(f->parentWidget(), contents) << c->GetName();
      open[c->GetName()] = f->pos();
    }
    return open;
  };
  const std::map<std::string, QPoint> shown = editors();
  const QPoint place(40, 30);
  EXPECT_EQ(shown, (std::map<std::string, QPoint>{{"Drums_1", place}, {"Drums_2", place}, {"Drums_3", place}}));
  auto inFront = [&] {
    QWidget* w = contents->childAt(place + QPoint(5, 5));
    while (w && w->parentWidget() != contents) w = w->parentWidget();
    return w;
  };
  EXPECT_EQ(inFront(), static_cast<QWidget*>(Named("Drums_3")->GetFormState().form));

  const fs::path file = dir / "pasted.pfg";
  dialogs.saveName = file.string();
  form->FileSaveAsItemClick();
  form->FileNewItemClick();
  EXPECT_TRUE(editors().empty());
  form->ReopenFile(file.string());
  EXPECT_EQ(editors(), shown);
  EXPECT_EQ(inFront(), static_cast<QWidget*>(Named("Drums_3")->GetFormState().form));
}

} // namespace
