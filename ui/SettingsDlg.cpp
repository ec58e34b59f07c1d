/*
 * Builds the four-tab settings dialog and moves values between it and the real-time engine.
 * FormShow loads every control from the engine. User edits change only the form's own copies (slot
 * devices, MIDI ids, combo choices) and enable Apply. ApplyButtonClick validates those copies,
 * pushes them to the engine and reloads from it, so the controls show what the engine actually
 * accepted. Each device grid is edited through a single combo box that is laid over the clicked
 * cell and parked off-screen when focus moves elsewhere. The free functions compute the buffer
 * timing texts and the per-slot device labels.
 */
#include "ui/SettingsDlg.h"

#include <charconv>
#include <cmath>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controls/CXNumberEdit.h"
#include "engine/RealTimeEng.h"
#include "platform/ui/ComboBox.h"
#include "ui/App.h"
#include "ui/DirectorySelectionFrm.h"
#include "ui/FileLocations.h"
#include "ui/HelpFile.h"
#include "ui/TextUtils.h"

namespace {

constexpr int kSettingsHelpContext = 2003;

// Takes 4 bytes per frame at 44100 Hz and truncates only after multiplying by the count. Example:
// 4096 bytes gives 1024 frames, which is 23.2 ms shown as 23, while 3 buffers give 69.66 shown as
// 69, not 3 × 23.
int BufferMs(int bytes, int count) {
  const int frames = bytes / 4;
  return static_cast<int>(std::trunc(frames / 44100.0 * 1000.0 * count));
}

// The combo box's text as an integer; nothing when it is not one.
bool ComboNumber(const QComboBox* combo, int& value) {
  const std::string text = combo->currentText().toStdString();
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // The whole text must parse, so a leading space, a sign such as "+", or trailing characters make
  // it fail.
  return ec == std::errc() && p == end && !text.empty();
}

// Builds eight rows: the slot name in column 0 and the device text in column 1. No cell is
// editable, because devices are picked through the overlaid combo box. The size is the column
// widths plus 4 for the frame, so no scroll bars are needed.
QTableWidget* MakeGrid(QWidget* parent, const char* const* names) {
  auto* grid = new QTableWidget(8, 2, parent);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->setColumnWidth(0, 69);
  grid->setColumnWidth(1, 177);
  for (int r = 0; r < 8; ++r) {
    grid->setRowHeight(r, 19);
    auto* name = new QTableWidgetItem(QString::fromUtf8(names[r]));
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(r, 0, name);
    auto* device = new QTableWidgetItem(QString());
    device->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(r, 1, device);
  }
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setFixedSize(69 + 177 + 4, 8 * 19 + 4);
  return grid;
}

QComboBox* MakeList(QWidget* parent, const QStringList& items) {
  auto* combo = new TComboBox(parent);
  combo->addItems(items);
  return combo;
}

void FillGrid(QTableWidget* grid, const std::vector<std::string>& texts) {
  // Only the first eight texts are used. A shorter vector leaves the remaining rows as they were.
  for (int r = 0; r < 8 && r < static_cast<int>(texts.size()); ++r)
    grid->item(r, 1)->setText(QString::fromStdString(texts[static_cast<std::size_t>(r)]));
  grid->viewport()->update();
}

// The counts are in device-list order, so they can be indexed by device number just like the
// names.
std::vector<int> ChannelCounts(const std::vector<std::string>& names, bool output,
                               const CXWaveStream& stream) {
  std::vector<int> counts(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    counts[i] = output ? stream.OutputDeviceChannelCount(static_cast<int>(i))
                       : stream.InputDeviceChannelCount(static_cast<int>(i));
  return counts;
}

} // namespace

std::string BufferDurationText(int bytes) { return "( " + std::to_string(BufferMs(bytes, 1)) + " ms )"; }

std::string BufferLatencyText(int bytes, int count) {
  return "( Total latency = " + std::to_string(BufferMs(bytes, count)) + " ms )";
}

// Builds one text per slot: the device name, plus a channel-pair label when that device is shared
// or has other than two channels. An unknown device number shows the first device's name, and
// device 0 or an unknown device gets no label.
std::vector<std::string> DeviceCellTexts(const std::array<int, 8>& devices,
                                         const std::vector<std::string>& names,
                                         const std::vector<int>& channels) {
  std::vector<std::string> texts(devices.size());
  for (std::size_t s = 0; s < devices.size(); ++s) {
    const int d = devices[s];
    const bool known = d >= 0 && static_cast<std::size_t>(d) < names.size();
    std::string label;
    if (known && d != 0) {
      // n counts all the slots using this device, and k counts those before this slot, giving the
      // slot's position among them.
      int n = 0, k = 0;
      for (std::size_t t = 0; t < devices.size(); ++t)
        if (devices[t] == d) {
          ++n;
          if (t < s) ++k;
        }
      const int c = static_cast<std::size_t>(d) < channels.size() ? channels[static_cast<std::size_t>(d)] : 2;
      // For stereo devices, or devices with no channel count, only sharing is marked, with "(*)".
      if (c == 2 || c <= 0) {
        if (n > 1) label = "  (*)";
      } else {
        // Pairs wrap around the device's channels. Example: c = 4 and three slots, so n = 3 and
        // need = 6. For k = 0, a = 1 and 1 < 6 % 4 = 2, giving "(1:2*)". For k = 1, a = 3, giving
        // "(3:4)". For k = 2, a wraps to 1, giving "(1:2*)".
        const int a = (2 * k) % c + 1;
        const int need = 2 * n;
        const bool shared = need >= 2 * c || (need > c && need < 2 * c && a < need % c);
        label = "   (" + std::to_string(a) + ":" + std::to_string(a + 1) + (shared ? "*)" : ")");
      }
    }
    // The leading space matches the leading space in the slot names.
    std::string text = " ";
    if (known)
      text += names[static_cast<std::size_t>(d)];
    else if (!names.empty())
      text += names[0];
    texts[s] = text + label;
  }
  return texts;
}

TSettingsForm::TSettingsForm(TRealTimeEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setWindowTitle("Settings");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(378, 423);

  pages_ = new QTabWidget(this);
  // Tabs as wide as their captions need in the font we have.
  pages_->setStyleSheet("QTabBar::tab { min-width: 60px; }");
  pages_->setUsesScrollButtons(false);
  // These are the offered buffer sizes and counts. Their text is parsed back into numbers on
  // Apply.
  const QStringList sizes = {"2048", "4096", "8192", "16384", "32768", "65536"};
  const QStringList counts = {"2", "3", "4", "5", "6", "7", "8"};
  CXWaveStream& stream = engine_.WaveStream();

  // One page per direction: device grid with its in-place combo box, buffers.
  auto makeAudioPage = [&](const char* tab, const char* group, const char* const* slotNames, bool output) {
    auto* page = new QWidget;
    auto* box = new QGroupBox(group, page);
    auto* layout = new QGridLayout(box);
    layout->addWidget(new QLabel("Devices:"), 0, 0, 1, 2);
    QTableWidget* grid = MakeGrid(box, slotNames);
    layout->addWidget(grid, 1, 0, 1, 2);
    // The device combo is parked far to the left, out of sight, until a grid cell is selected.
    QComboBox* device = new TComboBox(box);
    const auto& names = output ? stream.OutputDeviceList() : stream.InputDeviceList();
    for (const auto& n : names) device->addItem(QString::fromStdString(n));
    device->move(-1000, 0);
    device->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(new QLabel("Buffer size (bytes):"), 2, 0);
    QComboBox* size = MakeList(box, sizes);
    layout->addWidget(size, 2, 1);
    auto* duration = new QLabel(box);
    layout->addWidget(duration, 3, 1);
    layout->addWidget(new QLabel("Number of buffers per device:"), 4, 0);
    QComboBox* count = MakeList(box, counts);
    layout->addWidget(count, 4, 1);
    auto* latency = new QLabel(box);
    layout->addWidget(latency, 5, 0, 1, 2);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(box);
    // Only the output page has the Overdrive box.
    if (output) {
      overdrive_ = new QCheckBox("Overdrive", box);
      layout->addWidget(overdrive_, 6, 0, 1, 2);
      outputGrid_ = grid, outputDevice_ = device, outSize_ = size, outCount_ = count;
      outDuration_ = duration, outLatency_ = latency;
    } else {
      inputGrid_ = grid, inputDevice_ = device, inSize_ = size, inCount_ = count;
      inDuration_ = duration, inLatency_ = latency;
    }
    // The combo box lives beside the grid's layout and is laid over a cell.
    layout->removeWidget(device);
    // After being taken out of the layout, the combo is reparented to the group box and parked
    // again, so the layout never positions it.
    device->setParent(box);
    device->move(-1000, 0);
    pages_->addTab(page, tab);
  };
  static const char* const outNames[] = {" SoundOut", " AuxOut1", " AuxOut2", " AuxOut3",
                                         " AuxOut4",  " AuxOut5", " AuxOut6", " AuxOut7"};
  static const char* const inNames[] = {" SoundIn", " AuxIn1", " AuxIn2", " AuxIn3",
                                        " AuxIn4",  " AuxIn5", " AuxIn6", " AuxIn7"};
  makeAudioPage("Audio Output", "Output Device", outNames, true);
  makeAudioPage("Audio Input", "Input Devices", inNames, false);

  {
    auto* page = new QWidget;
    auto* box = new QGroupBox("MIDI Devices", page);
    auto* layout = new QGridLayout(box);
    layout->addWidget(new QLabel("MIDI Controllers Device:"), 0, 0);
    midiControllers_ = new TComboBox(box);
    // "(None)" takes index 0, so combo index equals device id plus 1. LoadMidiFromEngine and the
    // change handlers rely on this.
    midiControllers_->addItem("(None)");
    for (const auto& n : engine_.ControllersInput().DeviceNames())
      midiControllers_->addItem(QString::fromStdString(n));
    layout->addWidget(midiControllers_, 0, 1, 1, 2);
    layout->addWidget(new QLabel("MIDI Sync Device:"), 1, 0);
    midiSync_ = new TComboBox(box);
    midiSync_->addItem("(None)");
    for (const auto& n : engine_.SyncInput().DeviceNames()) midiSync_->addItem(QString::fromStdString(n));
    layout->addWidget(midiSync_, 1, 1, 1, 2);
    layout->addWidget(new QLabel("Sync Offset:"), 2, 0);
    syncOffset_ = new CXNumberEdit(box);
    syncOffset_->SetMin(-10000);
    syncOffset_->SetMax(10000);
    syncOffset_->SetIncrement(5);
    syncOffset_->SetAutoIncrement(false);
    layout->addWidget(syncOffset_, 2, 1);
    layout->addWidget(new QLabel("( ms )"), 2, 2);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(box);
    pageLayout->addStretch();
    // "&&" shows a literal ampersand in the tab caption instead of a mnemonic.
    pages_->addTab(page, "MIDI && Sync");
  }
  {
    auto* page = new QWidget;
    auto* box = new QGroupBox("Soundfile Directories", page);
    auto* layout = new QVBoxLayout(box);
    directories_ = new QListWidget(box);
    layout->addWidget(directories_);
    auto* buttons = new QHBoxLayout;
    addButton_ = new QPushButton("Add...", box);
    removeButton_ = new QPushButton("Remove", box);
    buttons->addStretch();
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    layout->addLayout(buttons);
    memo_ = MakeNoticeMemo(page, "Soundfiles referenced within Patchforge documents are stored in "
                                 "relative form if they are contained within directories or sub-directories "
                                 "of either: the directory the Patchforge document is contained in, the "
                                 "directories listed above, or the Patchforge application directory. "
                                 "Files are also searched for in that order.");
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(box);
    pageLayout->addWidget(memo_);
    pages_->addTab(page, "Directories");
  }

  okButton_ = new QPushButton("OK", this);
  cancelButton_ = new QPushButton("Cancel", this);
  applyButton_ = new QPushButton("Apply", this);
  helpButton_ = new QPushButton("&Help", this);
  okButton_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {okButton_, cancelButton_, applyButton_, helpButton_}) buttons->addWidget(b);
  auto* main = new QVBoxLayout(this);
  main->addWidget(pages_);
  main->addLayout(buttons);

  // User actions only: setting a control from code raises nothing.
  connect(okButton_, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(applyButton_, &QPushButton::clicked, this, [this] { Guarded([this] { ApplyButtonClick(); }); });
  connect(helpButton_, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  connect(addButton_, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(removeButton_, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  // The overdrive state is read only at Apply, so clicking it just enables Apply.
  connect(overdrive_, &QCheckBox::clicked, this, [this] { EnableApplyButton(); });
  connect(outSize_, &QComboBox::activated, this, [this] { OutUpdateDurations(); });
  connect(outCount_, &QComboBox::activated, this, [this] { OutUpdateDurations(); });
  connect(inSize_, &QComboBox::activated, this, [this] { InUpdateDurations(); });
  connect(inCount_, &QComboBox::activated, this, [this] { InUpdateDurations(); });
  connect(outputDevice_, &QComboBox::activated, this, [this] { OutputDeviceComboBoxChange(); });
  connect(inputDevice_, &QComboBox::activated, this, [this] { InputDeviceComboBoxChange(); });
  connect(midiControllers_, &QComboBox::activated, this, [this] { MidiControllersDeviceComboBoxChange(); });
  connect(midiSync_, &QComboBox::activated, this, [this] { MidiSyncDeviceComboBoxChange(); });
  connect(outputGrid_, &QTableWidget::cellClicked, this, [this](int r, int) { OutputGridSelectCell(r); });
  connect(inputGrid_, &QTableWidget::cellClicked, this, [this](int r, int) { InputGridSelectCell(r); });
  syncOffset_->OnChange = [this](QWidget*, double) { EnableApplyButton(); };
  // The connection is made on the application object and is stored so the destructor can drop it.
  // Focus changes while another window is active are ignored.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (isActiveWindow()) ActiveControlChanged(now);
  });
}

TSettingsForm::~TSettingsForm() { disconnect(focusWatch_); }

// Every run reloads from the engine first. Returns true only for OK; changes already applied with
// Apply stay applied after Cancel.
bool TSettingsForm::Execute() {
  FormShow();
  return Dialogs().ShowModal(*this) == QDialog::Accepted;
}

// Matches items by their parsed number, not their text. When nothing matches, the combo is left
// blank (index -1) rather than showing a stale choice.
void TSettingsForm::SelectComboItemByNumber(QComboBox* combo, int value) {
  for (int i = 0; i < combo->count(); ++i) {
    const std::string text = combo->itemText(i).toStdString();
    int n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && p == text.data() + text.size() && n == value) {
      combo->setCurrentIndex(i);
      return;
    }
  }
  combo->setCurrentIndex(-1);
}

// Copies each slot's device from the engine into the form's arrays. From here on, edits change
// only these copies until Apply.
void TSettingsForm::LoadAudioFromEngine() {
  CXWaveStream& stream = engine_.WaveStream();
  for (int s = 0; s < 8; ++s) {
    inDevices_[Index(s)] = engine_.InDevice(s);
    outDevices_[Index(s)] = engine_.OutDevice(s);
  }
  SelectComboItemByNumber(outCount_, stream.OutputBufferCount());
  SelectComboItemByNumber(outSize_, stream.OutputBufferSize());
  outDuration_->setText(QString::fromStdString(BufferDurationText(stream.OutputBufferSize())));
  outLatency_->setText(
      QString::fromStdString(BufferLatencyText(stream.OutputBufferSize(), stream.OutputBufferCount())));
  overdrive_->setChecked(stream.Overdrive());
  FillInputGrid();
  SelectComboItemByNumber(inCount_, stream.InputBufferCount());
  SelectComboItemByNumber(inSize_, stream.InputBufferSize());
  inDuration_->setText(QString::fromStdString(BufferDurationText(stream.InputBufferSize())));
  inLatency_->setText(
      QString::fromStdString(BufferLatencyText(stream.InputBufferSize(), stream.InputBufferCount())));
  FillOutputGrid();
}

void TSettingsForm::LoadMidiFromEngine() {
  controllersId_ = engine_.ControllersInput().DeviceId();
  syncInId_ = engine_.SyncInput().DeviceId();
  // An id of -1 selects index 0, "(None)". An id past the end of the list leaves the combo blank.
  midiControllers_->setCurrentIndex(controllersId_ + 1 < midiControllers_->count() ? controllersId_ + 1 : -1);
  midiSync_->setCurrentIndex(syncInId_ + 1 < midiSync_->count() ? syncInId_ + 1 : -1);
  syncOffset_->SetValue(engine_.GetSyncOffset());
}

// Apply is disabled after loading, so the dialog opens with nothing pending. It also always opens
// on the first tab.
void TSettingsForm::FormShow() {
  LoadAudioFromEngine();
  directories_->clear();
  for (const auto& d : SoundfileSearchDirectories()) directories_->addItem(QString::fromStdString(d));
  applyButton_->setEnabled(false);
  pages_->setCurrentIndex(0);
  LoadMidiFromEngine();
}

void TSettingsForm::FillInputGrid() {
  const CXWaveStream& stream = engine_.WaveStream();
  FillGrid(inputGrid_, DeviceCellTexts(inDevices_, stream.InputDeviceList(),
                                       ChannelCounts(stream.InputDeviceList(), false, stream)));
}

void TSettingsForm::FillOutputGrid() {
  const CXWaveStream& stream = engine_.WaveStream();
  FillGrid(outputGrid_, DeviceCellTexts(outDevices_, stream.OutputDeviceList(),
                                        ChannelCounts(stream.OutputDeviceList(), true, stream)));
}

void TSettingsForm::EnableApplyButton() { applyButton_->setEnabled(true); }

void TSettingsForm::OutUpdateDurations() {
  int size = 0, count = 0;
  // The labels are updated only when both combos parse, but any change still enables Apply.
  if (ComboNumber(outSize_, size) && ComboNumber(outCount_, count)) {
    outDuration_->setText(QString::fromStdString(BufferDurationText(size)));
    outLatency_->setText(QString::fromStdString(BufferLatencyText(size, count)));
  }
  EnableApplyButton();
}

void TSettingsForm::InUpdateDurations() {
  int size = 0, count = 0;
  if (ComboNumber(inSize_, size) && ComboNumber(inCount_, count)) {
    inDuration_->setText(QString::fromStdString(BufferDurationText(size)));
    inLatency_->setText(QString::fromStdString(BufferLatencyText(size, count)));
  }
  EnableApplyButton();
}

void TSettingsForm::PlaceDeviceCombo(QTableWidget* grid, QComboBox* combo, int row) {
  // The cell rectangle is in viewport coordinates, so it is shifted by the viewport's offset
  // inside the combo's parent. The +1 offsets and +2 width cover the cell's border, and raise()
  // keeps the combo above the grid.
  const QRect cell = grid->visualRect(grid->model()->index(row, 1));
  const QPoint origin = grid->viewport()->mapTo(combo->parentWidget(), QPoint(0, 0));
  combo->setGeometry(origin.x() + cell.left() + 1, origin.y() + cell.top() + 1, cell.width() + 2,
                     cell.height());
  combo->raise();
}

void TSettingsForm::OutputGridSelectCell(int row) {
  if (row < 0 || row > 7) return;
  outputGrid_->setCurrentCell(row, 1);
  // The combo lists devices in device order, so the slot's device number is also the combo index.
  outputDevice_->setCurrentIndex(outDevices_[Index(row)]);
  PlaceDeviceCombo(outputGrid_, outputDevice_, row);
}

void TSettingsForm::InputGridSelectCell(int row) {
  if (row < 0 || row > 7) return;
  inputGrid_->setCurrentCell(row, 1);
  inputDevice_->setCurrentIndex(inDevices_[Index(row)]);
  PlaceDeviceCombo(inputGrid_, inputDevice_, row);
}

void TSettingsForm::OutputDeviceComboBoxChange() {
  const int row = outputGrid_->currentRow();
  // Nothing happens before a row is selected, or while the combo shows no item.
  if (row < 0 || outputDevice_->currentIndex() < 0) return;
  outDevices_[Index(row)] = outputDevice_->currentIndex();
  // The whole grid is refilled because sharing labels on other slots depend on this slot's device.
  FillOutputGrid();
  EnableApplyButton();
}

void TSettingsForm::InputDeviceComboBoxChange() {
  const int row = inputGrid_->currentRow();
  if (row < 0 || inputDevice_->currentIndex() < 0) return;
  inDevices_[Index(row)] = inputDevice_->currentIndex();
  FillInputGrid();
  EnableApplyButton();
}

void TSettingsForm::MidiControllersDeviceComboBoxChange() {
  // Index 0, "(None)", becomes id -1.
  controllersId_ = midiControllers_->currentIndex() - 1;
  EnableApplyButton();
}

void TSettingsForm::MidiSyncDeviceComboBoxChange() {
  syncInId_ = midiSync_->currentIndex() - 1;
  EnableApplyButton();
}

// Focus entering a grid opens that grid's combo on its current row, or on row 0 when no row is
// current. Focus moving to any other control in the dialog, other than the combos or their
// children, parks both combos off-screen. It also sets them to click focus so tabbing skips them.
// Focus leaving the dialog changes nothing.
void TSettingsForm::ActiveControlChanged(QWidget* now) {
  if (now == outputGrid_) {
    OutputGridSelectCell(outputGrid_->currentRow() < 0 ? 0 : outputGrid_->currentRow());
    outputDevice_->setFocusPolicy(Qt::StrongFocus);
  } else if (now == inputGrid_) {
    InputGridSelectCell(inputGrid_->currentRow() < 0 ? 0 : inputGrid_->currentRow());
    inputDevice_->setFocusPolicy(Qt::StrongFocus);
  } else if (now != outputDevice_ && now != inputDevice_ && now && isAncestorOf(now) &&
             !outputDevice_->isAncestorOf(now) && !inputDevice_->isAncestorOf(now)) {
    for (QComboBox* c : {outputDevice_, inputDevice_}) {
      c->setFocusPolicy(Qt::ClickFocus);
      c->move(-500, c->y());
    }
  }
}

void TSettingsForm::AddButtonClick() {
  if (std::optional<std::string> dir = DirectorySelectionForm().Execute()) {
    std::string entry = *dir;
    // Stored entries always end with '/'.
    if (entry.empty() || entry.back() != '/') entry += '/';
    directories_->addItem(QString::fromStdString(entry));
  }
  EnableApplyButton();
}

void TSettingsForm::RemoveButtonClick() {
  // The current item is removed only when it is also selected.
  if (directories_->currentRow() >= 0 && directories_->currentItem() &&
      directories_->currentItem()->isSelected())
    delete directories_->takeItem(directories_->currentRow());
  EnableApplyButton();
}

void TSettingsForm::HelpButtonClick() { ShowHelpContext(kSettingsHelpContext); }

void TSettingsForm::OkButtonClick() {
  // Pending changes are applied only when Apply is enabled, meaning something changed since the
  // last load or apply.
  if (applyButton_->isEnabled()) ApplyButtonClick();
  done(QDialog::Accepted);
}

void TSettingsForm::CancelButtonClick() { done(QDialog::Rejected); }

// Audio goes off around the buffer and device changes; a restart that fails
// leaves it off, says so, and the controls show what the engine now holds.
bool TSettingsForm::ApplyAudio(int outSize, int outCount, int inSize, int inCount) {
  CXWaveStream& stream = engine_.WaveStream();
  // The engine is stopped for the changes and restarted only if it was running before.
  const bool wasOn = engine_.IsActive();
  std::string failure;
  try {
    if (wasOn) engine_.Stop();
    stream.SetOutputBuffers(outCount, outSize);
    stream.SetInputBuffers(inCount, inSize);
    for (int s = 0; s < 8; ++s) {
      engine_.SetInDevice(s, inDevices_[Index(s)]);
      engine_.SetOutDevice(s, outDevices_[Index(s)]);
    }
    stream.SetOverdrive(overdrive_->isChecked());
    if (wasOn && !engine_.Start()) failure = "The audio devices could not be started.";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The stream may have corrected sizes, counts or devices.
  LoadAudioFromEngine();
  if (failure.empty()) return true;
  Dialogs().MessageBox("Audio could not be restarted with these settings, so it is now off.\n\n" + failure,
                       kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
  return false;
}

void TSettingsForm::ApplyButtonClick() {
  int inSize = 0, outSize = 0, inCount = 0, outCount = 0;
  // The first combo that does not parse is reported, and the whole apply stops before anything
  // reaches the engine.
  for (auto [combo, value] : {std::pair{inSize_, &inSize}, std::pair{outSize_, &outSize},
                              std::pair{inCount_, &inCount}, std::pair{outCount_, &outCount}}) {
    if (!ComboNumber(combo, *value)) {
      std::string text(1, '\'');
      text.append(combo->currentText().toStdString()).append("' is not a valid integer value.");
      Dialogs().MessageBox(text, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
      return;
    }
  }
  // Input buffers must be at least as large as output buffers. Example: output 8192 and input 4096
  // makes input 8192, and the combo is updated to show it.
  if (inSize < outSize) {
    SelectComboItemByNumber(inSize_, outSize);
    Dialogs().MessageBox(
        "You have selected an invalid Audio Input buffer size.\n"
        "The Audio Input buffer size must be greater than or equal to the Audio Output buffer "
        "size.\nThe Audio Input buffer size has been reset to the Audio Output buffer size.",
        "Invalid Audio Input Buffer Size", TMsgButtons::OK, TMsgIcon::Warning);
    inSize = outSize;
  }
  // The result is not checked: directories and MIDI settings are applied even when audio could not
  // restart.
  ApplyAudio(outSize, outCount, inSize, inCount);

  std::vector<std::string> search;
  for (int i = 0; i < directories_->count(); ++i)
    search.push_back(directories_->item(i)->text().toStdString());
  SetSoundfileSearchDirectories(std::move(search));

  // Snapshots are taken before reopening, so a device that was working and is now off is reported
  // with its last error. A device that was already off is not reported.
  const bool controllersOn = engine_.MidiControllersEnabled();
  const bool chaseOn = engine_.ChaseSyncEnabled();
  engine_.SetMidiDevices(controllersId_, syncInId_);
  std::string midiFailure;
  if (controllersOn && !engine_.MidiControllersEnabled())
    midiFailure +=
        "The MIDI controllers device could not be opened. " + engine_.ControllersInput().LastError() + "\n";
  if (chaseOn && !engine_.ChaseSyncEnabled())
    midiFailure += "The MIDI sync device could not be opened. " + engine_.SyncInput().LastError() + "\n";
  engine_.SetSyncOffset(syncOffset_->Value());
  // Reloading shows the ids the engine actually holds after SetMidiDevices.
  LoadMidiFromEngine();
  if (!midiFailure.empty())
    Dialogs().MessageBox(midiFailure, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
  // Apply is disabled even after a failure, since the controls now show the engine's state.
  applyButton_->setEnabled(false);
}
