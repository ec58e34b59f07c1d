// Patch editing in the patcher pane and the Edit commands with the patch
// clipboard.
#include <algorithm>
#include <climits>
#include <limits>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "controls/CXNumberEdit.h"
#include "controls/CXPatcherPanel.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/Notices.h"
#include "engine/RealTimeEng.h"
#include "engine/VSTContraption.h"
#include "engine/VSTPlugins.h"
#include "platform/ui/MenuFocus.h"
#include "ui/App.h"
#include "ui/AutomationFrm.h"
#include "ui/MainFrm.h"

namespace {

// Null for a null node and for a node whose UserData was cleared, as OnDeleteNode does before it
// deletes the contraption.
PFContraption* ContraptionOf(const CXPatcherNode* node) {
  return node ? static_cast<PFContraption*>(node->UserData) : nullptr;
}

// Suspends drawing of the window while it lives.
class UpdateLock {
public:
  // Restores the earlier updates state rather than turning drawing on, so a lock taken inside
  // another leaves drawing off; copying is barred so each lock restores exactly once.
  explicit UpdateLock(QWidget* w) : w_(w), was_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
  ~UpdateLock() { w_->setUpdatesEnabled(was_); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

private:
  QWidget* w_;
  bool was_;
};

// BuildNewMenu creates these submenus first, in this order, whatever order the makers come in.
const char* const kCategories[] = {"Input / Output", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"};

} // namespace

// Checks for the 13-character header that CopySelection writes, plus at least one character after
// it.
bool IsContraptionText(const std::string& text) {
  static const std::string head = "contraptions:";
  return text.size() >= 14 && text.compare(0, head.size(), head) == 0;
}

// ---- The "New" menu and the pane ----

void TMainForm::BuildNewMenu() {
  newMenu_->clear();
  for (const char* c : kCategories) newMenu_->addMenu(QString::fromUtf8(c));
  const int count = document_->GetMakerCount();
  for (int n = 0; n < count; ++n) {
    std::string type, category;
    if (!document_->GetMakerInfo(n, type, category)) continue;
    if (category == kVSTPluginCategory) continue; // in their own menu below
    QMenu* parent = newMenu_;
    // An empty category puts the maker straight into New; otherwise the first submenu with that
    // exact title takes it, or a new submenu is appended.
    if (!category.empty()) {
      parent = nullptr;
      const QString title = QString::fromStdString(category);
      for (QAction* a : newMenu_->actions())
        if (a->menu() && a->menu()->title() == title) parent = a->menu();
      if (!parent) parent = newMenu_->addMenu(title);
    }
    QAction* item = parent->addAction(QString::fromStdString(type));
    // PatcherPanelMouseDown reads this index back to enable the item by CanCreate.
    item->setData(n);
    connect(item, &QAction::triggered, this, [this, n] { Guarded([&] { NewContraptionItemClick(n); }); });
  }
  auto* plugins = new QMenu(QStringLiteral("VST Plugins"), newMenu_);
  if (BuildVSTPluginMenu(plugins, [this](int n) { NewContraptionItemClick(n); }))
    newMenu_->addMenu(plugins);
  else
    delete plugins;
  ShowPendingNotices(); // plug-ins refused for a name that was taken
}

// Returns false and adds nothing when the scan fails. An entry with a negative maker index is a
// folder, filled into a submenu by the same walk; any other entry becomes an action carrying its
// maker index.
bool BuildVSTPluginMenu(QMenu* parent, const std::function<void(int)>& click) {
  PFVSTPluginMenu found;
  if (!ScanVSTPluginFolder(VSTPluginFolder(), found)) return false;
  std::function<void(QMenu*, const PFVSTPluginMenu&)> fill = [&](QMenu* menu, const PFVSTPluginMenu& folder) {
    for (const PFVSTPluginMenu& item : folder.items) {
      if (item.makerIndex < 0) {
        fill(menu->addMenu(QString::fromStdString(item.caption)), item);
        continue;
      }
      QAction* action = menu->addAction(QString::fromStdString(item.caption));
      action->setData(item.makerIndex);
      const int n = item.makerIndex;
      // click is copied because the handler outlives this call; using menu as the context object
      // ends the connection together with the menu.
      QObject::connect(action, &QAction::triggered, menu, [click, n] { Guarded([&] { click(n); }); });
    }
  };
  fill(parent, found);
  return true;
}

// Stores the pressed point for New and Paste, then picks the popup and its enabled items by the
// selection: nodes first, then wires only, then nothing.
void TMainForm::PatcherPanelMouseDown(int x, int y) {
  rightClick_ = QPoint(x, y);
  if (patcher_->GetSelectedNodeCount() > 0) {
    patcher_->PopupMenu = objectPopup_;
    bool anyForm = false;
    for (int i = 0; i < patcher_->GetSelectedNodeCount(); ++i)
      if (PFContraption* c = ContraptionOf(patcher_->GetSelectedNode(i)); c && c->HasForm()) anyForm = true;
    Action("PatcherEditItem")->setEnabled(anyForm);
    for (const char* n : {"PatcherCopyItem", "PatcherCutItem", "PatcherHelpItem"}) Action(n)->setEnabled(true);
  } else if (patcher_->GetSelectedConnectionCount() > 0) {
    patcher_->PopupMenu = objectPopup_;
    for (const char* n : {"PatcherCopyItem", "PatcherCutItem", "PatcherHelpItem", "PatcherEditItem"})
      Action(n)->setEnabled(false);
  } else {
    patcher_->PopupMenu = noObjectPopup_;
    Action("PatcherPasteItem")->setEnabled(ClipboardHasContraptions());
    // Only items one level inside a submenu of New are checked here; items placed straight in New
    // or in nested plug-in folders keep their state.
    for (QAction* sub : newMenu_->actions()) {
      if (!sub->menu()) continue;
      for (QAction* item : sub->menu()->actions())
        if (!item->menu() && item->data().isValid()) item->setEnabled(document_->CanCreate(item->data().toInt()));
    }
  }
  Action("PatcherDeleteItem")->setEnabled(true);
}

// The contraption takes the position the panel actually gives the node, not x and y as asked, so
// both agree; patcherNode links it back for later wiring.
CXPatcherNode* TMainForm::AddNodeFor(PFContraption* c, int x, int y) {
  CXPatcherNode* node = patcher_->AddNode(x, y, c->GetName(), c->GetInletCount(), c->GetOutletCount(), c);
  c->SetPatcherPosition(node->GetLeft(), node->GetTop());
  c->patcherNode = node;
  return node;
}

void TMainForm::NewContraptionItemClick(int makerIndex) {
  PFContraption* c = document_->NewContraption(makerIndex);
  if (!c) return;
  AddNodeFor(c, rightClick_.x(), rightClick_.y());
  // A new contraption may change the engine's inputs or outputs, so the engine may restart before
  // the controls are refreshed.
  engine_.RestartIfIOChanged();
  UpdateTransportState();
  UpdateEditControls();
}

void TMainForm::PatcherEditItemClick() {
  for (int i = 0; i < patcher_->GetSelectedNodeCount(); ++i)
    if (PFContraption* c = ContraptionOf(patcher_->GetSelectedNode(i)); c && c->HasForm()) c->ShowForm();
}

void TMainForm::PatcherHelpItemClick() {
  if (patcher_->GetSelectedNodeCount() > 0)
    if (PFContraption* c = ContraptionOf(patcher_->GetSelectedNode(0))) c->ShowHelp();
}

void TMainForm::PatcherDeleteItemClick() {
  patcher_->DeleteSelected();
  engine_.RestartIfIOChanged();
  UpdateTransportState();
  UpdateEditControls();
}

// Carries the pane's edits to the document: wires connect or disconnect contraptions, and a
// removed node deletes its contraption.
void TMainForm::AttachPatcherEvents() {
  patcher_->OnCreateConnection = [this](CXPatcherPanel*, CXPatcherConnection* w, bool&) {
    Guarded([&] {
      document_->Connect(ContraptionOf(w->SourceNode), w->OutletIndex, ContraptionOf(w->DestNode), w->InletIndex);
    });
  };
  patcher_->OnDeleteConnection = [this](CXPatcherPanel*, CXPatcherConnection* w, bool&) {
    Guarded([&] {
      document_->Disconnect(ContraptionOf(w->SourceNode), w->OutletIndex, ContraptionOf(w->DestNode),
                            w->InletIndex);
      UpdateEditControls();
    });
  };
  patcher_->OnDeleteNode = [this](CXPatcherPanel*, CXPatcherNode* node) {
    Guarded([&] {
      PFContraption* c = ContraptionOf(node);
      if (!c) return;
      // Cleared before the contraption is deleted, so nothing reaching this node through
      // ContraptionOf finds a freed contraption.
      node->UserData = nullptr;
      {
        // Its automation panels go with it, under the same lock.
        std::lock_guard graph(document_->GetGraph()->lock);
        AutomationForm->RemoveContraptionPanels(c);
        document_->DeleteContraption(c);
      }
      document_->SetModified();
      engine_.RestartIfIOChanged();
      UpdateTransportState();
      UpdateEditControls();
    });
  };
}

// RebuildPatcher turns these off while it refills the pane from the document, so the refill is not
// reported back as edits.
void TMainForm::DetachPatcherEvents() {
  patcher_->OnCreateConnection = nullptr;
  patcher_->OnDeleteConnection = nullptr;
  patcher_->OnDeleteNode = nullptr;
}

// All nodes go in before any wire, since a wire needs the patcherNode of both ends; a connection
// whose source has no node is skipped.
void TMainForm::RebuildPatcher() {
  AutomationForm->RemoveAllChannelPanels();
  UpdateLock lock(this);
  tempo_->SetValue(document_->GetTempo());
  DetachPatcherEvents();
  patcher_->Clear();
  const int count = document_->GetContraptionCount();
  for (int n = 0; n < count; ++n) {
    PFContraption* c = document_->GetContraption(n);
    int x = 0, y = 0;
    c->GetPatcherPosition(x, y);
    c->patcherNode = patcher_->AddNode(x, y, c->GetName(), c->GetInletCount(), c->GetOutletCount(), c);
  }
  for (int n = 0; n < count; ++n) {
    PFContraption* c = document_->GetContraption(n);
    for (int k = 0; k < c->GetConnectionCount(); ++k) {
      int inlet = 0, outlet = 0;
      PFContraption* source = nullptr;
      if (c->GetConnection(k, inlet, source, outlet) && source && source->patcherNode)
        patcher_->AddConnection(source->patcherNode, outlet, c->patcherNode, inlet);
    }
  }
  patcher_->ClearSelection();
  AttachPatcherEvents();
  AutomationForm->RebuildChannelPanels();
}

// ---- Edit commands ----

QWidget* TMainForm::FocusedControl() const {
  // Falls back to this window's own focus widget when the application reports none, so commands
  // still find the control last focused here.
  QWidget* w = QApplication::focusWidget();
  if (!w) w = focusWidget();
  return ControlInCharge(w);
}

bool TMainForm::PatcherFocused() const { return FocusedControl() == patcher_; }

namespace {

// At most one pointer is set, as these Qt classes do not derive from one another; for any other
// widget all stay null and the Edit commands leave it alone.
struct TextControl {
  QLineEdit* line = nullptr;
  QTextEdit* rich = nullptr;
  QPlainTextEdit* plain = nullptr;
  explicit TextControl(QWidget* w)
      : line(qobject_cast<QLineEdit*>(w)), rich(qobject_cast<QTextEdit*>(w)), plain(qobject_cast<QPlainTextEdit*>(w)) {}
  bool CanUndo() const {
    if (line) return line->isUndoAvailable();
    if (rich) return rich->document()->isUndoAvailable();
    if (plain) return plain->document()->isUndoAvailable();
    return false;
  }
  bool HasSelection() const {
    if (line) return line->hasSelectedText();
    if (rich) return rich->textCursor().hasSelection();
    if (plain) return plain->textCursor().hasSelection();
    return false;
  }
};

} // namespace

bool TMainForm::ClipboardHasContraptions() { return Clipboard().HasText() && IsContraptionText(Clipboard().GetText()); }

// Redo is always off and Undo follows a text widget only. In the pane Cut and Copy need a selected
// node, Clear also accepts a wire and Paste needs patch text; elsewhere they need selected text
// and Paste any text.
void TMainForm::UpdateEditControls() {
  if (!document_) return;
  QWidget* focused = FocusedControl();
  TextControl text(focused);
  Action("UndoItem")->setEnabled(text.CanUndo());
  Action("RedoItem")->setEnabled(false);
  bool cut = false, clear = false, paste = false;
  if (focused == patcher_) {
    cut = patcher_->GetSelectedNodeCount() > 0;
    clear = cut || patcher_->GetSelectedConnectionCount() > 0;
    paste = ClipboardHasContraptions();
  } else {
    cut = clear = text.HasSelection();
    paste = Clipboard().HasText();
  }
  for (const char* n : {"CutItem", "CopyItem", "CutButton", "CopyButton"}) Action(n)->setEnabled(cut);
  Action("ClearItem")->setEnabled(clear);
  Action("PasteItem")->setEnabled(paste);
  Action("PasteButton")->setEnabled(paste);
  Action("SelectAllItem")->setEnabled(true);
}

void TMainForm::UndoItemClick() {
  TextControl t(FocusedControl());
  if (t.CanUndo()) {
    if (t.line) t.line->undo();
    else if (t.rich) t.rich->undo();
    else if (t.plain) t.plain->undo();
  }
  UpdateEditControls();
}

// Cut leaves the paste offset at the selection's top-left, so the first Paste after it puts the
// nodes back where they were.
void TMainForm::CutItemClick() {
  if (PatcherFocused()) {
    CopySelection();
    patcher_->DeleteSelected();
  } else {
    TextControl t(FocusedControl());
    if (t.line) t.line->cut();
    else if (t.rich) t.rich->cut();
    else if (t.plain) t.plain->cut();
  }
  UpdateEditControls();
}

void TMainForm::CopyItemClick() {
  if (PatcherFocused()) {
    CopySelection();
    // For example a selection at (100, 60) makes the offset (125, 85), so the first paste lands
    // beside the originals and PasteText then moves the offset on to (150, 110).
    pasteOffset_ += QPoint(25, 25);
  } else {
    TextControl t(FocusedControl());
    if (t.line) t.line->copy();
    else if (t.rich) t.rich->copy();
    else if (t.plain) t.plain->copy();
  }
  UpdateEditControls();
}

void TMainForm::PasteItemClick() {
  if (PatcherFocused()) {
    Paste();
  } else {
    TextControl t(FocusedControl());
    if (t.line) t.line->paste();
    else if (t.rich) t.rich->paste();
    else if (t.plain) t.plain->paste();
  }
  UpdateEditControls();
}

void TMainForm::ClearItemClick() {
  if (PatcherFocused()) {
    patcher_->DeleteSelected();
    engine_.RestartIfIOChanged();
  } else {
    TextControl t(FocusedControl());
    if (t.line) t.line->del();
    else if (t.rich) t.rich->textCursor().removeSelectedText();
    else if (t.plain) t.plain->textCursor().removeSelectedText();
  }
  UpdateEditControls();
}

void TMainForm::SelectAllItemClick() {
  if (PatcherFocused()) {
    patcher_->SelectAll();
  } else {
    TextControl t(FocusedControl());
    if (t.line) t.line->selectAll();
    else if (t.rich) t.rich->selectAll();
    else if (t.plain) t.plain->selectAll();
  }
  UpdateEditControls();
}

void TMainForm::PatcherPasteItemClick() {
  // The patch lands where the pane was pressed; the pane takes the focus so the update afterwards
  // judges the pane's commands.
  pasteOffset_ = rightClick_;
  patcher_->setFocus();
  Paste();
  UpdateEditControls();
}

// Output is the header, one tab-indented Write record per contraption, the wires with both ends
// selected as source name, outlet, destination name and inlet, then end.
void TMainForm::CopySelection() {
  const int count = patcher_->GetSelectedNodeCount();
  if (count == 0) return;
  int minLeft = 99999, minTop = 99999;
  for (int i = 0; i < count; ++i) {
    minLeft = std::min(minLeft, patcher_->GetSelectedNode(i)->GetLeft());
    minTop = std::min(minTop, patcher_->GetSelectedNode(i)->GetTop());
  }
  pasteOffset_ = QPoint(minLeft, minTop);
  std::ostringstream os;
  // The classic locale keeps numbers free of grouping marks and local decimal signs, so the text
  // reads the same on any system.
  os.imbue(std::locale::classic());
  os << "contraptions:\n";
  for (int i = 0; i < count; ++i) {
    CXPatcherNode* node = patcher_->GetSelectedNode(i);
    PFContraption* c = ContraptionOf(node);
    if (!c) continue;
    // Positions go out relative to the selection; the contraption keeps its own.
    c->SetPatcherPosition(node->GetLeft() - minLeft, node->GetTop() - minTop);
    os << '\t';
    c->Write(os);
    os << '\n';
    // Right after its record is written the contraption gets its absolute position back; for
    // example nodes at (100, 60) and (150, 90) go out as (0, 0) and (50, 30).
    c->SetPatcherPosition(node->GetLeft(), node->GetTop());
  }
  os << "connections:\n";
  for (int i = 0; i < patcher_->GetConnectionCount(); ++i) {
    CXPatcherConnection* w = patcher_->GetConnection(i);
    // A wire leaving the selection is dropped, as its other end is not in the text.
    if (!w->SourceNode->Selected || !w->DestNode->Selected) continue;
    PFContraption* s = ContraptionOf(w->SourceNode);
    PFContraption* d = ContraptionOf(w->DestNode);
    if (!s || !d) continue;
    os << '\t' << s->GetName() << '\t' << w->OutletIndex << '\t' << d->GetName() << '\t' << w->InletIndex << '\n';
  }
  os << "end\n";
  Clipboard().SetText(os.str());
}

void TMainForm::Paste() {
  if (!ClipboardHasContraptions()) return;
  PasteText(Clipboard().GetText());
}

// Pasted nodes sit at the paste offset plus their stored relative positions and end up the only
// selected nodes, so a following Cut or Copy acts on them; problems are shown after drawing
// resumes and the engine check has run.
void TMainForm::PasteText(const std::string& text) {
  PFPastedPatch pasted;
  {
    UpdateLock lock(this);
    pasted = document_->PastePatchText(text);
    std::vector<CXPatcherNode*> nodes;
    for (PFContraption* c : pasted.contraptions) {
      int x = 0, y = 0;
      c->GetPatcherPosition(x, y);
      nodes.push_back(AddNodeFor(c, pasteOffset_.x() + x, pasteOffset_.y() + y));
    }
    for (const PFPastedPatch::Wire& w : pasted.connections)
      patcher_->AddConnection(w.source->patcherNode, w.outlet, w.destination->patcherNode, w.inlet);
    patcher_->ClearSelection();
    for (CXPatcherNode* n : nodes) patcher_->AddToSelection(n);
  }
  const std::vector<std::string>& problems = pasted.problems;
  // Advancing by 25 each time cascades repeated pastes instead of stacking them on one spot.
  pasteOffset_ += QPoint(25, 25);
  engine_.RestartIfIOChanged();
  UpdateEditControls();
  if (!problems.empty()) {
    std::string message;
    for (const auto& p : problems) message += (message.empty() ? "" : "\n") + p;
    Dialogs().MessageBox(message, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
  }
}
