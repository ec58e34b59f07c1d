// "Parameter Modulation": every contraption of the document with the
// parameters that take a controller, and for the chosen one its MIDI
// sources, its limits, its smoothing and its mapping curve, which the
// "Mapping" page draws and edits. Limits, smoothing and curve change under the
// MIDI control server's lock, which the audio thread holds while it maps
// controller values. GUI thread.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QDialog>
#include <QIcon>

#include "engine/Automation.h"
#include "engine/MidiControl.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"
#include "ui/MidiSourceGroup.h"

class CXNumberEdit;
class PFContinuousPropertyController;
class PFContraption;
class PFPropertyController;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class SXPropertyInfo;

// Where the curve editor draws: the 128 x 128 curve square centred in the
// paint box. Output runs to the right, input (in steps of 128) upwards.
struct TCurveSquare {
  int x0 = 7, y0 = 7;
  static TCurveSquare Centred(int width, int height) { return {(width - 128) / 2, (height - 128) / 2}; }
  // A point's pixel.
  TPoint PointAt(int x, double y) const;
  bool Contains(int X, int Y) const { return X >= x0 && X <= x0 + 128 && Y >= y0 && Y <= y0 + 128; }
};

// The grid colour between the window colour and the text colour: a fifth of
// the way, per channel.
TColor CurveGridColour(TColor window, TColor text);

// The tree's state picture for a node: plain, MIDI, automated or both; a
// parameter node adds 4.
int StateIconIndex(bool midi, bool automated);

// The whole range of a parameter as the dialog shows it.
std::string TotalRangeText(const SXPropertyInfo& info);

class TConfigAutomationForm : public QDialog, public PFMessageReceiver {
public:
  explicit TConfigAutomationForm(QWidget* parent = nullptr, PFMidiControlServer* server = nullptr,
                                 PFMessagePost* post = nullptr);
  ~TConfigAutomationForm() override;

  // Fills and runs the dialog with the parameter chosen (none: a null
  // contraption, -1); the modal result, 1 after "Close".
  int ShowForParameter(PFContraption* contraption, int propertyIndex);

  // A learned source arrives as a posted message (key in wParam).
  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // ---- Handlers, by the form's names ----
  void FormShow();
  void FormHide();
  void OKButtonClick();
  void HelpButtonClick();
  void TreeView1Change();
  void ControllerComboBoxChange(int side);
  void ChannelComboBoxChange(int side);
  void ControlNumberEditChange(int side, double value);
  void QuickMapButtonClick(int side);
  void QuickMapReceived(unsigned key);
  void UpperLimitEditChange(double value);
  void LowerLimitEditChange(double value);
  void SmoothingEditChange(double value);
  void AutomateCheckBoxClick();
  void UpdateStateIcons();
  // The curve editor.
  void MappingCurvePaintBoxPaint();
  void MappingCurvePaintBoxMouseDown(TMouseButton button, int X, int Y);
  void MappingCurvePaintBoxMouseMove(int X, int Y);
  void MappingCurvePaintBoxMouseUp();
  void Timer1Timer();
  void DrawCurveHandle(TCanvas& canvas, int x, int y);

  // Whether MIDI controller input is on; the engine's by default.
  std::function<bool()> MidiControllersEnabled;

  // ---- Controls, in the order of the design ----
  QLabel* Label1;
  QTreeWidget* TreeView1;
  QLabel* Label2;
  QLabel* ParameterNameLabel;
  QLabel* Label3;
  QLabel* TotalRangeLabel;
  QTabWidget* PageControl1;
  QWidget* SourcesTabSheet;
  QWidget* RangeTabSheet;
  QCheckBox* AutomateCheckBox;
  TMidiSourceGroup Groups[2]; // GroupBox1 primary, GroupBox2 secondary
  QLabel* RangeLabel1;
  CXNumberEdit* UpperLimitEdit;
  QLabel* UpperLimitUnitsLabel;
  QLabel* RangeLabel2;
  CXNumberEdit* LowerLimitEdit;
  QLabel* LowerLimitUnitsLabel;
  QLabel* RangeLabel3;
  CXNumberEdit* SmoothingEdit;
  QLabel* RangeLabel7;
  QLabel* RangeLabel4;
  QLabel* RangeLabel5;
  QLabel* RangeLabel6;
  QFrame* Panel1;
  TPaintBox* MappingCurvePaintBox;
  QLabel* MapInputLabel;
  QLabel* MapOutputLabel;
  QTimer* Timer1;
  QPushButton* OKButton;
  QPushButton* HelpButton;
  std::array<QIcon, 8> StatesImageList;

  // ---- State ----
  PFContraption* PresetContraption = nullptr;
  int PresetProperty = -1;
  const SXPropertyInfo* SelectedInfo = nullptr;
  PFPropertyController* Controller = nullptr;
  PFContinuousPropertyController* ContinuousController = nullptr;
  std::unique_ptr<TBitmap> CurveBitmap;
  bool CurveStale = true;
  TColor GridColour;
  bool Dragging = false;
  bool RemoveOnRelease = false;
  int DragBounds[4] = {0, 0, 0, 0}; // minimum x, maximum x, minimum y, maximum y
  int SelectedPoint = -1;

  PFMessagePost::ReceiverId Receiver() const { return receiver_; }
  // Closing from the window's own button or Escape: result 2.
  void reject() override;

private:
  PFMidiControlClient* Client(int side) const;
  // The limits, smoothing and their labels.
  void EnableMappingPage(bool on);
  // The controller of a parameter node, made on first use (the table takes
  // the graph lock); null where none can exist.
  static PFPropertyController* ControllerOf(PFContraption* contraption, int index);
  static bool HasMidi(PFPropertyController* controller);
  static bool IsAutomated(PFPropertyController* controller);
  void SetNodeIcon(QTreeWidgetItem* item, int index);
  TCurveSquare Square() const;
  // The curve changed: redraw it at once.
  void CurveChanged();
  void PlaceInputLabel(int Y, int value);
  void PlaceOutputLabel(int X, double fraction);
  // Changes a copy of the curve's points and puts it in under the server's lock.
  void EditCurve(const std::function<void(MIDIMappingPointList&)>& edit);

  PFMidiControlServer& server_;
  PFMessagePost& post_;
  PFMessagePost::ReceiverId receiver_ = 0;
  bool filling_ = false;
};

// The shared instance, made on first use. GUI thread.
TConfigAutomationForm& ConfigAutomationForm();
