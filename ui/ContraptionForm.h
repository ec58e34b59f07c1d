// The base of every contraption editor: a borderless child of the properties
// pane on a 10-pixel grid, dragged by its 17-pixel header (instance name,
// preset, help and close buttons), with its property bindings, change handlers
// and the refresh by which outside changes reach its controls.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

#include "ui/PropertyBinding.h"

class CXFlatButton;
class CXNumberEdit;
class CXQDKnob;
class CXQDSlider;
class CXRangeSlider;
class PFContraption;
class PFValueHintWindow;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QScrollArea;
class SXProperty;
class SXPropertyInfo;
class SXPropertyTable;
class SXMutex;
class TContraptionFormState;

// Grid arithmetic. A pane scrolled by `scroll`: the position whose content
// coordinate is the multiple of 10 at or below max(pos + scroll, 0).
int SnapToGrid(int pos, int scroll);
int RoundUpToGrid(int size);
// The part of a drag offset moved now: truncated toward zero to 10s.
int DragStep(int offset);
// First placement in content coordinates: the first free 10-pixel cell of the
// visible area, rows first; else the first diagonal step whose top and left
// no other editor shares; else the origin.
QPoint FirstPlacement(int scrollX, int scrollY, int clientWidth, int clientHeight, int width, int height,
                      const std::vector<QRect>& others);
// "--" for no current preset, else the slot number from 1.
std::string PresetCaption(int currentPreset);
// Whether the Set Value dialog can write a property of this type id.
bool CanSetValueOfType(int typeId);

class TContraptionForm : public QWidget {
public:
  using ChangeHandler = std::function<void(TContraptionForm* sender)>;
  static constexpr int HeaderHeight = 17;

  // GUI thread. The header, the maps and the hint window; the form joins the
  // open editors. Derived editors bind their controls after this.
  explicit TContraptionForm(PFContraption* contraption, QWidget* parent = nullptr);
  // Saves its position and clears its state's form under the graph lock, then
  // leaves the open editors.
  ~TContraptionForm() override;

  TContraptionFormState* State = nullptr;
  PFContraption* Contraption;

  // Controls not bound to a property; called at the end of every full refresh.
  virtual void UpdateCustomControls() {}

  // ---- Placement ----
  // Snaps to the grid and marks the document modified.
  void SetBounds(int left, int top, int w, int h);
  void SetClientSize(int w, int h);
  // The same size rule without marking the document: for a size the editor's
  // contents take on their own (a plug-in's editor), not a user's change.
  void FitClientSize(int w, int h);
  void PlaceInPropertiesPane();
  void SavePosition();
  // First show: place, name the header, refresh everything. Then show, raise
  // and scroll into view.
  void ShowInPane();
  // Closes (and so frees) the editor once control returns to the event loop.
  void CloseForm();

  // ---- Refresh protocol ----
  // Any thread with immediately false (only marks); GUI thread otherwise.
  void PropertyChanged(SXProperty* property, bool immediately);
  void AllPropertiesChanged(bool immediately);
  // GUI thread.
  void RefreshControls();
  static void RefreshAllForms();
  static const std::vector<TContraptionForm*>& OpenForms();
  // GUI thread: after a user edit through this editor.
  void PropertyEdited();
  void UpdatePresetCaption();

  // ---- Bindings (GUI thread, in the constructor) ----
  void BindKnob(CXQDKnob* knob, const std::string& name, int id = 0);
  void BindKnobByIndex(CXQDKnob* knob, int index, int id = 0);
  void BindSlider(CXQDSlider* slider, const std::string& name, int id = 0);
  void BindSliderByIndex(CXQDSlider* slider, int index, int id = 0);
  void BindRangeSlider(CXRangeSlider* slider, const std::string& name, int id = 0);
  void BindRangeSliderByIndex(CXRangeSlider* slider, int index, int id = 0);
  void BindNumberEdit(CXNumberEdit* edit, const std::string& name, int id = 0);
  void BindNumberEditByIndex(CXNumberEdit* edit, int index, int id = 0);
  void BindCheckBox(QCheckBox* box, const std::string& name, bool checkedValue, int id = 0);
  void BindCheckBoxByIndex(QCheckBox* box, int index, bool checkedValue, int id = 0);
  void BindNotifyEvent(PFNotifyEventBinding::Event event, const std::string& name, int id = 0);
  void BindNotifyEventByIndex(PFNotifyEventBinding::Event event, int index, int id = 0);
  void BindNull(const std::string& name, int id = 0);
  void BindNullByIndex(int index, int id = 0);
  // The first registration of an id stays.
  void SetChangeHandler(ChangeHandler handler, int id);
  void CallChangeHandler(int id);
  const std::map<SXProperty*, std::unique_ptr<PFPropertyControlBinding>>& Bindings() const { return bindings_; }
  PFPropertyControlBinding* BindingOf(SXProperty* property) const;

  // ---- Parameter pop-up menu ----
  void PopupPropertyMenu(int x, int y, const std::string& name);
  void PopupPropertyMenuByIndex(int x, int y, int index);
  // Points the items at a binding (or at the remembered property).
  void PointPopupAt(std::function<void()> setValue, std::function<void()> modulation,
                    std::function<void()> quickMap);
  QMenu* ParameterPopupMenu() const { return popupMenu_; }
  QAction* SetValueItem() const { return setValueItem_; }
  QAction* ModulationItem() const { return modulationItem_; }
  QAction* QuickMapMIDIItem() const { return quickMapItem_; }
  QAction* QuickMapAutomationItem() const { return quickMapAutomationItem_; }
  // Set Value for any property, then the control and its handler at once.
  void RunSetValue(SXProperty* property, const SXPropertyInfo* info);
  void RunQuickMapMIDI(int index, const SXPropertyInfo* info);
  void RunModulation(int index);

  // ---- Value hint ----
  void ShowValueHint(const QRect& screenRect, const std::string& text, int width);
  void UpdateValueHint(const std::string& text);
  void HideValueHint();
  int ValueHintTextWidth(const std::string& text) const;
  PFValueHintWindow* HintWindow() const { return hint_; }

  // ---- Header ----
  QWidget* HeaderPanel() const { return header_; }
  QLabel* FormLabel() const { return label_; }
  CXFlatButton* PresetButton() const { return presetButton_; }
  CXFlatButton* HelpButton() const { return helpButton_; }
  CXFlatButton* CloseButton() const { return closeButton_; }
  void HeaderMouseDown(int x, int y);
  void HeaderMouseMove(int x, int y);
  void PresetButtonMouseDown();

  // Processor's property table (never null while the form has a contraption).
  SXPropertyTable* Table() const;
  // The scroll area the editor lives in, if any.
  QScrollArea* Pane() const;
  // The graph lock of the contraption's document, null without one.
  SXMutex* GraphLock() const;

protected:
  // The editor is closing: what a derived editor must let go of before its
  // widgets and its contraption do. Called once, first thing in CloseForm.
  virtual void FormClose() {}
  void mousePressEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject*, QEvent*) override;

private:
  template <class B, class... A> void AddBinding(int index, A&&... args);
  bool ValidIndex(int index) const;
  void ScrollPositions(int& h, int& v) const;
  void FitPaneContents();

  std::map<SXProperty*, std::unique_ptr<PFPropertyControlBinding>> bindings_;
  std::vector<std::unique_ptr<PFPropertyControlBinding>> shadowed_; // second bindings of one property
  std::map<int, ChangeHandler> handlers_;
  std::atomic<bool> refreshAllPending_{false};
  std::atomic<bool> refreshCustomPending_{false};
  QPoint dragOffset_;
  QPoint dragPoint_;
  bool dragging_ = false;
  bool shown_ = false;
  bool closing_ = false;

  PFValueHintWindow* hint_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* label_ = nullptr;
  QWidget* controlsPanel_ = nullptr;
  CXFlatButton* presetButton_ = nullptr;
  CXFlatButton* helpButton_ = nullptr;
  CXFlatButton* closeButton_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  QAction* setValueItem_ = nullptr;
  QAction* modulationItem_ = nullptr;
  QAction* quickMapItem_ = nullptr;
  QAction* quickMapAutomationItem_ = nullptr;
  std::function<void()> popupSetValue_, popupModulation_, popupQuickMap_;
};

// Installs the editor hooks of the contraption engine: editors open in `pane`
// (the main window's properties pane when null). GUI thread, at start-up.
void InstallContraptionFormHooks(QScrollArea* pane = nullptr);
// The editors of the built-in input/output types, attached to their makers.
void AttachSoundIOEditors();
