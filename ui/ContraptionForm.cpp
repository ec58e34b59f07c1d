/*
 * Contraption editors live as child widgets inside a scrolling properties pane, placed and sized
 * on a 10-pixel grid in content coordinates and dragged by their header in whole grid steps. Each
 * editor keeps one binding per property, tying it to a control, plus change handlers keyed by id.
 * Change notices only set atomic flags, either per binding or for the whole form, and
 * RefreshControls later applies them and runs the handlers involved. OpenFormList holds every live
 * editor that has a contraption. The engine reaches editors through the installed FormHooks, which
 * attach a state, reparent the editor into the pane and show it; CloseForm releases that state and
 * defers the deletion.
 */
#include "ui/ContraptionForm.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "controls/CXFlatButton.h"
#include "controls/PatternedScrollBox.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDKnob.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFormState.h"
#include "engine/Document.h"
#include "platform/ui/Glyphs.h"
#include "platform/ui/SysColors.h"
#include "ui/App.h"
#include "ui/ConfigAutomationFrm.h"
#include "ui/MainFrm.h"
#include "ui/PresetMenuFrm.h"
#include "ui/QuickMapFrm.h"
#include "ui/SetValueFrm.h"
#include "ui/ValueHintFrm.h"

// ---------------------------------------------------------------- grid logic

namespace {
// Floors towards minus infinity rather than towards zero: 23 gives 20, -3 gives -10, and -10 stays
// -10.
int FloorTo10(int v) { return v >= 0 ? v / 10 * 10 : -((-v + 9) / 10 * 10); }
} // namespace

// pos is a view coordinate and scroll the pane's offset; the result is a view coordinate on the
// content grid. With pos 37 and scroll 5, content 42 floors to 40, so 35 comes back. Content left
// of zero is clamped to 0, so the result is never below -scroll.
int SnapToGrid(int pos, int scroll) {
  // Content coordinate floored, so repeated snaps never creep leftwards.
  const int content = FloorTo10(std::max(pos + scroll, 0));
  return content - scroll;
}

// Rounds up to the next multiple of 10: 235 gives 240, 230 stays 230, 0 stays 0.
int RoundUpToGrid(int size) { return (size + 9) / 10 * 10; }

// Truncates towards zero, so 17 gives 10 and -17 gives -10; the caller keeps the remainder.
int DragStep(int offset) { return offset / 10 * 10; }

// others are in view coordinates and the return value is in content coordinates. The scan starts
// at the first view pixel that lies on the content grid: with scrollX 23 that is x0 7, which is
// content 30. It walks row by row and returns the first grid cell that overlaps no other
// rectangle.
QPoint FirstPlacement(int scrollX, int scrollY, int clientWidth, int clientHeight, int width, int height,
                      const std::vector<QRect>& others) {
  const int maxX = clientWidth - width;
  const int maxY = clientHeight - height;
  // Without this offset, the cells would fall on the viewport's grid instead of the content grid
  // whenever the scroll position is not a multiple of 10.
  const int x0 = scrollX % 10 == 0 ? 0 : 10 - scrollX % 10;
  const int y0 = scrollY % 10 == 0 ? 0 : 10 - scrollY % 10;
  for (int y = y0; y <= maxY; y += 10)
    for (int x = x0; x <= maxX; x += 10) {
      const QRect cell(x, y, width, height);
      if (std::none_of(others.begin(), others.end(), [&](const QRect& r) { return r.intersects(cell); }))
        return {x + scrollX, y + scrollY};
    }
  // When no cell is free, this falls back to a diagonal cascade and takes the first step whose top
  // and left no other editor already uses. When the editor is larger than the viewport, both
  // limits are negative, so both loops are skipped and the editor goes to content 0,0.
  for (int k = 0; k < std::max(maxX, maxY); k += 10) {
    const bool taken = std::any_of(others.begin(), others.end(),
                                   [&](const QRect& r) { return r.top() == k + y0 || r.left() == k + x0; });
    if (!taken) return {k + x0 + scrollX, k + y0 + scrollY};
  }
  return {0, 0};
}

std::string PresetCaption(int currentPreset) {
  // Slots count from 0 but are shown from 1; a negative preset means none is current.
  return currentPreset < 0 ? "--" : std::to_string(currentPreset + 1);
}

bool CanSetValueOfType(int typeId) {
  // These are the only types the Set Value dialog is offered for; RunSetValue checks the same rule
  // again.
  return typeId == SXProperty::DoubleType || typeId == SXProperty::RangeType || typeId == SXProperty::IntType;
}

// ------------------------------------------------------------------ the form

namespace {
// Built on first use. Only constructors given a contraption add to it; CloseForm and the
// destructor remove from it.
std::vector<TContraptionForm*>& OpenFormList() {
  static std::vector<TContraptionForm*> forms;
  return forms;
}

// The header's raised face with its bottom line.
class FormHeaderPanel : public QWidget {
public:
  using QWidget::QWidget;

protected:
  // An etched bottom edge: a shadow line one pixel above a highlight line on the last row.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(clBtnFace));
    p.setPen(ToQColor(clBtnShadow));
    p.drawLine(0, height() - 2, width() - 1, height() - 2);
    p.setPen(ToQColor(clBtnHighlight));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
  }
};

// The help and close buttons show their captions as glyphs in this font, at 9 pixels.
QFont SymbolFont() {
  QFont f(QString::fromLatin1(kSymbolFontFamily));
  f.setPixelSize(9);
  return f;
}
} // namespace

// Builds the header with its caption and the three flat buttons, then the property pop-up menu.
// The menu's actions call whatever callbacks PointPopupAt stored last.
TContraptionForm::TContraptionForm(PFContraption* contraption, QWidget* parent)
    : QWidget(parent), Contraption(contraption) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(clBtnFace));
  // The style's pale grey for disabled text vanishes on the button face.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, ToQColor(clGrayText));
  setPalette(pal);
  resize(632, 235);

  header_ = new FormHeaderPanel(this);
  header_->setGeometry(0, 0, width(), HeaderHeight);
  label_ = new QLabel(QStringLiteral("Patchforge"), header_);
  QFont bold = label_->font();
  bold.setBold(true);
  bold.setItalic(true);
  label_->setFont(bold);
  label_->move(2, 1);
  // The caption keeps at least 73 pixels and otherwise leaves 60 pixels for the 56-wide controls
  // panel on the right.
  label_->resize(std::max(73, width() - 60), 13);
  controlsPanel_ = new QWidget(header_);
  controlsPanel_->setGeometry(width() - 56, 0, 56, 15);
  presetButton_ = new CXFlatButton(controlsPanel_);
  presetButton_->setGeometry(5, 1, 21, 13);
  presetButton_->SetCaption("--");
  helpButton_ = new CXFlatButton(controlsPanel_);
  helpButton_->setGeometry(26, 1, 15, 13);
  helpButton_->SetFont(SymbolFont());
  helpButton_->SetCaption("s");
  closeButton_ = new CXFlatButton(controlsPanel_);
  closeButton_->setGeometry(41, 1, 15, 13);
  closeButton_->SetFont(SymbolFont());
  closeButton_->SetCaption("r");
  // Routes presses and moves on the header, the caption and the controls panel through
  // eventFilter, which turns them into a header drag.
  for (QWidget* w : {header_, static_cast<QWidget*>(label_), controlsPanel_}) w->installEventFilter(this);

  presetButton_->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { PresetButtonMouseDown(); };
  helpButton_->OnClick = [this](QWidget*) {
    if (Contraption) Contraption->ShowHelp();
  };
  closeButton_->OnClick = [this](QWidget*) { CloseForm(); };

  popupMenu_ = new QMenu(this);
  setValueItem_ = popupMenu_->addAction(QStringLiteral("Set Value..."));
  setValueItem_->setEnabled(false);
  popupMenu_->addSeparator();
  modulationItem_ = popupMenu_->addAction(QStringLiteral("Setup Modulation..."));
  popupMenu_->addSeparator();
  quickMapItem_ = popupMenu_->addAction(QStringLiteral("Quick-map MIDI Controller..."));
  quickMapAutomationItem_ = popupMenu_->addAction(QStringLiteral("Quick-map Automation"));
  quickMapAutomationItem_->setEnabled(false);
  QObject::connect(setValueItem_, &QAction::triggered, [this] {
    // The callback is copied before it runs, so it stays alive even if the member is replaced
    // while it runs.
    if (auto f = popupSetValue_) f();
  });
  QObject::connect(modulationItem_, &QAction::triggered, [this] {
    if (auto f = popupModulation_) f();
  });
  QObject::connect(quickMapItem_, &QAction::triggered, [this] {
    if (auto f = popupQuickMap_) f();
  });

  if (!contraption) {
    // Only a generic construction gets here; such a form edits nothing.
    Dialogs().MessageBox("A contraption form has been created without an associated contraption.",
                         "Bug Report Time!", TMsgButtons::OK, TMsgIcon::None);
    // This return comes before the hint window and OpenFormList, so such a form is never refreshed
    // through RefreshAllForms.
    return;
  }
  hint_ = new PFValueHintWindow(this);
  OpenFormList().push_back(this);
}

// While State is set, the destructor repeats what CloseForm does: it saves the place and releases
// the state under the graph lock. After CloseForm, State is already null and only the list removal
// and the pane fit are left to do.
TContraptionForm::~TContraptionForm() {
  if (State) SavePosition();
  if (Contraption && State) {
    // FormClosed is called with the same lock that CloseForm holds for this step.
    const auto graph = SXHoldLock(GraphLock());
    State->FormClosed();
  }
  State = nullptr;
  auto& forms = OpenFormList();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // An editor that goes with its contraption (a new document, a deleted
  // node) leaves the pane as closing it does: fitted to the rest.
  closing_ = true;
  FitPaneContents();
  handlers_.clear();
  bindings_.clear();
  shadowed_.clear();
}

// Null unless there is both a contraption and a processor, so every binding call on such a form
// does nothing.
SXPropertyTable* TContraptionForm::Table() const {
  return Contraption && Contraption->GetProcessor() ? Contraption->GetProcessor()->GetPropertyTable() : nullptr;
}

// Prefers the lock of the processor's context and falls back to the current document's graph lock;
// it gives null when neither exists.
SXMutex* TContraptionForm::GraphLock() const {
  if (Contraption && Contraption->GetProcessor() && Contraption->GetProcessor()->context)
    return &Contraption->GetProcessor()->context->lock;
  if (PFDocument* doc = CurrentDocument(); doc && doc->GetGraph()) return &doc->GetGraph()->lock;
  return nullptr;
}

// Walks from the form to the pane's contents, then up through the viewport to the scroll area. It
// returns the area only when this form's parent really is that area's widget, so a form that has
// not been placed yet gets null.
QScrollArea* TContraptionForm::Pane() const {
  QWidget* contents = parentWidget();
  if (!contents || !contents->parentWidget()) return nullptr;
  auto* area = qobject_cast<QScrollArea*>(contents->parentWidget()->parentWidget());
  return area && area->widget() == contents ? area : nullptr;
}

void TContraptionForm::ScrollPositions(int& h, int& v) const {
  h = v = 0;
  if (QScrollArea* pane = Pane()) {
    h = pane->horizontalScrollBar()->value();
    v = pane->verticalScrollBar()->value();
  }
}

// ------------------------------------------------------------------ placement

void TContraptionForm::SetBounds(int left, int top, int w, int h) {
  // left and top are view coordinates. For example, with left 37 and a horizontal scroll of 5, the
  // snapped view x is 35, so the form sits at content x 40.
  int sh = 0, sv = 0;
  ScrollPositions(sh, sv);
  // Qt places children of the pane in content coordinates.
  setGeometry(SnapToGrid(left, sh) + sh, SnapToGrid(top, sv) + sv, RoundUpToGrid(w), RoundUpToGrid(h));
  FitPaneContents();
  DocumentChanged();
}

void TContraptionForm::SetClientSize(int w, int h) {
  int sh = 0, sv = 0;
  ScrollPositions(sh, sv);
  // Turns the current position back into view coordinates, so the form stays where it is while the
  // new size is rounded to the grid.
  SetBounds(x() - sh, y() - sv, w, h);
}

void TContraptionForm::FitClientSize(int w, int h) {
  // Unlike SetClientSize, this keeps the position as it is and does not mark the document changed.
  resize(RoundUpToGrid(w), RoundUpToGrid(h));
  FitPaneContents();
}

void TContraptionForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Keeps the header across the full width and the buttons against the right edge.
  header_->setGeometry(0, 0, width(), HeaderHeight);
  controlsPanel_->move(width() - controlsPanel_->width(), 0);
  label_->resize(std::max(73, width() - 60), 13);
}

void TContraptionForm::FitPaneContents() {
  // Only a patterned scroll box can be fitted. While closing_ is set, the form passes itself to
  // it.
  if (auto* box = dynamic_cast<TPatternedScrollBox*>(Pane())) box->FitContents(closing_ ? this : nullptr);
}

void TContraptionForm::PlaceInPropertiesPane() {
  int sh = 0, sv = 0;
  ScrollPositions(sh, sv);
  QScrollArea* pane = Pane();
  // A stored place of -1,-1 means none has been saved yet. The place then becomes the first free
  // grid cell among the pane's other visible children, or 0,0 when there is no pane.
  if (State && State->left == -1 && State->top == -1) {
    State->left = State->top = 0;
    if (pane) {
      std::vector<QRect> others;
      for (QObject* o : pane->widget()->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child == this || child->isHidden()) continue;
        // Sibling rectangles are turned into view coordinates, which is what FirstPlacement
        // compares them in.
        others.push_back(child->geometry().translated(-sh, -sv));
      }
      const QPoint p = FirstPlacement(sh, sv, pane->viewport()->width(), pane->viewport()->height(), width(),
                                      height(), others);
      State->left = p.x();
      State->top = p.y();
    }
  }
  if (State) move(State->left, State->top); // content coordinates, unsnapped
  FitPaneContents();
}

void TContraptionForm::SavePosition() {
  if (!State) return;
  // Children of the pane's contents already sit in content coordinates.
  State->left = x();
  State->top = y();
}

void TContraptionForm::ShowInPane() {
  // The first call only does the setup below. The event filters reach only children that exist at
  // this moment, so controls added later do not raise the editor on a press.
  if (!shown_) {
    shown_ = true;
    // A press on any control raises the editor, as one on the form does.
    for (QWidget* child : findChildren<QWidget*>())
      if (child != header_ && child != label_ && child != controlsPanel_ && !child->isWindow())
        child->installEventFilter(this);
    PlaceInPropertiesPane();
    DocumentChanged(); // opening an editor changes the document's editor state
    if (Contraption) label_->setText(QString::fromStdString(Contraption->GetName()));
    AllPropertiesChanged(true);
  }
  // Every call shows, raises and refits the editor, then scrolls the pane so that the editor is in
  // view.
  show();
  raise();
  FitPaneContents();
  if (QScrollArea* pane = Pane()) pane->ensureWidgetVisible(this, 0, 0);
}

void TContraptionForm::CloseForm() {
  // closing_ makes any repeat, whether from closeEvent or the close button, a no-op. The
  // destructor also reads it to leave this form out of the pane fit.
  if (closing_) return;
  closing_ = true;
  // FormClose runs first, while the state and the bindings are still in place.
  FormClose();
  HideValueHint();
  // The state lets go at once, under the graph lock, so no mark reaches an
  // editor on its way out; the widget itself goes when the event loop is back.
  if (State) {
    SavePosition();
    if (Contraption) {
      const auto graph = SXHoldLock(GraphLock());
      State->FormClosed();
    }
    State = nullptr;
  }
  auto& forms = OpenFormList();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  hide();
  FitPaneContents();
  deleteLater();
}

void TContraptionForm::closeEvent(QCloseEvent* e) {
  // A window close is turned into CloseForm, so the deletion is deferred rather than left to Qt.
  e->ignore();
  CloseForm();
}

void TContraptionForm::mousePressEvent(QMouseEvent* e) {
  raise();
  QWidget::mousePressEvent(e);
}

bool TContraptionForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ || watched == label_ || watched == controlsPanel_) {
    auto* w = static_cast<QWidget*>(watched);
    // The caption and the controls panel are children of the header, so adding their position
    // turns their local points into header coordinates.
    const QPoint offset = w == header_ ? QPoint() : w->pos();
    if (event->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint p = me->position().toPoint() + offset;
      HeaderMouseDown(p.x(), p.y());
      // Header events are consumed, so the caption and the controls panel never see these mouse
      // events themselves.
      return true;
    }
    if (event->type() == QEvent::MouseMove) {
      auto* me = static_cast<QMouseEvent*>(event);
      // A move with no button held ends a drag whose release was never seen.
      if (me->buttons() == Qt::NoButton) dragging_ = false;
      const QPoint p = me->position().toPoint() + offset;
      HeaderMouseMove(p.x(), p.y());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      dragging_ = false;
      return true;
    }
  }
  // A press on any other filtered control raises the editor and is then passed on.
  if (event->type() == QEvent::MouseButtonPress) raise();
  return QWidget::eventFilter(watched, event);
}

void TContraptionForm::HeaderMouseDown(int x, int y) {
  raise();
  dragPoint_ = QPoint(x, y);
  dragOffset_ = QPoint(0, 0);
  dragging_ = true;
}

// Movement is added up in dragOffset_, and the form moves only once an axis reaches 10 pixels. For
// example, an offset of (23,-4) moves the form 20 pixels right and keeps (3,-4) for later.
void TContraptionForm::HeaderMouseMove(int mx, int my) {
  if (!dragging_) return;
  dragOffset_ += QPoint(mx, my) - dragPoint_;
  int h0 = 0, v0 = 0;
  ScrollPositions(h0, v0);
  if (std::abs(dragOffset_.x()) >= 10 || std::abs(dragOffset_.y()) >= 10) {
    const QPoint step(DragStep(dragOffset_.x()), DragStep(dragOffset_.y()));
    dragOffset_ -= step;
    SetBounds(x() - h0 + step.x(), y() - v0 + step.y(), width(), height());
    // The header moved with the form, so the anchor is shifted back by the same step to stay under
    // the same screen point.
    dragPoint_ = QPoint(mx, my) - step;
  } else {
    dragPoint_ = QPoint(mx, my);
  }
  int h1 = 0, v1 = 0;
  ScrollPositions(h1, v1);
  // SetBounds refits the pane, which can change its scroll position and so move the form on
  // screen. Moving the anchor by that change keeps the scroll from being read as more drag.
  dragPoint_ += QPoint(h1 - h0, v1 - v0);
}

// ------------------------------------------------------------ refresh protocol

const std::vector<TContraptionForm*>& TContraptionForm::OpenForms() { return OpenFormList(); }

// A property has at most one entry here; further bindings to it go to shadowed_.
PFPropertyControlBinding* TContraptionForm::BindingOf(SXProperty* property) const {
  auto it = bindings_.find(property);
  return it == bindings_.end() ? nullptr : it->second.get();
}

// Refreshes now or only marks, per binding. A property with no binding can still show in custom
// controls, so those are refreshed or flagged instead.
void TContraptionForm::PropertyChanged(SXProperty* property, bool immediately) {
  PFPropertyControlBinding* b = BindingOf(property);
  if (b && immediately) {
    b->Changed.store(false);
    b->Refresh();
    if (b->HandlerId != 0) CallChangeHandler(b->HandlerId);
  } else if (b) {
    b->Changed.store(true);
  } else if (immediately) {
    UpdateCustomControls();
  } else {
    refreshCustomPending_.store(true);
  }
}

void TContraptionForm::AllPropertiesChanged(bool immediately) {
  if (immediately) {
    // The immediate case sets the full-refresh flag and lets RefreshControls take it, so both
    // cases go through one path.
    refreshAllPending_.store(true);
    RefreshControls();
  } else {
    refreshCustomPending_.store(true);
    refreshAllPending_.store(true);
  }
}

void TContraptionForm::RefreshControls() {
  // A full pass refreshes every binding and runs every handler once, whether or not any property
  // changed.
  if (refreshAllPending_.exchange(false)) {
    refreshCustomPending_.store(false);
    for (auto& [property, b] : bindings_) {
      b->Changed.store(false);
      b->Refresh();
    }
    // Copy: a handler may register another one.
    const auto handlers = handlers_;
    for (auto& [id, handler] : handlers)
      if (handler) handler(this);
    UpdateCustomControls();
    UpdatePresetCaption();
    return;
  }
  // A partial pass collects the handler ids in a set. A handler shared by several changed
  // properties therefore runs once, and the handlers run in ascending id order.
  std::set<int> ids;
  for (auto& [property, b] : bindings_) {
    if (!b->Changed.exchange(false)) continue;
    b->Refresh();
    if (b->HandlerId != 0) ids.insert(b->HandlerId);
  }
  for (int id : ids) CallChangeHandler(id);
  if (refreshCustomPending_.exchange(false)) {
    UpdateCustomControls();
    UpdatePresetCaption();
  }
}

void TContraptionForm::RefreshAllForms() {
  // Copy: a refresh may close an editor.
  const std::vector<TContraptionForm*> forms = OpenFormList();
  for (TContraptionForm* f : forms)
    if (std::find(OpenFormList().begin(), OpenFormList().end(), f) != OpenFormList().end()) f->RefreshControls();
}

void TContraptionForm::PropertyEdited() {
  // A hand edit means the values no longer match any stored preset; the caption is then read
  // again.
  if (Contraption) Contraption->ClearCurrentPreset();
  DocumentChanged();
  UpdatePresetCaption();
}

void TContraptionForm::UpdatePresetCaption() {
  if (Contraption) presetButton_->SetCaption(PresetCaption(Contraption->GetCurrentPreset()));
}

void TContraptionForm::PresetButtonMouseDown() {
  if (!Contraption) return;
  presetButton_->SetDown(true);
  const QPoint at = presetButton_->mapToGlobal(QPoint(-1, presetButton_->height()));
  TPresetMenuForm& menu = PresetMenuForm();
  // The menu's cells count from 1, so slot s is cell s+1, and HotCell-1 turns the chosen cell back
  // into a slot.
  for (int slot = 0; slot < PFContraption::PresetCount; ++slot) menu.Filled[slot + 1] = Contraption->IsPresetFilled(slot);
  menu.PastePossible = Contraption->ClipboardHasPreset();
  // The popup runs its own loop, during which this editor may be deleted; self is checked before
  // the form is used again.
  QPointer<TContraptionForm> self(this);
  if (menu.PopupAt(at.x(), at.y()) && self) {
    const int slot = menu.HotCell - 1;
    // Actions 1 to 6 recall, store, clear, cut, copy and paste the chosen slot. Only a recall
    // changes the values on show, so only it refreshes every control.
    switch (menu.Action) {
    case 1:
      Contraption->RecallPreset(slot);
      AllPropertiesChanged(true);
      break;
    case 2: Contraption->StorePreset(slot); break;
    case 3: Contraption->ClearPreset(slot); break;
    case 4: Contraption->CutPreset(slot); break;
    case 5: Contraption->CopyPreset(slot); break;
    case 6: Contraption->PastePreset(slot); break;
    default: break;
    }
  }
  if (!self) return;
  UpdatePresetCaption();
  presetButton_->SetDown(false);
}

// ------------------------------------------------------------------- bindings

bool TContraptionForm::ValidIndex(int index) const {
  SXPropertyTable* t = Table();
  // The index must be inside the table, and the table must give a property info for it.
  return t && index >= 0 && index < t->GetPropertyCount() && t->GetPropertyInfo(index) != nullptr;
}

template <class B, class... A> void TContraptionForm::AddBinding(int index, A&&... args) {
  // An invalid index drops the binding without any message. The binding type is built from this
  // form, the index and the extra arguments.
  if (!ValidIndex(index)) return;
  auto binding = std::make_unique<B>(this, index, std::forward<A>(args)...);
  SXProperty* property = binding->Property;
  if (bindings_.count(property))
    shadowed_.push_back(std::move(binding)); // serves its control, refreshed through the first
  else
    bindings_.emplace(property, std::move(binding));
}

namespace {
// Gives -1 when there is no table, and ValidIndex rejects that.
int IndexOfName(SXPropertyTable* t, const std::string& name) { return t ? t->IndexOf(name) : -1; }
} // namespace

void TContraptionForm::BindKnob(CXQDKnob* knob, const std::string& name, int id) {
  BindKnobByIndex(knob, IndexOfName(Table(), name), id);
}
void TContraptionForm::BindKnobByIndex(CXQDKnob* knob, int index, int id) {
  AddBinding<PFValueBinding<CXQDKnob>>(index, id, knob);
}
void TContraptionForm::BindSlider(CXQDSlider* slider, const std::string& name, int id) {
  BindSliderByIndex(slider, IndexOfName(Table(), name), id);
}
void TContraptionForm::BindSliderByIndex(CXQDSlider* slider, int index, int id) {
  AddBinding<PFValueBinding<CXQDSlider>>(index, id, slider);
}
void TContraptionForm::BindRangeSlider(CXRangeSlider* slider, const std::string& name, int id) {
  BindRangeSliderByIndex(slider, IndexOfName(Table(), name), id);
}
void TContraptionForm::BindRangeSliderByIndex(CXRangeSlider* slider, int index, int id) {
  AddBinding<PFRangeSliderBinding>(index, id, slider);
}
void TContraptionForm::BindNumberEdit(CXNumberEdit* edit, const std::string& name, int id) {
  BindNumberEditByIndex(edit, IndexOfName(Table(), name), id);
}
void TContraptionForm::BindNumberEditByIndex(CXNumberEdit* edit, int index, int id) {
  if (!ValidIndex(index)) return;
  // Only int and double properties get a binding; an edit bound to any other type is left unbound.
  if (Table()->GetPropertyInfo(index)->typeId == SXProperty::IntType)
    AddBinding<PFNumberEditBinding<SXIntProperty, int>>(index, id, edit);
  else if (Table()->GetPropertyInfo(index)->typeId == SXProperty::DoubleType)
    AddBinding<PFNumberEditBinding<SXDoubleProperty, double>>(index, id, edit);
}
void TContraptionForm::BindCheckBox(QCheckBox* box, const std::string& name, bool checkedValue, int id) {
  BindCheckBoxByIndex(box, IndexOfName(Table(), name), checkedValue, id);
}
void TContraptionForm::BindCheckBoxByIndex(QCheckBox* box, int index, bool checkedValue, int id) {
  AddBinding<PFCheckBoxBinding>(index, id, box, checkedValue);
}
void TContraptionForm::BindNotifyEvent(PFNotifyEventBinding::Event event, const std::string& name, int id) {
  BindNotifyEventByIndex(std::move(event), IndexOfName(Table(), name), id);
}
void TContraptionForm::BindNotifyEventByIndex(PFNotifyEventBinding::Event event, int index, int id) {
  AddBinding<PFNotifyEventBinding>(index, id, std::move(event));
}
void TContraptionForm::BindNull(const std::string& name, int id) { BindNullByIndex(IndexOfName(Table(), name), id); }
void TContraptionForm::BindNullByIndex(int index, int id) { AddBinding<PFNullBinding>(index, id); }

void TContraptionForm::SetChangeHandler(ChangeHandler handler, int id) { handlers_.emplace(id, std::move(handler)); }

void TContraptionForm::CallChangeHandler(int id) {
  auto it = handlers_.find(id);
  if (it != handlers_.end() && it->second) {
    // The handler is copied before the call, so it stays alive even if it changes handlers_ while
    // it runs. An unknown id does nothing.
    ChangeHandler h = it->second;
    h(this);
  }
}

// ------------------------------------------------------------- pop-up menu

void TContraptionForm::PointPopupAt(std::function<void()> setValue, std::function<void()> modulation,
                                    std::function<void()> quickMap) {
  // These callbacks serve the next choice made from the pop-up menu.
  popupSetValue_ = std::move(setValue);
  popupModulation_ = std::move(modulation);
  popupQuickMap_ = std::move(quickMap);
}

void TContraptionForm::PopupPropertyMenu(int x, int y, const std::string& name) {
  PopupPropertyMenuByIndex(x, y, IndexOfName(Table(), name));
}

void TContraptionForm::PopupPropertyMenuByIndex(int x, int y, int index) {
  if (!ValidIndex(index)) return;
  SXProperty* property = &Table()->GetProperty(unsigned(index));
  const SXPropertyInfo* info = Table()->GetPropertyInfo(index);
  // The pointers to the property and its info are taken when the menu opens and used only when an
  // item is chosen.
  PointPopupAt([this, property, info] { RunSetValue(property, info); }, [this, index] { RunModulation(index); },
               [this, index, info] { RunQuickMapMIDI(index, info); });
  // Offered only where the dialog can write the property.
  setValueItem_->setEnabled(CanSetValueOfType(info->typeId));
  // x and y are screen coordinates, which is what QMenu::popup takes. "Quick-map Automation" stays
  // disabled in every case.
  popupMenu_->popup(QPoint(x, y));
}

void TContraptionForm::RunSetValue(SXProperty* property, const SXPropertyInfo* info) {
  if (!Contraption || !CanSetValueOfType(info->typeId)) return;
  QPointer<TContraptionForm> self(this);
  // The dialog is modal, so the form may be gone when it returns; the refresh and edit steps run
  // only on OK while it still exists.
  if (SetValueForm().ShowForProperty(Contraption, info, property) == TSetValueForm::mrOK && self) {
    PropertyChanged(property, true);
    PropertyEdited();
  }
}

void TContraptionForm::RunQuickMapMIDI(int index, const SXPropertyInfo* info) {
  if (Contraption) QuickMapMIDIForm().ShowForProperty(Contraption, index, info);
}

void TContraptionForm::RunModulation(int index) {
  if (Contraption) ConfigAutomationForm().ShowForParameter(Contraption, index);
}

// ----------------------------------------------------------------- value hint

void TContraptionForm::ShowValueHint(const QRect& screenRect, const std::string& text, int width) {
  // A form built without a contraption has no hint window, and each of these calls checks for
  // that.
  if (hint_) hint_->ShowAt(screenRect, text, width);
}
void TContraptionForm::UpdateValueHint(const std::string& text) {
  if (hint_ && hint_->isVisible()) hint_->SetLines(text);
}
void TContraptionForm::HideValueHint() {
  if (hint_) hint_->Release();
}
int TContraptionForm::ValueHintTextWidth(const std::string& text) const { return hint_ ? hint_->TextWidth(text) : 0; }

// ---------------------------------------------------------------------- hooks

namespace {
// Engine-side editor states reach their Qt widgets through these hooks.
class FormHooks final : public PFContraptionFormHooks {
public:
  QScrollArea* pane = nullptr;

  void AttachForm(TContraptionFormState& state, TContraptionForm& form) override {
    form.State = &state;
    if (state.contraption) form.setWindowTitle(QString::fromStdString(state.contraption->GetName()));
    // The pane given to InstallContraptionFormHooks comes first, otherwise the main form's
    // properties pane is used. Putting the editor under the pane's widget is what lets Pane find
    // it later.
    QScrollArea* p = pane ? pane : (MainForm ? static_cast<QScrollArea*>(MainForm->PropertiesPane()) : nullptr);
    if (p && p->widget()) form.setParent(p->widget());
  }
  void ShowForm(TContraptionForm& form) override { form.ShowInPane(); }
  void SavePosition(TContraptionFormState&, TContraptionForm& form) override { form.SavePosition(); }
  // Deletes at once through the destructor, unlike CloseForm, which hides the editor and deletes
  // it later.
  void DeleteForm(TContraptionForm* form) override { delete form; }
  void PropertyChanged(TContraptionForm& form, SXProperty& property, bool immediately) override {
    form.PropertyChanged(&property, immediately);
  }
  void AllPropertiesChanged(TContraptionForm& form, bool immediately) override {
    form.AllPropertiesChanged(immediately);
  }
};
FormHooks& Hooks() {
  static FormHooks hooks;
  return hooks;
}
} // namespace

// A null pane is allowed; AttachForm then looks for the main form's pane each time an editor is
// attached.
void InstallContraptionFormHooks(QScrollArea* pane) {
  Hooks().pane = pane;
  SetContraptionFormHooks(&Hooks());
}
