// SoundOut: recording with its punch modes, appending and overwriting,
// playback, buffered frames that must reach the file, and documents that must
// not record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "SoundInOutKit.h"

namespace {

using namespace soundio;

// A disk that fills up, as a test can have one: files grow no larger than
// `bytes` while it lives, and a write past that fails with EFBIG rather than
// ending the process.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  void (*signal_)(int);
  rlimit saved_{};
};

struct SoundOutTest : ToneIntoSoundOutTest {
  SoundOutTest() : ToneIntoSoundOutTest("out.wav") {}
  PFSoundOut& Rec() { return Out(out); }
  void Open(const std::string& p) {
    Rec().OutputFile.SetValue(p);
    Locked([&] { Rec().PropertiesChanged(); });
  }
  // As the editor's buttons do.
  void Request(int action) {
    Locked([&] {
      if (action == PFSoundOut::ActionRecord) {
        ASSERT_TRUE(Rec().PrepareRecording());
      }
      Rec().Action.SetValue(action);
    });
  }
  void Gain(double g) { testkit::ProcessorOf<testkit::Source>(gen).gain.SetValue(g); }
  // Blocks until the recorder is idle again; how many it took.
  int RunUntilIdle(int limit, PFSoundIn* in = nullptr) {
    for (int n = 1; n <= limit; ++n) {
      Block(in);
      if (Rec().GetState() == PFSoundOut::StateIdle) return n;
    }
    return -1;
  }
};

TEST(SoundOutSamples, TruncatedAndClamped) {
  const struct {
    float x;
    std::int16_t expected;
  } cases[] = {{1.5f, 32767},      {-1.5f, -32767}, {1.0f, 32767},
               {-1.0f, -32767},    {0.5f, 16383},   {-0.5f, -16383},
               {0.99999f, 32766},  {1e-6f, 0},      {std::numeric_limits<float>::quiet_NaN(), 0},
               {-INFINITY, -32767}};
  for (const auto& c : cases) EXPECT_EQ(PFSampleToInt16(c.x), c.expected) << c.x;

  // The block store agrees sample for sample, interleaving left and right.
  SXSignal left, right;
  std::uint32_t seed = 7;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    seed = seed * 1664525u + 1013904223u;
    left[i] = i < std::size(cases) ? cases[i].x : float(seed >> 8) / 8388608.0f - 1.0f;
    right[i] = -2.5f * left[i];
  }
  std::int16_t out[2 * SXBlockSize];
  PFStoreStereoBlock(left, right, out);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    ASSERT_EQ(out[2 * i], PFSampleToInt16(left[i])) << i;
    ASSERT_EQ(out[2 * i + 1], PFSampleToInt16(right[i])) << i;
  }
}

TEST_F(SoundOutTest, RecordsWholeBuffersAndFlushesTheRestOnStop) {
  Open(path);
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
  EXPECT_FALSE(std::filesystem::exists(path)); // opening never makes the file

  Gain(1.5);
  Request(PFSoundOut::ActionRecord);
  Block();
  Gain(-0.5);
  Blocks(63);
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateRecording);
  EXPECT_NEAR(Rec().Duration.GetValue() * 44.1, 16384.0, 1e-6); // one full buffer written
  Blocks(1);
  EXPECT_NEAR(Rec().Duration.GetValue() * 44.1, 16384.0, 1e-6);

  Request(PFSoundOut::ActionStop);
  Block();
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
  EXPECT_EQ(Rec().Action.GetValue(), PFSoundOut::ActionStop);
  ASSERT_EQ(FramesIn(path), 16640u); // 65 blocks
  const auto s = SamplesIn(path);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[511], 32767);
  EXPECT_EQ(s[512], -16383);
  EXPECT_EQ(s.back(), -16383);
}

TEST_F(SoundOutTest, AppendOrOverwriteForATimedPunch) {
  const struct {
    int mode, seconds;
    int blocks;
    std::uint32_t frames;
  } cases[] = {
      {PFSoundOut::ModeAppend, 1, 173, 44100 + 173 * 256},
      {PFSoundOut::ModeOverwrite, 1, 173, 173 * 256},
      {PFSoundOut::ModeOverwrite, 3, 517, 517 * 256}, // the block that reaches 132300 frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.seconds);
    Open(""); // the last case's file is closed before it is made anew
    WriteStereo(path, Ramp(44100));
    Open(path);
    ASSERT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
    EXPECT_NEAR(Rec().Duration.GetValue(), 1000.0, 1e-9);
    Rec().FileMode.SetValue(c.mode);
    Rec().PunchMode.SetValue(PFSoundOut::PunchTimed);
    Rec().RecordDuration.SetValue(c.seconds);
    Gain(0.25);
    Request(PFSoundOut::ActionRecord);
    EXPECT_EQ(RunUntilIdle(1000), c.blocks);
    EXPECT_EQ(FramesIn(path), c.frames);
    const auto s = SamplesIn(path);
    if (c.mode == PFSoundOut::ModeAppend) {
      EXPECT_EQ(s[2 * 44099], 100); // the old end stays
    }
    EXPECT_EQ(s.back(), 8191);
  }
}

TEST_F(SoundOutTest, SoundInSyncWaitsForTheFileAndStopsWithIt) {
  const std::string inPath = dir.File("in.wav");
  WriteStereo(inPath, Ramp(1000));
  PFContraption* inC = Make("SoundIn");
  PFSoundIn& in = In(inC);
  in.UseADC.SetValue(false);
  in.InputFile.SetValue(inPath);
  Locked([&] { in.PropertiesChanged(); });

  Open(path);
  Rec().PunchMode.SetValue(PFSoundOut::PunchSoundInSync);
  Gain(0.5);
  Request(PFSoundOut::ActionRecord);
  Blocks(10, &in);
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateArmed);
  EXPECT_EQ(Rec().Duration.GetValue(), 0.0); // nothing written while armed

  in.Active.SetValue(true);
  Block(&in);
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateRecording);
  // The file ends in its fourth block: that block is recorded, then the punch.
  EXPECT_EQ(RunUntilIdle(10, &in), 3);
  EXPECT_EQ(FramesIn(path), 4u * 256);
}

TEST_F(SoundOutTest, PlaysTheFileToItsEndInPlaceOfItsInput) {
  WriteStereo(path, Ramp(1000));
  Open(path);
  Gain(0.75);
  Request(PFSoundOut::ActionPlay);
  PFIOContraptionPool& pool = IOContraptionPool();
  const SXSignal* l = nullptr;
  const SXSignal* r = nullptr;
  for (int b = 0; b < 4; ++b) {
    Block();
    ASSERT_TRUE(pool.GetOutputSamples(0, l, r));
    if (b < 3) {
      EXPECT_EQ(Rec().GetState(), PFSoundOut::StatePlaying);
      EXPECT_EQ((*l)[0], float(b * 256 + 1) / 32768.0f);
      EXPECT_EQ((*r)[255], -float(b * 256 + 256) / 32768.0f);
    }
  }
  // The fourth block played the last 232 frames, then silence, and stopped.
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
  EXPECT_EQ(Rec().Action.GetValue(), PFSoundOut::ActionStop);
  ASSERT_TRUE(pool.GetOutputSamples(0, l, r));
  EXPECT_EQ((*l)[0], 0.75f); // the input again
  EXPECT_EQ(FramesIn(path), 1000u);
}

TEST_F(SoundOutTest, BufferedFramesReachTheFileHoweverItCloses) {
  enum How { Close, Replace, Delete, Reread, Finish };
  for (How how : {Close, Replace, Delete, Reread, Finish}) {
    SCOPED_TRACE(how);
    std::filesystem::remove(path);
    if (!out) {
      out = Make("SoundOut");
      ASSERT_TRUE(doc.Connect(gen, 0, out, 0));
      ASSERT_TRUE(doc.Connect(gen, 0, out, 1));
    }
    Open(path);
    Gain(0.5);
    Request(PFSoundOut::ActionRecord);
    Blocks(10);
    switch (how) {
    case Close:
      Open("");
      EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
      break;
    case Replace:
      Open(dir.File("other.wav"));
      break;
    case Delete:
      doc.DeleteContraption(out);
      out = nullptr;
      break;
    case Reread:
      Locked([&] { Rec().PropertiesChanged(); }); // a preset recalled mid-recording
      EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
      break;
    case Finish: // the program ends: the file is whole while the writer is still open
      Locked([&] { Rec().Finish(); });
      EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
      EXPECT_TRUE(Rec().HasWriter());
      break;
    }
    EXPECT_EQ(FramesIn(path), 2560u);
    EXPECT_EQ(SamplesIn(path).back(), 16383);
  }
}

TEST_F(SoundOutTest, ADocumentNeverRecordsNorMakesOrEmptiesAFile) {
  const std::string existing = dir.File("take.wav");
  WriteStereo(existing, Ramp(44100));
  const auto before = wavetest::ReadBytes(existing);
  const std::string missing = dir.File("new.wav");
  doc.DeleteContraption(out);
  doc.DeleteContraption(gen);

  for (const std::string& file : {existing, missing}) {
    SCOPED_TRACE(file);
    // Saved while overwriting: "Action" 2, "FileMode" 1.
    const std::string docPath = dir.File("doc.pfg");
    std::ofstream(docPath) << ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n\tSoundOut\tSoundOut\t{ \"" << file
                           << "\", 2, 1, 0, 300 }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\nend\n";
    ASSERT_TRUE(doc.OpenFile(docPath));
    out = doc.GetContraption(0);
    EXPECT_EQ(Rec().OutputFile.GetText(), file);
    EXPECT_EQ(Rec().FileMode.GetValue(), PFSoundOut::ModeOverwrite);
    Blocks(20);
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
    EXPECT_EQ(Rec().Action.GetValue(), PFSoundOut::ActionStop);
  }
  EXPECT_EQ(wavetest::ReadBytes(existing), before);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Pressing record makes the remembered file.
  Request(PFSoundOut::ActionRecord);
  Blocks(3);
  Request(PFSoundOut::ActionStop);
  Block();
  EXPECT_EQ(FramesIn(missing), 768u);
}

TEST_F(SoundOutTest, ARelativeNameRecordsBesideTheDocument) {
  {
    SongFolder song(dir.path);
    Open("take.wav");
    Request(PFSoundOut::ActionRecord);
    Blocks(2);
    Request(PFSoundOut::ActionStop);
    Block();
    EXPECT_EQ(FramesIn(dir.File("song/take.wav")), 512u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "elsewhere" / "take.wav"));
    // Once there, it plays back from there.
    Open("take.wav");
    EXPECT_NEAR(Rec().Duration.GetValue(), 512 / 44.1, 1e-9);
  }
  // Without a saved document a relative name has no place.
  Open("take.wav");
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
}

// A backslash is part of the chosen name: Overwrite records into that file
// and leaves alone the file a Windows reading of the name would replace.
TEST_F(SoundOutTest, ABackslashInTheNameIsPartOfIt) {
  std::filesystem::create_directories(dir.path / "rec");
  const std::string unrelated = dir.File("rec/x.wav");
  WriteStereo(unrelated, {1, 2, 3, 4});
  const auto before = wavetest::ReadBytes(unrelated);
  const std::string chosen = dir.File("rec\\x.wav");
  Open(chosen);
  Rec().FileMode.SetValue(PFSoundOut::ModeOverwrite);
  Request(PFSoundOut::ActionRecord);
  Blocks(2);
  Request(PFSoundOut::ActionStop);
  Block();
  EXPECT_EQ(FramesIn(chosen), 512u);
  EXPECT_EQ(wavetest::ReadBytes(unrelated), before);
}

TEST_F(SoundOutTest, OnlyRegularFilesOfItsOwnFormatOpen) {
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string mono = dir.File("mono.wav");
  wavetest::WriteBytes(mono, wavetest::Riff({wavetest::Fmt(1, 1, 22050, 16),
                                             wavetest::Chunk("data", wavetest::Samples16({1, 2, 3}))}));
  const auto monoBefore = wavetest::ReadBytes(mono);
  for (const std::string& p : {fifo, mono, dir.path.string()}) {
    Open(p);
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile) << p;
    Locked([&] { EXPECT_FALSE(Rec().PrepareRecording()); });
  }
  EXPECT_EQ(wavetest::ReadBytes(mono), monoBefore);
}

// A recording whose file cannot be made leaves the recorder without a file and
// says which file and why, once; nothing is written anywhere. A Windows full
// path names no file here to make.
TEST_F(SoundOutTest, ARecordingThatCannotStartSaysWhy) {
  SongFolder song(dir.path);
  const std::string notAFolder = dir.File("song/file");
  WriteStereo(notAFolder, Ramp(10));
  const auto Message = [](const std::string& file, const std::string& reason) {
    return "The sound file \"" + file + "\" cannot be recorded: " + reason + ".";
  };
  const std::string windows = "A full path written on Windows names no file on this computer";
  const struct {
    std::string name, message;
  } cases[] = {
      {dir.File("missing/take.wav"), Message(dir.File("missing/take.wav"), "No such file or directory")},
      {"file\\take.wav", Message(dir.File("song/file/take.wav"), "Not a directory")},
      {"\\takes\\take.wav", Message("\\takes\\take.wav", windows)},
      {"\\\\server\\share\\take.wav", Message("\\\\server\\share\\take.wav", windows)},
      {"C:\\takes\\take.wav", Message("C:\\takes\\take.wav", windows)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.name);
    ASSERT_EQ(Rec().GetState(), PFSoundOut::StateIdle); // a name not made yet
    Locked([&] { EXPECT_FALSE(Rec().PrepareRecording()); });
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
    EXPECT_EQ(Rec().TakeStartFailure(), c.message);
    EXPECT_EQ(Rec().TakeStartFailure(), "");
  }
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
    made.push_back(e.path().lexically_relative(dir.path).string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"elsewhere", "song", "song/file"}));
}

// Overwrite makes the file again when its request reaches the recorder; when it
// cannot (its folder went meanwhile), the recorder is left without a file and
// notes why for the editor, in every punch mode.
TEST_F(SoundOutTest, AnOverwriteThatCannotMakeItsFileAgainIsNoted) {
  const std::string take = dir.File("gone/take.wav");
  for (int punch : {PFSoundOut::PunchManual, PFSoundOut::PunchSoundInSync, PFSoundOut::PunchTimed}) {
    SCOPED_TRACE(punch);
    std::filesystem::create_directories(dir.path / "gone");
    WriteStereo(take, Ramp(100));
    Open(take);
    Rec().FileMode.SetValue(PFSoundOut::ModeOverwrite);
    Rec().PunchMode.SetValue(punch);
    Request(PFSoundOut::ActionRecord);
    EXPECT_EQ(Rec().TakeStartFailure(), "");
    std::filesystem::remove_all(dir.path / "gone");
    Block();
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
    EXPECT_EQ(Rec().TakeStartFailure(),
              "The sound file \"" + take + "\" cannot be recorded: No such file or directory.");
    EXPECT_EQ(Rec().TakeStartFailure(), "");
  }
}

// A recording through another user's link in a sticky folder anyone may write
// to, as /tmp is, does not start, and says why: whether the link names the
// user's take or a file not made yet, and where such a link stands, by the
// time an Overwrite request reaches the recorder, in place of the user's own
// file. The take stays as it was; nothing is made.
TEST_F(SoundOutTest, ARecordingThroughAnotherUsersLinkSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::string take = dir.File("take.wav");
  WriteStereo(take, Ramp(100));
  const auto before = wavetest::ReadBytes(take);
  const std::filesystem::path shared = dir.path / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  auto plant = [](const std::string& to, const std::string& link) {
    std::filesystem::create_symlink(to, link);
    return ::lchown(link.c_str(), 4242, 4242) == 0;
  };
  auto refused = [](const std::string& link) {
    return "The sound file \"" + link +
           "\" cannot be recorded: Link in a shared folder belongs to someone else.";
  };
  for (const auto& [name, to] : {std::pair("take.wav", take), {"new.wav", dir.File("new.wav")}}) {
    const std::string link = (shared / name).string();
    SCOPED_TRACE(link);
    ASSERT_TRUE(plant(to, link));
    Open(link);
    ASSERT_EQ(Rec().GetState(), PFSoundOut::StateIdle); // resting on the name
    Locked([&] { EXPECT_FALSE(Rec().PrepareRecording()); });
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
    EXPECT_EQ(Rec().TakeStartFailure(), refused(link));
  }

  const std::string mine = (shared / "mine.wav").string();
  WriteStereo(mine, Ramp(100));
  Open(mine);
  Rec().FileMode.SetValue(PFSoundOut::ModeOverwrite);
  Request(PFSoundOut::ActionRecord);
  std::filesystem::remove(mine);
  ASSERT_TRUE(plant(take, mine));
  Block();
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
  EXPECT_EQ(Rec().TakeStartFailure(), refused(mine));

  EXPECT_EQ(wavetest::ReadBytes(take), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.wav")));
}

// Another user's file at the take's name in a sticky folder anyone may write
// to, as /tmp is, is never recorded into, and recording says why: not when a
// document names it (nothing is written into it then either), in either file
// mode, nor when it stands, by the time an Overwrite request reaches the
// recorder, where the user's own take was removed. It stays as it was.
TEST_F(SoundOutTest, ARecordingIntoAnotherUsersFileInASharedFolderSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::filesystem::path shared = dir.path / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string take = (shared / "take.wav").string();
  auto plant = [&] {
    WriteStereo(take, {});
    return ::chown(take.c_str(), 4242, 4242) == 0 && ::chmod(take.c_str(), 0666) == 0;
  };
  const std::string refused =
      "The sound file \"" + take + "\" cannot be recorded: File in a shared folder belongs to someone else.";
  ASSERT_TRUE(plant());
  const auto before = wavetest::ReadBytes(take);
  for (int mode : {PFSoundOut::ModeAppend, PFSoundOut::ModeOverwrite}) {
    SCOPED_TRACE(mode);
    Open(take);
    ASSERT_EQ(Rec().GetState(), PFSoundOut::StateIdle); // resting on the name
    Rec().FileMode.SetValue(mode);
    Locked([&] { EXPECT_FALSE(Rec().PrepareRecording()); });
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
    EXPECT_EQ(Rec().TakeStartFailure(), refused);
    EXPECT_EQ(wavetest::ReadBytes(take), before);
  }

  std::filesystem::remove(take);
  WriteStereo(take, Ramp(100));
  Open(take);
  Rec().FileMode.SetValue(PFSoundOut::ModeOverwrite);
  Request(PFSoundOut::ActionRecord);
  Blocks(2);
  Request(PFSoundOut::ActionStop);
  Block();
  ASSERT_EQ(FramesIn(take), 512u);
  std::filesystem::remove(take);
  ASSERT_TRUE(plant());
  Request(PFSoundOut::ActionRecord);
  Block();
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateNoFile);
  EXPECT_EQ(Rec().TakeStartFailure(), refused);
  Open(path);
  EXPECT_EQ(wavetest::ReadBytes(take), before);
  struct stat st {};
  ASSERT_EQ(::stat(take.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// A disk that refuses what a stopping recording writes (its last frames and
// its header) is noted once, with the file and why, for the editor to tell
// the user; so is a recording that reaches the wave format's 4 GiB limit,
// where the system gives no reason. A recording that reaches the disk whole
// notes nothing.
TEST_F(SoundOutTest, ARecordingTheDiskRefusedIsNotedWithTheFileAndWhy) {
  const auto tooLarge = [](const std::string& file) {
    return "An error occurred while saving the file.\n\n" + file + ": File too large";
  };
  Open(path);
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    Request(PFSoundOut::ActionRecord);
    Blocks(10);
    Request(PFSoundOut::ActionStop);
    {
      std::optional<FileSizeLimit> full;
      if (refused) full.emplace(44 + 400); // the 10 blocks are 10240 bytes
      Block();
    }
    EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle);
    EXPECT_EQ(Rec().TakeWriteFailure(), refused ? tooLarge(path) : "");
    EXPECT_EQ(Rec().TakeWriteFailure(), "");
    Rec().FileMode.SetValue(PFSoundOut::ModeOverwrite);
  }

  // A file as long as a wave file can be (sparse), appended to.
  const std::string full = dir.File("full.wav");
  const std::uint64_t most = (0xFFFFFFFFull - 36) / 4 * 4;
  wavetest::WriteBytes(full, wavetest::Riff({wavetest::Fmt(1, 2, 44100, 16),
                                             wavetest::Chunk("data", {}, std::int64_t(most))}));
  std::filesystem::resize_file(full, 44 + most);
  Rec().FileMode.SetValue(PFSoundOut::ModeAppend);
  Open(full);
  Request(PFSoundOut::ActionRecord);
  EXPECT_GT(RunUntilIdle(2 * PFSoundOut::BufferFrames / SXBlockSize), 0) << "stopped at the limit";
  EXPECT_EQ(Rec().TakeWriteFailure(), tooLarge(full));
  EXPECT_EQ(std::filesystem::file_size(full), 44 + most);
}

// A recording the change of file ends is told with its own file's name, not
// the next one's.
TEST_F(SoundOutTest, ARecordingEndedByAChangeOfFileIsToldWithItsOwnName) {
  const std::string next = dir.File("next.wav");
  WriteStereo(next, Ramp(10));
  Open(path);
  Request(PFSoundOut::ActionRecord);
  Blocks(10);
  {
    const FileSizeLimit full(44 + 400);
    Open(next);
  }
  EXPECT_EQ(Rec().TakeWriteFailure(),
            "An error occurred while saving the file.\n\n" + path + ": File too large");
  EXPECT_EQ(Rec().TakeWriteFailure(), "");
  EXPECT_EQ(Rec().GetState(), PFSoundOut::StateIdle); // on the next file
  EXPECT_EQ(FramesIn(next), 10u);
}

} // namespace
