// The offline render: lengths in bars and seconds, pre-roll, chunks, the
// SoundIn file, refusals, cancelling, the transport afterwards, and the same
// file every time.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "SoundInOutKit.h"
#include "contraptions/TestGen.h"
#include "core/Noise.h"
#include "engine/ExportWave.h"
#include "platform/Files.h"

namespace {

using namespace soundio;

// Records what the export shows and where the clock stood; cancels on request.
struct Progress : PFExportProgress {
  // Keeps the document so the callbacks can read where the clock stands at the moment the export
  // calls them.
  explicit Progress(PFDocument& doc) : doc(&doc) {}
  // Each pair of lines is stored joined by "|". The "Exporting to:" pair marks the end of the
  // pre-roll, so it snapshots the clock and the number of cancel checks made so far. The pre-roll
  // test reads that count as the number of pre-roll chunks.
  void SetLines(const std::string& first, const std::string& second) override {
    lines.push_back(first + "|" + second);
    if (first == "Exporting to:") {
      clockAtRecording = doc->GetClockPosition();
      preRollChecks = checks;
    }
  }
  void SetProgress(double f) override { fraction = f; }
  // Counts every poll and snapshots the clock on the first one. It answers true only on the poll
  // whose count equals cancelAt, so cancelAt 3 cancels at the third check. The default of 0 never
  // matches, because the count is at least 1 after the increment.
  bool Cancelled() override {
    if (++checks == 1) clockAtFirstCheck = doc->GetClockPosition();
    return checks == cancelAt;
  }
  // The icon is ignored. Caption and text are joined as "caption|text", which is the form the
  // message checks compare against.
  void ShowMessage(const std::string& text, const std::string& caption, Icon) override {
    messages.push_back(caption + "|" + text);
  }

  PFDocument* doc;
  std::vector<std::string> lines;
  std::vector<std::string> messages;
  int checks = 0;
  int cancelAt = 0;
  // Stays at -1 if the export never reaches the "Exporting to:" line, for example when it is
  // refused or cancelled during the pre-roll.
  int preRollChecks = -1;
  double fraction = 0.0;
  // NAN marks "never polled", so a test reading this value cannot pass by accident with 0.0.
  double clockAtFirstCheck = NAN;
  double clockAtRecording = NAN;
};

// Builds on the tone-into-SoundOut fixture from the kit. That fixture provides doc, gen, out, dir
// and path, with the target file named export.wav.
struct ExportWaveTest : ToneIntoSoundOutTest {
  ExportWaveTest() : ToneIntoSoundOutTest("export.wav") {}
  void SetUp() override {
    ToneIntoSoundOutTest::SetUp();
    // If the base SetUp failed fatally, gen may not exist, so the gain is left alone.
    if (HasFatalFailure()) return;
    // At a gain of 0.5 the tone's samples show up in the file as 16383, which is the value the
    // tests below compare against.
    testkit::ProcessorOf<testkit::Source>(gen).gain.SetValue(0.5);
  }
  // An empty query restores the default free-space lookup, so a fake disk size set by one test
  // does not carry over to the next.
  void TearDown() override { SetFreeDiskSpaceQuery({}); }

  // Every export goes to the fixture's path and reports to the shared Progress. Tests that need
  // another target call ExportWaveFile directly.
  PFExportResult Export(PFExportKind kind, double preRoll, double record) {
    return ExportWaveFile(doc, {kind, preRoll, record, path}, progress);
  }
  // In the 44-byte header the tests assume, the data chunk's size field sits at byte offset 40.
  // For example, 88200 stereo 16-bit frames give 88200 × 4 = 352800 bytes.
  std::uint32_t DataSizeField() const { return wavetest::Get32(wavetest::ReadBytes(path), 40); }

  // Tests reset this between exports with progress = Progress(doc), which clears the counters, the
  // lines and the messages.
  Progress progress{doc};
};

// At 918.75 samples per tick, one bar is 88200 frames, or 2 seconds at 44100 Hz. The clock was
// stopped before the export, so it is expected to be stopped at 0 afterwards.
TEST_F(ExportWaveTest, OneBarAt120BeatsPerMinute) {
  ASSERT_EQ(Export(PFExportKind::Pattern, 0.0, 1.0), PFExportResult::Done);
  EXPECT_EQ(FramesIn(path), 88200u);
  EXPECT_EQ(DataSizeField(), 352800u);
  const auto s = SamplesIn(path);
  EXPECT_EQ(s.front(), 16383);
  EXPECT_EQ(s.back(), 16383);
  EXPECT_EQ(progress.lines.front(), "Pre-rolling...|");
  EXPECT_EQ(progress.lines.back(), "Exporting to:|" + path);
  EXPECT_DOUBLE_EQ(progress.clockAtRecording, 0.0); // no pre-roll: from 0
  EXPECT_FALSE(doc.IsClockRunning());
  EXPECT_EQ(doc.GetClockPosition(), 0.0);
}

// Bar 80 is tick 7680. The pre-roll takes floor(frames / 131072) + 1 chunks, so it ends exactly at
// bar 80. The first poll therefore comes that many chunks earlier: with one chunk, 7680 − 131072 /
// 918.75 ≈ 7537.34.
TEST_F(ExportWaveTest, PreRollIsRoundedToChunksAndEndsAtBar80) {
  const struct {
    PFExportKind kind;
    double preRoll;
    int chunks;
  } cases[] = {
      {PFExportKind::Pattern, 1.0, 1},                           // 88200 frames
      {PFExportKind::TimedSegment, 131072.5 / 44100.0, 2},       // exactly one chunk: one more
      {PFExportKind::TimedSegment, 0.5 * 131072.0 / 44100.0, 1}, // half a chunk
  };
  // Each case starts from a fresh Progress, so its counters and its clock snapshots belong to that
  // case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preRoll);
    progress = Progress(doc);
    ASSERT_EQ(Export(c.kind, c.preRoll, 0.01), PFExportResult::Done);
    EXPECT_EQ(progress.preRollChecks, c.chunks);
    EXPECT_NEAR(progress.clockAtFirstCheck, 7680.0 - c.chunks * 131072 / 918.75, 1e-9);
    EXPECT_NEAR(progress.clockAtRecording, 7680.0, 1e-6);
    // 0.01 bar is 882 frames; 0.01 second is 441 frames.
    EXPECT_EQ(FramesIn(path), c.kind == PFExportKind::Pattern ? 882u : 441u); // 0.01 bar or second
  }
}

// 441000 frames are 3 × 131072 = 393216 frames plus a rest of 47784. The last fraction reported,
// 0.75, is 3 of 4 pieces counted by chunk, not the 0.89 share of frames done.
TEST_F(ExportWaveTest, TenSecondsAreThreeChunksAndARest) {
  ASSERT_EQ(Export(PFExportKind::TimedSegment, 0.0, 10.0), PFExportResult::Done);
  EXPECT_EQ(FramesIn(path), 441000u);
  EXPECT_EQ(progress.checks, 3); // whole chunks; the rest of 47784 frames follows unasked
  EXPECT_NEAR(progress.fraction, 0.75, 1e-6);
}

TEST_F(ExportWaveTest, RefusedUpFrontWhenItCannotFit) {
  // 300000.5 frames' worth of seconds gives 300000 frames; the half frame is dropped.
  const double frames300k = 300000.5 / 44100.0;
  EXPECT_EQ(ExportFrames(frames300k, false, 918.75), 300000u);

  // The file needs 300000 × 4 + 44 = 1200044 bytes, so a disk reporting 1000000 free bytes must
  // refuse the export before any file appears.
  SetFreeDiskSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1000000); });
  EXPECT_EQ(Export(PFExportKind::TimedSegment, 0.0, frames300k), PFExportResult::NotEnoughSpace);
  ASSERT_EQ(progress.messages.size(), 1u);
  EXPECT_EQ(progress.messages[0], "Not enough disk space|There is not enough space on the specified drive to "
                                  "export\rthe file. Reduce the export duration or select another drive.");
  EXPECT_FALSE(std::filesystem::exists(path));

  // 1202048 free bytes is enough for the same export to go through.
  SetFreeDiskSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1202048); });
  EXPECT_EQ(Export(PFExportKind::TimedSegment, 0.0, frames300k), PFExportResult::Done);
  EXPECT_EQ(FramesIn(path), 300000u);
  std::filesystem::remove(path);

  // 10000 bars at 1 beat per minute: far past the 32-bit sizes of a wave file.
  SetFreeDiskSpaceQuery({});
  // At 1 beat per minute one bar is 240 seconds. 10000 bars are about 1.06e11 frames, far beyond a
  // 32-bit data size.
  doc.SetTempo(1.0);
  progress = Progress(doc);
  EXPECT_EQ(Export(PFExportKind::Pattern, 0.0, 10000.0), PFExportResult::TooLong);
  ASSERT_EQ(progress.messages.size(), 1u);
  EXPECT_EQ(progress.messages[0].substr(0, 16), "Export too long|");
  // No cancel poll was made, so the refusal happens before any block is rendered.
  EXPECT_EQ(progress.checks, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ExportWaveTest, CancellingLeavesNoFileAndRestoresTheTransport) {
  const struct {
    int cancelAt; // the first check falls in the pre-roll, the third in the recording
    bool running;
  } cases[] = {{1, true}, {1, false}, {3, true}, {3, false}};
  for (const auto& c : cases) {
    // Encodes the case as two digits: 31 means cancelAt 3 with the clock running.
    SCOPED_TRACE(c.cancelAt * 10 + c.running);
    doc.SetClockPosition(100.7);
    if (c.running)
      doc.StartClock();
    else
      doc.StopClock();
    progress = Progress(doc);
    progress.cancelAt = c.cancelAt;
    // The 1-second pre-roll is a single chunk, so check 1 falls in the pre-roll and check 3 falls
    // in the recording.
    EXPECT_EQ(Export(PFExportKind::TimedSegment, 1.0, 10.0), PFExportResult::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(progress.lines.back(), "Cancelling...|");
    EXPECT_EQ(progress.fraction, 1.0);
    // The transport is expected to come back as it was: running at 100.0 after starting from
    // 100.7, or stopped at 0.
    EXPECT_EQ(doc.IsClockRunning(), c.running);
    EXPECT_EQ(doc.GetClockPosition(), c.running ? 100.0 : 0.0);
  }
}

TEST_F(ExportWaveTest, AnExistingFileStaysUntilTheNewOneIsWhole) {
  wavetest::WriteBytes(path, {'o', 'l', 'd'});
  // Counting the folder's entries shows that no temporary or partial file is left next to the
  // target.
  auto onlyTheTarget = [&] { return std::distance(std::filesystem::directory_iterator(dir.path), {}) == 1; };
  for (int cancelAt : {1, 3}) {
    progress = Progress(doc);
    progress.cancelAt = cancelAt;
    EXPECT_EQ(Export(PFExportKind::TimedSegment, 1.0, 10.0), PFExportResult::Cancelled);
    EXPECT_EQ(wavetest::ReadBytes(path), (wavetest::Bytes{'o', 'l', 'd'})) << cancelAt;
    EXPECT_TRUE(onlyTheTarget());
  }
  progress = Progress(doc);
  EXPECT_EQ(Export(PFExportKind::TimedSegment, 0.0, 1.0), PFExportResult::Done);
  EXPECT_EQ(FramesIn(path), 44100u);
  EXPECT_TRUE(onlyTheTarget());
  // The line shows the target path itself, not the name of any intermediate file.
  EXPECT_EQ(progress.lines[1], "Exporting to:|" + path);
}

// A disk that refuses the last buffered frames, which reach it only as the
// file closes: the export fails and the file it would replace stays.
TEST_F(ExportWaveTest, FramesRefusedAsTheFileClosesFailTheExport) {
  wavetest::WriteBytes(path, {'o', 'l', 'd'});
  // The original limit is kept so it can be put back right after the export, before any
  // expectation runs.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the file size limit raises SIGXFSZ, which would end the process. Ignoring it turns
  // the overflow into a failed write the export must notice.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 44 + 400; // 441 frames are 1764 bytes, all still in the stream's buffer
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const PFExportResult result = Export(PFExportKind::TimedSegment, 0.0, 0.01);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(result, PFExportResult::FileError);
  EXPECT_EQ(wavetest::ReadBytes(path), (wavetest::Bytes{'o', 'l', 'd'}));
  // Only the old file remains; the refused new data left nothing behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST_F(ExportWaveTest, AFileThatCannotBeMadeIsReported) {
  // A named pipe exists at the path but is not a regular file, so the export must refuse it.
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [p, reason] : {std::pair(dir.File("no/such/folder.wav"), "No such file or directory"),
                                  std::pair(fifo, "Not a regular file")}) {
    progress = Progress(doc);
    // A running clock at 12 lets the test check that a file failure leaves the transport
    // untouched.
    doc.StartClock();
    doc.SetClockPosition(12.0);
    EXPECT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 1.0, p}, progress),
              PFExportResult::FileError);
    ASSERT_EQ(progress.messages.size(), 1u) << p;
    EXPECT_EQ(progress.messages[0],
              "Patchforge|An error occurred while saving the file.\n\n" + p + ": " + reason);
    EXPECT_TRUE(doc.IsClockRunning());
    EXPECT_EQ(doc.GetClockPosition(), 12.0);
  }
}

// An export to a name as long as the file system takes (255 bytes, CJK
// characters too) is written, with the mode the file mode mask leaves; one
// through a link another user planted in a sticky folder anyone may write to
// writes nothing and says why.
TEST_F(ExportWaveTest, LongestNamesAreExportedAndPlantedLinksRefused) {
  // Fixes the mask at 022 for this test and restores the previous mask when the scope ends. New
  // files then get 0666 & ~022 = 0644.
  struct Mask {
    mode_t saved = ::umask(022);
    ~Mask() { ::umask(saved); }
  } mask;
  std::string wide;
  while (wide.size() + 3 + 4 <= 255) wide += "\u66f2";
  // Both names are 251 + 4 = 255 bytes long.
  for (const std::string& name :
       {std::string(251, 't') + ".wav", wide + std::string(251 - wide.size(), 't') + ".wav"}) {
    SCOPED_TRACE(name);
    progress = Progress(doc);
    ASSERT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 0.5, dir.File(name)}, progress),
              PFExportResult::Done);
    // Half a second is 22050 frames.
    EXPECT_EQ(FramesIn(dir.File(name)), 22050u);
    EXPECT_EQ(std::filesystem::status(dir.File(name)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    std::filesystem::remove(dir.File(name));
  }

  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::filesystem::path shared = dir.path / "shared";
  std::filesystem::create_directories(shared);
  // Mode 01777 makes a sticky folder that anyone may write to.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = (shared / "take.wav").string();
  wavetest::WriteBytes(path, {'o', 'l', 'd'});
  std::filesystem::create_symlink(path, link);
  // Hands the link itself, not its target, to ids other than the test's own.
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
  progress = Progress(doc);
  EXPECT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 0.5, link}, progress),
            PFExportResult::FileError);
  EXPECT_EQ(progress.messages,
            std::vector<std::string>{"Patchforge|An error occurred while saving the file.\n\n" + link +
                                     ": Link in a shared folder belongs to someone else"});
  EXPECT_EQ(wavetest::ReadBytes(path), (wavetest::Bytes{'o', 'l', 'd'}));
  // The export folder holds only the old file and the shared folder, and the shared folder holds
  // only the link, so nothing new was written anywhere.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
}

// Ramp frame f holds f % 1000 + 1 on the left and its negative on the right, as the checks below
// assume.
TEST_F(ExportWaveTest, TheSoundInFileStartsWithTheRecording) {
  const std::string inPath = dir.File("in.wav");
  WriteStereo(inPath, Ramp(44100));
  doc.DeleteContraption(gen);
  PFContraption* inC = Make("SoundIn");
  PFSoundIn& in = In(inC);
  ASSERT_TRUE(doc.Connect(inC, 0, out, 0));
  ASSERT_TRUE(doc.Connect(inC, 1, out, 1));
  EXPECT_FALSE(ExportSoundInAvailable()); // device input
  in.UseADC.SetValue(false);
  in.InputFile.SetValue(inPath);
  // The file is only taken up once the properties change is applied, so availability is checked
  // after it.
  Locked([&] { in.PropertiesChanged(); });
  ASSERT_TRUE(ExportSoundInAvailable());
  EXPECT_EQ(ExportSoundInDurationText(), "SoundIn file duration is 1.00 seconds");
  in.Location.SetValue(300.0);
  in.Active.SetValue(true);

  // 0.1 second is 4410 frames. The first frame holds 1, so neither the 0.5-second pre-roll nor
  // Location 300 moves where the file's playback starts.
  ASSERT_EQ(Export(PFExportKind::InputFile, 0.5, 0.1), PFExportResult::Done);
  const auto s = SamplesIn(path);
  ASSERT_EQ(s.size(), 2u * 4410);
  for (std::size_t f : {0, 1, 999, 4409}) {
    const int v = int(f % 1000) + 1;
    EXPECT_NEAR(s[2 * f], v, 1) << f; // through float and back
    EXPECT_NEAR(s[2 * f + 1], -v, 1) << f;
  }
  // SoundIn's own position and active state come back unchanged after the export.
  EXPECT_EQ(in.Location.GetValue(), 300.0);
  EXPECT_TRUE(in.Active.GetValue());
}

TEST_F(ExportWaveTest, AuxInputsAreSilentWithoutADevice) {
  PFContraption* aux = Make("AuxIn1");
  ASSERT_TRUE(doc.Connect(aux, 0, out, 0));
  // A value of 0.9 would show up if the aux outlet were mixed in. The first sample stays at the
  // tone's 16383, so the aux input adds silence.
  aux->GetProcessor()->OutletSignal(0).Fill(0.9f); // what a device left there
  ASSERT_EQ(Export(PFExportKind::TimedSegment, 0.0, 0.01), PFExportResult::Done);
  EXPECT_EQ(SamplesIn(path)[0], 16383);
}

TEST_F(ExportWaveTest, TheSameDocumentGivesTheSameFile) {
  // Static, so the maker is registered once even if the test runs repeatedly in one process.
  static PFContraptionMakerTemplate<PFTestSignalGenerator> noise("ExportTestNoise", "Signal Generators", 0);
  // A fixed seed makes the noise repeat from run to run; resetting it to nullopt afterwards
  // restores the default for later tests.
  SXSetClockSeedForTesting(1234u);
  std::vector<wavetest::Bytes> files;
  doc.DeleteContraption(gen);
  for (int run = 0; run < 2; ++run) {
    // Read anew each time, as opening the document again would.
    std::istringstream text(
        "ExportTestNoise\tExportTestNoise_1\t{ 0.5, 440, 0 }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z "
        "Z Z  }\n");
    PFContraption* g = doc.ReadContraption(text);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(doc.Connect(g, 0, out, 0));
    progress = Progress(doc);
    ASSERT_EQ(Export(PFExportKind::Pattern, 1.0, 0.5), PFExportResult::Done);
    files.push_back(wavetest::ReadBytes(path));
    doc.DeleteContraption(g);
  }
  SXSetClockSeedForTesting(std::nullopt);
  // Half a bar is 44100 frames: a 44-byte header plus 4 bytes per frame.
  ASSERT_EQ(files[0].size(), 44u + 4 * 44100);
  EXPECT_TRUE(files[0] == files[1]);
  // A nonzero sample rules out two silent files matching each other trivially.
  EXPECT_NE(SamplesIn(path)[1000], 0);
}

TEST_F(ExportWaveTest, ExportingTheSameLoadedDocumentTwiceGivesTheSameFile) {
  // The tone starts each export at phase 0 with its volume gliding up from silence.
  static PFContraptionMakerTemplate<PFTestSignalGenerator> tone("ExportTestTone", "Signal Generators", 0);
  // The seed is set only while the record is read, so whatever it affects is fixed at load time
  // and not per export.
  SXSetClockSeedForTesting(99u);
  doc.DeleteContraption(gen);
  std::istringstream text("ExportTestTone\tExportTestTone_1\t{ 0.5, 440, 1 }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z "
                          "Z Z  }\n");
  PFContraption* g = doc.ReadContraption(text);
  SXSetClockSeedForTesting(std::nullopt);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(doc.Connect(g, 0, out, 0));
  std::vector<wavetest::Bytes> files;
  for (double length : {0.3, 0.3}) {
    ASSERT_EQ(Export(PFExportKind::TimedSegment, 0.0, length), PFExportResult::Done);
    files.push_back(wavetest::ReadBytes(path));
  }
  // 0.3 second is 13230 frames.
  ASSERT_EQ(files[0].size(), 44u + 4 * 13230);
  EXPECT_TRUE(files[0] == files[1]);
  const auto s = SamplesIn(path);
  EXPECT_LT(std::abs(s[0]), 50); // near phase 0, the volume only starting to rise
  int peak = 0;
  // By the last 1230 frames the glide has finished, and the peak is close to the full 0.5 gain.
  for (std::size_t f = 12000; f < 13230; ++f) peak = std::max(peak, std::abs(int(s[2 * f])));
  EXPECT_NEAR(peak, 16383, 200);
}

// An export to a symbolic link writes the file the link names and keeps the
// link, also one the link names ahead of it; a link into a folder that is not
// there is a failed export, which makes no file.
TEST_F(ExportWaveTest, AnExportThroughALinkWritesTheLinkedFile) {
  std::filesystem::create_directories(dir.path / "takes");
  const std::string take = dir.File("takes/take.wav");
  wavetest::WriteBytes(take, {'o', 'l', 'd'});
  const std::string link = dir.File("take.wav");
  std::filesystem::create_symlink("takes/take.wav", link);
  ASSERT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 0.5, link}, progress),
            PFExportResult::Done);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(FramesIn(take), 22050u);

  const std::string ahead = dir.File("ahead.wav");
  std::filesystem::create_symlink("takes/ahead.wav", ahead);
  progress = Progress(doc);
  ASSERT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 0.5, ahead}, progress),
            PFExportResult::Done);
  EXPECT_TRUE(std::filesystem::is_symlink(ahead));
  EXPECT_EQ(FramesIn(dir.File("takes/ahead.wav")), 22050u);

  const std::string dangling = dir.File("gone.wav");
  std::filesystem::create_symlink("nowhere/gone.wav", dangling);
  progress = Progress(doc);
  EXPECT_EQ(ExportWaveFile(doc, {PFExportKind::TimedSegment, 0.0, 0.5, dangling}, progress),
            PFExportResult::FileError);
  EXPECT_EQ(progress.messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  // The take folder holds only take.wav and ahead.wav. The export folder holds the three links and
  // the takes folder, so no export.wav and no "nowhere" folder were made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "takes"), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 4);
}

// SoundOut records what SoundIn plays from a file into a take of its own; an
// export in between is none of the take's business.
struct ExportDuringARecordingTest : ExportWaveTest {
  void SetUp() override {
    ExportWaveTest::SetUp();
    if (HasFatalFailure()) return;
    doc.DeleteContraption(gen);
    inC = Make("SoundIn");
    ASSERT_TRUE(doc.Connect(inC, 0, out, 0));
    ASSERT_TRUE(doc.Connect(inC, 1, out, 1));
    inPath = dir.File("in.wav");
    // Three seconds of ramp outlast the 80 or 173 live blocks a take needs, so the ramp never runs
    // out during a case.
    WriteStereo(inPath, Ramp(3 * 44100));
    In(inC).UseADC.SetValue(false);
    In(inC).AutoRewind.SetValue(true); // a start of its own would rewind it
    In(inC).InputFile.SetValue(inPath);
    Locked([&] { In(inC).PropertiesChanged(); });
    take = dir.File("take.wav");
    Out(out).OutputFile.SetValue(take);
    Locked([&] { Out(out).PropertiesChanged(); });
  }
  // The punch mode and the action are set under the lock. A record request first needs
  // PrepareRecording to succeed.
  void Request(int action, int punch) {
    Locked([&] {
      Out(out).PunchMode.SetValue(punch);
      if (action == PFSoundOut::ActionRecord) {
        ASSERT_TRUE(Out(out).PrepareRecording());
      }
      Out(out).Action.SetValue(action);
    });
  }
  // Live blocks, as the engine runs them, until SoundOut is idle or `limit`.
  int Live(int limit) {
    // Returns the number of the block that left SoundOut idle, or limit if it never became idle.
    for (int n = 1; n <= limit; ++n) {
      Block(&In(inC));
      if (Out(out).GetState() == PFSoundOut::StateIdle) return n;
    }
    return limit;
  }

  PFContraption* inC = nullptr;
  std::string inPath, take;
};

TEST_F(ExportDuringARecordingTest, TheTakeGoesOnAsIfNoExportHadRun) {
  const struct {
    int punch;
    PFExportKind kind;
  } cases[] = {
      {PFSoundOut::PunchManual, PFExportKind::TimedSegment},
      {PFSoundOut::PunchManual, PFExportKind::InputFile},
      {PFSoundOut::PunchSoundInSync, PFExportKind::TimedSegment},
      {PFSoundOut::PunchSoundInSync, PFExportKind::InputFile}, // stops SoundIn during the render
      {PFSoundOut::PunchTimed, PFExportKind::TimedSegment},
      {PFSoundOut::PunchTimed, PFExportKind::InputFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "punch " << c.punch << ", export " << int(c.kind));
    // Overwrite mode and a 1-second duration are set again on every case, so each take starts
    // fresh.
    Out(out).FileMode.SetValue(PFSoundOut::ModeOverwrite);
    Out(out).RecordDuration.SetValue(1);
    In(inC).Active.SetValue(true); // from its start: it rewinds
    Request(PFSoundOut::ActionRecord, c.punch);
    EXPECT_EQ(Live(40), 40);
    ASSERT_EQ(Out(out).GetState(), PFSoundOut::StateRecording);

    progress = Progress(doc);
    ASSERT_EQ(Export(c.kind, 0.0, 1.0), PFExportResult::Done);
    EXPECT_EQ(FramesIn(path), 44100u) << "the export itself";
    EXPECT_EQ(Out(out).GetState(), PFSoundOut::StateRecording) << "the recording goes on";
    EXPECT_TRUE(In(inC).Active.GetValue());

    // 40 blocks before the export plus 40 after it.
    std::uint32_t blocks = 80;
    if (c.punch == PFSoundOut::PunchTimed) {
      // Its second is counted in live blocks only: 173 make 44288 frames.
      EXPECT_EQ(Live(500), 133);
      blocks = 173;
    } else {
      Live(40);
      Request(PFSoundOut::ActionStop, c.punch);
      Block(&In(inC));
      ASSERT_EQ(Out(out).GetState(), PFSoundOut::StateIdle);
    }
    ASSERT_EQ(FramesIn(take), blocks * 256);
    // SoundIn's ramp runs on across the export, give or take a frame of the
    // seek back to where it stood.
    const auto s = SamplesIn(take);
    // Frames on both sides of 40 × 256 = 10240, where the export fell, must continue the ramp.
    for (std::uint32_t f : {0u, 40u * 256 - 1, 40u * 256, 40u * 256 + 1, blocks * 256 - 1})
      EXPECT_NEAR(s[2 * f], int(f % 1000) + 1, 2) << "frame " << f;
    // Stopping SoundIn and running one block lets the next case's activation rewind it.
    In(inC).Active.SetValue(false);
    Block(&In(inC));
  }
}

TEST_F(ExportDuringARecordingTest, AnArmedRecordingWaitsForTheLiveSoundIn) {
  Request(PFSoundOut::ActionRecord, PFSoundOut::PunchSoundInSync);
  Live(5);
  ASSERT_EQ(Out(out).GetState(), PFSoundOut::StateArmed);
  // The export plays SoundIn's file itself.
  ASSERT_EQ(Export(PFExportKind::InputFile, 0.0, 0.5), PFExportResult::Done);
  EXPECT_EQ(Out(out).GetState(), PFSoundOut::StateArmed);
  // The export's render of SoundIn does not leave SoundIn active.
  EXPECT_FALSE(In(inC).Active.GetValue());
  // The armed take gets no frames from the export.
  EXPECT_EQ(FramesIn(take), 0u);

  In(inC).Active.SetValue(true);
  Live(10);
  EXPECT_EQ(Out(out).GetState(), PFSoundOut::StateRecording);
  Request(PFSoundOut::ActionStop, PFSoundOut::PunchSoundInSync);
  Block(&In(inC));
  // Ten live blocks after arming are 2560 frames.
  EXPECT_EQ(FramesIn(take), 10u * 256);
  EXPECT_NEAR(SamplesIn(take)[0], 1, 1); // SoundIn from its start, not from the export's
}

TEST(ExportUnits, BarsAndSecondsAt120BeatsPerMinute) {
  EXPECT_NEAR(ExportBarsToSeconds(1.0, 918.75, false), 2.000, 1e-12);
  EXPECT_NEAR(ExportBarsToSeconds(1.0, 918.75, true), 2.001, 1e-12);
  EXPECT_NEAR(ExportSecondsToBars(2.000, 918.75), 1.000, 1e-12);
  EXPECT_NEAR(ExportSecondsToBars(2.001, 918.75), 1.000, 1e-12);
  EXPECT_EQ(ExportFrames(1.0, true, 918.75), 88200u);
  // A negative or NaN length gives zero frames rather than a huge unsigned count.
  EXPECT_EQ(ExportFrames(-1.0, false, 918.75), 0u);
  EXPECT_EQ(ExportFrames(NAN, true, 918.75), 0u);
}

} // namespace
