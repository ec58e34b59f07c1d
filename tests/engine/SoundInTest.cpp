// SoundIn: the device pair, file playback with rewinding and seeking, files
// that must not open, and what a document brings back.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "SoundInOutKit.h"

namespace {

using namespace soundio;

struct SoundInTest : DocumentTest {
  PFContraption* MakeWithFile(std::uint32_t frames) {
    path = dir.File("in.wav");
    WriteStereo(path, Ramp(frames));
    PFContraption* c = Make("SoundIn");
    PFSoundIn& in = In(c);
    in.UseADC.SetValue(false);
    in.InputFile.SetValue(path);
    Locked([&] { in.PropertiesChanged(); });
    return c;
  }
  std::string path;
};

TEST_F(SoundInTest, DevicePairAndPeaks) {
  struct Case {
    int channels, offset;
    int leftAt, rightAt; // sample index of frame 0's pair; -1: silence
  };
  const Case cases[] = {
      {2, 1, 0, 1},   // a stereo device ignores the offset
      {4, 2, 2, 3},   // four channels from channel 2
      {4, 3, 3, 3},   // the last channel alone repeats itself, never the next frame
      {1, 0, 0, 0},   // a mono device
      {4, 4, -1, -1}, // an offset outside the frame
  };
  PFSoundIn& in = In(Make("SoundIn"));
  for (const Case& c : cases) {
    std::vector<std::int16_t> buffer(std::size_t(c.channels) * SXBlockSize);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::int16_t(i % 7 * 1000 - 3000);
    buffer[std::size_t(c.channels) * 10] = 32767; // frame 10, channel 0
    float lp = -1.0f, rp = -1.0f;
    in.FillFromDevice(buffer.data(), c.offset, c.channels, lp, rp);
    for (std::uint32_t f = 0; f < SXBlockSize; ++f) {
      const std::size_t base = std::size_t(f) * c.channels;
      const float l = c.leftAt < 0 ? 0.0f : buffer[base + c.leftAt] / 32768.0f;
      const float r = c.rightAt < 0 ? 0.0f : buffer[base + c.rightAt] / 32768.0f;
      ASSERT_EQ(in.OutletSignal(0)[f], l) << c.channels << "/" << c.offset << " frame " << f;
      ASSERT_EQ(in.OutletSignal(1)[f], r) << c.channels << "/" << c.offset << " frame " << f;
    }
    if (c.leftAt == 0) {
      EXPECT_FLOAT_EQ(lp, 32767.0f / 32766.0f) << c.channels; // slightly above 1
    } else if (c.leftAt < 0) {
      EXPECT_EQ(lp + rp, 0.0f);
    }
  }

  // No device data: silence and no peak.
  float lp = 1.0f, rp = 1.0f;
  in.FillFromDevice(nullptr, 0, 2, lp, rp);
  EXPECT_EQ(lp, 0.0f);
  EXPECT_EQ(rp, 0.0f);
  EXPECT_EQ(in.OutletSignal(0)[5], 0.0f);
}

TEST_F(SoundInTest, PlaysTheFileAndStopsAtItsEnd) {
  for (const bool rewind : {false, true}) {
    SCOPED_TRACE(rewind);
    PFContraption* c = MakeWithFile(1000);
    PFSoundIn& in = In(c);
    ASSERT_TRUE(in.FileIsGood.GetValue());
    EXPECT_NEAR(in.Duration.GetValue(), 1000.0 / 44.1, 1e-9);
    in.AutoRewind.SetValue(rewind);

    // Paused: silence.
    Block(&in);
    EXPECT_EQ(in.OutletSignal(0)[3], 0.0f);

    in.Active.SetValue(true);
    Block(&in);
    EXPECT_FLOAT_EQ(in.OutletSignal(0)[0], 1.0f / 32767.0f);
    EXPECT_FLOAT_EQ(in.OutletSignal(1)[255], -256.0f / 32767.0f);
    EXPECT_NEAR(in.Location.GetValue(), 256 / 44.1, 1e-9);
    float lp = 0.0f, rp = 0.5f;
    in.FillFromDevice(nullptr, 0, 0, lp, rp);
    EXPECT_FLOAT_EQ(lp, 512.0f / 32767.0f);
    EXPECT_EQ(rp, 0.5f); // raised, never lowered
    Blocks(2, &in);      // frames 768 .. 1023: the end
    EXPECT_FLOAT_EQ(in.OutletSignal(0)[231], 1000.0f / 32767.0f);
    EXPECT_EQ(in.OutletSignal(0)[232], 0.0f);
    EXPECT_FALSE(in.Active.GetValue());
    EXPECT_DOUBLE_EQ(in.Location.GetValue(), rewind ? 0.0 : in.Duration.GetValue());

    // Play again: from the start when rewinding, else it ends at once.
    in.Active.SetValue(true);
    Block(&in);
    EXPECT_FLOAT_EQ(in.OutletSignal(0)[0], rewind ? 1.0f / 32767.0f : 0.0f);
    EXPECT_EQ(in.Active.GetValue(), rewind);
    doc.DeleteContraption(c);
  }
}

TEST_F(SoundInTest, LocationSeeksAndLoopsKeepPlaying) {
  PFContraption* c = MakeWithFile(44100); // one second
  ASSERT_NE(c, nullptr);
  PFSoundIn& in = In(c);
  in.Active.SetValue(true);
  Block(&in);
  in.Location.SetValue(500.0); // the track bar's middle
  Block(&in);
  EXPECT_FLOAT_EQ(in.OutletSignal(0)[0], float(22050 % 1000 + 1) / 32767.0f);
  EXPECT_NEAR(in.Location.GetValue(), (22050 + 256) / 44.1, 1e-9);

  in.Loop.SetValue(true);
  Blocks(200, &in); // past the end: around again
  EXPECT_TRUE(in.Active.GetValue());
  EXPECT_NE(in.OutletSignal(0)[0], 0.0f);
}

TEST_F(SoundInTest, OtherFormatsAreConvertedAndResampled) {
  using namespace wavetest;
  const std::string eight = dir.File("eight.wav");
  Bytes bytes;
  for (int i = 0; i < 300; ++i) {
    bytes.push_back(static_cast<unsigned char>(128 + i % 100));
    bytes.push_back(static_cast<unsigned char>(128 - i % 100));
  }
  WriteBytes(eight, Riff({Fmt(1, 2, 44100, 8), Chunk("data", bytes)}));
  const std::string half = dir.File("half.wav");
  std::vector<int> mono;
  for (int k = 0; k < 300; ++k) mono.push_back(100 * k);
  WriteBytes(half, Riff({Fmt(1, 1, 22050, 16), Chunk("data", Samples16(mono))}));

  const struct {
    std::string path;
    double duration;
    float left10, right10, left11; // frames 10 and 11
  } cases[] = {
      {eight, 300 / 44.1, 10.0f / 127.0f, -10.0f / 127.0f, 11.0f / 127.0f},
      {half, 300 / 22.05, 500.0f / 32767.0f, 500.0f / 32767.0f, 550.0f / 32767.0f},
  };
  PFSoundIn& in = In(Make("SoundIn"));
  in.UseADC.SetValue(false);
  for (const auto& c : cases) {
    in.InputFile.SetValue(c.path);
    Locked([&] { in.PropertiesChanged(); });
    ASSERT_TRUE(in.FileIsGood.GetValue()) << c.path;
    EXPECT_NEAR(in.Duration.GetValue(), c.duration, 1e-9);
    in.Active.SetValue(true);
    Block(&in);
    EXPECT_NEAR(in.OutletSignal(0)[10], c.left10, 1e-6) << c.path;
    EXPECT_NEAR(in.OutletSignal(1)[10], c.right10, 1e-6) << c.path;
    EXPECT_NEAR(in.OutletSignal(0)[11], c.left11, 1e-6) << c.path;
  }
}

TEST_F(SoundInTest, FilesThatCannotPlayStaySilentAndNeverBlock) {
  using namespace wavetest;
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string damaged = dir.File("damaged.wav");
  // The data chunk claims far more than the file holds, on an absurd channel count.
  WriteBytes(damaged, Riff({Fmt(1, 60000, 44100, 16), Chunk("data", Samples16({1, 2}), 0x7ffffff0)}));
  const std::string text = dir.File("text.wav");
  std::ofstream(text) << "not a wave file";

  PFSoundIn& in = In(Make("SoundIn"));
  in.UseADC.SetValue(false);
  for (const std::string& path : {dir.File("missing.wav"), fifo, dir.path.string(), text, damaged}) {
    in.InputFile.SetValue(path);
    Locked([&] { in.PropertiesChanged(); });
    // Whether a header this broken counts as a file is the reader's call;
    // either way nothing plays.
    if (path != damaged) {
      EXPECT_FALSE(in.FileIsGood.GetValue()) << path;
    }
    in.Active.SetValue(true);
    Block(&in);
    EXPECT_EQ(in.OutletSignal(0)[0], 0.0f) << path;
  }
}

TEST_F(SoundInTest, ADocumentReopensTheFileStoppedAtItsStart) {
  const std::string file = dir.File("in.wav");
  WriteStereo(file, Ramp(4410));
  const std::string text = ".pfg 0.6\ntempo:\n\t120\ncontraptions:\n\tSoundIn\tSoundIn\t{ 0, \"" + file +
                           "\", 1, 1, 1, 250, 1, 1234, 99 }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\nend\n";
  const std::string docPath = dir.File("doc.pfg");
  std::ofstream(docPath) << text;
  ASSERT_TRUE(doc.OpenFile(docPath));
  ASSERT_EQ(doc.GetContraptionCount(), 1);
  PFSoundIn& in = In(doc.GetContraption(0));
  EXPECT_FALSE(in.UseADC.GetValue());
  EXPECT_TRUE(in.FileIsGood.GetValue());
  EXPECT_FALSE(in.Active.GetValue());
  EXPECT_DOUBLE_EQ(in.Location.GetValue(), 0.0);
  EXPECT_NEAR(in.Duration.GetValue(), 100.0, 1e-9);
  EXPECT_TRUE(in.Loop.GetValue());
  EXPECT_DOUBLE_EQ(in.LoopDelay.GetValue(), 250.0);

  // Given back to the pool: the defaults, no file.
  doc.DeleteContraption(doc.GetContraption(0));
  PFSoundIn& again = In(Make("SoundIn"));
  EXPECT_EQ(&again, &in);
  EXPECT_TRUE(again.UseADC.GetValue());
  EXPECT_EQ(again.InputFile.GetText(), "");
  EXPECT_FALSE(again.FileIsGood.GetValue());
  EXPECT_FALSE(again.Loop.GetValue());
  EXPECT_EQ(again.Duration.GetValue(), 0.0);
}

TEST_F(SoundInTest, ARelativeNameIsFoundBesideTheDocumentNeverInTheWorkingFolder) {
  SongFolder song(dir.path);
  std::filesystem::create_directories(dir.path / "song" / "loops");
  WriteStereo(dir.File("song/loops/a.wav"), Ramp(100));
  WriteStereo(dir.File("elsewhere/b.wav"), Ramp(100));
  PFSoundIn& in = In(Make("SoundIn"));
  for (const auto& [name, good] :
       {std::pair{"loops\\a.wav", true}, {"loops/a.wav", true}, {"b.wav", false}}) {
    in.InputFile.SetValue(name);
    Locked([&] { in.PropertiesChanged(); });
    EXPECT_EQ(in.FileIsGood.GetValue(), good) << name;
  }
}

// A document written on Windows names its file relative to itself, with "\\"
// between the folders; a full path here means the file of that very name.
TEST_F(SoundInTest, WindowsSeparatorsFindTheFile) {
  SongFolder song(dir.path);
  std::filesystem::create_directories(dir.path / "song" / "loops");
  WriteStereo((dir.path / "song" / "loops" / "a.wav").string(), Ramp(100));
  PFSoundIn& in = In(Make("SoundIn"));
  for (const auto& [name, good] : {std::pair{std::string("loops\\a.wav"), true},
                                   std::pair{dir.File("song/loops\\a.wav"), false}}) {
    in.InputFile.SetValue(name);
    Locked([&] { in.PropertiesChanged(); });
    EXPECT_EQ(in.FileIsGood.GetValue(), good) << name;
  }
}

} // namespace
