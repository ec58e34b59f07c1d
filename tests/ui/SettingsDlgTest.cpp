// The settings dialog on the null devices: channel-pair labels, buffer
// labels, Apply with its corrections and failures, MIDI devices, folders.
#include "ui/SettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "EngineDialogsKit.h"
#include "UiFilesKit.h"
#include "controls/CXNumberEdit.h"
#include "engine/RealTimeEng.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "ui/DirectorySelectionFrm.h"
#include "ui/FileLocations.h"

namespace {

// Counts opened outputs; can be told to refuse them as a busy device does.
class Waves final : public NullWaveSystem {
public:
  // Outputs are device ids from 1: "Null Output" with 2 channels and "Quad" with 4. The grid's
  // combo index is that id, with 0 for no device, so picking 2 below means Quad.
  Waves() : NullWaveSystem(Pacing::Stepped, {{"Null Input", 2}}, {{"Null Output", 2}, {"Quad", 4}}) {}
  std::unique_ptr<WaveDevice> OpenOutput(int id, int channels, WaveDoneProc done, void* context) override {
    // The refusal is thrown before counting, so opens counts only outputs that opened. The
    // failed-restart test looks for this message in the error box.
    if (refuse) throw EWaveOutError(4, "The output device is in use.");
    ++opens;
    return NullWaveSystem::OpenOutput(id, channels, done, context);
  }
  bool refuse = false;
  int opens = 0;
};

std::string Text(const QLabel* l) { return l->text().toStdString(); }
std::string Cell(const QTableWidget* g, int row) { return g->item(row, 1)->text().toStdString(); }

class SettingsDlg : public uifiles::TempSettings {
protected:
  void SetUp() override {
    // The base fixture runs first so the temporary settings exist before the engine and the form
    // read them.
    TempSettings::SetUp();
    midi.AddSource("Keys");
    midi.AddSource("Clock");
    engine = std::make_unique<TRealTimeEngine>(waves, midi);
    // Four output buffers of 16384 give the 371 ms total latency the first test expects. The input
    // buffer gets the same size so that a smaller pick later is corrected back to it.
    engine->WaveStream().SetOutputBuffers(4, 16384);
    engine->WaveStream().SetInputBuffers(4, 16384);
    engine->SetOutDevice(0, 1);
    form = std::make_unique<TSettingsForm>(*engine);
    form->resize(378, 423);
    form->show();
    // FormShow copies the engine's settings into the form's working values; tests call it again
    // whenever the engine changed behind the form.
    form->FormShow();
    // The search folders are global, so they are kept here and put back in TearDown.
    saved = SoundfileSearchDirectories();
  }
  void TearDown() override {
    SetSoundfileSearchDirectories(saved);
    // The form was built from the engine, so it is destroyed before the engine.
    form.reset();
    engine.reset();
    TempSettings::TearDown();
  }

  // Clicks a row of a grid, then picks a device from the combo box laid over it.
  void ChooseDevice(QTableWidget* grid, QComboBox* combo, int row, int device) {
    // Clicking the centre of the row's device cell makes that row current, and the combo box acts
    // on the current row.
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    testsupport::Click(grid->viewport(), cell.center().x(), cell.center().y());
    ASSERT_EQ(grid->currentRow(), row);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand to run the form's handler.
    combo->setCurrentIndex(device);
    emit combo->activated(device);
  }
  void Pick(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
  }

  // Collects the message boxes raised and runs modal dialogs through onModal.
  uifiles::FakeDialogs dialogs;
  enginedialogs::SoundOutDocument document; // so a start opens an output
  Waves waves;
  MidiLoopback midi;
  std::unique_ptr<TRealTimeEngine> engine;
  std::unique_ptr<TSettingsForm> form;
  std::vector<std::string> saved;
};

TEST(SettingsDlgTexts, ChannelPairLabels) {
  // Device 0 is no device and has 0 channels; Stereo has one pair and Quad two.
  const std::vector<std::string> names = {"(None)", "Stereo", "Quad"};
  const std::vector<int> channels = {0, 2, 4};
  struct Case {
    std::array<int, 8> devices;
    std::vector<std::string> cells; // the first slots
  };
  // When two slots share Stereo's one pair, both are marked "*". With Quad the first slot takes
  // 1:2 and the second 3:4; a third slot wraps back to 1:2, and every shared pair is marked "*".
  const Case cases[] = {
      {{1, 1, 0, 0, 0, 0, 0, 0}, {" Stereo  (*)", " Stereo  (*)", " (None)"}},
      {{1, 0, 0, 0, 0, 0, 0, 0}, {" Stereo", " (None)"}},
      {{2, 2, 0, 0, 0, 0, 0, 0}, {" Quad   (1:2)", " Quad   (3:4)"}},
      {{2, 2, 2, 0, 0, 0, 0, 0}, {" Quad   (1:2*)", " Quad   (3:4)", " Quad   (1:2*)"}},
      // A slot without a device takes no channels from the others.
      {{2, 0, 2, 0, 0, 0, 0, 0}, {" Quad   (1:2)", " (None)", " Quad   (3:4)"}},
      {{2, 2, 2, 2, 2, 0, 0, 0}, {" Quad   (1:2*)", " Quad   (3:4*)", " Quad   (1:2*)"}},
  };
  for (const Case& c : cases) {
    const auto cells = DeviceCellTexts(c.devices, names, channels);
    for (std::size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(cells[i], c.cells[i]) << i;
  }
  // One buffer's duration is truncated, so 2048 shows 11 ms. The total comes from the whole size:
  // 4 × 16384 shows 371 ms, the same as one 65536 buffer, not 4 × 92 = 368.
  EXPECT_EQ(BufferDurationText(16384), "( 92 ms )");
  EXPECT_EQ(BufferLatencyText(16384, 4), "( Total latency = 371 ms )");
  EXPECT_EQ(BufferDurationText(2048), "( 11 ms )");
  EXPECT_EQ(BufferDurationText(65536), "( 371 ms )");
}

TEST_F(SettingsDlg, ShowsTheEngineAndAppliesDevicesOnlyOnApply) {
  EXPECT_EQ(Cell(form->OutputGrid(), 0), " Null Output");
  EXPECT_EQ(Cell(form->OutputGrid(), 1), " (None)");
  EXPECT_EQ(form->OutBufferSizeComboBox()->currentText(), "16384");
  EXPECT_EQ(Text(form->OutLatencyLabel()), "( Total latency = 371 ms )");
  // Nothing differs from the engine yet, so Apply starts disabled.
  EXPECT_FALSE(form->ApplyButton()->isEnabled());

  ChooseDevice(form->OutputGrid(), form->OutputDeviceComboBox(), 0, 2);
  ChooseDevice(form->OutputGrid(), form->OutputDeviceComboBox(), 1, 2);
  EXPECT_EQ(Cell(form->OutputGrid(), 0), " Quad   (1:2)");
  EXPECT_EQ(Cell(form->OutputGrid(), 1), " Quad   (3:4)");
  EXPECT_TRUE(form->ApplyButton()->isEnabled());
  EXPECT_EQ(engine->OutDevice(0), 1) << "nothing reaches the engine before Apply";

  Pick(form->OutBufferSizeComboBox(), "2048");
  EXPECT_EQ(Text(form->OutBufferDurationLabel()), "( 11 ms )");
  // The click toggles the box, and Apply carries it along with the devices and the buffer size,
  // which leaves overdrive off.
  form->OverdriveCheckBox()->click();
  form->ApplyButton()->click();
  EXPECT_EQ(engine->OutDevice(0), 2);
  EXPECT_EQ(engine->OutDevice(1), 2);
  EXPECT_EQ(engine->WaveStream().OutputBufferSize(), 2048);
  EXPECT_FALSE(engine->WaveStream().Overdrive());
  // After a successful Apply the working values match the engine, so there is nothing left to
  // apply.
  EXPECT_FALSE(form->ApplyButton()->isEnabled());

  // Cancel forgets what was changed since the last Apply.
  ChooseDevice(form->OutputGrid(), form->OutputDeviceComboBox(), 0, 0);
  form->CancelButton()->click();
  // Reading the engine again shows device 2, the applied Quad, not the 0 chosen before Cancel.
  form->FormShow();
  EXPECT_EQ(form->WorkingOutDevice(0), 2);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SettingsDlg, SmallerInputBufferIsCorrectedAndItsLabelsShowIt) {
  Pick(form->InBufferSizeComboBox(), "8192");
  // The duration label follows the pick at once, before Apply: 8192 shows 46 ms.
  EXPECT_EQ(Text(form->InBufferDurationLabel()), "( 46 ms )");
  form->ApplyButton()->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "Invalid Audio Input Buffer Size");
  EXPECT_EQ(dialogs.boxes[0].icon, TMsgIcon::Warning);
  // After the warning, Apply puts the combo box back to the engine's input size, 16384.
  EXPECT_EQ(form->InBufferSizeComboBox()->currentText(), "16384");
  EXPECT_EQ(engine->WaveStream().InputBufferSize(), 16384);
  // The labels show the size in force, not the one refused.
  EXPECT_EQ(Text(form->InBufferDurationLabel()), "( 92 ms )");
  EXPECT_EQ(Text(form->InLatencyLabel()), "( Total latency = 371 ms )");
}

TEST_F(SettingsDlg, OkWithoutChangesLeavesRunningAudioAlone) {
  ASSERT_TRUE(engine->Start());
  const int opens = waves.opens;
  ASSERT_GT(opens, 0);
  form->FormShow();
  form->OkButton()->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(engine->IsActive());
  // No output was opened again, so OK without changes did not restart the audio.
  EXPECT_EQ(waves.opens, opens);
  engine->Stop();
}

TEST_F(SettingsDlg, FailedRestartIsReportedAndTheDialogShowsTheEngine) {
  ASSERT_TRUE(engine->Start());
  form->FormShow();
  ChooseDevice(form->OutputGrid(), form->OutputDeviceComboBox(), 0, 2);
  Pick(form->OutBufferCountComboBox(), "2");
  // Refusal is set only after the first start, so it is the restart on Apply that fails.
  waves.refuse = true;
  form->ApplyButton()->click();
  EXPECT_FALSE(engine->IsActive());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // The error box says the audio is off and carries the device's own message.
  EXPECT_NE(dialogs.boxes[0].text.find("now off"), std::string::npos);
  EXPECT_NE(dialogs.boxes[0].text.find("The output device is in use."), std::string::npos);
  EXPECT_EQ(dialogs.boxes[0].icon, TMsgIcon::Error);
  // The settings were taken even though the devices would not start.
  EXPECT_EQ(engine->OutDevice(0), 2);
  EXPECT_EQ(form->WorkingOutDevice(0), engine->OutDevice(0));
  // After the failure the form shows the engine's buffer count, and Apply is off because nothing
  // differs.
  EXPECT_EQ(form->OutBufferCountComboBox()->currentText().toInt(), engine->WaveStream().OutputBufferCount());
  EXPECT_FALSE(form->ApplyButton()->isEnabled());
}

TEST_F(SettingsDlg, MidiDevicesAndSyncOffset) {
  Pick(form->MidiControllersDeviceComboBox(), "Keys");
  Pick(form->MidiSyncDeviceComboBox(), "Clock");
  // Two steps of the offset edit must give the engine a sync offset of 10.
  form->MidiSyncOffsetEdit()->Step(2, false);
  form->ApplyButton()->click();
  // Device ids follow the order in which the sources were added: Keys is 0 and Clock is 1.
  EXPECT_EQ(engine->ControllersInput().DeviceId(), 0);
  EXPECT_EQ(engine->SyncInput().DeviceId(), 1);
  EXPECT_DOUBLE_EQ(engine->GetSyncOffset(), 10.0);

  Pick(form->MidiControllersDeviceComboBox(), "(None)");
  form->ApplyButton()->click();
  // Choosing "(None)" gives the controllers input the device id -1.
  EXPECT_EQ(engine->ControllersInput().DeviceId(), -1);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SettingsDlg, MidiDeviceThatWillNotOpenIsReported) {
  // Controllers start open on Keys, then Clock is made unopenable, so the change on Apply fails.
  engine->SetMidiDevices(0, -1);
  ASSERT_TRUE(engine->EnableMidiControllers());
  midi.SetOpenable(1, false);
  form->FormShow();
  Pick(form->MidiControllersDeviceComboBox(), "Clock");
  form->ApplyButton()->click();
  EXPECT_FALSE(engine->MidiControllersEnabled());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("MIDI controllers device could not be opened"), std::string::npos);
  // The combo box lists "(None)" first, so its index is the engine's device id plus one. After the
  // failure it shows the device in force.
  EXPECT_EQ(form->MidiControllersDeviceComboBox()->currentIndex(), engine->ControllersInput().DeviceId() + 1);
}

TEST_F(SettingsDlg, SearchFoldersAreReplacedOnlyOnApply) {
  SetSoundfileSearchDirectories({"/old/"});
  form->FormShow();
  std::filesystem::create_directories(dir / "loops");
  // The directory form is told where to point and onModal clicks its OK, so Add appends that
  // folder, with a trailing slash.
  DirectorySelectionForm().SetDirectory(Path("loops"));
  dialogs.onModal = [](QDialog& d) {
    static_cast<TDirectorySelectionForm&>(d).OkButton()->click();
    return d.result();
  };
  form->AddButton()->click();
  ASSERT_EQ(form->DirectoriesListBox()->count(), 2);
  EXPECT_EQ(form->DirectoriesListBox()->item(1)->text().toStdString(), Path("loops") + "/");
  form->CancelButton()->click();
  EXPECT_EQ(SoundfileSearchDirectories(), std::vector<std::string>{"/old/"});

  form->FormShow();
  form->AddButton()->click();
  form->DirectoriesListBox()->setCurrentRow(0);
  // Row 0 holds "/old/", so after OK only the added folder is left.
  form->RemoveButton()->click();
  form->OkButton()->click();
  EXPECT_EQ(SoundfileSearchDirectories(), std::vector<std::string>{Path("loops") + "/"});
}

} // namespace
