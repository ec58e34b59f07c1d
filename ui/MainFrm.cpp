/*
 * Builds the main window: the patcher, properties and automation panes with their splitters, the
 * menus, the toolbars with sixteen level meters, and the status bar. It connects all of these to
 * the document and the real-time engine. The constructor builds the panes, then the document, then
 * the menus and toolbars. FormCreate restores the saved placement, meter visibility and toolbar
 * layout, and the first show opens a document named on the command line. FormClose, or Terminate,
 * takes things down in a fixed order: timers and panels first, then the engine, the document and
 * the saved settings. Command handlers mostly run inside Guarded.
 */
#include "ui/MainFrm.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "controls/CXMeter.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXPatcherPanel.h"
#include "controls/PatternedScrollBox.h"
#include "controls/WinSplit.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/IOPool.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundOut.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Align.h"
#include "platform/ui/MenuFocus.h"
#include "platform/ui/Placement.h"
#include "ui/AboutFrm.h"
#include "ui/App.h"
#include "ui/AutomationFrm.h"
#include "ui/ExportWaveFrm.h"
#include "ui/FileAssoc.h"
#include "ui/FileLocations.h"
#include "ui/HelpFile.h"
#include "ui/LevelMetersFrm.h"
#include "ui/MixerProgram.h"
#include "ui/ProgressFrm.h"
#include "ui/RecentFiles.h"
#include "ui/SettingsDlg.h"

// Set by the constructor; the destructor clears it only while it still points at that window.
TMainForm* MainForm = nullptr;

namespace {

// Plain concatenation with no separator added: Key("Meters") is kSettingsRoot followed by
// "Meters".
std::string Key(const char* name) { return std::string(kSettingsRoot) + name; }

const char* const kDocFilterOpen = "Patchforge document (*.pfg)|*.pfg|All files (*.*)|*.*";
const char* const kDocFilterSave = "Patchforge document (*.pfg)|*.pfg|All documents (*.*)|*.*";

// The content area tells the window when its size changed.
class TContentArea final : public QWidget {
public:
  explicit TContentArea(TMainForm* form) : QWidget(form), form_(form) {}

protected:
  // The base class handles the event first, and ContentAreaResize then reads the new size from the
  // widget.
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    form_->ContentAreaResize();
  }

private:
  TMainForm* form_;
};

// Null counts as not shown. isHidden means explicitly hidden, so a pane that was never hidden
// counts as shown even before the window is on screen.
bool ShownIn(const QWidget* w) { return w && !w->isHidden(); }

} // namespace

// Status panel 0: the CPU load and the dropouts so far, drawn only while
// audio is on, red for one redraw after a dropout.
class TCpuLoadPanel final : public QWidget {
public:
  explicit TCpuLoadPanel(TMainForm* form) : QWidget(form), form_(form) { setFixedWidth(110); }

protected:
  void paintEvent(QPaintEvent*) override {
    // While the engine is inactive nothing is painted at all.
    if (!form_->engine_.IsActive()) return;
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, ToQColor(clBtnFace));
    p.setPen(ToQColor(form_->engine_.TakeDropoutFlag() ? clRed : clBtnText));
    p.setClipRect(r);
    p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(form_->statusText_));
  }

private:
  TMainForm* form_;
};

// The size is fixed first, against the first screen only, which callers pass as the primary; only
// then is the title bar checked. Each dimension has 10 pixels of slack: on a 1920x1080 primary a
// width of 1925 stays, a width of 2000 becomes 1920, and a width of 50 becomes 640.
TWindowPlacement ClampWindowPlacement(TWindowPlacement p, const std::vector<QRect>& screens) {
  if (screens.empty()) return p;
  const QRect primary = screens.front();
  const int SW = primary.width(), SH = primary.height();
  if (p.Width > SW + 10) p.Width = SW;
  if (p.Height > SH + 10) p.Height = SH;
  if (p.Width < 100) p.Width = std::min(SW, 640);
  if (p.Height < 100) p.Height = std::min(SH, 480);
  // The title bar must be reachable: some of its top strip on some screen.
  const QRect title(p.Left, p.Top, p.Width, 24);
  bool reachable = false;
  for (const QRect& s : screens) {
    const QRect i = s.intersected(title);
    // Meeting the limit on one screen is enough. A title strip that shows 40x8 pixels anywhere
    // keeps the saved position.
    if (i.width() >= 40 && i.height() >= 8) reachable = true;
  }
  if (!reachable) {
    // Unreachable windows are centred on the primary screen: a 640-wide window on 1920 pixels gets
    // Left = primary.left() + 640.
    p.Left = primary.left() + (SW - p.Width) / 2;
    p.Top = primary.top() + (SH - p.Height) / 2;
  }
  return p;
}

TMainForm::TMainForm(TRealTimeEngine& engine, std::vector<std::string> args, QWidget* parent)
    : QMainWindow(parent), engine_(engine) {
  // Set first, so code run during construction can already reach this window through MainForm.
  MainForm = this;
  setObjectName("MainForm");
  options_ = ParseCommandLine(args);
  recent_ = std::make_unique<CXReloadManager>(Key("Closed Files"));
  // As in FormCreate, each setup step is wrapped on its own, so a failing file association does
  // not stop the rest of construction.
  Guarded([] { RegisterFileAssociation(); });
  SetHelpFileName();
  SetHelpHandler([](int context) { ShowHelpContext(context); });
  Guarded([] { LoadSoundfileSearchPaths(); });
  // The dialogs the program keeps and shows again open centred every time.
  CentreDialogsWhenShown();

  BuildContent();
  docDialogs_ = std::make_unique<ForgeDocDialogs>(this);
  // The panes exist before the document is created.
  document_ = CreateDocument(docDialogs_.get(), std::make_unique<ForgeDocAppData>(*this));

  // BuildMenus fills objectPopup_ and noObjectPopup_, which BuildContent created, so the two calls
  // must stay in this order.
  BuildMenus();
  BuildToolbars();

  meterTimer_ = new QTimer(this);
  meterTimer_->setObjectName("MeterAndClockUpdate");
  // 50 ms gives twenty meter and clock updates a second; the CPU text changes once a second. Both
  // timers are created stopped.
  meterTimer_->setInterval(50);
  connect(meterTimer_, &QTimer::timeout, this, [this] { Guarded([this] { MeterUpdateTimerTimer(); }); });
  cpuTimer_ = new QTimer(this);
  cpuTimer_->setObjectName("CPULoadUpdate");
  cpuTimer_->setInterval(1000);
  connect(cpuTimer_, &QTimer::timeout, this, [this] { Guarded([this] { CPULoadUpdateTimer(); }); });

  // The automation pane is built but stays hidden for the whole run.
  AutomationForm = new TAutomationForm(automationPanel_);
  SetAlign(AutomationForm, TAlign::alClient);
  Action("AutomationPaneItem")->setChecked(true);
  // The panel has never been hidden, so this call takes its turn-off branch: it hides the panel
  // and its splitter and unchecks the item, overriding the check set just before.
  AutomationPaneItemClick();
  Action("AutomationPaneItem")->setEnabled(false);

  receiverId_ = PFMessagePost::Global().Attach(*this);
  // The engine is given the receiver id; the destructor clears it and detaches in that order.
  engine_.SetMainWindow(receiverId_);
  // With a negative wake handle no notifier is made, and nothing here calls Deliver.
  if (PFMessagePost::Global().WakeHandle() >= 0) {
    wake_ = new QSocketNotifier(PFMessagePost::Global().WakeHandle(), QSocketNotifier::Read, this);
    connect(wake_, &QSocketNotifier::activated, this,
            [] { Guarded([] { PFMessagePost::Global().Deliver(); }); });
  }
  patcher_->setFocus();
  UpdateTitle();
  // Shortcut presses reach the focused control first; see eventFilter.
  qApp->installEventFilter(this);
  // The Edit commands act on the control a keyboard-worked menu took the
  // focus from, which keeps its selection shown meanwhile.
  KeepControlsInChargeUnderMenus();
}

TMainForm::~TMainForm() {
  // Children going away move the focus; the handler must not reach a window
  // that is half destroyed.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  qApp->removeEventFilter(this);
  try {
    // Only when neither FormClose nor the constructor's failure left it done: the timers stop
    // before the engine, and the engine stops before the document goes. A Terminate leaves closed_
    // false, so its document is deleted here.
    if (!closed_) {
      StopTimersAndPanels();
      if (engine_.IsActive()) engine_.Stop();
      delete document_;
      document_ = nullptr;
    }
  } catch (...) {
    // Nothing may escape a destructor; the process is going anyway.
  }
  engine_.SetMainWindow(0);
  PFMessagePost::Global().Detach(receiverId_);
  if (MainForm == this) MainForm = nullptr;
}

// Searches every child by object name and returns null for an unknown name. Callers use the result
// directly, so each name passed must be one that AddItem created.
QAction* TMainForm::Action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void TMainForm::BuildContent() {
  contentArea_ = new TContentArea(this);
  contentArea_->setObjectName("ContentArea");
  setCentralWidget(contentArea_);

  // Bottom panes first: aligned children stack in creation order.
  automationPanel_ = new QWidget(contentArea_);
  automationPanel_->setObjectName("AutomationPanel");
  // These are starting sizes; the splitters and ContentAreaResize change them later.
  automationPanel_->resize(180, 151);
  SetAlign(automationPanel_, TAlign::alBottom);
  winSplit2_ = new TWinSplit(contentArea_);
  winSplit2_->setObjectName("WinSplit2");
  winSplit2_->resize(180, 4);
  winSplit2_->move(0, 0);
  SetAlign(winSplit2_, TAlign::alBottom);
  // Dragging the splitter resizes the automation panel, which never drops below 30 pixels.
  winSplit2_->SetTargetControl(automationPanel_);
  winSplit2_->SetMinTargetSize(30);

  panel2_ = new QWidget(contentArea_);
  panel2_->setObjectName("Panel2");
  panel2_->resize(180, 300);
  SetAlign(panel2_, TAlign::alLeft);
  patcher_ = new CXPatcherPanel(panel2_);
  patcher_->setObjectName("PatcherPanel");
  patcher_->SetBorderStyle(TFormBorderStyle::bsSingle);
  patcher_->HorzScrollBar().Tracking = true;
  patcher_->VertScrollBar().Tracking = true;
  SetAlign(patcher_, TAlign::alClient);

  winSplit1_ = new TWinSplit(contentArea_);
  winSplit1_->setObjectName("WinSplit1");
  // The splitter starts at x = 180, the right edge of the 180-wide patcher pane.
  winSplit1_->setGeometry(180, 0, 3, 300);
  SetAlign(winSplit1_, TAlign::alLeft);
  winSplit1_->SetTargetControl(panel2_);
  winSplit1_->SetMinTargetSize(30);

  scrollBox_ = new TPatternedScrollBox(contentArea_);
  scrollBox_->setObjectName("ScrollBox");
  scrollBox_->Color = clWindow;
  scrollBox_->SetTileShiftPercent(50);
  SetAlign(scrollBox_, TAlign::alClient);

  objectPopup_ = new QMenu(this);
  objectPopup_->setObjectName("PatcherObjectPopup");
  noObjectPopup_ = new QMenu(this);
  noObjectPopup_->setObjectName("PatcherNoObjectPopup");
  patcher_->PopupMenu = noObjectPopup_;

  AttachPatcherEvents();
  // Nodes whose UserData holds no contraption are ignored. A move stores the node's new top-left
  // corner in the contraption and marks the document modified.
  patcher_->OnMoveNode = [this](CXPatcherPanel*, CXPatcherNode* node) {
    auto* c = static_cast<PFContraption*>(node->UserData);
    if (!c) return;
    c->SetPatcherPosition(node->GetLeft(), node->GetTop());
    document_->SetModified();
  };
  patcher_->OnMouseDown = [this](QWidget*, TMouseButton button, TShiftState, int x, int y) {
    // Only the right button is routed; left presses go no further here.
    if (button == TMouseButton::mbRight) Guarded([&] { PatcherPanelMouseDown(x, y); });
  };
  patcher_->OnDblClick = [this](QWidget*) { Guarded([this] { PatcherEditItemClick(); }); };
  patcher_->OnClick = [this](QWidget*) { Guarded([this] { UpdateEditControls(); }); };

  // Status bar: CPU load, then a plain panel.
  cpuPanel_ = new TCpuLoadPanel(this);
  cpuPanel_->setObjectName("CpuLoadPanel");
  statusPanel1_ = new QLabel(this);
  statusPanel1_->setFixedWidth(500);
  statusBar()->addWidget(cpuPanel_);
  statusBar()->addWidget(statusPanel1_);
  statusBar()->setObjectName("StatusBar");
}

namespace {

// An empty key sets no shortcut and a null handler leaves the action unconnected, as for the
// disabled Loop and Generate Sync items. A null menu adds the action nowhere, so the caller places
// it. Actions are children of `owner`, which is how Action() finds them by name.
QAction* AddItem(QMenu* menu, QObject* owner, const char* name, const char* caption, const QKeySequence& key,
                 std::function<void()> handler) {
  auto* a = new QAction(QString::fromUtf8(caption), owner);
  a->setObjectName(QString::fromLatin1(name));
  if (!key.isEmpty()) a->setShortcut(key);
  if (handler) QObject::connect(a, &QAction::triggered, owner, [h = std::move(handler)] { Guarded(h); });
  if (menu) menu->addAction(a);
  return a;
}

} // namespace

void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("FileMenu");
  // Each menu refreshes its items' states on aboutToShow; eventFilter emits the same signal before
  // a shortcut runs, so these refreshers also run on key presses.
  connect(file, &QMenu::aboutToShow, this, [this] { Guarded([this] { FileMenuClick(); }); });
  AddItem(file, this, "FileNewItem", "&New", QKeySequence("Ctrl+N"), [this] { FileNewItemClick(); });
  AddItem(file, this, "FileOpenItem", "&Open...", QKeySequence("Ctrl+O"), [this] { FileOpenItemClick(); });
  reopenMenu_ = file->addMenu("&Reopen");
  reopenMenu_->setObjectName("ReopenMenu");
  AddItem(file, this, "FileRevertItem", "Revert", {}, [this] { FileRevertItemClick(); });
  AddItem(file, this, "FileSaveItem", "&Save", QKeySequence("Ctrl+S"), [this] { FileSaveItemClick(); });
  AddItem(file, this, "FileSaveAsItem", "Save &As...", {}, [this] { FileSaveAsItemClick(); });
  AddItem(file, this, "ExportAsWaveItem", "&Export as Wave File...", QKeySequence("Ctrl+E"),
          [this] { ExportAsWaveItemClick(); });
  file->addSeparator();
  AddItem(file, this, "FileExitItem", "E&xit", {}, [this] { FileExitItemClick(); });

  QMenu* edit = bar->addMenu("&Edit");
  edit->setObjectName("EditMenu");
  connect(edit, &QMenu::aboutToShow, this, [this] { Guarded([this] { UpdateEditControls(); }); });
  AddItem(edit, this, "UndoItem", "&Undo", QKeySequence("Ctrl+Z"), [this] { UndoItemClick(); });
  AddItem(edit, this, "RedoItem", "&Redo", QKeySequence("Ctrl+Y"), [this] { RedoItemClick(); });
  edit->addSeparator();
  AddItem(edit, this, "CutItem", "Cu&t", QKeySequence("Ctrl+X"), [this] { CutItemClick(); });
  AddItem(edit, this, "CopyItem", "&Copy", QKeySequence("Ctrl+C"), [this] { CopyItemClick(); });
  AddItem(edit, this, "PasteItem", "&Paste", QKeySequence("Ctrl+V"), [this] { PasteItemClick(); });
  AddItem(edit, this, "ClearItem", "Cle&ar", QKeySequence(Qt::Key_Delete), [this] { ClearItemClick(); });
  edit->addSeparator();
  AddItem(edit, this, "SelectAllItem", "Select A&ll", QKeySequence("Ctrl+A"), [this] { SelectAllItemClick(); });
  edit->addSeparator();
  AddItem(edit, this, "SettingsItem", "&Settings...", QKeySequence(Qt::Key_F4), [this] { SettingsItemClick(); });
  // The edit commands start disabled until UpdateEditControls enables them for the focused
  // control.
  for (const char* n : {"UndoItem", "RedoItem", "CutItem", "CopyItem", "PasteItem", "ClearItem", "SelectAllItem"})
    Action(n)->setEnabled(false);

  QMenu* view = bar->addMenu("&View");
  view->setObjectName("ViewMenu");
  connect(view, &QMenu::aboutToShow, this, [this] { Guarded([this] { ViewMenuClick(); }); });
  QMenu* toolbars = view->addMenu("&Toolbars");
  toolbars->setObjectName("ToolbarsMenu");
  connect(toolbars, &QMenu::aboutToShow, this, [this] { Guarded([this] { ToolbarsItemClick(); }); });
  const char* tbNames[4] = {"StandardItem", "TransportItem", "InputMetersItem", "OutputMetersItem"};
  const char* tbCaptions[4] = {"Standard", "Transport", "Input Meters", "Output Meters"};
  for (int i = 0; i < 4; ++i) {
    QAction* a = AddItem(toolbars, this, tbNames[i], tbCaptions[i], {}, [this, i] {
      // toolbars_ is filled only at the end of BuildToolbars, hence the null check; the item flips
      // the toolbar's visibility rather than following its own check mark.
      if (toolbars_[std::size_t(i)]) toolbars_[std::size_t(i)]->setVisible(toolbars_[std::size_t(i)]->isHidden());
    });
    a->setCheckable(true);
  }
  toolbars->addSeparator();
  AddItem(toolbars, this, "ConfigureLevelMetersItem", "Configure Level Meters...", {},
          [this] { ConfigureLevelMetersItemClick(); });
  AddItem(view, this, "StatusBarItem", "&Status Bar", {}, [this] { StatusBarItemClick(); })->setCheckable(true);
  view->addSeparator();
  AddItem(view, this, "PatcherPaneItem", "&Patcher", {}, [this] { PatcherPaneItemClick(); })->setCheckable(true);
  AddItem(view, this, "PropertiesPaneItem", "P&roperties", {}, [this] { PropertiesPaneItemClick(); })
      ->setCheckable(true);
  AddItem(view, this, "AutomationPaneItem", "&Automation", {}, [this] { AutomationPaneItemClick(); })
      ->setCheckable(true);
  view->addSeparator();
  AddItem(view, this, "VolumeControlItem", "&Volume Control...", {}, [this] { VolumeControlItemClick(); });
  Action("PatcherPaneItem")->setChecked(true);
  Action("PropertiesPaneItem")->setChecked(true);

  QMenu* control = bar->addMenu("&Control");
  control->setObjectName("ControlMenu");
  connect(control, &QMenu::aboutToShow, this, [this] { Guarded([this] { ControlMenuClick(); }); });
  AddItem(control, this, "EnableAudioItem", "Enable &Audio", {}, [this] { EnableAudioItemClick(); })
      ->setCheckable(true);
  AddItem(control, this, "EnableMIDIControllersItem", "Enable &MIDI Controllers", {},
          [this] { EnableMIDIControllersItemClick(); })
      ->setCheckable(true);
  AddItem(control, this, "ConfigureModulationItem", "Parameter Mo&dulation...", QKeySequence(Qt::Key_F3),
          [this] { ConfigureModulationItemClick(); });
  control->addSeparator();
  // The Play item starts from the beginning, like the transport's Play From Start button.
  AddItem(control, this, "PlayItem", "&Play", {}, [this] { PlayFromStartToolButtonClick(); })->setCheckable(true);
  AddItem(control, this, "StopItem", "&Stop", {}, [this] { StopToolButtonClick(); });
  AddItem(control, this, "LoopItem", "&Loop", {}, {})->setEnabled(false);
  control->addSeparator();
  AddItem(control, this, "ChaseSyncItem", "&Chase Sync", {}, [this] { ChaseSyncItemClick(); })->setCheckable(true);
  AddItem(control, this, "GenerateSyncItem", "&Generate Sync", {}, {})->setEnabled(false);

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("HelpMenu");
  AddItem(help, this, "HelpTopicsItem", "&Help Topics", {}, [this] { HelpTopicsItemClick(); });
  AddItem(help, this, "HelpAboutItem", "&About Patchforge", {}, [this] { HelpAboutItemClick(); });
  // F1 belongs to no menu. Adding it to the window lets its shortcut work, and eventFilter's
  // fallback search finds it among the window's actions.
  QAction* f1 = AddItem(nullptr, this, "HelpKey", "Help", QKeySequence(Qt::Key_F1), [this] { WMHelp(); });
  addAction(f1);

  // Patcher pop-ups.
  AddItem(objectPopup_, this, "PatcherEditItem", "Edit", {}, [this] { PatcherEditItemClick(); })->setEnabled(false);
  // The default action is drawn bold, matching the double-click on a node, which also edits.
  objectPopup_->setDefaultAction(Action("PatcherEditItem"));
  AddItem(objectPopup_, this, "PatcherHelpItem", "Help", {}, [this] { PatcherHelpItemClick(); })->setEnabled(false);
  objectPopup_->addSeparator();
  AddItem(objectPopup_, this, "PatcherCutItem", "Cut", {}, [this] { CutItemClick(); });
  AddItem(objectPopup_, this, "PatcherCopyItem", "Copy", {}, [this] { CopyItemClick(); });
  objectPopup_->addSeparator();
  AddItem(objectPopup_, this, "PatcherDeleteItem", "Delete", {}, [this] { PatcherDeleteItemClick(); });
  AddItem(noObjectPopup_, this, "PatcherPasteItem", "Paste", {}, [this] { PatcherPasteItemClick(); })
      ->setEnabled(false);
  noObjectPopup_->addSeparator();
  newMenu_ = noObjectPopup_->addMenu("New");
  newMenu_->setObjectName("PatcherNewItem");
}

namespace {

// Depth first, in menu order: the first action with the key wins, including actions inside
// submenus such as Reopen or Toolbars.
QAction* CommandFor(const QMenu* menu, const QKeySequence& key) {
  for (QAction* a : menu->actions()) {
    if (a->shortcut() == key) return a;
    if (a->menu())
      if (QAction* found = CommandFor(a->menu(), key)) return found;
  }
  return nullptr;
}

} // namespace

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Qt offers a key to the focused control before it looks for a shortcut,
  // and a line edit claims many of the menus' keys as its own (Ctrl+E is
  // "end of line" on Linux desktops). A menu's key belongs to its command:
  // the command's state is brought up to date as if its menu had opened,
  // and an enabled command takes the key from the control. A disabled one
  // leaves it to the control.
  if (event->type() != QEvent::ShortcutOverride) return false;
  const auto* w = qobject_cast<const QWidget*>(watched);
  const QWidget* window = w ? w->window() : nullptr;
  // A floating toolbar is its own tool window, so its keys are counted as the main window's.
  if (window && window->windowType() == Qt::Tool && window->parentWidget())
    window = window->parentWidget()->window(); // a floating toolbar
  // For a widget the test is its window; for any other object only the main window's own QWindow
  // passes.
  if (w ? window != this : watched != windowHandle()) return false;
  const auto* e = static_cast<const QKeyEvent*>(event);
  if (e->key() == 0 || e->key() == Qt::Key_unknown) return false;
  // The keypad flag is dropped, so Ctrl plus the keypad's Z matches the Ctrl+Z of Undo.
  const QKeySequence pressed(QKeyCombination(e->modifiers() & ~Qt::KeypadModifier, Qt::Key(e->key())));
  QAction* command = nullptr;
  for (QAction* top : menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (!menu || !(command = CommandFor(menu, pressed))) continue;
    // Only the menu holding the command is refreshed: Ctrl+S runs FileMenuClick, which enables
    // Save from the document's state before the enabled check below.
    emit menu->aboutToShow();
    break;
  }
  // Window-level actions such as F1 are searched only when no menu owns the key, and the last
  // match wins.
  if (!command)
    for (QAction* a : actions())
      if (a->shortcut() == pressed) command = a;
  if (!command || !command->isEnabled()) return false;
  // Ignoring the override leaves the key to the shortcut system, and returning true keeps the
  // focused control from claiming it.
  event->ignore();
  return true;
}

void TMainForm::UpdateTitle() {
  const std::string title = document_ ? document_->GetTitle() : std::string();
  // An empty or missing document title shows as "Untitled".
  setWindowTitle(QString::fromStdString((title.empty() ? std::string("Untitled") : title) + " - Patchforge"));
}

void TMainForm::FormCreate() {
  // Each step on its own, so one failing step leaves the others done.
  Guarded([this] { LoadMainWindowPlacement(); });
  Guarded([this] { LoadMeterVisibility(); });
  Guarded([this] { LoadToolbarLayout(); });
  // Every focus change in the application refreshes the edit commands. This connection is cut in
  // FormDestroy and again in the destructor.
  connect(qApp, &QApplication::focusChanged, this, [this] { Guarded([this] { UpdateEditControls(); }); });
  Guarded([this] { BuildNewMenu(); });
  Guarded([this] {
    UpdateTitle();
    UpdateTransportState();
    UpdateEditControls();
  });
}

void TMainForm::LoadMainWindowPlacement() {
  Registry reg;
  if (!reg.OpenKey(Key("Main Window"), false)) {
    // A first start opens maximized; the normal size under it is most of the
    // screen, so restoring (or a desktop that cannot maximize) gives a usable window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // The normal size is four fifths of the work area, centred: 1920x1040 gives 1536x832 at an
      // offset of (192, 104).
      const QSize size(area.width() * 4 / 5, area.height() * 4 / 5);
      setGeometry(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  std::vector<QRect> screens;
  // The primary screen goes first because ClampWindowPlacement sizes against the first entry.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->geometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) screens.push_back(s->geometry());
  const QRect now = geometry();
  // Missing values fall back to the current geometry, but never below 800x600 for width and
  // height.
  TWindowPlacement p{reg.ReadInteger("Left", now.left()), reg.ReadInteger("Top", now.top()),
                     reg.ReadInteger("Width", std::max(now.width(), 800)),
                     reg.ReadInteger("Height", std::max(now.height(), 600))};
  p = ClampWindowPlacement(p, screens);
  setGeometry(p.Left, p.Top, p.Width, p.Height);
  if (reg.ReadBool("Maximized", false)) setWindowState(windowState() | Qt::WindowMaximized);
  else setWindowState(windowState() & ~Qt::WindowMaximized);
  // The status bar is touched only when a value was stored, so older settings keep its current
  // state.
  if (reg.ValueExists("StatusBar")) statusBar()->setVisible(reg.ReadBool("StatusBar", true));
}

void TMainForm::SaveMainWindowPlacement() {
  Registry reg;
  if (!reg.OpenKey(Key("Main Window"), true)) return;
  // The normal geometry keeps the size under a maximized window; the current geometry is used only
  // when that is invalid or empty.
  QRect normal = normalGeometry();
  if (!normal.isValid() || normal.isEmpty()) normal = geometry();
  reg.WriteBool("Maximized", isMaximized() || (windowState() & Qt::WindowMaximized));
  reg.WriteInteger("Left", normal.left());
  reg.WriteInteger("Top", normal.top());
  reg.WriteInteger("Width", normal.width());
  reg.WriteInteger("Height", normal.height());
  reg.WriteBool("StatusBar", !statusBar()->isHidden());
}

void TMainForm::LoadToolbarLayout() {
  Registry reg;
  if (!reg.OpenKey(Key("Toolbars"), false)) return;
  const std::vector<std::uint8_t> state = reg.ReadBinaryData("Layout");
  // An empty blob leaves the default layout.
  if (!state.empty()) restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), qsizetype(state.size())));
  // Brings each toolbar's meter orientation and time code visibility into line with where the
  // toolbar ended up.
  for (QToolBar* tb : toolbars_) ToolbarDockChanged(tb);
}

void TMainForm::SaveToolbarLayout() {
  Registry reg;
  if (!reg.OpenKey(Key("Toolbars"), true)) return;
  const QByteArray state = saveState();
  reg.WriteBinaryData("Layout", std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(state.data()),
                                                              std::size_t(state.size())));
}

// ---- File commands ----

void TMainForm::FileMenuClick() {
  bool canSave = false, canRevert = false;
  document_->GetCommandStates(canSave, canRevert);
  Action("FileSaveItem")->setEnabled(canSave);
  Action("FileRevertItem")->setEnabled(canRevert);
  // The Reopen list is rebuilt at every opening of the File menu, so it always matches the recent
  // files.
  recent_->BuildMenu(reopenMenu_, [this](const std::string& path) { Guarded([&] { ReopenFile(path); }); });
  // Export needs an output in use; without one the item is disabled.
  Action("ExportAsWaveItem")->setEnabled(engine_.SoundOutInUse());
}

void TMainForm::FileNewItemClick() {
  // The old path is taken before the command, and it joins the recent files only if the document
  // was really replaced.
  const std::string previous = document_->GetPath();
  if (ReplacingDocument([this] { return document_->New(); })) {
    engine_.RestartIfIOChanged();
    recent_->AddFile(previous);
    RebuildPatcher();
  }
  UpdateTitle();
  UpdateTransportState();
  UpdateEditControls();
}

void TMainForm::FileOpenItemClick() {
  const std::string previous = document_->GetPath();
  if (ReplacingDocument([this] { return document_->Open(); })) {
    engine_.RestartIfIOChanged();
    recent_->AddFile(previous);
    RebuildPatcher();
    UpdateTitle();
  }
  UpdateEditControls();
  UpdateTransportState();
}

void TMainForm::ReopenFile(const std::string& path) {
  const std::string previous = document_->GetPath();
  // The document directory follows the chosen path even when opening it fails.
  SetDocumentDirectory(path);
  if (ReplacingDocument([&] { return document_->OpenFile(path); })) {
    engine_.RestartIfIOChanged();
    recent_->AddFile(previous);
    RebuildPatcher();
  }
  UpdateEditControls();
  UpdateTitle();
  UpdateTransportState();
}

void TMainForm::FileRevertItemClick() {
  if (ReplacingDocument([this] { return document_->Revert(); })) {
    engine_.RestartIfIOChanged();
    RebuildPatcher();
  }
  UpdateEditControls();
  UpdateTransportState();
}

bool TMainForm::ReplacingDocument(const std::function<bool()>& command) {
  // The automation panels point into the contraptions: they go first and
  // come back when the contents stayed.
  AutomationForm->RemoveAllChannelPanels();
  // The command returns whether the document changed; false restores the panels over the unchanged
  // contraptions.
  const bool replaced = command();
  if (!replaced) AutomationForm->RebuildChannelPanels();
  return replaced;
}

void TMainForm::FileSaveItemClick() {
  document_->Save();
  UpdateTitle();
}

void TMainForm::FileSaveAsItemClick() {
  document_->SaveAs();
  UpdateTitle();
}

TExportAsWaveForm& TMainForm::ExportAsWaveForm() {
  // Made on first use and owned here, so it lives as long as the window.
  if (!exportForm_) exportForm_ = std::make_unique<TExportAsWaveForm>(this);
  return *exportForm_;
}

TSettingsForm& TMainForm::SettingsForm() {
  if (!settingsForm_) settingsForm_ = std::make_unique<TSettingsForm>(engine_, this);
  return *settingsForm_;
}

void TMainForm::ExportAsWaveItemClick() {
  const bool wasActive = engine_.IsActive();
  if (wasActive) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The wait cursor covers only the stop; the export dialog runs with the normal cursor.
    Guarded([this] { engine_.Stop(); });
    QApplication::restoreOverrideCursor();
  }
  // Audio comes back afterwards even when the export failed.
  try {
    ExportAsWaveForm().Execute(*document_);
  } catch (...) {
    // On failure the engine is restarted directly and the exception is passed on after the
    // transport state is refreshed.
    if (wasActive) Guarded([this] { engine_.Start(); });
    UpdateTransportState();
    throw;
  }
  if (wasActive) StartEngine(false);
  UpdateTransportState();
}

void TMainForm::FileExitItemClick() { close(); }

void TMainForm::SettingsItemClick() {
  SettingsForm().Execute();
  UpdateTransportState();
}

// ---- View ----

void TMainForm::ViewMenuClick() {
  // The check marks are read from the widgets each time the menu opens, so changes made elsewhere,
  // such as through SetPatcherPaneVisible, show correctly.
  Action("StatusBarItem")->setChecked(!statusBar()->isHidden());
  Action("PatcherPaneItem")->setChecked(ShownIn(panel2_));
  Action("PropertiesPaneItem")->setChecked(ShownIn(scrollBox_));
  Action("AutomationPaneItem")->setChecked(ShownIn(automationPanel_));
  Action("VolumeControlItem")->setEnabled(VolumeControlEnabled());
}

void TMainForm::ToolbarsItemClick() {
  const char* names[4] = {"StandardItem", "TransportItem", "InputMetersItem", "OutputMetersItem"};
  // Every entry of toolbars_ must be set, which BuildToolbars ensures.
  for (int i = 0; i < 4; ++i) Action(names[i])->setChecked(!toolbars_[std::size_t(i)]->isHidden());
}

void TMainForm::StatusBarItemClick() {
  statusBar()->setVisible(statusBar()->isHidden());
  Action("StatusBarItem")->setChecked(!statusBar()->isHidden());
}

void TMainForm::PatcherPaneItemClick() {
  const int W = contentArea_->width(), H = contentArea_->height();
  const bool on = panel2_->isHidden();
  Action("PatcherPaneItem")->setChecked(on);
  if (on) {
    if (ShownIn(scrollBox_)) {
      SetAlign(panel2_, TAlign::alLeft);
      // A pane left almost as wide as the area is halved: with W = 1000, a width of 990 (at least
      // 970) becomes 500.
      if (panel2_->width() >= W - 30) panel2_->resize(W / 2, panel2_->height());
      panel2_->show();
      winSplit1_->move(panel2_->width(), 0);
      winSplit1_->show();
    } else {
      // With no properties pane the patcher fills the area. The automation panel gets the rest of
      // its old height, at least 30: H = 600 and h = 300 give 300.
      const int h = panel2_->height();
      SetAlign(panel2_, TAlign::alClient);
      panel2_->show();
      if (ShownIn(automationPanel_)) {
        SetAlign(automationPanel_, TAlign::alBottom);
        automationPanel_->resize(automationPanel_->width(), std::max(30, H - h));
        winSplit2_->move(0, panel2_->height());
        winSplit2_->show();
      }
    }
  } else if (ShownIn(scrollBox_)) {
    // The properties pane is client aligned, so it widens into the freed space.
    winSplit1_->hide();
    panel2_->hide();
  } else {
    panel2_->hide();
    if (ShownIn(automationPanel_)) {
      winSplit2_->hide();
      // With neither upper pane shown, the automation panel takes the whole area.
      SetAlign(automationPanel_, TAlign::alClient);
    }
  }
  // Re-lays out the aligned children after the changes above.
  AlignControls(contentArea_);
}

void TMainForm::PropertiesPaneItemClick() {
  const int W = contentArea_->width(), H = contentArea_->height();
  const bool on = scrollBox_->isHidden();
  Action("PropertiesPaneItem")->setChecked(on);
  if (on) {
    if (ShownIn(panel2_)) {
      SetAlign(panel2_, TAlign::alLeft);
      if (panel2_->width() >= W - 30) panel2_->resize(W / 2, panel2_->height());
      winSplit1_->move(panel2_->width(), 0);
      winSplit1_->show();
      scrollBox_->show();
    } else {
      const int h = scrollBox_->height();
      scrollBox_->show();
      if (ShownIn(automationPanel_)) {
        SetAlign(automationPanel_, TAlign::alBottom);
        automationPanel_->resize(automationPanel_->width(), std::max(30, H - h));
        winSplit2_->move(0, scrollBox_->height());
        winSplit2_->show();
      }
    }
  } else if (ShownIn(panel2_)) {
    scrollBox_->hide();
    winSplit1_->hide();
    // The patcher pane becomes client aligned and widens into the freed space.
    SetAlign(panel2_, TAlign::alClient);
  } else {
    scrollBox_->hide();
    if (ShownIn(automationPanel_)) {
      winSplit2_->hide();
      SetAlign(automationPanel_, TAlign::alClient);
    }
  }
  AlignControls(contentArea_);
}

void TMainForm::AutomationPaneItemClick() {
  const int H = contentArea_->height();
  const bool turnOn = automationPanel_->isHidden();
  Action("AutomationPaneItem")->setChecked(turnOn);
  if (!turnOn) {
    automationPanel_->hide();
    if (ShownIn(panel2_) || ShownIn(scrollBox_)) winSplit2_->hide();
  } else if (ShownIn(panel2_) || ShownIn(scrollBox_)) {
    SetAlign(automationPanel_, TAlign::alBottom);
    // An automation panel nearly as tall as the area is halved: with H = 600, a height of 580 (at
    // least 570) becomes 300.
    if (automationPanel_->height() >= H - 30) automationPanel_->resize(automationPanel_->width(), H / 2);
    automationPanel_->show();
    // The splitter goes under whichever upper pane is shown, the patcher first.
    winSplit2_->move(0, ShownIn(panel2_) ? panel2_->height() : scrollBox_->height());
    winSplit2_->show();
  } else {
    SetAlign(automationPanel_, TAlign::alClient);
    automationPanel_->show();
  }
  AlignControls(contentArea_);
}

void TMainForm::ContentAreaResize() {
  // Resizes can arrive while BuildContent is still running; nothing happens until all four panes
  // exist.
  if (!panel2_ || !scrollBox_ || !winSplit1_ || !winSplit2_) return;
  const int W = contentArea_->width(), H = contentArea_->height();
  if (ShownIn(panel2_) && ShownIn(scrollBox_)) {
    const int S = panel2_->width() + winSplit1_->width() + scrollBox_->width();
    // Shrinking keeps the patcher's share: widths 300 + 3 + 700 give S = 1003, and W = 500 gives
    // 149 for the patcher and 348 for properties. Growing changes nothing here.
    if (S > 0 && W < S) {
      const float ratio = float(panel2_->width()) / float(S);
      int pw = int(float(W) * ratio);
      pw = std::max(0, std::min(pw, W - 30));
      panel2_->resize(pw, panel2_->height());
      scrollBox_->resize(std::max(0, W - pw - winSplit1_->width()), scrollBox_->height());
    }
  }
  if (ShownIn(automationPanel_) && (ShownIn(panel2_) || ShownIn(scrollBox_))) {
    const int U = ShownIn(panel2_) ? panel2_->height() : scrollBox_->height();
    const int T = U + winSplit2_->height() + automationPanel_->height();
    if (T > 0 && H < T) {
      // The automation panel keeps its share: U = 300, a 4-pixel splitter and a height of 151 give
      // T = 455, and H = 300 gives 99.
      int ah = int(float(H) * (float(automationPanel_->height()) / float(T)));
      ah = std::max(0, std::min(ah, H - 30));
      automationPanel_->resize(automationPanel_->width(), ah);
    }
  }
  // Each splitter leaves at least 30 pixels for the other side.
  winSplit1_->SetMaxTargetSize(std::uint32_t(std::max(0, W - 30)));
  winSplit2_->SetMaxTargetSize(std::uint32_t(std::max(0, H - 30)));
}

void TMainForm::VolumeControlItemClick() {
  // Checked again, since the action can be triggered while its state is stale.
  if (VolumeControlEnabled()) StartMixerProgram();
}

void TMainForm::HelpTopicsItemClick() { ShowHelpContents(); }

void TMainForm::WMHelp() { ShowHelpContents(); }

void TMainForm::HelpAboutItemClick() { ShowAboutForm(); }

// ---- Toolbars ----

void TMainForm::BuildToolbars() {
  // Qt animates a toolbar folding back after its » unfolded it; while that
  // runs its layout shows the » without placing the buttons, and its end
  // places them again only in a toolbar still unfolded. A resize during the
  // fold, or a wider window under it, left the » over the buttons. Unanimated,
  // every resize places them.
  setAnimated(false);
  auto makeBar = [this](const char* name, const char* title) {
    auto* tb = new QToolBar(QString::fromUtf8(title), this);
    tb->setObjectName(QString::fromLatin1(name));
    addToolBar(Qt::TopToolBarArea, tb);
    // Docking, floating and turning all pass through ToolbarDockChanged.
    connect(tb, &QToolBar::topLevelChanged, this, [this, tb] { Guarded([&] { ToolbarDockChanged(tb); }); });
    connect(tb, &QToolBar::orientationChanged, this, [this, tb] { Guarded([&] { ToolbarDockChanged(tb); }); });
    // Folding back at the size it had unfolded (a toolbar stretched to the
    // window's end) resizes nothing, so nothing would hide a » that no
    // longer hides a button nor redraw the unfolded look's frame: the
    // toolbar is laid out and drawn again once folded.
    if (auto* more = tb->findChild<QToolButton*>("qt_toolbar_ext_button"))
      connect(
          more, &QToolButton::toggled, tb,
          [tb](bool unfolded) {
            if (unfolded) return;
            tb->layout()->invalidate();
            tb->layout()->activate();
            tb->update();
          },
          Qt::QueuedConnection);
    return tb;
  };
  auto button = [this](QToolBar* tb, const char* name, const char* hint, std::function<void()> handler) {
    // The hint is the action's text and tooltip alike; glyph() later replaces the text for
    // transport buttons.
    QAction* a = AddItem(nullptr, this, name, hint, {}, std::move(handler));
    a->setToolTip(QString::fromUtf8(hint));
    tb->addAction(a);
    return a;
  };

  // Transport buttons show a glyph; the hint names them.
  const std::map<std::string, const char*> glyphs = {
      {"PlayFromStartButton", "|\u25B6"}, {"PlayButton", "\u25B6"},          {"StopButton", "\u25A0"},
      {"RecordButton", "\u25CF"},         {"GoToStartButton", "|\u25C0"},    {"GoToEndButton", "\u25B6|"},
      {"LoopButton", "\u27F2"},           {"EnableAudioButton", "Audio"}, {"EnableMIDIControllersButton", "MIDI"}};
  auto glyph = [&glyphs](QAction* a) {
    auto g = glyphs.find(a->objectName().toStdString());
    if (g != glyphs.end()) a->setText(QString::fromUtf8(g->second));
    return a;
  };

  QToolBar* standard = makeBar("StandardToolbar", "Standard");
  button(standard, "NewButton", "New", [this] { FileNewItemClick(); });
  button(standard, "OpenButton", "Open", [this] { FileOpenItemClick(); });
  button(standard, "SaveButton", "Save", [this] { FileSaveItemClick(); });
  standard->addSeparator();
  button(standard, "CutButton", "Cut", [this] { CutItemClick(); })->setEnabled(false);
  button(standard, "CopyButton", "Copy", [this] { CopyItemClick(); })->setEnabled(false);
  button(standard, "PasteButton", "Paste", [this] { PasteItemClick(); })->setEnabled(false);
  standard->addSeparator();
  button(standard, "UndoButton", "Undo", {})->setEnabled(false);
  button(standard, "RedoButton", "Redo", {})->setEnabled(false);

  QToolBar* transport = makeBar("TransportToolbar", "Transport");
  glyph(button(transport, "PlayFromStartButton", "Play From Start", [this] { PlayFromStartToolButtonClick(); }));
  glyph(button(transport, "PlayButton", "Play", [this] { PlayToolButtonClick(); }))->setCheckable(true);
  glyph(button(transport, "StopButton", "Stop", [this] { StopToolButtonClick(); }));
  transport->addSeparator();
  glyph(button(transport, "RecordButton", "Record", {}))->setEnabled(false);
  transport->addSeparator();
  glyph(button(transport, "GoToStartButton", "Go to Start", [this] { GTSToolButtonClick(); }));
  glyph(button(transport, "GoToEndButton", "Go to End", {}))->setEnabled(false);
  transport->addSeparator();
  QAction* loop = glyph(button(transport, "LoopButton", "Loop", {}));
  loop->setCheckable(true);
  loop->setEnabled(false);
  // timecodeGroup_ collects the actions that ToolbarDockChanged hides together.
  timecodeGroup_.push_back(transport->addSeparator());
  timecode_ = new QLabel(QString::fromUtf8("000 · 0"), transport);
  timecode_->setObjectName("TimecodePanel");
  timecode_->setToolTip(QString::fromUtf8("Bar Number · Beat"));
  // Fixed, so the toolbar stays put as the time code changes length.
  timecode_->setFixedSize(54, 15);
  timecode_->setAlignment(Qt::AlignCenter);
  QFont bold = timecode_->font();
  bold.setBold(true);
  bold.setPointSize(12);
  timecode_->setFont(bold);
  timecodeGroup_.push_back(transport->addWidget(timecode_));
  timecodeGroup_.push_back(transport->addSeparator());
  auto* tempoIcon = new QLabel(QString::fromUtf8("♩"), transport);
  tempoIcon->setFixedSize(16, 16);
  timecodeGroup_.push_back(transport->addWidget(tempoIcon));
  tempo_ = new CXNumberEdit(transport);
  tempo_->setObjectName("TempoNumberEdit");
  tempo_->SetHint("Tempo");
  tempo_->SetMin(1);
  // Tempo runs from 1 to 240 in steps of 1, starting at 120.
  tempo_->SetMax(240);
  tempo_->SetAutoIncrement(false);
  tempo_->SetIncrement(1);
  tempo_->SetValue(120);
  tempo_->setFixedSize(60, 20);
  tempo_->OnChange = [this](QWidget*, double v) { Guarded([&] { TempoNumberEditChange(v); }); };
  timecodeGroup_.push_back(transport->addWidget(tempo_));
  transport->addSeparator();
  glyph(button(transport, "EnableAudioButton", "Enable Audio", [this] { EnableAudioItemClick(); }))
      ->setCheckable(true);
  glyph(button(transport, "EnableMIDIControllersButton", "Enable MIDI Controllers",
               [this] { EnableMIDIControllersItemClick(); }))
      ->setCheckable(true);

  static const char* const inNames[8] = {"SoundIn", "AuxIn1", "AuxIn2", "AuxIn3",
                                         "AuxIn4",  "AuxIn5", "AuxIn6", "AuxIn7"};
  static const char* const outNames[8] = {"SoundOut", "AuxOut1", "AuxOut2", "AuxOut3",
                                          "AuxOut4",  "AuxOut5", "AuxOut6", "AuxOut7"};
  auto* metersPopup = new QMenu(this);
  metersPopup->setObjectName("MetersPopup");
  AddItem(metersPopup, this, "MetersPopupConfigureItem", "Configure Level Meters...", {},
          [this] { ConfigureLevelMetersItemClick(); });
  addToolBarBreak(Qt::TopToolBarArea); // the meters on a row of their own
  QToolBar* in = makeBar("InputMetersToolbar", "Input Meters");
  QToolBar* out = makeBar("OutputMetersToolbar", "Output Meters");
  for (QToolBar* tb : {in, out}) {
    // Both meter toolbars open the same pop-up at the click point.
    tb->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tb, &QToolBar::customContextMenuRequested, this,
            [metersPopup, tb](const QPoint& p) { metersPopup->popup(tb->mapToGlobal(p)); });
  }
  for (int i = 0; i < 16; ++i) {
    const char* caption = i < 8 ? inNames[i] : outNames[i - 8];
    // Meter i uses the same numbering as the Level Meters dialog: 0-7 on the input toolbar, 8-15
    // on the output toolbar.
    auto* m = new CXMeter(i < 8 ? in : out);
    m->setObjectName(QString::fromLatin1(caption) + "Meter");
    m->SetOrientation(CXMeterOrientation::trHorizontal);
    m->SetSegmentCount(14);
    m->SetChannelCount(2);
    m->SetCaption(caption);
    m->SetHint(std::string(caption) + " Levels");
    m->setFixedSize(77, 22);
    meters_[std::size_t(i)] = m;
    meterActions_[std::size_t(i)] = (i < 8 ? in : out)->addWidget(m);
    // Only SoundIn and SoundOut start shown; LoadMeterVisibility can change this.
    meterActions_[std::size_t(i)]->setVisible(i == 0 || i == 8);
  }
  // The order is fixed: ToolbarsItemClick, the Toolbars menu and ToolbarDockChanged all index
  // toolbars_ as standard, transport, input, output.
  toolbars_ = {standard, transport, in, out};
}

void TMainForm::ToolbarDockChanged(QToolBar* tb) {
  if (!tb) return;
  const Qt::ToolBarArea area = toolBarArea(tb);
  const bool floating = tb->isFloating();
  // Across means docked at the top or bottom; floating or side docking counts as upright.
  const bool across = !floating && (area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea);
  if (tb == toolbars_[2] || tb == toolbars_[3]) {
    for (int i = tb == toolbars_[2] ? 0 : 8, n = i + 8; i < n; ++i) {
      CXMeter* m = meters_[std::size_t(i)];
      m->SetOrientation(across ? CXMeterOrientation::trHorizontal : CXMeterOrientation::trVertical);
      // Across docking gives horizontal 77x22 meters; otherwise they turn to 22x77.
      if (across) m->setFixedSize(77, 22);
      else m->setFixedSize(22, 77);
    }
  } else if (tb == toolbars_[1]) {
    // The time code and tempo show only when the transport is floating or docked across, never in
    // a side dock.
    const bool show = floating || across;
    for (QAction* a : timecodeGroup_) a->setVisible(show);
  }
}

bool TMainForm::IsMeterVisible(int i) const {
  // Out-of-range indices read as hidden, and SetMeterVisible ignores them.
  return i >= 0 && i < 16 && meterActions_[std::size_t(i)]->isVisible();
}

void TMainForm::SetMeterVisible(int i, bool on) {
  if (i >= 0 && i < 16) meterActions_[std::size_t(i)]->setVisible(on);
}

void TMainForm::LoadMeterVisibility() {
  Registry reg;
  if (!reg.OpenKey(Key("Meters"), false)) return;
  // Bit k of each mask is meter k of its toolbar. The default of 1 shows SoundIn or SoundOut
  // alone, and 5 (binary 101) would show SoundIn and AuxIn2.
  const std::int32_t inMask = reg.ReadInteger("InputMeters", 1);
  const std::int32_t outMask = reg.ReadInteger("OutputMeters", 1);
  for (int k = 0; k < 8; ++k) {
    SetMeterVisible(k, (inMask >> k) & 1);
    SetMeterVisible(8 + k, (outMask >> k) & 1);
  }
}

void TMainForm::SaveMeterVisibility() {
  std::int32_t inMask = 0, outMask = 0;
  for (int k = 0; k < 8; ++k) {
    // With SoundIn and AuxIn2 shown, inMask becomes 1 | 4 = 5.
    if (IsMeterVisible(k)) inMask |= 1 << k;
    if (IsMeterVisible(8 + k)) outMask |= 1 << k;
  }
  Registry reg;
  if (!reg.OpenKey(Key("Meters"), true)) return;
  reg.WriteInteger("InputMeters", inMask);
  reg.WriteInteger("OutputMeters", outMask);
}

// ---- Show, close, destroy ----

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // shownOnce_ makes the deferred first show run once, however often the window is shown again.
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window is up, so a failing document shows over it.
  QTimer::singleShot(0, this, [this] { Guarded([this] { FirstShow(); }); });
}

void TMainForm::FirstShow() {
  // Runs only with a document path on the command line and a document to open it in.
  if (!options_.documentPath || !document_) return;
  const std::string& path = *options_.documentPath;
  ReplacingDocument([&] { return document_->OpenFile(path); });
  SetDocumentDirectory(path);
  // The patcher and title are refreshed even when opening failed.
  RebuildPatcher();
  UpdateTitle();
  UpdateTransportState();
  UpdateEditControls();
  if (options_.startDacs && !engine_.IsActive()) EnableAudioItemClick();
  if (options_.startClock) {
    // A running clock is stopped first, so playing really starts from the start.
    if (document_->IsClockRunning()) document_->StopClock();
    PlayFromStartToolButtonClick();
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) { QMainWindow::resizeEvent(e); }

void TMainForm::StopTimersAndPanels() {
  meterTimer_->stop();
  cpuTimer_->stop();
  // Removes the automation panels, which hold pointers into the contraptions.
  if (AutomationForm) AutomationForm->RemoveAllChannelPanels();
}

bool TMainForm::FormClose() {
  // A second close, or one after Terminate, passes without asking again.
  if (closed_ || terminating_) return true;
  if (!document_->QueryClose()) return false;
  // The document may still refuse; only after it agrees does anything change.
  recent_->AddFile(document_->GetPath());
  // Nothing may look at the document once it is gone.
  StopTimersAndPanels();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The engine steps share one exit_ call and run in this order.
  exit_([this] {
    engine_.DisableMidiControllers();
    engine_.DisableChaseSync();
    engine_.Stop();
  });
  QApplication::restoreOverrideCursor();
  exit_([] { SaveSoundfileSearchPaths(); });
  // The document goes only after the timers, panels and engine have stopped.
  delete document_;
  document_ = nullptr;
  closed_ = true;
  FormDestroy();
  // Saved here, not in a destructor, so a failure can still be reported.
  exit_([this] { recent_->Save(); });
  return true;
}

void TMainForm::Terminate() {
  if (!closed_ && !terminating_) {
    // Unlike FormClose, the user is not asked and the document is not deleted here; the destructor
    // deletes it later.
    terminating_ = true;
    exit_([this] { recent_->AddFile(document_->GetPath()); });
    StopTimersAndPanels();
    // A running export ends at its next chunk, leaving no file behind.
    ProgressForm().Cancelled = true;
    exit_([this] {
      engine_.DisableMidiControllers();
      engine_.DisableChaseSync();
      engine_.Stop();
      if (auto* out = dynamic_cast<PFSoundOut*>(IOContraptionPool().GetSoundOut())) {
        // Finish runs while holding the graph's lock, so no other holder of that lock runs at the
        // same time.
        std::lock_guard hold(document_->GetGraph()->lock);
        out->Finish();
      }
    });
    exit_([] { SaveSoundfileSearchPaths(); });
    FormDestroy();
    exit_([this] { recent_->Save(); });
  }
  // Dialogs open now return as cancelled; the document goes with the window.
  QCoreApplication::exit(0);
}

void TMainForm::FormDestroy() {
  // Focus changes during shutdown no longer refresh the edit commands.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  exit_([this] { SaveMainWindowPlacement(); });
  exit_([this] { SaveToolbarLayout(); });
  exit_([this] { SaveMeterVisibility(); });
}

void TMainForm::closeEvent(QCloseEvent* e) {
  bool ok = false;
  // A vetoed or failing FormClose leaves ok false, and the window stays open.
  Guarded([&] { ok = FormClose(); });
  if (ok) {
    e->accept();
    // The splash or a hidden form must not keep the program alive.
    QCoreApplication::quit();
  } else {
    e->ignore();
  }
}

void TMainForm::ReceiveMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  // Only sync start and stop messages are handled; any other message is ignored.
  if (message == PFWM_SYNC_STARTED || message == PFWM_SYNC_STOPPED) UpdateTransportState();
}

// ---- Pane layout kept in the document ----

int TMainForm::PatcherPaneWidth() const { return panel2_->width(); }

// Leaves 30 pixels, the same margin the splitters keep.
int TMainForm::MaxPatcherPaneWidth() const { return contentArea_->width() - 30; }

void TMainForm::SetPatcherPaneWidth(int width) {
  // Negative widths become 0, and the splitter follows the pane's new edge.
  panel2_->resize(std::max(0, width), panel2_->height());
  winSplit1_->move(panel2_->width(), 0);
  AlignControls(contentArea_);
}

bool TMainForm::PatcherPaneVisible() const { return !panel2_->isHidden(); }

void TMainForm::SetPatcherPaneVisible(bool visible) {
  // The menu handler toggles, so it is called only on a real change, which keeps its layout rules.
  if (visible != PatcherPaneVisible()) PatcherPaneItemClick();
}

bool TMainForm::PropertiesPaneVisible() const { return !scrollBox_->isHidden(); }

void TMainForm::SetPropertiesPaneVisible(bool visible) {
  if (visible != PropertiesPaneVisible()) PropertiesPaneItemClick();
}
