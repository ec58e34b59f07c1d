// The sound-file dialog: the info panel, the preview through the engine on
// the null device, the refusal of files that are no supported wave, and the
// owner's check.
#include "ui/SoundFileDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "EngineDialogsKit.h"
#include "UiFilesKit.h"
#include "engine/RealTimeEng.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"

namespace {

using enginedialogs::WriteWave;

// Sample width is in bytes: 1 and 2 print as bits and 3 prints "?". Duration is frames over rate,
// so 6637050 / 44100 = 150.5 s gives 02:30.500. Past an hour the hours appear: 164283525 frames
// are 3725.25 s, or 01:02:05.250.
TEST(SoundFileDlgTexts, FormatAndDuration) {
  struct Case {
    double rate;
    int width, channels;
    std::uint32_t frames;
    const char* format;
    const char* duration;
  };
  const Case cases[] = {
      {44100, 2, 2, 6637050, "44100.00 Hz, 16 bit, stereo.", "02:30.500"},
      {44100, 2, 2, 164283525, "44100.00 Hz, 16 bit, stereo.", "01:02:05.250"},
      {22050, 1, 1, 0, "22050.00 Hz, 8 bit, mono.", "00:00.000"},
      {48000, 2, 6, 48000, "48000.00 Hz, 16 bit, 6 channels.", "00:01.000"},
      {8000, 3, 2, 4000, "8000.00 Hz, ?, stereo.", "00:00.500"},
  };
  for (const Case& c : cases) {
    WaveFileStats s;
    s.valid = true;
    s.sampleRate = c.rate;
    s.sampleWidth = c.width;
    s.channels = c.channels;
    s.frames = c.frames;
    EXPECT_EQ(SoundfileFormatText(s), c.format);
    EXPECT_EQ(SoundfileDurationText(s), c.duration);
  }
}

class SoundFileDlg : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    engine = std::make_unique<TRealTimeEngine>(waves, midi);
    engine->WaveStream().SetOutputBuffers(2, 1024);
    engine->SetOutDevice(0, 1);
    // The preview engine is set once for the dialog class, and TearDown clears it before the
    // engine is destroyed.
    PFSoundfileDialog::SetPreviewEngine(engine.get());
    good = Path("good.wav");
    // Both files last one second: 44100 frames at 44100 Hz and 22050 frames at 22050 Hz. The third
    // file has a wave name but is not a wave.
    WriteWave(good, 44100, 16, 2, 44100);
    other = Path("slow.wav");
    WriteWave(other, 22050, 16, 2, 22050);
    text = Touch("notes.wav");
  }
  void TearDown() override {
    PFSoundfileDialog::SetPreviewEngine(nullptr);
    engine.reset();
    TempSettings::TearDown();
  }

  uifiles::FakeDialogs dialogs;
  NullWaveSystem waves{NullWaveSystem::Pacing::Stepped};
  MidiLoopback midi;
  std::unique_ptr<TRealTimeEngine> engine;
  std::string good, other, text;
};

TEST_F(SoundFileDlg, PanelShowsTheSelectionAndPlaysIt) {
  PFOpenSoundfileDialog owner;
  TSoundfileChooser chooser(owner);
  // SelectionChanged reads the file's header, fills the panel and enables Play.
  chooser.SelectionChanged(good);
  EXPECT_EQ(chooser.FormatLabel()->text(), "44100.00 Hz, 16 bit, stereo.");
  EXPECT_EQ(chooser.DurationLabel()->text(), "00:01.000");
  EXPECT_TRUE(chooser.PlayButton()->isEnabled());
  EXPECT_FALSE(engine->PreviewPlaying());

  // Play and Stop share one button whose text follows the engine's preview state.
  chooser.PlayButton()->click();
  EXPECT_EQ(chooser.PlayButton()->text(), "Stop");
  EXPECT_TRUE(engine->PreviewPlaying());
  chooser.PlayButton()->click();
  EXPECT_EQ(chooser.PlayButton()->text(), "Play");
  EXPECT_FALSE(engine->PreviewPlaying());

  // The end of the file comes back as a posted message.
  chooser.PlayButton()->click();
  // Delivering the ended message to the chooser's receiver id resets the button, as Stop does.
  PFMessagePost::Global().Post(chooser.ReceiverId(), PFWM_SOUNDFILE_ENDED, 0, 0);
  PFMessagePost::Global().Deliver();
  EXPECT_EQ(chooser.PlayButton()->text(), "Play");
  EXPECT_FALSE(engine->PreviewPlaying());

  // Not a wave, though named like one.
  chooser.SelectionChanged(text);
  // An unreadable header shows "Unknown", an empty duration and a disabled Play.
  EXPECT_EQ(chooser.FormatLabel()->text(), "Unknown");
  EXPECT_EQ(chooser.DurationLabel()->text(), "");
  EXPECT_FALSE(chooser.PlayButton()->isEnabled());
}

TEST_F(SoundFileDlg, AutoPlayFollowsTheSelectionAndClosingStops) {
  PFOpenSoundfileDialog owner;
  TSoundfileChooser chooser(owner);
  // With auto-play on, each playable selection starts the preview. A file that is no wave stops
  // it, and reject stops it too.
  chooser.AutoPlayCheckBox()->setChecked(true);
  chooser.SelectionChanged(good);
  EXPECT_TRUE(engine->PreviewPlaying());
  chooser.SelectionChanged(other);
  EXPECT_TRUE(engine->PreviewPlaying());
  EXPECT_EQ(chooser.PlayButton()->text(), "Stop");
  chooser.SelectionChanged(text);
  EXPECT_FALSE(engine->PreviewPlaying());
  chooser.SelectionChanged(good);
  chooser.reject();
  EXPECT_FALSE(engine->PreviewPlaying());
}

TEST_F(SoundFileDlg, OkRefusesUnsupportedFilesAndAsksTheOwner) {
  PFSaveSoundfileDialog owner;
  int asked = 0;
  // The owner's check sees only headers that were read, and it accepts only 44100 Hz, 16-bit
  // stereo.
  owner.OnValidate = [&](const WaveFileStats& s) {
    ++asked;
    return s.sampleRate == 44100 && s.sampleWidth == 2 && s.channels == 2;
  };
  TSoundfileChooser chooser(owner);
  EXPECT_FALSE(chooser.CanAccept(text));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "Unsupported format");
  EXPECT_EQ(dialogs.boxes[0].icon, TMsgIcon::Warning);
  // The file that is no wave is refused with the warning before the owner is asked.
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(chooser.CanAccept(other));
  EXPECT_TRUE(chooser.CanAccept(good));
  EXPECT_EQ(asked, 2);
  // A new name has no header to test.
  EXPECT_TRUE(chooser.CanAccept(Path("new.wav")));
  EXPECT_EQ(asked, 2);

  // The dialog's own OK goes through the same check.
  chooser.selectFile(QString::fromStdString(text));
  chooser.accept();
  // accept runs the same check first, so the dialog stays unaccepted for the file that is no wave.
  EXPECT_NE(chooser.result(), QDialog::Accepted);
  chooser.selectFile(QString::fromStdString(good));
  chooser.accept();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

TEST_F(SoundFileDlg, ExecuteGivesTheChosenPathOrNothing) {
  PFOpenSoundfileDialog owner;
  owner.Title = "Select a Soundfile...";
  owner.Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
  owner.SetFileName(Path("*.wav"));
  std::string title;
  // onModal plays the user's part: it picks the good file and starts a preview, which Execute must
  // stop when the dialog closes.
  dialogs.onModal = [&](QDialog& d) {
    auto& chooser = static_cast<TSoundfileChooser&>(d);
    title = chooser.windowTitle().toStdString();
    chooser.selectFile(QString::fromStdString(good));
    chooser.SelectionChanged(good);
    chooser.PlayButton()->click();
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(owner.Execute());
  EXPECT_EQ(owner.FileName(), good);
  EXPECT_EQ(title, "Select a Soundfile...");
  EXPECT_FALSE(engine->PreviewPlaying()) << "the preview ends with the dialog";

  dialogs.onModal = [](QDialog&) { return int(QDialog::Rejected); };
  EXPECT_FALSE(owner.Execute());
  // A rejected run returns false and keeps the last chosen name.
  EXPECT_EQ(owner.FileName(), good);
}

} // namespace
