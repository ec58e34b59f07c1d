// "Settings": wave devices per contraption slot with their channel pairs,
// buffer sizes and counts, Overdrive, the two MIDI inputs with the sync
// offset, and the sound-file search folders. Works on copies and hands them
// to the engine only on Apply or OK. GUI thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <QDialog>

class CXNumberEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TRealTimeEngine;

// "( 92 ms )" for one buffer of that many bytes of 16-bit stereo.
std::string BufferDurationText(int bytes);
// "( Total latency = 371 ms )" for `count` such buffers.
std::string BufferLatencyText(int bytes, int count);

// Column 1 of a device grid: per slot " " + the device's name + its channel
// label ("  (*)" for a shared stereo device, "   (3:4)" for a pair of a wider
// one, "   (1:2*)" when the pair is shared). `devices` are indexes into
// `names` (0 = "(None)"); `channels` gives each list entry's channel count.
std::vector<std::string> DeviceCellTexts(const std::array<int, 8>& devices,
                                         const std::vector<std::string>& names,
                                         const std::vector<int>& channels);

class TSettingsForm : public QDialog {
public:
  explicit TSettingsForm(TRealTimeEngine& engine, QWidget* parent = nullptr);
  ~TSettingsForm() override;

  // Reloads the working copies from the engine, then runs the dialog
  // modally. True when it closed with OK.
  bool Execute();

  // Handlers, also driven by tests.
  void FormShow();
  void OkButtonClick();
  void CancelButtonClick();
  void ApplyButtonClick();
  void AddButtonClick();
  void RemoveButtonClick();
  void HelpButtonClick();
  void OutputGridSelectCell(int row);
  void InputGridSelectCell(int row);
  void OutputDeviceComboBoxChange();
  void InputDeviceComboBoxChange();
  void MidiControllersDeviceComboBoxChange();
  void MidiSyncDeviceComboBoxChange();
  void OutUpdateDurations();
  void InUpdateDurations();
  void EnableApplyButton();

  // Selects the first item whose text reads as `value`; none when no item does.
  static void SelectComboItemByNumber(QComboBox* combo, int value);

  int WorkingInDevice(int slot) const { return inDevices_[Index(slot)]; }
  int WorkingOutDevice(int slot) const { return outDevices_[Index(slot)]; }
  int WorkingControllersId() const { return controllersId_; }
  int WorkingSyncInId() const { return syncInId_; }

  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* ApplyButton() const { return applyButton_; }
  QPushButton* HelpButton() const { return helpButton_; }
  QTabWidget* PageControl1() const { return pages_; }
  QTableWidget* OutputGrid() const { return outputGrid_; }
  QTableWidget* InputGrid() const { return inputGrid_; }
  QComboBox* OutputDeviceComboBox() const { return outputDevice_; }
  QComboBox* InputDeviceComboBox() const { return inputDevice_; }
  QComboBox* OutBufferSizeComboBox() const { return outSize_; }
  QComboBox* OutBufferCountComboBox() const { return outCount_; }
  QComboBox* InBufferSizeComboBox() const { return inSize_; }
  QComboBox* InBufferCountComboBox() const { return inCount_; }
  QLabel* OutBufferDurationLabel() const { return outDuration_; }
  QLabel* OutLatencyLabel() const { return outLatency_; }
  QLabel* InBufferDurationLabel() const { return inDuration_; }
  QLabel* InLatencyLabel() const { return inLatency_; }
  QCheckBox* OverdriveCheckBox() const { return overdrive_; }
  QComboBox* MidiControllersDeviceComboBox() const { return midiControllers_; }
  QComboBox* MidiSyncDeviceComboBox() const { return midiSync_; }
  CXNumberEdit* MidiSyncOffsetEdit() const { return syncOffset_; }
  QListWidget* DirectoriesListBox() const { return directories_; }
  QPushButton* AddButton() const { return addButton_; }
  QPushButton* RemoveButton() const { return removeButton_; }
  QPlainTextEdit* Memo1() const { return memo_; }

private:
  static std::size_t Index(int slot) {
    return static_cast<std::size_t>(slot < 0 ? 0 : (slot > 7 ? 7 : slot));
  }
  void FillInputGrid();
  void FillOutputGrid();
  void LoadAudioFromEngine();
  void LoadMidiFromEngine();
  void PlaceDeviceCombo(QTableWidget* grid, QComboBox* combo, int row);
  void ActiveControlChanged(QWidget* now);
  bool ApplyAudio(int outSize, int outCount, int inSize, int inCount);

  TRealTimeEngine& engine_;
  std::array<int, 8> inDevices_{};
  std::array<int, 8> outDevices_{};
  int controllersId_ = -1;
  int syncInId_ = -1;

  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QTableWidget* outputGrid_ = nullptr;
  QTableWidget* inputGrid_ = nullptr;
  QComboBox* outputDevice_ = nullptr;
  QComboBox* inputDevice_ = nullptr;
  QComboBox* outSize_ = nullptr;
  QComboBox* outCount_ = nullptr;
  QComboBox* inSize_ = nullptr;
  QComboBox* inCount_ = nullptr;
  QLabel* outDuration_ = nullptr;
  QLabel* outLatency_ = nullptr;
  QLabel* inDuration_ = nullptr;
  QLabel* inLatency_ = nullptr;
  QCheckBox* overdrive_ = nullptr;
  QComboBox* midiControllers_ = nullptr;
  QComboBox* midiSync_ = nullptr;
  CXNumberEdit* syncOffset_ = nullptr;
  QListWidget* directories_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QMetaObject::Connection focusWatch_;
};
