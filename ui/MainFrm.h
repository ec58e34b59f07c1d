// The main window: patcher pane, properties pane, the hidden automation pane,
// menus, dockable toolbars with transport and level meters, and the status
// bar. It owns the objects that join the document to the user.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include "engine/MidiControl.h"
#include "ui/App.h"
#include "ui/CommandLine.h"
#include "ui/DocDialogs.h"

class CXMeter;
class CXNumberEdit;
class CXPatcherConnection;
class CXPatcherNode;
class CXPatcherPanel;
class CXReloadManager;
class PFContraption;
class PFDocument;
class PFDocumentDialogs;
class QAction;
class QFocusEvent;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;
class QToolBar;
class TPatternedScrollBox;
class TExportAsWaveForm;
class TRealTimeEngine;
class TSettingsForm;
class TWinSplit;

// Settings keys of the main window.
inline constexpr const char* kSettingsRoot = "\\Software\\Tallowcrest\\Patchforge\\0.8\\";

// A window rectangle: left, top, width, height.
struct TWindowPlacement {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TWindowPlacement&) const = default;
};

// The stored rectangle made fit for the screens (the first is the primary):
// too large shrinks to the screen, and a rectangle whose title bar would not
// be on any screen (a monitor that is gone, a negative position) is centred
// on the primary screen.
TWindowPlacement ClampWindowPlacement(TWindowPlacement stored, const std::vector<QRect>& screens);

// "bar · beat" for a clock position in ticks (24 per beat, 4 beats a bar).
std::string TimecodeText(int ticks);

// Whether clipboard text holds copied contraptions.
bool IsContraptionText(const std::string& text);

// Fills `parent` with the plug-ins of the plug-in folder, which it scans
// (registering their makers), subfolders as submenus; an item's click calls
// `click` with its maker's index. False, adding nothing, when none was found.
bool BuildVSTPluginMenu(QMenu* parent, const std::function<void(int makerIndex)>& click);

class TMainForm : public QMainWindow, public PFMessageReceiver, public TPaneLayout {
public:
  // GUI thread. `args` is the command line without the program name. The
  // engine outlives the window.
  TMainForm(TRealTimeEngine& engine, std::vector<std::string> args, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Restores placement, meters and toolbars and builds the "New" menu. Each
  // step stands on its own: one that fails is reported and the rest still run.
  void FormCreate();

  // ---- Panes and controls (tests, editors) ----
  PFDocument* Document() const { return document_; }
  TRealTimeEngine& Engine() const { return engine_; }
  CXPatcherPanel* PatcherPanel() const { return patcher_; }
  TPatternedScrollBox* PropertiesPane() const { return scrollBox_; }
  QWidget* ContentArea() const { return contentArea_; }
  QWidget* PatcherPane() const { return panel2_; }
  QWidget* AutomationPanel() const { return automationPanel_; }
  TWinSplit* WinSplit1() const { return winSplit1_; }
  TWinSplit* WinSplit2() const { return winSplit2_; }
  QMenu* NewMenu() const { return newMenu_; }
  QMenu* PatcherObjectPopup() const { return objectPopup_; }
  QMenu* PatcherNoObjectPopup() const { return noObjectPopup_; }
  QAction* Action(const char* name) const;
  CXMeter* Meter(int index) const { return meters_[std::size_t(index)]; } // 0-7 in, 8-15 out
  QLabel* TimecodePanel() const { return timecode_; }
  CXNumberEdit* TempoNumberEdit() const { return tempo_; }
  QToolBar* Toolbar(int index) const { return toolbars_[std::size_t(index)]; } // Standard, Transport, In, Out
  QTimer* MeterAndClockUpdate() const { return meterTimer_; }
  QTimer* CPULoadUpdate() const { return cpuTimer_; }
  const std::string& StatusText() const { return statusText_; }
  QPoint PasteOffset() const { return pasteOffset_; }
  QPoint LastRightClick() const { return rightClick_; }

  // The export and settings dialogs, made on first use (the program makes
  // them at start).
  TExportAsWaveForm& ExportAsWaveForm();
  TSettingsForm& SettingsForm();

  // ---- Window ----
  void UpdateTitle();
  void LoadMainWindowPlacement();
  void SaveMainWindowPlacement();

  // ---- File, View and Help ----
  void FileMenuClick();
  void FileNewItemClick();
  void FileOpenItemClick();
  void ReopenFile(const std::string& path);
  void FileRevertItemClick();
  void FileSaveItemClick();
  void FileSaveAsItemClick();
  void ExportAsWaveItemClick();
  void FileExitItemClick();
  void SettingsItemClick();
  void ViewMenuClick();
  void ToolbarsItemClick();
  void StatusBarItemClick();
  void PatcherPaneItemClick();
  void PropertiesPaneItemClick();
  void AutomationPaneItemClick();
  void VolumeControlItemClick();
  void HelpTopicsItemClick();
  void HelpAboutItemClick();
  void ContentAreaResize();
  // The meters of a toolbar after it moved to an area (or floats).
  void ToolbarDockChanged(QToolBar* toolbar);

  // ---- Patch editing ----
  void PatcherPanelMouseDown(int x, int y);
  void NewContraptionItemClick(int makerIndex);
  void PatcherEditItemClick();
  void PatcherHelpItemClick();
  void PatcherDeleteItemClick();
  void RebuildPatcher();

  // ---- Clipboard and Edit ----
  bool ClipboardHasContraptions();
  void CopySelection();
  void UpdateEditControls();
  void UndoItemClick();
  void RedoItemClick() {}
  void CutItemClick();
  void CopyItemClick();
  void PasteItemClick();
  void ClearItemClick();
  void SelectAllItemClick();
  void PatcherPasteItemClick();

  // ---- Transport, meters and timers ----
  void UpdateTransportState();
  void ControlMenuClick();
  void EnableAudioItemClick();
  void EnableMIDIControllersItemClick();
  void ConfigureModulationItemClick();
  void PlayFromStartToolButtonClick();
  void PlayToolButtonClick();
  void StopToolButtonClick();
  void GTSToolButtonClick();
  void ChaseSyncItemClick();
  void TempoNumberEditChange(double value);
  void MeterUpdateTimerTimer();
  void CPULoadUpdateTimer();
  void ConfigureLevelMetersItemClick();
  // Meters 0-7 are SoundIn, AuxIn1-7; 8-15 SoundOut, AuxOut1-7.
  bool IsMeterVisible(int index) const;
  void SetMeterVisible(int index, bool visible);
  void LoadMeterVisibility();
  void SaveMeterVisibility();

  // The engine's messages (chase sync started or stopped the transport).
  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // Closing as the window's own close does: false when the document refused.
  bool FormClose();
  // The session ends (a termination signal): audio stops, a recording keeps
  // what it has, the settings are saved, and every event loop is left at
  // once, asking nothing; unsaved changes are not kept.
  void Terminate();
  // The program's exit stores the settings part by part, here and then in
  // the engine: one act, whose shared failure is reported once.
  TGuardedSequence& ExitSequence() { return exit_; }
  // The help file's contents (F1).
  void WMHelp();

  // The panes as the document file keeps them.
  int PatcherPaneWidth() const override;
  int MaxPatcherPaneWidth() const override;
  void SetPatcherPaneWidth(int width) override;
  bool PatcherPaneVisible() const override;
  void SetPatcherPaneVisible(bool visible) override;
  bool PropertiesPaneVisible() const override;
  void SetPropertiesPaneVisible(bool visible) override;

protected:
  // A shortcut acts on its command's state at the moment it is pressed: the
  // opening handler of the command's menu runs first, as when the menu opens.
  // A control that loses the focus to the menu bar stays in charge.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  friend class TCpuLoadPanel;
  void BuildMenus();
  void BuildToolbars();
  void BuildContent();
  void BuildNewMenu();
  void FormDestroy();
  void FirstShow();
  // The control the Edit commands act on: the focused one, except that the
  // menu bar worked from the keyboard leaves the control it took the focus
  // from in charge.
  QWidget* FocusedControl() const;
  bool PatcherFocused() const;
  // The time code shows a clock position, bar and beat.
  void ShowTimecode(std::int32_t ticks);
  void ShowStandingClock();
  void Paste();
  void PasteText(const std::string& text);
  CXPatcherNode* AddNodeFor(PFContraption* c, int x, int y);
  void DetachPatcherEvents();
  void AttachPatcherEvents();
  void StartEngine(bool clockStarted);
  void StopTimersAndPanels();
  void SaveToolbarLayout();
  void LoadToolbarLayout();
  bool CloseDocument();
  // Runs a command that may replace the document's contents; true when it did.
  bool ReplacingDocument(const std::function<bool()>& command);

  TRealTimeEngine& engine_;
  CommandLineOptions options_;
  std::unique_ptr<CXReloadManager> recent_;
  std::unique_ptr<TExportAsWaveForm> exportForm_;
  std::unique_ptr<TSettingsForm> settingsForm_;
  std::unique_ptr<PFDocumentDialogs> docDialogs_;
  PFDocument* document_ = nullptr;
  QPoint rightClick_{0, 0};
  bool playCursorShown_ = false;
  std::int32_t timecodeTicks_ = 0; // the position the time code shows
  QPoint pasteOffset_{25, 25};
  bool shownOnce_ = false;
  bool closed_ = false;
  TGuardedSequence exit_;
  bool terminating_ = false;
  std::string statusText_;

  CXPatcherPanel* patcher_ = nullptr;
  QWidget* contentArea_ = nullptr;
  QWidget* panel2_ = nullptr;
  TWinSplit* winSplit1_ = nullptr;
  TWinSplit* winSplit2_ = nullptr;
  TPatternedScrollBox* scrollBox_ = nullptr;
  QWidget* automationPanel_ = nullptr;
  QWidget* cpuPanel_ = nullptr;
  QLabel* statusPanel1_ = nullptr;
  QMenu* objectPopup_ = nullptr;
  QMenu* noObjectPopup_ = nullptr;
  QMenu* newMenu_ = nullptr;
  QMenu* reopenMenu_ = nullptr;
  std::array<QToolBar*, 4> toolbars_{};
  std::array<CXMeter*, 16> meters_{};
  std::array<QAction*, 16> meterActions_{};
  QLabel* timecode_ = nullptr;
  CXNumberEdit* tempo_ = nullptr;
  std::vector<QAction*> timecodeGroup_; // hidden on a side dock
  QTimer* meterTimer_ = nullptr;
  QTimer* cpuTimer_ = nullptr;
  QSocketNotifier* wake_ = nullptr;
  PFMessagePost::ReceiverId receiverId_ = 0;
};

// The one main window while it exists.
extern TMainForm* MainForm;
