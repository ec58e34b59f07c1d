// The editor of every plug-in contraption: the plug-in's own editor in a
// native child window where the program runs on X11 and the plug-in has one,
// kept drawing by idle calls and offered the keys pressed over it; otherwise
// a generic editor, a grid of the parameters (name, value text, unit label),
// the selected row repeated in three labels and a slider that sets it from 0
// to 1.
#pragma once

#include "engine/VSTContraption.h"
#include "ui/ContraptionForm.h"

class CXQDSlider;
class QLabel;
class QTableWidget;
class QTimer;
struct TForeignKey;

class TVSTContraptionForm : public TContraptionForm, private PFVSTEditorLink {
public:
  static constexpr int IdleInterval = 30; // ms between idle calls of the plug-in's editor

  // GUI thread. Sized for the editor it will show.
  explicit TVSTContraptionForm(PFContraption* contraption, QWidget* parent = nullptr);
  // Closes the plug-in's editor before its window goes.
  ~TVSTContraptionForm() override;

  // With the plug-in's own editor: sends the changed parameters, under the
  // graph lock, since no bound control does.
  void UpdateCustomControls() override;

  // The handlers of the form's design.
  void FormShow();
  void ValueSliderChange(double value);
  void ParametersGridSelectCell(int column, int row);
  // A right click at (x, y) of the grid's cells: the parameter pop-up menu.
  void ParametersGridMouseDown(Qt::MouseButton button, int x, int y);
  void VSTIdleTimerTimer();

  // Whether the form shows the plug-in's own editor.
  bool ShowsOwnEditor() const { return ownEditor_; }

  QWidget* Panel1;
  QLabel* NameLabel;
  QLabel* ValueLabel;
  QLabel* LabelLabel;
  QTableWidget* ParametersGrid;
  CXQDSlider* ValueSlider;
  QTimer* VSTIdleTimer;
  QWidget* EditorWindow = nullptr; // the native window the plug-in draws into
  VSTSignalProcessor* Processor; // null once the form has closed

protected:
  void FormClose() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The plug-in changed a parameter itself (from its own editor).
  void PluginParameterChanged(int index) override;
  // Bound to each property: sends a changed value, then shows it.
  void ParameterChanged(int index);
  void ShowRow(int row);
  // The form and the editor's window for an editor of w x h pixels.
  void FitEditor(int w, int h);
  void CloseEditor();
  // A key pressed over the plug-in's own editor, offered to it first: true
  // when it used it, false when the program has it.
  bool EditorKey(const TForeignKey& key);

  bool ownEditor_;
  bool shown_ = false;
  bool editorOpen_ = false;
};

// GUI thread, at start-up: every plug-in type gets this editor.
void AttachVSTEditor();
