// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include "ui/ConfigAutomationFrm.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "controls/CXBreakpointEdit.h"
#include "controls/CXNumberEdit.h"
#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "core/Units.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/PropertyController.h"
#include "engine/RealTimeEng.h"
#include "platform/ui/Input.h"
#include "ui/App.h"
#include "ui/AutomationFrm.h"
#include "ui/HelpFile.h"
#include "ui/MainFrm.h"
#include "ui/ModulationGlyphs.h"

namespace {

// Holds the icon index last set on a row, so SetNodeIcon can skip setting the same icon again.
constexpr int kIconRole = Qt::UserRole + 1;

// Contraption rows only open and close: choosing one keeps the selection.
class TParameterTree final : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;

protected:
  // A top-level index (one with no parent) belongs to a contraption row. Clicking it returns
  // NoUpdate, so the selected parameter stays selected; parameter rows get the default behaviour.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    if (index.isValid() && !index.parent().isValid()) return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
  }
};

// The label is sized to its text, so only the position is given.
QLabel* MakeLabel(const char* text, QWidget* parent, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

CXNumberEdit* MakeEdit(QWidget* parent, int x, int y, int width) {
  auto* edit = new CXNumberEdit(parent);
  edit->setGeometry(x, y, width, 21);
  edit->SetEditTabStop(true);
  return edit;
}

// Reads the pointer that FormShow stored in the UserRole of a contraption row. Parameter rows
// store an int index in the same role, so this must only be called on top-level rows.
PFContraption* ContraptionOf(const QTreeWidgetItem* node) {
  return reinterpret_cast<PFContraption*>(node->data(0, Qt::UserRole).value<quintptr>());
}

// Leaves out missing infos, type ids above 3, and properties whose minimum equals their maximum.
// Such properties get no row in the tree.
bool Listed(const SXPropertyInfo* info) {
  return info && info->typeId <= 3 && info->minimum != info->maximum;
}

std::string RangeText(const SXPropertyInfo& info) {
  return info.units->Format(info.minimum) + " to " + info.units->Format(info.maximum);
}

} // namespace

TPoint TCurveSquare::PointAt(int x, double y) const {
  return {x0 + int(std::trunc(y * 128)), y0 + 128 - (x >> 7)};
}

// Each channel moves a fifth of the way from w toward t, using integer division. For example, w
// 255 and t 0 give 255 + (-255) / 5 = 204.
TColor CurveGridColour(TColor w, TColor t) {
  auto mix = [](int a, int b) { return a + (b - a) / 5; };
  return RGB(mix(GetRValue(w), GetRValue(t)), mix(GetGValue(w), GetGValue(t)),
             mix(GetBValue(w), GetBValue(t)));
}

// The index is 0 for neither, 1 for MIDI only, 2 for automated only and 3 for both. Parameter rows
// add 4 to it to reach the second set of icons.
int StateIconIndex(bool midi, bool automated) { return midi && automated ? 3 : automated ? 2 : midi ? 1 : 0; }

// Type 0 gets fixed text. Type 1 in abstract units shows its limits truncated to integers. Panning
// units get fixed text. Everything else is formatted by its units.
std::string TotalRangeText(const SXPropertyInfo& info) {
  if (info.typeId == 0) return "true or false";
  if (info.typeId == 1 && info.units == &SXAbstractUnits::Instance)
    return std::to_string(int(info.minimum)) + " to " + std::to_string(int(info.maximum));
  if (info.units == &SXPanningUnits::Instance) return "-100% (left) to 100% (right)";
  return RangeText(info);
}

// A null server or post falls back to the global instance. The two MIDI source groups are built on
// the Sources page at y 32 and y 149. The message receiver is attached last, after every handler
// is wired.
TConfigAutomationForm::TConfigAutomationForm(QWidget* parent, PFMidiControlServer* server,
                                             PFMessagePost* post)
    : QDialog(parent),
      SourcesTabSheet(new QWidget(this)), Groups{{SourcesTabSheet, 9, 32}, {SourcesTabSheet, 9, 149}},
      GridColour(CurveGridColour(clWindow, clWindowText)),
      server_(server ? *server : PFMidiControlServer::Global()),
      post_(post ? *post : PFMessagePost::Global()) {
  setObjectName("ConfigAutomationForm");
  setWindowTitle("Parameter Modulation");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(535, 399);

  Label1 = MakeLabel("Parameters:", this, 11, 6);
  TreeView1 = new TParameterTree(this);
  TreeView1->setGeometry(10, 22, 217, 344);
  TreeView1->setHeaderHidden(true);
  TreeView1->setIndentation(19);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView1->setIconSize(QSize(16, 16));
  Label2 = MakeLabel("Parameter:", this, 244, 25);
  ParameterNameLabel = new QLabel(this);
  ParameterNameLabel->setGeometry(330, 25, 195, 16);
  Label3 = MakeLabel("Total Range:", this, 244, 47);
  TotalRangeLabel = new QLabel(this);
  TotalRangeLabel->setGeometry(330, 47, 195, 16);

  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(239, 74, 286, 291);
  PageControl1->setStyleSheet("QTabBar::tab { width: 80px; }");
  // The page is made without a parent; addTab reparents it into the tab widget.
  RangeTabSheet = new QWidget;
  PageControl1->addTab(SourcesTabSheet, "Sources");
  PageControl1->addTab(RangeTabSheet, "Mapping");

  AutomateCheckBox = new QCheckBox("Automate", SourcesTabSheet);
  AutomateCheckBox->move(10, 6);
  // The box is hidden here and again by every TreeView1Change, but its click handler stays
  // connected.
  AutomateCheckBox->hide();

  QWidget* page = RangeTabSheet;
  RangeLabel1 = MakeLabel("Upper Limit:", page, 11, 11);
  UpperLimitEdit = MakeEdit(page, 95, 8, 128);
  UpperLimitUnitsLabel = new QLabel(page);
  UpperLimitUnitsLabel->setGeometry(227, 11, 50, 16);
  RangeLabel2 = MakeLabel("Lower Limit:", page, 11, 38);
  LowerLimitEdit = MakeEdit(page, 95, 35, 128);
  LowerLimitUnitsLabel = new QLabel(page);
  LowerLimitUnitsLabel->setGeometry(227, 38, 50, 16);
  RangeLabel3 = MakeLabel("Smoothing:", page, 11, 65);
  SmoothingEdit = MakeEdit(page, 95, 62, 92);
  SmoothingEdit->SetMin(0);
  SmoothingEdit->SetMax(60);
  RangeLabel7 = MakeLabel("(seconds)", page, 191, 65);
  RangeLabel4 = MakeLabel("Mapping Curve:", page, 11, 100);
  RangeLabel5 = MakeLabel("Input:", page, 20, 119);
  RangeLabel6 = MakeLabel("Output:", page, 20, 249);
  Panel1 = new QFrame(page);
  Panel1->setGeometry(95, 100, 146, 146);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);
  MappingCurvePaintBox = new TPaintBox(Panel1);
  MappingCurvePaintBox->setGeometry(2, 2, 142, 142);
  MapInputLabel = new QLabel(page);
  MapInputLabel->setGeometry(65, 168, 26, 16);
  MapInputLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MapOutputLabel = new QLabel(page);
  MapOutputLabel->setGeometry(95, 249, 79, 16);
  MapOutputLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  Timer1 = new QTimer(this);
  // The timer ticks every 100 ms. A mouse move inside the square starts it, and Timer1Timer stops
  // it once the pointer is outside the box.
  Timer1->setInterval(100);

  OKButton = new QPushButton("Close", this);
  OKButton->setGeometry(444, 372, 81, 23);
  OKButton->setDefault(true);
  HelpButton = new QPushButton("&Help", this);
  HelpButton->setGeometry(358, 372, 81, 23);

  // Icons 0 to 3 are used for contraption rows and 4 to 7 for parameter rows, as the SetNodeIcon
  // calls choose them.
  StatesImageList = ::StatesImageList();
  // Reads false while there is no main window.
  MidiControllersEnabled = [] { return MainForm && MainForm->Engine().MidiControllersEnabled(); };

  // User actions only: what the dialog sets itself raises nothing.
  connect(TreeView1, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!filling_) TreeView1Change();
  });
  // Side 0 is the primary MIDI client and side 1 the secondary. QComboBox::activated fires only on
  // user choices, so filling the combos does not write back to the clients.
  for (int side = 0; side < 2; ++side) {
    TMidiSourceGroup& g = Groups[side];
    connect(g.ControllerCombo, &QComboBox::activated, this, [this, side] { ControllerComboBoxChange(side); });
    connect(g.ChannelCombo, &QComboBox::activated, this, [this, side] { ChannelComboBoxChange(side); });
    g.NumberEdit->OnChange = [this, side](QWidget*, double v) { ControlNumberEditChange(side, v); };
    connect(g.LearnButton, &QToolButton::clicked, this, [this, side] { QuickMapButtonClick(side); });
  }
  UpperLimitEdit->OnChange = [this](QWidget*, double v) { UpperLimitEditChange(v); };
  LowerLimitEdit->OnChange = [this](QWidget*, double v) { LowerLimitEditChange(v); };
  SmoothingEdit->OnChange = [this](QWidget*, double v) { SmoothingEditChange(v); };
  connect(AutomateCheckBox, &QCheckBox::clicked, this, [this] { AutomateCheckBoxClick(); });
  MappingCurvePaintBox->OnPaint = [this] { MappingCurvePaintBoxPaint(); };
  MappingCurvePaintBox->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int x, int y) {
    MappingCurvePaintBoxMouseDown(b, x, y);
  };
  MappingCurvePaintBox->OnMouseMove = [this](QWidget*, TShiftState, int x, int y) {
    MappingCurvePaintBoxMouseMove(x, y);
  };
  MappingCurvePaintBox->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) {
    MappingCurvePaintBoxMouseUp();
  };
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  // receiver_ is the handle that quick-map messages arrive on, through ReceiveMessage.
  receiver_ = post_.Attach(*this);
}

// The server's quick-map window is cleared only if it still points at this dialog, and before the
// receiver is detached.
TConfigAutomationForm::~TConfigAutomationForm() {
  if (server_.QuickMapWindow() == receiver_) server_.ClearQuickMapWindow();
  post_.Detach(receiver_);
}

// Result 0 is set first, so the return value is 1 after Close, 2 after Escape or the close box,
// and 0 otherwise. FormShow marks a row as chosen only for property indexes of 0 or more, so an
// index of -1 preselects nothing but still expands the contraption.
int TConfigAutomationForm::ShowForParameter(PFContraption* contraption, int propertyIndex) {
  PresetContraption = contraption;
  PresetProperty = propertyIndex;
  setResult(0);
  FormShow();
  Dialogs().ShowModal(*this);
  FormHide();
  // Nothing may point into a document that changes while the dialog is closed.
  filling_ = true;
  TreeView1->clear();
  filling_ = false;
  Controller = nullptr;
  ContinuousController = nullptr;
  SelectedInfo = nullptr;
  PresetContraption = nullptr;
  return result();
}

// Escape and the close box end the dialog with 2, which tells them apart from Close (1).
void TConfigAutomationForm::reject() { done(2); }

// Side 0 gives the primary client and side 1 the secondary. The result is null when nothing is
// selected or the controller has no secondary client.
PFMidiControlClient* TConfigAutomationForm::Client(int side) const {
  if (!Controller) return nullptr;
  return side == 0 ? Controller->GetPrimaryMidiClient() : Controller->GetSecondaryMidiClient();
}

// Index -1 stands for the Preset Number row and maps to the table's preset controller. Callers
// allow for a null result.
PFPropertyController* TConfigAutomationForm::ControllerOf(PFContraption* contraption, int index) {
  PFPropertyControllerTable* table = contraption->GetControllerTable();
  if (index < 0) return table->GetPresetController();
  return table->GetController(index);
}

// A client counts as MIDI-driven when its source type is nonzero. A controller counts when either
// of its clients does.
bool TConfigAutomationForm::HasMidi(PFPropertyController* controller) {
  auto moves = [](PFMidiControlClient* client) {
    if (!client) return false;
    std::uint8_t type = 0;
    int channel = 0, number = 0;
    client->GetSource(type, channel, number);
    return type != 0;
  };
  return controller &&
         (moves(controller->GetPrimaryMidiClient()) || moves(controller->GetSecondaryMidiClient()));
}

bool TConfigAutomationForm::IsAutomated(PFPropertyController* controller) {
  return controller && controller->automationState.load() != PFPropertyController::NotAutomated;
}

// Compares against the index stored in kIconRole, so the icon is reset only when the state has
// changed.
void TConfigAutomationForm::SetNodeIcon(QTreeWidgetItem* item, int index) {
  if (item->data(0, kIconRole).isValid() && item->data(0, kIconRole).toInt() == index) return;
  item->setData(0, kIconRole, index);
  item->setIcon(0, StatesImageList[std::size_t(index)]);
}

// ---------------------------------------------------------------- showing

void TConfigAutomationForm::FormShow() {
  // filling_ stops clear and setCurrentItem from firing TreeView1Change mid-build. It is called
  // once explicitly at the end. Contraptions without a processor or property table, or with no
  // properties, get no row.
  filling_ = true;
  TreeView1->clear();
  PageControl1->setCurrentIndex(0);
  QTreeWidgetItem* chosen = nullptr;
  PFDocument* document = CurrentDocument();
  const int count = document ? document->GetContraptionCount() : 0;
  for (int n = 0; n < count; ++n) {
    PFContraption* c = document->GetContraption(n);
    SXPropertyTable* table = c->GetProcessor() ? c->GetProcessor()->GetPropertyTable() : nullptr;
    if (!table || table->GetPropertyCount() == 0) continue;
    auto* node = new QTreeWidgetItem(TreeView1, {QString::fromStdString(c->GetName())});
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
    // Contraption rows are enabled but not selectable; only parameter rows can be chosen.
    node->setFlags(Qt::ItemIsEnabled);
    bool midi = false, automated = false;
    auto addChild = [&](const std::string& name, int index) {
      auto* child = new QTreeWidgetItem(node, {QString::fromStdString(name)});
      child->setData(0, Qt::UserRole, index);
      PFPropertyController* controller = ControllerOf(c, index);
      // A contraption row shows MIDI or automation if any of its parameter rows has it.
      midi = midi || HasMidi(controller);
      automated = automated || IsAutomated(controller);
      // A row without a controller still gets icon 4, the same as a controller with neither MIDI
      // nor automation.
      SetNodeIcon(child, controller ? 4 + StateIconIndex(HasMidi(controller), IsAutomated(controller)) : 4);
      return child;
    };
    // Every listed contraption gets a Preset Number row first, stored with index -1.
    addChild("Preset Number", -1);
    for (int i = 0; i < table->GetPropertyCount(); ++i) {
      const SXPropertyInfo* info = table->GetPropertyInfo(i);
      if (!Listed(info)) continue;
      QTreeWidgetItem* child = addChild(info->name, i);
      if (c == PresetContraption && i == PresetProperty) chosen = child;
    }
    SetNodeIcon(node, StateIconIndex(midi, automated));
    if (c == PresetContraption) node->setExpanded(true);
  }
  if (chosen) TreeView1->setCurrentItem(chosen);
  filling_ = false;
  TreeView1Change();
  TreeView1->setFocus();
  // Drag and removal state is reset on every show, so a drag cut short by closing the dialog does
  // not carry over.
  Dragging = false;
  RemoveOnRelease = false;
  MapOutputLabel->hide();
  MapInputLabel->hide();
}

void TConfigAutomationForm::FormHide() {
  // The learn mapping is cleared whether or not this dialog held it.
  Timer1->stop();
  server_.ClearQuickMapWindow();
}

void TConfigAutomationForm::TreeView1Change() {
  // All three pointers are cleared first. They are set again only for a parameter row, so every
  // other case leaves them null.
  Controller = nullptr;
  ContinuousController = nullptr;
  SelectedInfo = nullptr;
  const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
  QTreeWidgetItem* node = selected.isEmpty() ? nullptr : selected.front();
  if (node && node->parent()) {
    PFContraption* c = ContraptionOf(node->parent());
    const int index = node->data(0, Qt::UserRole).toInt();
    ParameterNameLabel->setText(node->parent()->text(0) + "." + node->text(0));
    // The Preset Number row shows the fixed range "1 to 20" and leaves SelectedInfo null. Because
    // ContinuousController is only looked up for index 0 or more, SelectedInfo is set whenever
    // ContinuousController is, which the limit handlers and PlaceOutputLabel depend on.
    if (index < 0) {
      TotalRangeLabel->setText("1 to 20");
    } else {
      SelectedInfo = c->GetProcessor()->GetPropertyTable()->GetPropertyInfo(index);
      TotalRangeLabel->setText(QString::fromStdString(TotalRangeText(*SelectedInfo)));
    }
    Controller = ControllerOf(c, index);
    ContinuousController = index < 0 ? nullptr : dynamic_cast<PFContinuousPropertyController*>(Controller);
    if (ContinuousController) {
      const SXPropertyUnits& units = *SelectedInfo->units;
      EnableMappingPage(true);
      // Both edits take the property's range converted to display units. They accept integers only
      // when the type id is 1.
      for (CXNumberEdit* edit : {LowerLimitEdit, UpperLimitEdit}) {
        edit->SetIntegersOnly(SelectedInfo->typeId == 1);
        edit->SetMin(units.ToDisplay(SelectedInfo->minimum));
        edit->SetMax(units.ToDisplay(SelectedInfo->maximum));
      }
      // The controller keeps its limits in property units; they are shown converted to display
      // units.
      UpperLimitEdit->SetValue(units.ToDisplay(ContinuousController->upperLimit));
      LowerLimitEdit->SetValue(units.ToDisplay(ContinuousController->lowerLimit));
      UpperLimitUnitsLabel->setText(QString::fromUtf8(units.GetName().data(), int(units.GetName().size())));
      LowerLimitUnitsLabel->setText(UpperLimitUnitsLabel->text());
      SmoothingEdit->SetValue(ContinuousController->GetSmoothing());
    }
  }
  if (Controller) {
    AutomateCheckBox->hide();
    const bool learn = MidiControllersEnabled && MidiControllersEnabled();
    Groups[0].Fill(*Controller->GetPrimaryMidiClient(), learn);
    Groups[1].LearnButton->setChecked(false);
    // The second group and the Center Value and Width titles appear only when the controller has a
    // secondary client.
    if (PFMidiControlClient* width = Controller->GetSecondaryMidiClient()) {
      Groups[0].Group->setTitle("MIDI Control Source ( Center Value ) ");
      Groups[1].Group->setTitle("MIDI Control Source ( Width ) ");
      Groups[1].Fill(*width, learn);
      Groups[1].Group->show();
    } else {
      Groups[0].Group->setTitle("MIDI Control Source");
      Groups[1].Group->hide();
    }
    UpdateStateIcons();
  } else {
    // The name and range are cleared only when nothing is selected or a top-level row is. A
    // parameter row with no controller keeps the text set above.
    if (!node || !node->parent()) {
      ParameterNameLabel->clear();
      TotalRangeLabel->clear();
    }
    Groups[0].Group->setTitle("MIDI Control Source");
    Groups[1].Group->hide();
    AutomateCheckBox->hide();
    Groups[0].Disable();
    Groups[1].LearnButton->setChecked(false);
  }
  if (!ContinuousController) {
    EnableMappingPage(false);
    UpperLimitUnitsLabel->clear();
    LowerLimitUnitsLabel->clear();
  }
  // The curve bitmap is rebuilt at the next paint, for the new controller or for none.
  CurveStale = true;
  MappingCurvePaintBox->Invalidate();
}

void TConfigAutomationForm::EnableMappingPage(bool on) {
  for (QWidget* w : {static_cast<QWidget*>(RangeLabel1), static_cast<QWidget*>(RangeLabel2),
                     static_cast<QWidget*>(RangeLabel3), static_cast<QWidget*>(RangeLabel4),
                     static_cast<QWidget*>(RangeLabel5), static_cast<QWidget*>(RangeLabel6),
                     static_cast<QWidget*>(RangeLabel7), static_cast<QWidget*>(SmoothingEdit),
                     static_cast<QWidget*>(LowerLimitEdit), static_cast<QWidget*>(UpperLimitEdit)})
    w->setEnabled(on);
}

// Recomputes the contraption row's icon from all of its children, but only the selected child's
// own icon. Other rows change state only through the selected one, so only it and its parent are
// updated.
void TConfigAutomationForm::UpdateStateIcons() {
  const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
  QTreeWidgetItem* node = selected.isEmpty() ? nullptr : selected.front();
  if (!node || !node->parent()) return;
  QTreeWidgetItem* parent = node->parent();
  PFContraption* c = ContraptionOf(parent);
  bool midi = false, automated = false;
  for (int k = 0; k < parent->childCount(); ++k) {
    PFPropertyController* controller = ControllerOf(c, parent->child(k)->data(0, Qt::UserRole).toInt());
    midi = midi || HasMidi(controller);
    automated = automated || IsAutomated(controller);
  }
  SetNodeIcon(parent, StateIconIndex(midi, automated));
  PFPropertyController* own = ControllerOf(c, node->data(0, Qt::UserRole).toInt());
  SetNodeIcon(node, own ? 4 + StateIconIndex(HasMidi(own), IsAutomated(own)) : 4);
}

// ---------------------------------------------------------------- sources

void TConfigAutomationForm::ControllerComboBoxChange(int side) {
  // A new controller type can change the MIDI state, so the icons are refreshed. Channel and
  // number changes do not refresh them.
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  Groups[side].ApplyType(*client);
  UpdateStateIcons();
  DocumentChanged();
}

void TConfigAutomationForm::ChannelComboBoxChange(int side) {
  if (PFMidiControlClient* client = Client(side)) {
    Groups[side].ApplyChannel(*client);
    DocumentChanged();
  }
}

void TConfigAutomationForm::ControlNumberEditChange(int side, double value) {
  if (PFMidiControlClient* client = Client(side)) {
    Groups[side].ApplyNumber(*client, value);
    DocumentChanged();
  }
}

void TConfigAutomationForm::QuickMapButtonClick(int side) {
  // Checking one side's learn button unchecks the other and routes learned messages to this
  // dialog. Unchecking stops the routing. Only side 0 marks the document changed.
  if (Groups[side].LearnButton->isChecked()) {
    Groups[1 - side].LearnButton->setChecked(false);
    server_.SetQuickMapWindow(receiver_);
  } else {
    server_.ClearQuickMapWindow();
  }
  if (side == 0) DocumentChanged();
}

void TConfigAutomationForm::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  // For PFWM_USER, wParam carries the learned key.
  if (message == PFWM_USER) QuickMapReceived(unsigned(wParam));
}

void TConfigAutomationForm::QuickMapReceived(unsigned key) {
  // The key goes to whichever learn button is checked, side 0 first. If neither is checked, or the
  // side has no client, the key is dropped.
  int side = -1;
  if (Groups[0].LearnButton->isChecked())
    side = 0;
  else if (Groups[1].LearnButton->isChecked())
    side = 1;
  PFMidiControlClient* client = side < 0 ? nullptr : Client(side);
  if (!client) return;
  Groups[side].ApplyLearned(*client, key);
  UpdateStateIcons();
  DocumentChanged();
}

// ---------------------------------------------------------------- limits

void TConfigAutomationForm::UpperLimitEditChange(double value) {
  if (!ContinuousController) return;
  {
    std::lock_guard lock(server_);
    // The display value is converted back to property units and written while the server's lock is
    // held.
    ContinuousController->upperLimit = SelectedInfo->units->FromDisplay(value);
  }
  // Closing the dialog any way must not lose the edit.
  DocumentChanged();
}

void TConfigAutomationForm::LowerLimitEditChange(double value) {
  if (!ContinuousController) return;
  {
    std::lock_guard lock(server_);
    ContinuousController->lowerLimit = SelectedInfo->units->FromDisplay(value);
  }
  DocumentChanged();
}

void TConfigAutomationForm::SmoothingEditChange(double value) {
  if (!ContinuousController) return;
  {
    std::lock_guard lock(server_);
    ContinuousController->SetSmoothing(float(value));
  }
  DocumentChanged();
}

void TConfigAutomationForm::AutomateCheckBoxClick() {
  // The box is hidden, so this runs only if it is clicked while shown. Checking adds the selected
  // controller's pane row and unchecking removes it.
  if (!Controller || !AutomationForm) return;
  if (AutomateCheckBox->isChecked())
    AutomationForm->AddChannelPanel(Controller);
  else
    AutomationForm->RemoveChannelPanel(Controller);
  UpdateStateIcons();
  DocumentChanged();
}

void TConfigAutomationForm::OKButtonClick() {
  // Close also marks the document changed, then ends the dialog with 1.
  DocumentChanged();
  done(1);
}

void TConfigAutomationForm::HelpButtonClick() { ShowHelpContext(kModulationHelpContext); }

// ---------------------------------------------------------------- the curve editor

TCurveSquare TConfigAutomationForm::Square() const {
  return TCurveSquare::Centred(MappingCurvePaintBox->ClientWidth(), MappingCurvePaintBox->ClientHeight());
}

void TConfigAutomationForm::DrawCurveHandle(TCanvas& canvas, int x, int y) {
  DrawBreakpointHandle(canvas, x, y);
}

void TConfigAutomationForm::MappingCurvePaintBoxPaint() {
  const int W = MappingCurvePaintBox->ClientWidth(), H = MappingCurvePaintBox->ClientHeight();
  // The bitmap is allocated once, at the size of the first paint, and redrawn only while
  // CurveStale is set. Every paint then copies it to the box.
  if (!CurveBitmap) CurveBitmap = std::make_unique<TBitmap>(W, H);
  if (CurveStale) {
    TCanvas& c = CurveBitmap->Canvas();
    const TCurveSquare sq = Square();
    c.Brush.Style = TBrushStyle::bsSolid;
    c.Brush.Color = GridColour;
    c.FillRect({0, 0, W, H});
    c.Brush.Color = clWindow;
    // The square's inside takes the window colour, leaving a one-pixel grid-coloured edge on its
    // top and left.
    c.FillRect({sq.x0 + 1, sq.y0 + 1, sq.x0 + 128, sq.y0 + 128});
    c.Pen.Color = GridColour;
    c.MoveTo(W / 2, 0);
    c.LineTo(W / 2, H);
    c.MoveTo(0, H / 2);
    c.LineTo(W, H / 2);
    if (ContinuousController) {
      const MIDIMappingPointList& points = ContinuousController->curve.Points();
      c.Pen.Color = clWindowText;
      // The curve starts on the bottom edge at the first point's output. A point marked for
      // removal is skipped, so the line already shows the curve without it.
      c.MoveTo(sq.x0 + int(std::trunc(points.front().y * 128)), sq.y0 + 128);
      for (int i = 0; i < int(points.size()); ++i) {
        if (i == SelectedPoint && RemoveOnRelease) continue;
        const TPoint p = sq.PointAt(points[i].x, points[i].y);
        c.LineTo(p.x, p.y);
      }
      for (int i = 0; i < int(points.size()); ++i) {
        // The dragged handle is skipped here and drawn last, so it lies on top of its neighbours.
        // A handle marked for removal is not drawn at all.
        if (i == SelectedPoint && Dragging) continue;
        const TPoint p = sq.PointAt(points[i].x, points[i].y);
        DrawCurveHandle(c, p.x, p.y);
      }
      if (Dragging && !RemoveOnRelease && SelectedPoint >= 0 && SelectedPoint < int(points.size())) {
        const TPoint p = sq.PointAt(points[SelectedPoint].x, points[SelectedPoint].y);
        DrawCurveHandle(c, p.x, p.y);
      }
    }
    CurveStale = false;
  }
  MappingCurvePaintBox->Canvas().Draw(0, 0, CurveBitmap->Image());
}

void TConfigAutomationForm::CurveChanged() {
  CurveStale = true;
  // Repaint draws at once rather than waiting, so the curve follows the mouse during a drag.
  MappingCurvePaintBox->Repaint();
}

void TConfigAutomationForm::EditCurve(const std::function<void(MIDIMappingPointList&)>& edit) {
  // The edit works on a copy. The controller's curve changes in a single SetPoints call under the
  // server's lock rather than point by point.
  MIDIMappingPointList points = ContinuousController->curve.Points();
  edit(points);
  {
    std::lock_guard lock(server_);
    ContinuousController->curve.SetPoints(std::move(points));
  }
  DocumentChanged();
}

void TConfigAutomationForm::PlaceInputLabel(int Y, int value) {
  // Centres the label vertically on Y, shifted by Panel1's offset on the page.
  MapInputLabel->setText(QString::number(value));
  MapInputLabel->move(MapInputLabel->x(), Y + Panel1->y() - MapInputLabel->height() / 2);
}

void TConfigAutomationForm::PlaceOutputLabel(int X, double fraction) {
  const SXPropertyUnits& units = *SelectedInfo->units;
  // The fraction is placed between the shown limits, then converted and formatted. For example,
  // limits 0 and 100 with fraction 0.25 give the display value 25.
  const double L = LowerLimitEdit->Value(), U = UpperLimitEdit->Value();
  MapOutputLabel->setText(QString::fromStdString(units.Format(units.FromDisplay(L + (U - L) * fraction))));
  MapOutputLabel->move(X + Panel1->x() - MapOutputLabel->width() / 2, MapOutputLabel->y());
}

void TConfigAutomationForm::MappingCurvePaintBoxMouseDown(TMouseButton button, int X, int Y) {
  if (button != TMouseButton::mbLeft || !ContinuousController) return;
  RemoveOnRelease = false;
  const TCurveSquare sq = Square();
  // d is the input row counted up from the square's bottom, and Xp is the output pixel. For
  // example, Y = y0 + 128 gives d 0. The strict comparisons below make a point count as hit within
  // 3 pixels on each axis.
  const int d = sq.y0 - Y + 128;
  const int Xp = X - sq.x0;
  const MIDIMappingPointList& points = ContinuousController->curve.Points();
  SelectedPoint = -1;
  for (int i = 0; i < int(points.size()); ++i) {
    const int input = points[i].x >> 7;
    const double output = points[i].y * 128;
    if (d - 4 < input && input < d + 4 && Xp - 4 < output && output < Xp + 4) {
      SelectedPoint = i;
      break;
    }
  }
  // A press on the curve inside the square adds a point there; outside it
  // (in the margin below, say) there is no input to add one at.
  if (SelectedPoint < 0 && sq.Contains(X, Y)) {
    // e is the curve's output in pixels at input d * 128. A press within 3 pixels of it inserts a
    // point before the first point with a larger input, at the curve's own output rather than the
    // pointer's. A press at or past the last point's input adds nothing.
    const int e = int(std::trunc(ContinuousController->curve.Map(d * 128) * 128));
    if (Xp - 4 < e && e < Xp + 4) {
      const auto after = std::find_if(points.begin(), points.end(),
                                      [&](const MIDIMappingPoint& p) { return p.x > d * 128; });
      if (after != points.end()) {
        const int at = int(after - points.begin());
        EditCurve([&](MIDIMappingPointList& list) { list.insert(list.begin() + at, {d * 128, e / 128.0}); });
        SelectedPoint = at;
        CurveChanged();
      }
    }
  }
  if (SelectedPoint < 0) return;
  Dragging = true;
  const MIDIMappingPointList& now = ContinuousController->curve.Points();
  const int last = int(now.size()) - 1;
  DragBounds[0] = sq.x0;
  DragBounds[1] = sq.x0 + 128;
  // The first point is held to the bottom row and the last to the top row, so only their outputs
  // move. An inner point's rows are bounded by its neighbours; the next point gives the upper
  // limit on screen.
  if (SelectedPoint == 0) {
    DragBounds[2] = DragBounds[3] = sq.y0 + 128;
  } else if (SelectedPoint == last) {
    DragBounds[2] = DragBounds[3] = sq.y0;
  } else {
    DragBounds[2] = sq.y0 + 128 - (now[SelectedPoint + 1].x >> 7);
    DragBounds[3] = sq.y0 + 128 - (now[SelectedPoint - 1].x >> 7);
  }
  PlaceInputLabel(Y, now[SelectedPoint].x >> 7);
  PlaceOutputLabel(X, now[SelectedPoint].y);
  MapInputLabel->show();
  MapOutputLabel->show();
}

void TConfigAutomationForm::MappingCurvePaintBoxMouseMove(int X, int Y) {
  if (!ContinuousController) return;
  const TCurveSquare sq = Square();
  const int count = int(ContinuousController->curve.Points().size());
  if (Dragging && SelectedPoint >= 0 && SelectedPoint < count) {
    // Only inner points can be removed: dragging one outside the paint box marks it and hides the
    // labels. Dragging back inside clears the mark.
    const bool inner = SelectedPoint != 0 && SelectedPoint != count - 1;
    if (inner && (Y < 0 || Y > MappingCurvePaintBox->ClientHeight() || X < 0 ||
                  X > MappingCurvePaintBox->ClientWidth())) {
      MapInputLabel->hide();
      MapOutputLabel->hide();
      RemoveOnRelease = true;
    } else {
      X = std::clamp(X, DragBounds[0], DragBounds[1]);
      Y = std::clamp(Y, DragBounds[2], DragBounds[3]);
      const int i = SelectedPoint;
      EditCurve([&](MIDIMappingPointList& list) {
        // A curve read from a document may have inputs between the pixel
        // rows: the neighbours still bound the point.
        int x = (sq.y0 - Y + 128) * 128;
        if (i > 0) x = std::max(x, list[i - 1].x);
        if (i < count - 1) x = std::min(x, list[i + 1].x);
        list[i].x = x;
        list[i].y = (X - sq.x0) / 128.0;
      });
      RemoveOnRelease = false;
    }
    CurveChanged();
  }
  // When a drag is under way, X and Y have already been clamped. Hovering inside the square shows
  // the input and output under the pointer and starts the timer that hides them.
  if (sq.Contains(X, Y)) {
    PlaceInputLabel(Y, sq.y0 - Y + 128);
    PlaceOutputLabel(X, (X - sq.x0) / 128.0);
    MapInputLabel->show();
    MapOutputLabel->show();
    Timer1->start();
  }
}

void TConfigAutomationForm::MappingCurvePaintBoxMouseUp() {
  if (!ContinuousController) return;
  // The handler ignores the button, so any release ends the drag. A marked point is erased only
  // now, at the index it had when it was marked.
  Dragging = false;
  if (RemoveOnRelease) {
    const int i = SelectedPoint;
    EditCurve([&](MIDIMappingPointList& list) { list.erase(list.begin() + i); });
    RemoveOnRelease = false;
  }
  CurveChanged();
}

void TConfigAutomationForm::Timer1Timer() {
  // Polls the cursor and treats the box's edges as inside. Once the pointer is beyond them, it
  // hides the labels and stops the timer.
  const QPoint p = MappingCurvePaintBox->mapFromGlobal(CursorPos());
  if (p.x() < 0 || p.y() < 0 || p.x() > MappingCurvePaintBox->width() ||
      p.y() > MappingCurvePaintBox->height()) {
    MapInputLabel->hide();
    MapOutputLabel->hide();
    Timer1->stop();
  }
}

TConfigAutomationForm& ConfigAutomationForm() {
  // The dialog is made on the first call, without a parent; every call returns the same one.
  static TConfigAutomationForm* form = new TConfigAutomationForm;
  return *form;
}
