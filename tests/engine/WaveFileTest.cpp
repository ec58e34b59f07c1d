/*
 * Tests the WAVE reader and loader by writing RIFF files built with Riff, Fmt and Chunk into a
 * temporary folder and reading them back. ReadWaveFileStats is expected to accept plain PCM
 * headers with 8- or 16-bit samples and 1 to 256 channels, filling in rate, sample width in bytes,
 * channels, frames and data offset, and to clear valid for every other input.
 * LoadWaveFileIntoFunctionTable is checked for scaling, channel mixing, resampling, zeroing the
 * tail and leaving the table untouched on failure. Files made by sox are checked against sox's own
 * raw output, and those cases are skipped when sox is absent.
 */
#include "engine/WaveFile.h"

#include "WaveTestFiles.h"
#include "core/FunctionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace wavetest;

namespace {

class WaveFileTest : public ::testing::Test {
protected:
  // Each call overwrites the same t.wav in the fixture's folder, so cases in one loop never see
  // each other's bytes.
  WaveFileStats Stats(const Bytes& bytes) {
    const std::string path = dir.File("t.wav");
    WriteBytes(path, bytes);
    WaveFileStats s;
    s.valid = true; // the reader must set it on every path
    ReadWaveFileStats(path.c_str(), s);
    return s;
  }

  TempDir dir;
};

// The filler value does not matter: only the byte count decides the frame count.
Bytes Data(std::size_t n) { return Bytes(n, 0x11); }

} // namespace

TEST_F(WaveFileTest, AcceptedHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    double rate;
    std::int32_t width, channels;
    std::uint32_t frames, offset;
  };
  // The offset is 12 bytes of RIFF header, each earlier chunk's 8-byte header plus its body padded
  // to even length, and 8 for the data header. For "LIST between", 44 + 8 + 5 + 1 pad = 58. Frames
  // are data bytes divided by block align, with any remainder dropped, so 10 bytes of 16-bit
  // stereo give 2. In "cut short" the count comes from the 10 bytes actually present, not the 4000
  // claimed.
  const Case cases[] = {
      {"16-bit stereo 48k", Riff({Fmt(1, 2, 48000, 16), Chunk("data", Data(10))}), 48000, 2, 2, 2, 44},
      {"8-bit mono", Riff({Fmt(1, 1, 22050, 8), Chunk("data", Data(7))}), 22050, 1, 1, 7, 44},
      {"six channels", Riff({Fmt(1, 6, 44100, 16), Chunk("data", Data(120))}), 44100, 2, 6, 10, 44},
      {"LIST between", Riff({Fmt(1, 2, 44100, 16), Chunk("LIST", Data(5)), Chunk("data", Data(8))}), 44100, 2,
       2, 2, 58},
      {"chunk before fmt, longer fmt",
       Riff({Chunk("JUNK", Data(4)), Fmt(1, 1, 8000, 16, 2), Chunk("data", Data(6))}), 8000, 2, 1, 3, 58},
      // The header claims 4000 bytes; the file holds 10.
      {"cut short", Riff({Fmt(1, 1, 44100, 16), Chunk("data", Data(10), 4000)}), 44100, 2, 1, 5, 44},
      {"no frames", Riff({Fmt(1, 2, 44100, 16), Chunk("data", {})}), 44100, 2, 2, 0, 44},
      {"most channels", Riff({Fmt(1, 256, 44100, 8), Chunk("data", Data(512))}), 44100, 1, 256, 2, 44},
  };
  for (const Case& c : cases) {
    const WaveFileStats s = Stats(c.bytes);
    ASSERT_TRUE(s.valid) << c.what;
    EXPECT_EQ(s.sampleRate, c.rate) << c.what;
    EXPECT_EQ(s.sampleWidth, c.width) << c.what;
    EXPECT_EQ(s.channels, c.channels) << c.what;
    EXPECT_EQ(s.frames, c.frames) << c.what;
    EXPECT_EQ(s.dataOffset, c.offset) << c.what;
  }
}

TEST_F(WaveFileTest, RefusedHeaders) {
  Bytes zeroRiffSize = Riff({Fmt(1, 1, 44100, 16), Chunk("data", Data(4))});
  // Bytes 4 and 5 are the low half of the RIFF size, which becomes zero for a file this small; the
  // reader must not depend on that field.
  zeroRiffSize[4] = zeroRiffSize[5] = 0; // a recording still open reads fine...
  EXPECT_TRUE(Stats(zeroRiffSize).valid);

  Bytes hugeFmt = Riff({Fmt(1, 1, 44100, 16)});
  // Bytes 16 to 19 hold the fmt chunk size, here set to its largest value so the chunk runs far
  // past the end of the file.
  hugeFmt[16] = hugeFmt[17] = hugeFmt[18] = hugeFmt[19] = 0xFF;
  auto WithBlockAlign = [](unsigned char align) {
    Bytes b = Riff({Fmt(1, 2, 44100, 16), Chunk("data", Data(8))});
    // Byte 32 is the low byte of block align; 16-bit stereo needs 4, so 2 and 0 must both be
    // refused.
    b[32] = align;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"24-bit", Riff({Fmt(1, 2, 44100, 24), Chunk("data", Data(12))})},
      {"float", Riff({Fmt(3, 2, 44100, 32), Chunk("data", Data(16))})},
      {"extensible", Riff({Fmt(0xFFFE, 2, 44100, 16, 24), Chunk("data", Data(8))})},
      {"compressed", Riff({Fmt(2, 2, 44100, 4), Chunk("data", Data(8))})},
      {"data before fmt", Riff({Chunk("data", Data(8)), Fmt(1, 2, 44100, 16)})},
      {"no data", Riff({Fmt(1, 2, 44100, 16)})},
      {"no fmt", Riff({Chunk("data", Data(8))})},
      {"zero channels", Riff({Fmt(1, 0, 44100, 16), Chunk("data", Data(8))})},
      {"60000 channels, no frames", Riff({Fmt(1, 60000, 44100, 8), Chunk("data", {})})},
      {"257 channels", Riff({Fmt(1, 257, 44100, 8), Chunk("data", Data(514))})},
      {"block align of another width", WithBlockAlign(2)},
      {"block align zero", WithBlockAlign(0)},
      {"zero rate", Riff({Fmt(1, 1, 0, 16), Chunk("data", Data(8))})},
      {"short fmt", Riff({Chunk("fmt ", Bytes{1, 0, 1, 0}), Chunk("data", Data(8))})},
      {"fmt past the end", hugeFmt},
      {"other form", Riff({Fmt(1, 2, 44100, 16), Chunk("data", Data(8))}, "AVI ")},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"empty file", Bytes{}},
      {"header cut", Bytes(zeroRiffSize.begin(), zeroRiffSize.begin() + 30)},
  };
  // Both channel-count cases show 256 as the ceiling, and the 60000 case shows the check holds
  // even with no frames to read.
  for (const Case& c : cases) EXPECT_FALSE(Stats(c.bytes).valid) << c.what;
}

TEST_F(WaveFileTest, PathsThatAreNotRegularFiles) {
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string fifo = dir.File("fifo"), missing = dir.File("missing.wav"), folder = dir.path.string();
  // The fifo has no writer, so a reader that opened it blocking would hang this test; it must turn
  // it away like the null, empty, missing and folder paths.
  for (const char* path :
       {static_cast<const char*>(nullptr), "", fifo.c_str(), missing.c_str(), folder.c_str()}) {
    WaveFileStats s;
    s.valid = true;
    ReadWaveFileStats(path, s);
    EXPECT_FALSE(s.valid) << (path ? path : "null");
  }
}

TEST_F(WaveFileTest, FilesMadeBySox) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* args;
    bool valid;
    double rate;
    std::int32_t width, channels;
    std::uint32_t frames;
  };
  // sox makes 0.01 s of tone, so 48000 Hz gives 480 frames and 22050 Hz gives 220.5, kept as 220.
  const Case cases[] = {
      {"-r 48000 -c 2 -b 16", true, 48000, 2, 2, 480},
      {"-r 22050 -c 1 -b 8", true, 22050, 1, 1, 220},
      {"-r 44100 -c 1 -b 24", false, 0, 0, 0, 0},
      {"-r 44100 -c 2 -e floating-point -b 32", false, 0, 0, 0, 0},
      {"-r 44100 -c 6 -b 16", false, 0, 0, 0, 0}, // sox writes the extensible header here
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("sox.wav");
    ASSERT_TRUE(Sox(std::string("-n ") + c.args + " " + path + " synth 0.01 sine 440")) << c.args;
    WaveFileStats s;
    ReadWaveFileStats(path.c_str(), s);
    ASSERT_EQ(s.valid, c.valid) << c.args;
    if (!c.valid) continue;
    EXPECT_EQ(s.sampleRate, c.rate) << c.args;
    EXPECT_EQ(s.sampleWidth, c.width) << c.args;
    EXPECT_EQ(s.channels, c.channels) << c.args;
    EXPECT_EQ(s.frames, c.frames) << c.args;
    // The samples found at the data offset are the ones sox itself reads from the file.
    const std::string raw = dir.File("sox.raw");
    ASSERT_TRUE(Sox(path + " -t raw " + raw));
    const Bytes file = ReadBytes(path);
    const Bytes samples = ReadBytes(raw);
    // The raw dump must hold exactly frames × channels × width bytes, which confirms the frame
    // count before the bytes are compared.
    ASSERT_EQ(samples.size(), std::size_t(s.frames) * s.channels * s.sampleWidth);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + s.dataOffset)) << c.args;
  }
}

namespace {

// Gives 0, scale, 2·scale and so on, so each sample's position can be read back from its value.
std::vector<int> Ramp(int n, int scale) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i * scale);
  return v;
}

} // namespace

TEST_F(WaveFileTest, LoadAtTheSystemRate) {
  const std::string mono = dir.File("mono.wav");
  WriteBytes(mono, Riff({Fmt(1, 1, 44100, 16), Chunk("data", Samples16(Ramp(100, 300)))}));
  // An SXFunctionTable of size 1000 is indexed here from 0 to 1000, the last entry being a guard;
  // every entry starts at 9 so untouched ones would show.
  SXFunctionTable t(1000);
  for (std::uint32_t i = 0; i <= 1000; ++i) t.data[i] = 9.0f;
  WaveFileStats s;
  LoadWaveFileIntoFunctionTable(t, mono.c_str(), &s);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.frames, 100u);
  // At 44100 Hz each frame lands on one entry, scaled by 1/32768, and every entry past the file,
  // guard included, is zeroed.
  for (int j = 0; j < 100; ++j) ASSERT_FLOAT_EQ(t.data[j], j * 300 / 32768.0f) << j;
  for (int j = 100; j <= 1000; ++j) ASSERT_EQ(t.data[j], 0.0f) << j;

  // A stereo file longer than the table: the sum times 0.76, and the guard is cleared.
  const std::string stereo = dir.File("stereo.wav");
  WriteBytes(stereo,
             Riff({Fmt(1, 2, 44100, 16), Chunk("data", Samples16({1000, 3000, -32768, -32768, 5, 7}))}));
  SXFunctionTable u(2);
  u.data[2] = 9.0f;
  LoadWaveFileIntoFunctionTable(u, stereo.c_str());
  // The third frame, 5 and 7, does not fit in two entries and is dropped, and the two full-scale
  // negative samples sum to -2 before the 0.76 factor.
  EXPECT_FLOAT_EQ(u.data[0], 4000 / 32768.0f * 0.76f);
  EXPECT_FLOAT_EQ(u.data[1], -2.0f * 0.76f);
  EXPECT_EQ(u.data[2], 0.0f);

  // 8-bit samples are centred on 128.
  const std::string bytes8 = dir.File("eight.wav");
  WriteBytes(bytes8, Riff({Fmt(1, 1, 44100, 8), Chunk("data", Bytes{128, 255, 0})}));
  SXFunctionTable e(3);
  LoadWaveFileIntoFunctionTable(e, bytes8.c_str());
  EXPECT_EQ(e.data[0], 0.0f);
  EXPECT_FLOAT_EQ(e.data[1], 127 / 128.0f);
  // Each byte v maps to (v - 128) / 128, so 128 gives 0, 255 gives 127/128 and 0 gives -1.
  EXPECT_EQ(e.data[2], -1.0f);
}

TEST_F(WaveFileTest, LoadResamplesOtherRates) {
  const std::string path = dir.File("half.wav");
  WriteBytes(path, Riff({Fmt(1, 1, 22050, 16), Chunk("data", Samples16(Ramp(600, 10)))}));
  SXFunctionTable t(1000);
  LoadWaveFileIntoFunctionTable(t, path.c_str());
  // At half the rate each frame fills two entries and the odd ones interpolate, so entry j holds
  // j/2 × 10 = 5j; the 600 frames would fill 1200 entries, so the table stops at 1000 and its
  // guard stays 0.
  for (int j = 0; j < 1000; ++j) ASSERT_FLOAT_EQ(t.data[j], j * 5 / 32768.0f) << j;
  EXPECT_EQ(t.data[1000], 0.0f);

  // Shorter than the table: 30 frames give 60 entries, the last holding the final frame.
  WriteBytes(path, Riff({Fmt(1, 2, 22050, 16), Chunk("data", Samples16(Ramp(60, 100)))}));
  SXFunctionTable s(100);
  LoadWaveFileIntoFunctionTable(s, path.c_str());
  // Frame k of Ramp(60, 100) holds 200k and 200k + 100; the last frame, 29, holds 5800 and 5900,
  // and entry 59 repeats it instead of interpolating past the end.
  const float last = (5800 + 5900) / 32768.0f * 0.76f;
  EXPECT_FLOAT_EQ(s.data[58], last);
  EXPECT_FLOAT_EQ(s.data[59], last);
  // Entry 3 lies halfway between frame 1 (200, 300) and frame 2 (400, 500), each channel averaged
  // before the mix.
  EXPECT_FLOAT_EQ(s.data[3], ((200 + 400) / 2.0f + (300 + 500) / 2.0f) / 32768.0f * 0.76f);
  for (int j = 60; j <= 100; ++j) ASSERT_EQ(s.data[j], 0.0f) << j;
}

TEST_F(WaveFileTest, LoadLeavesTheTableAloneForAFileItCannotUse) {
  const std::string path = dir.File("bad.wav");
  WriteBytes(path, Riff({Fmt(3, 1, 44100, 32), Chunk("data", Data(16))}));
  for (const std::string& p : {path, dir.File("missing.wav")}) {
    SXFunctionTable t(4);
    for (std::uint32_t i = 0; i <= 4; ++i) t.data[i] = 9.0f;
    WaveFileStats s;
    LoadWaveFileIntoFunctionTable(t, p.c_str(), &s);
    EXPECT_FALSE(s.valid);
    // Neither the float file nor the missing one may change any entry, guard included.
    for (std::uint32_t i = 0; i <= 4; ++i) EXPECT_EQ(t.data[i], 9.0f);
  }
}
