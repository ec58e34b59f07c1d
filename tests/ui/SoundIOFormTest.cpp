// The SoundIn and SoundOut editors on the pooled processors.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "EditorTestKit.h"
#include "controls/CXFlatButton.h"
#include "engine/SoundIn.h"
#include "engine/SoundOut.h"
#include "ui/SoundFileDlg.h"
#include "ui/SoundInFrm.h"
#include "ui/SoundOutFrm.h"

namespace {

using namespace editorkit;

// A PCM wave file of silence.
void WriteWave(const std::string& path, int rate, int channels, int frames) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = std::uint32_t(frames * channels * 2);
  f.write("RIFF", 4);
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(std::uint16_t(channels));
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate * channels * 2));
  u16(std::uint16_t(channels * 2));
  u16(16);
  f.write("data", 4);
  u32(data);
  const std::string zeros(data, '\0');
  f.write(zeros.data(), std::streamsize(zeros.size()));
}

TEST(SoundEditors, TrackPosition) {
  for (auto [loc, dur, pos] : {std::tuple{5000.0, 10000.0, 5000}, {0.0, 0.0, 0}, {10000.0, 10000.0, 10000},
                               {123.0, 1000.0, 1230}, {20000.0, 10000.0, 10000}})
    EXPECT_EQ(TrackPosition(loc, dur), pos) << loc << "/" << dur;
}

struct SoundIOTest : EditorFixture {
  void SetUp() override {
    EditorFixture::SetUp();
    AttachSoundIOEditors();
    dir = ScratchPath("sound_editors/");
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    EditorFixture::TearDown();
    for (const char* t : {"SoundIn", "SoundOut"})
      if (PFContraptionMaker* m = ContraptionFactory().FindMaker(t)) m->AttachForm(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(SoundIOTest, SoundInSwitchesToAFileAndPlaysIt) {
  auto* f = Open<TSoundInForm>("SoundIn");
  ASSERT_NE(f, nullptr);
  PFSoundIn& p = *f->Processor;
  // Device mode: every file control off.
  EXPECT_FALSE(f->UseInputFileCheckBox->isChecked());
  EXPECT_FALSE(f->TrackBar1->isEnabled());
  EXPECT_FALSE(f->PlayStopButton->isEnabled());
  EXPECT_EQ(f->FilePicture(), "ZBLANK");

  MarkSaved();
  f->UseInputFileCheckBox->click();
  EXPECT_FALSE(p.UseADC.GetValue());
  EXPECT_TRUE(f->TrackBar1->isEnabled());
  EXPECT_TRUE(doc.IsModified()) << "switching the input is an edit";

  // A missing file (a document's) shows the exclamation mark and cannot play.
  p.InputFile.SetValue(std::string_view(dir + "missing.wav"));
  p.PropertiesChanged();
  f->UpdateCustomControls();
  EXPECT_FALSE(p.FileIsGood.GetValue());
  EXPECT_EQ(f->FilePicture(), "SMALLEXCLAMATION");
  EXPECT_FALSE(f->PlayStopButton->isEnabled());

  WriteWave(dir + "ten.wav", 44100, 2, 441000);
  ChooseNext(dir + "ten.wav");
  f->FileOpenButtonClick();
  ASSERT_TRUE(p.FileIsGood.GetValue());
  EXPECT_EQ(f->FilePicture(), "SMALLWAVEFILE");
  EXPECT_TRUE(f->PlayStopButton->isEnabled());
  EXPECT_TRUE(f->DurationLabel->text().startsWith(QStringLiteral("duration: 10.00")));

  f->LoopCheckBox->click();
  EXPECT_TRUE(p.Loop.GetValue());
  f->DelayNumberEdit->OnChange(f->DelayNumberEdit, 2.5);
  EXPECT_DOUBLE_EQ(p.LoopDelay.GetValue(), 2500.0);

  f->PlayStopButton->click();
  EXPECT_TRUE(p.Active.GetValue());
  EXPECT_EQ(f->PlayStopPicture(), "PAUSE");
  EXPECT_TRUE(f->Timer1->isActive());
  // The user's move of the track bar seeks; a refresh does not.
  p.Location.ClearChanged();
  f->TrackBar1->setValue(5000);
  EXPECT_DOUBLE_EQ(p.Location.GetValue(), 5000.0);
  EXPECT_TRUE(p.Location.IsChanged());
  p.Location.SetValueQuiet(2500.0);
  p.Location.ClearChanged();
  f->Timer1Timer();
  EXPECT_EQ(f->TrackBar1->value(), 2500);
  EXPECT_FALSE(p.Location.IsChanged());

  // Back to the device: the file stops.
  f->UseInputFileCheckBox->click();
  EXPECT_FALSE(p.Active.GetValue());
  EXPECT_TRUE(p.UseADC.GetValue());
  EXPECT_EQ(f->PlayStopPicture(), "PLAY");
  EXPECT_FALSE(f->PlayStopButton->isEnabled());

  f->FileCloseButtonClick();
  EXPECT_TRUE(p.InputFile.GetText().empty());
  EXPECT_EQ(f->FilePicture(), "ZBLANK");
}

// "..." opens the sound-file dialog from a click while the button holds the
// mouse (it tracks hovering that way): the dialog takes the mouse, the button
// is drawn released, and the preview panel lies inside the dialog.
TEST_F(SoundIOTest, TheSoundFileDialogTakesTheMouseFromTheButtonThatOpenedIt) {
  auto* f = Open<TSoundInForm>("SoundIn");
  ASSERT_NE(f, nullptr);
  f->UseInputFileCheckBox->click();
  CXFlatButton* button = f->FileOpenButton;
  testsupport::Move(button, 5, 5, Qt::NoButton);
  ASSERT_EQ(QWidget::mouseGrabber(), button) << "a hovered flat button holds the mouse";

  QWidget* grabberMeanwhile = button;
  int stateMeanwhile = -1;
  dialogs.onModal = [&](QDialog& d) {
    d.setWindowModality(Qt::ApplicationModal); // as running it modally does
    d.show();
    QApplication::processEvents();
    grabberMeanwhile = QWidget::mouseGrabber();
    stateMeanwhile = button->State();
    auto& chooser = static_cast<TSoundfileChooser&>(d);
    const QWidget* panel[] = {chooser.FormatLabel(), chooser.DurationLabel(), chooser.AutoPlayCheckBox(),
                              chooser.PlayButton()};
    for (const QWidget* w : panel) {
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(chooser.rect().contains(QRect(w->mapTo(&chooser, QPoint(0, 0)), w->size())));
    }
    d.hide();
    return int(QDialog::Rejected);
  };
  testsupport::Click(button, 5, 5);
  EXPECT_EQ(dialogs.modalRuns, 1);
  EXPECT_EQ(grabberMeanwhile, nullptr);
  EXPECT_EQ(stateMeanwhile, CXFlatButton::Normal) << "drawn released while the dialog is open";
}

TEST_F(SoundIOTest, SoundOutRecordsIntoANewFileAndRefusesForeignFormats) {
  auto* f = Open<TSoundOutForm>("SoundOut");
  ASSERT_NE(f, nullptr);
  PFSoundOut& p = *f->Processor;
  EXPECT_FALSE(f->RecordStopButton->isEnabled()) << "no file yet";

  // Another format is refused with a message, and nothing changes.
  WriteWave(dir + "mono.wav", 22050, 1, 100);
  ChooseNext(dir + "mono.wav");
  f->FileOpenButtonClick();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].rfind("File Format Not Supported: ", 0), 0u);
  EXPECT_TRUE(p.OutputFile.GetText().empty());

  // A new name: idle on it, the file is made when recording starts.
  const std::string take = dir + "take.wav";
  ChooseNext(take);
  MarkSaved();
  f->FileOpenButtonClick();
  EXPECT_EQ(p.OutputFile.GetText(), take);
  EXPECT_EQ(p.GetState(), PFSoundOut::StateIdle);
  EXPECT_TRUE(f->RecordStopButton->isEnabled());
  EXPECT_EQ(f->FilePicture(), "SMALLWAVEFILE");
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(std::filesystem::exists(take));

  // Sync punch: the button waits, paused, for the SoundIn file.
  f->PunchModeComboBox->setCurrentIndex(PFSoundOut::PunchSoundInSync);
  f->PunchModeComboBoxChange();
  EXPECT_EQ(p.PunchMode.GetValue(), PFSoundOut::PunchSoundInSync);
  EXPECT_FALSE(f->RecDurationNumberEdit->isEnabled());
  p.Action.ClearChanged();
  f->RecordStopButton->click();
  EXPECT_TRUE(std::filesystem::exists(take)) << "made before the request";
  EXPECT_EQ(p.Action.GetValue(), PFSoundOut::ActionRecord);
  EXPECT_TRUE(p.Action.IsChanged());
  EXPECT_EQ(f->RecordStopPicture(), "REC_PAUSED");
  EXPECT_TRUE(f->ArmedShown());
  EXPECT_FALSE(f->PlayStopButton->isEnabled());
  EXPECT_FALSE(f->RecModeComboBox->isEnabled());

  // The recorder starts: the paused picture gives way to stop; back at rest
  // both buttons offer play and record again.
  p.State.SetValue(PFSoundOut::StateRecording);
  f->Timer1Timer();
  EXPECT_EQ(f->RecordStopPicture(), "STOP");
  EXPECT_FALSE(f->ArmedShown());
  EXPECT_TRUE(f->Timer1->isActive());
  f->RecordStopButton->click();
  EXPECT_EQ(p.Action.GetValue(), PFSoundOut::ActionStop);
  p.State.SetValue(PFSoundOut::StateIdle);
  f->Timer1Timer();
  EXPECT_EQ(f->RecordStopPicture(), "RECORD");
  EXPECT_EQ(f->PlayStopPicture(), "PLAY");
  EXPECT_TRUE(f->PlayStopButton->isEnabled());
  EXPECT_TRUE(f->RecModeComboBox->isEnabled());
  EXPECT_FALSE(f->Timer1->isActive());
  f->PlayStopButton->click();
  EXPECT_EQ(p.Action.GetValue(), PFSoundOut::ActionPlay);
  EXPECT_EQ(f->PlayStopPicture(), "STOP");
  EXPECT_FALSE(f->RecordStopButton->isEnabled());
  p.State.SetValue(PFSoundOut::StatePlaying);
  f->UpdateCustomControls();
  EXPECT_TRUE(f->PlayStopButton->isEnabled());
  EXPECT_FALSE(f->RecModeComboBox->isEnabled());
  f->PlayStopButton->click();
  EXPECT_EQ(p.Action.GetValue(), PFSoundOut::ActionStop);
  EXPECT_EQ(f->PlayStopPicture(), "PLAY");
  p.State.SetValue(PFSoundOut::StateIdle);
  f->UpdateCustomControls();

  // Timed punch takes whole seconds.
  f->PunchModeComboBox->setCurrentIndex(PFSoundOut::PunchTimed);
  f->PunchModeComboBoxChange();
  EXPECT_TRUE(f->RecDurationNumberEdit->isEnabled());
  f->RecDurationNumberEdit->OnChange(f->RecDurationNumberEdit, 12.9);
  EXPECT_EQ(p.RecordDuration.GetValue(), 12);

  f->RecModeComboBox->setCurrentIndex(1);
  f->RecModeComboBoxChange();
  EXPECT_EQ(p.FileMode.GetValue(), PFSoundOut::ModeOverwrite);

  f->FileCloseButtonClick();
  EXPECT_EQ(p.GetState(), PFSoundOut::StateNoFile);
  EXPECT_EQ(f->FilePicture(), "ZBLANK");
  EXPECT_FALSE(f->PlayStopButton->isEnabled());
  EXPECT_FALSE(f->RecordStopButton->isEnabled());
}

// A recording that cannot start says which file and why, and the editor shows
// at once what it shows when opened again: the exclamation mark, every button
// off. Whether the file cannot be made when record is pressed, or cannot be
// made again when the request reaches the recorder, armed or not.
TEST_F(SoundIOTest, SoundOutSaysWhyARecordingCannotStart) {
  auto* f = Open<TSoundOutForm>("SoundOut");
  ASSERT_NE(f, nullptr);
  PFSoundOut& p = *f->Processor;
  // As a document names the file.
  auto name = [&](const std::string& file, int punch, int mode) {
    p.OutputFile.SetValue(std::string_view(file));
    p.PunchMode.SetValue(punch);
    p.FileMode.SetValue(mode);
    p.PropertiesChanged();
    f->UpdateCustomControls();
    ASSERT_TRUE(f->RecordStopButton->isEnabled());
    dialogs.boxes.clear();
  };
  auto told = [&](const std::string& file, const std::string& reason) {
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0],
              "Patchforge: The sound file \"" + file + "\" cannot be recorded: " + reason + ".");
    EXPECT_EQ(p.GetState(), PFSoundOut::StateNoFile);
    EXPECT_EQ(f->FilePicture(), "SMALLEXCLAMATION");
    EXPECT_EQ(f->RecordStopPicture(), "RECORD");
    EXPECT_EQ(f->PlayStopPicture(), "PLAY");
    EXPECT_TRUE(f->DurationLabel->text().isEmpty());
    for (QWidget* w :
         {static_cast<QWidget*>(f->PlayStopButton), static_cast<QWidget*>(f->RecordStopButton),
          static_cast<QWidget*>(f->RecModeComboBox), static_cast<QWidget*>(f->PunchModeComboBox)})
      EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(f->Timer1->isActive());
  };

  const std::string missing = dir + "missing/take.wav";
  for (int punch : {PFSoundOut::PunchManual, PFSoundOut::PunchSoundInSync, PFSoundOut::PunchTimed}) {
    SCOPED_TRACE(punch);
    name(missing, punch, PFSoundOut::ModeAppend);
    f->RecordStopButton->click();
    told(missing, "No such file or directory");
  }
  name("C:\\takes\\take.wav", PFSoundOut::PunchManual, PFSoundOut::ModeAppend);
  f->RecordStopButton->click();
  told("C:\\takes\\take.wav", "A full path written on Windows names no file on this computer");

  const std::string gone = dir + "gone/take.wav";
  for (int punch : {PFSoundOut::PunchManual, PFSoundOut::PunchSoundInSync}) {
    SCOPED_TRACE(punch);
    std::filesystem::create_directories(dir + "gone");
    WriteWave(gone, 44100, 2, 100);
    name(gone, punch, PFSoundOut::ModeOverwrite);
    f->RecordStopButton->click();
    EXPECT_EQ(f->RecordStopPicture(), punch == PFSoundOut::PunchSoundInSync ? "REC_PAUSED" : "STOP");
    EXPECT_TRUE(dialogs.boxes.empty());
    std::filesystem::remove_all(dir + "gone");
    doc.ProcessBlock();
    f->Timer1Timer();
    told(gone, "No such file or directory");
  }
}

// A disk that refuses the end of a recording (its last frames and its
// header): once the recorder has stopped, the editor says so as the export
// does, with the file and why.
TEST_F(SoundIOTest, SoundOutReportsARecordingTheDiskRefused) {
  auto* f = Open<TSoundOutForm>("SoundOut");
  ASSERT_NE(f, nullptr);
  PFSoundOut& p = *f->Processor;
  ChooseNext(dir + "take.wav");
  f->FileOpenButtonClick();
  f->RecordStopButton->click();
  for (int i = 0; i < 10; ++i) doc.ProcessBlock();
  ASSERT_EQ(p.GetState(), PFSoundOut::StateRecording);
  f->RecordStopButton->click();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 44 + 400;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  doc.ProcessBlock();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldSignal);
  ASSERT_EQ(p.GetState(), PFSoundOut::StateIdle);
  dialogs.boxes.clear();
  f->Timer1Timer();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0],
            "Patchforge: An error occurred while saving the file.\n\n" + dir + "take.wav: File too large");
  f->Timer1Timer();
  EXPECT_EQ(dialogs.boxes.size(), 1u) << "told once";
}

} // namespace
