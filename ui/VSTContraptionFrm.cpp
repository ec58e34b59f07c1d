/*
 * Implements the editor form of a plug-in contraption. The constructor decides once, in
 * ownEditor_, between hosting the plug-in's own editor in a native child window (only on the X11
 * platform and when the plug-in reports an editor) and a generic grid of parameters with three
 * labels and a slider. FormShow, run on the first show only, then opens the plug-in's editor and
 * starts the idle timer, or fills the grid. Values reach the plug-in from the slider and from
 * bound properties, and come back through PluginParameterChanged; setting and sending them happen
 * under the graph lock. CloseEditor, called from FormClose and the destructor, stops the timer and
 * unlinks the form before closing the editor.
 */
#include "ui/VSTContraptionFrm.h"

#include <algorithm>
#include <mutex>

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>

#include "controls/CXQDSlider.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "platform/ui/ForeignKeys.h"
#include "platform/ui/NativeChild.h"
#include "platform/vst/VSTKeys.h"

namespace {

// The generic editor's measures; the value column and the three labels grow
// where the font needs more room for a nine-character value text.
constexpr int kGridLeft = 3, kGridTop = 5, kGridHeight = 179;
// Design widths of the grid's columns; only the value column is widened by the font, and the label
// column is taken up by the stretched last section.
constexpr int kNameColumn = 55, kValueColumn = 55, kLabelColumn = 68;
constexpr int kRowHeight = 15;
constexpr int kLabelWidth = 56, kLabelHeight = 15;
constexpr int kSliderTop = 47, kSliderWidth = 25, kSliderHeight = 137;
constexpr int kGenericHeight = 210;
constexpr int kDesignWidth = 226, kDesignHeight = 208; // until a plug-in's editor tells its size
// The header's caption and buttons need this much.
constexpr int kMinimumWidth = 150;

QLabel* CentredLabel(QWidget* parent, const char* caption) {
  auto* l = new QLabel(QString::fromLatin1(caption), parent);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// Cells can be selected but never edited in place; the grid's edit triggers are off as well.
QTableWidgetItem* Cell(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

} // namespace

// ownEditor_ reads Processor, which is declared earlier in the class and so is initialised first;
// Processor is null when there is no contraption or its processor is not a VST one.
TVSTContraptionForm::TVSTContraptionForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<VSTSignalProcessor*>(contraption->GetProcessor()) : nullptr),
      ownEditor_(Processor && Processor->HasEditor() &&
                 QGuiApplication::platformName() == QLatin1String("xcb")) {
  setWindowTitle(QStringLiteral("VST Shell"));
  Panel1 = new QWidget(this);
  // Panel1 starts below the form's header, which takes HeaderHeight pixels of the client area.
  Panel1->setGeometry(0, HeaderHeight, kDesignWidth, kDesignHeight - HeaderHeight);

  NameLabel = CentredLabel(Panel1, "Name");
  ValueLabel = CentredLabel(Panel1, "Value");
  LabelLabel = CentredLabel(Panel1, "Label");
  // The 11 rows are only the design's; FormShow sets one row per parameter.
  ParametersGrid = new QTableWidget(11, 3, Panel1);
  ParametersGrid->horizontalHeader()->hide();
  ParametersGrid->verticalHeader()->hide();
  ParametersGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  ParametersGrid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  ParametersGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ParametersGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ParametersGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ParametersGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ParametersGrid->setWordWrap(false);
  ParametersGrid->horizontalHeader()->setStretchLastSection(true);
  ValueSlider = new CXQDSlider(Panel1);
  // Parameter values run from 0 to 1, so the slider spans the same range.
  ValueSlider->SetMax(1.0);
  ValueSlider->SetFrequency(1.0);
  VSTIdleTimer = new QTimer(this);
  VSTIdleTimer->setInterval(IdleInterval);

  QObject::connect(VSTIdleTimer, &QTimer::timeout, this, [this] { VSTIdleTimerTimer(); });
  QObject::connect(ParametersGrid, &QTableWidget::currentCellChanged, this,
                   [this](int row, int column, int, int) { ParametersGridSelectCell(column, row); });
  ValueSlider->OnChange = [this](QWidget*, double value) { ValueSliderChange(value); };
  // Mouse presses on the cells go through eventFilter before the grid sees them.
  ParametersGrid->viewport()->installEventFilter(this);

  // Without a VST processor the form keeps the design layout and binds no property.
  if (!Processor) return;
  if (ownEditor_) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{ParametersGrid, NameLabel, ValueLabel, LabelLabel, ValueSlider})
      w->hide();
    EditorWindow = new QWidget(Panel1);
    // A native window gives the plug-in a window id to draw into; its ancestors stay non-native.
    EditorWindow->setAttribute(Qt::WA_NativeWindow);
    EditorWindow->setAttribute(Qt::WA_DontCreateNativeAncestors);
    KeepNativeChildPlaced(EditorWindow);
    ShareKeysWithForeignChild(EditorWindow, [this](const TForeignKey& key) { return EditorKey(key); });
    ShieldForeignChildWhileBlocked(EditorWindow);
    // A press inside the plug-in's window brings the form to the front.
    HearPressesInForeignChild(EditorWindow, [this] { raise(); });
    int w = 0, h = 0;
    Processor->EditorSize(w, h); // some plug-ins know it only once the editor is open
    if (w > 0 && h > 0)
      FitEditor(w, h);
    else
      FitEditor(kDesignWidth, kDesignHeight - HeaderHeight);
    return;
  }

  // The generic editor: one grid row per parameter.
  const QFontMetrics metrics(font());
  // Example: if nine zeros measure 63 pixels, the value column is 71 and the labels 67 wide, the
  // grid 55 + 71 + 68 + 7 = 201, the labels start at 205 and the form is 277 wide.
  const int valueText = metrics.horizontalAdvance(QStringLiteral("000000000"));
  const int valueColumn = std::max(kValueColumn, valueText + 8);
  const int labelWidth = std::max(kLabelWidth, valueText + 4);
  const int gridWidth = kNameColumn + valueColumn + kLabelColumn + 7;
  ParametersGrid->setGeometry(kGridLeft, kGridTop, gridWidth, kGridHeight);
  ParametersGrid->setColumnWidth(0, kNameColumn);
  ParametersGrid->setColumnWidth(1, valueColumn);
  const int labelsLeft = kGridLeft + gridWidth + 1;
  // The three labels stack 15 pixels apart, at y 2, 17 and 32.
  for (int i = 0; QLabel * l : {NameLabel, ValueLabel, LabelLabel})
    l->setGeometry(labelsLeft, 2 + 15 * i++, labelWidth, kLabelHeight);
  // The slider is centred under the labels' column.
  ValueSlider->setGeometry(labelsLeft + (labelWidth - kSliderWidth) / 2, kSliderTop, kSliderWidth,
                           kSliderHeight);
  const int width = labelsLeft + labelWidth + 5;
  Panel1->resize(width, kGenericHeight - HeaderHeight);
  SetClientSize(width, kGenericHeight);

  // Each parameter's property reports its changes to ParameterChanged with its own index.
  for (int i = 0; i < Processor->ParameterCount(); ++i)
    BindNotifyEventByIndex([this](int index) { ParameterChanged(index); }, i);
}

TVSTContraptionForm::~TVSTContraptionForm() { CloseEditor(); }

void TVSTContraptionForm::FitEditor(int w, int h) {
  // Narrow editors still get a form wide enough for the header: a 100-pixel editor gets a
  // 150-pixel form and sits 25 pixels in from each side.
  FitClientSize(std::max(w, kMinimumWidth), h + HeaderHeight);
  Panel1->setGeometry(0, HeaderHeight, this->width(), height() - HeaderHeight);
  // Centred in what the grid of 10 pixels left around it.
  EditorWindow->setGeometry((Panel1->width() - w) / 2, (Panel1->height() - h) / 2, w, h);
}

void TVSTContraptionForm::showEvent(QShowEvent* event) {
  TContraptionForm::showEvent(event);
  // Only the first show opens the editor or fills the grid; later shows change nothing.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TVSTContraptionForm::FormShow() {
  if (!Processor) return;
  if (ownEditor_) {
    int w = 0, h = 0;
    Processor->EditorSize(w, h);
    // When the size is not known yet, the editor is opened first and asked again afterwards.
    const bool sizeKnown = w > 0 && h > 0;
    if (sizeKnown) FitEditor(w, h);
    // The native window's id is handed to the plug-in as the parent of its editor.
    Processor->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(EditorWindow->winId()));
    editorOpen_ = true;
    if (!sizeKnown) {
      Processor->EditorSize(w, h);
      FitEditor(w, h);
    }
    VSTIdleTimer->start();
  } else {
    const int count = Processor->ParameterCount();
    ParametersGrid->setRowCount(count);
    for (int i = 0; i < count; ++i) {
      ParametersGrid->setItem(i, 0, Cell(Processor->ParameterText(effGetParamName, i)));
      ParametersGrid->setItem(i, 1, Cell(Processor->ParameterText(effGetParamDisplay, i)));
      ParametersGrid->setItem(i, 2, Cell(Processor->ParameterText(effGetParamLabel, i)));
    }
    // Selecting the first cell goes through currentCellChanged, which shows that row in the labels
    // and slider.
    if (count > 0) ParametersGrid->setCurrentCell(0, 0);
    ValueSlider->setEnabled(count > 0);
  }
  // Registers the form with the processor, which CloseEditor undoes.
  Processor->editorForm = this;
}

void TVSTContraptionForm::FormClose() {
  CloseEditor();
  // The widget goes later, maybe after its contraption and so the processor.
  Processor = nullptr;
}

void TVSTContraptionForm::CloseEditor() {
  // The timer stops even when the processor is already gone.
  VSTIdleTimer->stop();
  if (!Processor) return;
  // Unlinks only when the processor still points at this form.
  if (Processor->editorForm == this) Processor->editorForm = nullptr;
  if (editorOpen_) {
    // Cleared before the close call, so idle ticks and keys no longer reach the plug-in's editor.
    editorOpen_ = false;
    Processor->Dispatch(effEditClose);
  }
}

bool TVSTContraptionForm::EditorKey(const TForeignKey& key) {
  if (!editorOpen_) return false;
  const VSTKeyCode code = VSTKeyFromKeysym(key.keysym, key.shift, key.control, key.alt);
  // A key with neither a character nor a virtual key stays with the program.
  if (code.character == 0 && code.virtualKey == 0) return false;
  // The modifiers travel in the float argument; a non-zero answer means the plug-in used the key.
  return Processor->Dispatch(key.down ? effEditKeyDown : effEditKeyUp, code.character, code.virtualKey,
                             nullptr, static_cast<float>(code.modifiers)) != 0;
}

void TVSTContraptionForm::VSTIdleTimerTimer() {
  if (editorOpen_) Processor->Dispatch(effEditIdle);
}

void TVSTContraptionForm::UpdateCustomControls() {
  // The generic editor sends its changes through its bound properties, so only the plug-in's own
  // editor needs this push.
  if (!ownEditor_ || !Processor) return;
  const auto graph = SXHoldLock(GraphLock());
  Processor->PushChangedParameters();
}

void TVSTContraptionForm::ShowRow(int row) {
  // A cell not created yet reads as empty text.
  const auto text = [this, row](int column) {
    const QTableWidgetItem* item = ParametersGrid->item(row, column);
    return item ? item->text() : QString();
  };
  NameLabel->setText(text(0));
  ValueLabel->setText(text(1));
  LabelLabel->setText(text(2));
  ValueSlider->setEnabled(true);
  ValueSlider->SetValue(Processor->GetParameter(row));
}

void TVSTContraptionForm::ParametersGridSelectCell(int column, int row) {
  if (!Processor || row < 0 || row >= Processor->ParameterCount()) return;
  // Any other cell is redirected to the row's first cell after the grid finishes the current move;
  // that move calls back here with column 0.
  if (column != 0) {
    // A row is always selected by its first cell; the grid finishes its own
    // move first.
    QTimer::singleShot(0, ParametersGrid, [grid = ParametersGrid, row] { grid->setCurrentCell(row, 0); });
    return;
  }
  ShowRow(row);
}

void TVSTContraptionForm::ValueSliderChange(double value) {
  const int row = ParametersGrid->currentRow();
  // The slider acts only on a valid row selected by its first cell.
  if (!Processor || ParametersGrid->currentColumn() != 0 || row < 0 || row >= Processor->ParameterCount())
    return;
  std::string text;
  {
    // The value is set and its display text read under the graph lock; the grid and label are
    // updated after it is released.
    const auto graph = SXHoldLock(GraphLock());
    Processor->SetParameter(row, value);
    text = Processor->ParameterText(effGetParamDisplay, row);
  }
  ParametersGrid->setItem(row, 1, Cell(text));
  ValueLabel->setText(QString::fromStdString(text));
  // Reports the edit to the form, as any property change made in the editor does.
  PropertyEdited();
}

void TVSTContraptionForm::ParameterChanged(int index) {
  if (!Processor || index < 0 || index >= Processor->ParameterCount()) return;
  std::string text;
  {
    const auto graph = SXHoldLock(GraphLock());
    // Sends only when the property is flagged as changed, clearing the flag so the same change is
    // not sent twice.
    if (Table()->GetProperty(static_cast<unsigned>(index)).TestAndClearChanged())
      Processor->SendParameter(index);
    text = Processor->ParameterText(effGetParamDisplay, index);
  }
  // Before FormShow sets the grid's rows, there is no cell to update.
  if (index >= ParametersGrid->rowCount()) return;
  ParametersGrid->setItem(index, 1, Cell(text));
  if (index == ParametersGrid->currentRow()) {
    ValueLabel->setText(QString::fromStdString(text));
    ValueSlider->SetValue(Processor->GetParameter(index));
  }
}

void TVSTContraptionForm::PluginParameterChanged(int index) {
  if (!ownEditor_) ParameterChanged(index); // the plug-in's own editor shows it already
  PropertyEdited();
}

void TVSTContraptionForm::ParametersGridMouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton) return;
  const int row = ParametersGrid->rowAt(y); // scrolling and grid lines taken into account
  if (row < 0) return;
  const QPoint at = ParametersGrid->viewport()->mapToGlobal(QPoint(x, y));
  PopupPropertyMenuByIndex(at.x(), at.y(), row);
}

bool TVSTContraptionForm::eventFilter(QObject* watched, QEvent* event) {
  // The base form's filter always runs first; its result is returned for events not handled here.
  const bool handled = TContraptionForm::eventFilter(watched, event);
  if (watched != ParametersGrid->viewport()) return handled;
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
    return handled;
  // The grid's own mouse handling would select single cells: a press picks
  // the row by its first cell, a right press opens the parameter's menu.
  auto* e = static_cast<QMouseEvent*>(event);
  const QPoint p = e->position().toPoint();
  // A left press focuses the grid and selects the pressed row by its first cell; a press below the
  // last row selects nothing.
  if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
    const int row = ParametersGrid->rowAt(p.y());
    ParametersGrid->setFocus();
    if (row >= 0) ParametersGrid->setCurrentCell(row, 0);
  } else if (type == QEvent::MouseButtonPress) {
    ParametersGridMouseDown(e->button(), p.x(), p.y());
  }
  // Presses, double clicks and moves on the cells never reach the grid, so it never drags a
  // selection or selects single cells.
  return true;
}

void AttachVSTEditor() {
  // Each plug-in contraption gets a new form made for it.
  VSTContraptionMaker::AttachFormToAll(
      [](PFContraption& c) -> TContraptionForm* { return new TVSTContraptionForm(&c); });
}
