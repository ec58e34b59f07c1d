// The export dialog: units and their conversion, the file the render writes,
// a refused export, and a cancel that leaves the file being replaced alone.
#include "ui/ExportWaveFrm.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "EngineDialogsKit.h"
#include "LabelFitKit.h"
#include "UiFilesKit.h"
#include "controls/CXNumberEdit.h"
#include "engine/WaveFile.h"
#include "platform/Files.h"
#include "ui/FileLocations.h"
#include "ui/ProgressFrm.h"

namespace {

namespace fs = std::filesystem;

// Cancelled counts every poll and says true only on the poll whose count equals cancelAt. The
// pre-increment makes the first count 1, so a cancelAt of 0 never cancels. Lines and messages are
// stored as "first|second" and "caption|text" so tests can match each as one string.
struct CancellingProgress final : PFExportProgress {
  bool Cancelled() override { return ++checks == cancelAt; }
  void SetLines(const std::string& first, const std::string& second) override {
    lines.push_back(first + "|" + second);
  }
  void ShowMessage(const std::string& text, const std::string& caption, Icon) override {
    messages.push_back(caption + "|" + text);
  }
  int checks = 0;
  int cancelAt = 0;
  std::vector<std::string> lines, messages;
};

// Reads the file in binary so the comparison sees its exact bytes. A missing file gives an empty
// string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExportWaveFrm : public uifiles::TempSettings {
protected:
  // The fake file dialog answers with target. Whenever the form runs modally, onModal presses
  // Export and returns the form's own result, so Execute runs a whole export with no user.
  void SetUp() override {
    TempSettings::SetUp();
    target = Path("song.wav");
    dialogs.fileAnswer = target;
    dialogs.onModal = [this](QDialog&) {
      form.ExportButton()->click();
      return form.result();
    };
    form.SetProgress(&progress);
  }
  void TearDown() override {
    // Clears any fake free-space query a test installed, so it cannot reach the next test.
    SetFreeDiskSpaceQuery({});
    TempSettings::TearDown();
  }
  // Both values are taken in the form's current units, bars in pattern mode.
  void Export(double preRoll, double record) {
    form.PreRollNumberEdit()->SetValue(preRoll);
    form.RecordNumberEdit()->SetValue(record);
    form.Execute(*document.doc);
  }
  // Nothing but the target: the render's own file is gone, however it ended.
  bool NoTemporaryLeft() const {
    // rfind at position 0 tests for the ".song.wav" prefix among the target folder's entries.
    for (const auto& e : fs::directory_iterator(fs::path(target).parent_path()))
      if (e.path().filename().string().rfind(".song.wav", 0) == 0) return false;
    return true;
  }

  uifiles::FakeDialogs dialogs;
  enginedialogs::SoundOutDocument document;
  CancellingProgress progress;
  TExportAsWaveForm form;
  std::string target;
};

TEST_F(ExportWaveFrm, OneBarWritesTheChosenFile) {
  Export(0, 1);
  ASSERT_EQ(form.LastResult(), PFExportResult::Done);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_EQ(dialogs.fileTitles.size(), 1u);
  EXPECT_EQ(dialogs.fileTitles[0], "Save Pattern as...");
  EXPECT_EQ(fs::path(dialogs.fileDirectories[0]).filename(), "Untitled.wav");
  WaveFileStats stats;
  ReadWaveFileStats(target.c_str(), stats);
  ASSERT_TRUE(stats.valid);
  // One bar here gives 88200 stereo 16-bit frames: 88200 × 2 channels × 2 bytes = 352800 data
  // bytes, plus a 44-byte header.
  EXPECT_EQ(stats.frames, 88200u);
  EXPECT_EQ(stats.channels, 2);
  EXPECT_EQ(stats.sampleWidth, 2);
  EXPECT_EQ(fs::file_size(target), 44u + 352800u);
  // The export folder is remembered as the chosen file's folder.
  EXPECT_EQ(ExportDirectory(), dir.string());
  EXPECT_TRUE(NoTemporaryLeft());
  // The progress names the chosen file, not the one being written.
  EXPECT_NE(std::find(progress.lines.begin(), progress.lines.end(), "Exporting to:|" + target),
            progress.lines.end());
}

TEST_F(ExportWaveFrm, DrivesTheProgressWindow) {
  // With no progress sink set, the form drives the real ProgressForm window.
  form.SetProgress(nullptr);
  for (int round : {1, 2}) { // a second export in the session looks as the first
    Export(0, 1);
    ASSERT_EQ(form.LastResult(), PFExportResult::Done) << round;
    EXPECT_EQ(ProgressForm().windowTitle(), "Exporting Wave File...");
    EXPECT_EQ(ProgressForm().Label2->text().toStdString(), target);
    EXPECT_FALSE(ProgressForm().isVisible());
    EXPECT_FALSE(ProgressForm().Cancelled);
    // The lines it showed last sit whole below the animation.
    ProgressForm().show();
    // An empty join means no label in the shown window is clipped.
    EXPECT_EQ(labelfit::Join(labelfit::Problems(ProgressForm())), "") << round;
    ProgressForm().hide();
  }
}

TEST_F(ExportWaveFrm, CancelLeavesAnOverwrittenFileAsItWas) {
  std::ofstream(target) << "the take we keep";
  for (int cancelAt : {1, 2}) { // during the pre-roll, during the recording
    // checks is reset each round so cancelAt counts from this export's first poll.
    progress.checks = 0;
    progress.cancelAt = cancelAt;
    Export(1, 3); // checked before each whole chunk: one of pre-roll, two of recording
    EXPECT_EQ(form.LastResult(), PFExportResult::Cancelled) << cancelAt;
    EXPECT_TRUE(Contents(target) == "the take we keep") << cancelAt;
    EXPECT_TRUE(NoTemporaryLeft());
  }
  // Done, it replaces the file.
  progress.cancelAt = 0;
  // A cancelAt of 0 never matches a count, so this export runs to the end.
  Export(0, 1);
  EXPECT_EQ(form.LastResult(), PFExportResult::Done);
  EXPECT_EQ(fs::file_size(target), 44u + 352800u);
}

TEST_F(ExportWaveFrm, NotEnoughSpaceKeepsTheFormUpForAnotherTry) {
  // The fake reports 1,000,000 bytes free. Ten seconds at 44100 × 4 bytes need 1,764,000 bytes,
  // which is refused. One second needs 176,400 bytes, which fits.
  SetFreeDiskSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1000000); });
  form.TimedSegmentRadioButton()->click();
  int finished = 0;
  // Counts finished signals, so a refusal that closed the dialog would show up.
  QObject::connect(&form, &QDialog::finished, [&] { ++finished; });
  dialogs.onModal = [&](QDialog&) {
    form.ExportButton()->click();
    // Still up, so the user may shorten the export.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(form.LastResult(), PFExportResult::NotEnoughSpace);
    EXPECT_FALSE(fs::exists(target));
    form.RecordNumberEdit()->SetValue(1);
    form.ExportButton()->click();
    return form.result();
  };
  Export(0, 10);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(form.LastResult(), PFExportResult::Done);
  ASSERT_EQ(progress.messages.size(), 1u);
  // 22 is the length of "Not enough disk space|", the caption and its separator.
  EXPECT_EQ(progress.messages[0].substr(0, 22), "Not enough disk space|");
  EXPECT_EQ(fs::file_size(target), 44u + 4u * 44100);
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(ExportWaveFrm, CancelledFileChoiceExportsNothing) {
  // A reset answer acts as a cancelled file choice. LastResult stays empty because no export was
  // tried, yet the dialog itself was accepted.
  dialogs.fileAnswer.reset();
  Export(0, 1);
  EXPECT_EQ(form.LastResult(), std::nullopt);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExportWaveFrm, UnitsSwitchBetweenBarsAndSeconds) {
  // Rejecting at once leaves the form open for inspection without exporting.
  dialogs.onModal = [](QDialog&) { return int(QDialog::Rejected); };
  Export(1, 1);
  EXPECT_FALSE(form.InputFileRadioButton()->isEnabled()) << "no SoundIn";
  EXPECT_EQ(form.SoundInDurationLabel()->text(), "");
  EXPECT_TRUE(form.PatternMode());

  form.TimedSegmentRadioButton()->click();
  EXPECT_FALSE(form.PatternMode());
  EXPECT_EQ(form.PreRollUnitsLabel()->text(), "(seconds)");
  EXPECT_EQ(form.RecordUnitsLabel()->text(), "(seconds)");
  // In seconds, 1 bar of pre-roll reads 2.000 and 1 bar of recording reads 2.001. Switching back
  // gives exactly 1 bar each.
  EXPECT_NEAR(form.PreRollNumberEdit()->Value(), 2.000, 1e-9);
  EXPECT_NEAR(form.RecordNumberEdit()->Value(), 2.001, 1e-9);

  form.PatternRadioButton()->click();
  EXPECT_EQ(form.RecordUnitsLabel()->text(), "(bars)");
  EXPECT_NEAR(form.PreRollNumberEdit()->Value(), 1.000, 1e-9);
  EXPECT_NEAR(form.RecordNumberEdit()->Value(), 1.000, 1e-9);
}

} // namespace
