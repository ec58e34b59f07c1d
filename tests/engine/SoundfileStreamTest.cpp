/*
 * Tests PFSoundfileStream, which reads frames of a wave file into destination iterators: it
 * converts sample formats, maps file channels onto destinations, resamples by linear
 * interpolation, and handles the end of the file, looping with a delay, and seeks. Each test
 * writes a small file with the wavetest helpers, reads its stats with ReadWaveFileStats, and
 * builds streams from the path and those stats. Read overwrites its destinations and Mix adds into
 * them; both take a frame count and an output rate, where 0 reads frames one to one. Streams load
 * the file in fills of Capacity frames, so several files here are longer than one fill.
 */
#include "engine/SoundfileStream.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace wavetest;

using Stream16 = PFSoundfileStream<PFInterleavedBufferIterator<short>>;
using StreamF = PFSoundfileStream<PFInterleavedBufferIterator<float>>;
using SignalStream = PFSoundfileStream<PFIndexedBufferIterator<SXSignal>>;
using TableStream = PFSoundfileStream<PFIndexedBufferIterator<SXFunctionTable>>;

namespace {

// Fixture that owns a temporary directory and the path of the last file written, which Make and
// Ramp replace on each call.
class SoundfileStreamTest : public ::testing::Test {
protected:
  // Writes a PCM wave file (8-bit values are the raw unsigned bytes) and reads its facts.
  WaveFileStats Make(const std::string& name, int channels, int rate, int bits,
                     const std::vector<int>& samples) {
    path = dir.File(name);
    Bytes data;
    for (int v : samples) {
      // 8-bit samples are pushed as raw unsigned bytes, so 128 is the midpoint. Every other width
      // goes through Put16.
      if (bits == 8)
        data.push_back(static_cast<unsigned char>(v));
      else
        Put16(data, static_cast<std::uint32_t>(v));
    }
    WriteBytes(path, Riff({Fmt(1, channels, rate, bits), Chunk("data", data)}));
    WaveFileStats s;
    // The stats come from parsing the written header, so every test that uses Make also relies on
    // ReadWaveFileStats accepting the file.
    ReadWaveFileStats(path.c_str(), s);
    EXPECT_TRUE(s.valid);
    return s;
  }

  // Mono 16-bit frames 0, 1, ..., n - 1 (plus offset).
  WaveFileStats Ramp(int n, int offset = 0) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i + offset);
    return Make("ramp.wav", 1, 44100, 16, v);
  }

  // Reads n frames of a mono stream into one 16-bit destination.
  static std::vector<short> Take(Stream16& s, std::uint32_t n, double rate = 0.0) {
    // The -999 fill shows any frame the stream leaves unwritten.
    std::vector<short> out(n, -999);
    PFInterleavedBufferIterator<short> d{out.data(), 1};
    s.Read(&d, 1, n, rate);
    return out;
  }

  TempDir dir;
  std::string path;
};

// Builds stats by hand with no file behind them: 10 frames at 44100 Hz with data at byte 44. Only
// width and channels vary.
WaveFileStats Facts(std::int32_t width, std::int32_t channels) {
  WaveFileStats s;
  s.valid = true;
  s.sampleRate = 44100;
  s.sampleWidth = width;
  s.channels = channels;
  s.frames = 10;
  s.dataOffset = 44;
  return s;
}

} // namespace

TEST_F(SoundfileStreamTest, CapacityFollowsTheFrameSize) {
  struct Case {
    std::int32_t width, channels;
    std::uint32_t capacity;
  };
  // Every case equals 65536 divided by the bytes of one frame, less one. For example, two-byte
  // samples in six channels give 65536 / 12 = 5461, less one = 5460. The slot left over holds the
  // guard frame that the last-frame test relies on.
  const Case cases[] = {{2, 2, 16383}, {2, 1, 32767}, {1, 2, 32767},
                        {1, 1, 65535}, {2, 6, 5460},  {3, 2, 8191}};
  for (const Case& c : cases) {
    // The file does not exist, so Capacity depends on the stats alone and HasFile is false.
    Stream16 s(dir.File("none.wav"), Facts(c.width, c.channels));
    EXPECT_EQ(s.Capacity(), c.capacity) << c.width << "x" << c.channels;
    EXPECT_FALSE(s.HasFile());
  }
}

TEST_F(SoundfileStreamTest, SampleConversions) {
  // 8-bit into 16-bit and float.
  WaveFileStats s8 = Make("b8.wav", 1, 44100, 8, {128, 255, 0});
  Stream16 a(path, s8);
  // 8-bit samples become (v - 128) * 255, so 255 gives 127 * 255 = 32385 and 0 gives -128 * 255 =
  // -32640.
  EXPECT_EQ(Take(a, 3), (std::vector<short>{0, 32385, -32640}));
  StreamF b(path, s8);
  float f[3];
  PFInterleavedBufferIterator<float> fd{f, 1};
  b.Read(&fd, 1, 3, 0);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  // In float, 8-bit samples are (v - 128) / 127, so 0 gives -128 / 127 = -1.007874.
  EXPECT_FLOAT_EQ(f[2], -1.007874f);

  // 16-bit into a signal and a table.
  WaveFileStats s16 = Make("b16.wav", 1, 44100, 16, {32767, -32768});
  SignalStream c(path, s16);
  SXSignal sig(5.0f);
  PFIndexedBufferIterator<SXSignal> sd{&sig, 0};
  c.Read(&sd, 1, 2, 0);
  EXPECT_EQ(sig[0], 1.0f);
  // 16-bit samples are divided by 32767, so -32768 comes out just below -1. Index 2 keeps its 5.0
  // because only two frames were read.
  EXPECT_FLOAT_EQ(sig[1], -1.0000305f);
  EXPECT_EQ(sig[2], 5.0f);
  TableStream t(path, s16);
  SXFunctionTable table(4);
  PFIndexedBufferIterator<SXFunctionTable> td{&table, 1};
  t.Read(&td, 1, 2, 0);
  EXPECT_EQ(table.data[1], 1.0f);
  // The table iterator started at index 1 and two frames were read, so it ends at 3.
  EXPECT_EQ(td.index, 3);

  // Float samples: converted into 16 bits, out-of-range values clamped.
  path = dir.File("f32.wav");
  Bytes data;
  for (float v : {0.5f, -2.0f, 2.0f}) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(data, u);
  }
  WriteBytes(path, Riff({Fmt(3, 1, 44100, 32), Chunk("data", data)}));
  // The stats for the float file are built by hand, with frames set to the three samples written.
  WaveFileStats sf = Facts(PFWidthFloat32, 1);
  sf.frames = 3;
  Stream16 d(path, sf);
  // Floats are scaled by 32767 and truncated: 0.5 gives 16383.5, which becomes 16383. Out-of-range
  // values clamp to plus or minus 32767, never -32768.
  EXPECT_EQ(Take(d, 3), (std::vector<short>{16383, -32767, 32767}));
}

TEST_F(SoundfileStreamTest, CopyAtRateZeroOrTheFileRate) {
  const WaveFileStats st = Ramp(100);
  for (double rate : {0.0, 44100.0}) {
    Stream16 s(path, st);
    EXPECT_EQ(Take(s, 40, rate)[39], 39);
    EXPECT_EQ(s.Position(), 40u);
    EXPECT_FALSE(s.AtEnd());
  }
}

TEST_F(SoundfileStreamTest, UpsamplingAlternatesFramesAndTruncatedMidpoints) {
  WaveFileStats st = Make("half.wav", 1, 22050, 16, {0, 5, -5, 100});
  Stream16 s(path, st);
  // At half the output rate the step is 0.5 frame. The odd outputs are truncated midpoints: (0 +
  // 5) / 2 = 2.5 gives 2, and (-5 + 100) / 2 = 47.5 gives 47. Six outputs advance the position by
  // 3.
  EXPECT_EQ(Take(s, 6, 44100), (std::vector<short>{0, 2, 5, 0, -5, 47}));
  EXPECT_EQ(s.Position(), 3u);
}

TEST_F(SoundfileStreamTest, DownsamplingIsContinuousAcrossFills) {
  // Longer than three fills (capacity 32767 for 16-bit mono).
  const int n = 100000;
  std::vector<int> v(n);
  for (int k = 0; k < n; ++k) v[k] = int(std::lround(20000 * std::sin(k * 0.00628)));
  Stream16 s(path, Make("sine48.wav", 1, 48000, 16, v));
  const double step = 48000.0 / 44100.0;
  // The count of checked outputs stops two frames short of the end, so v[i + 1] in the expected
  // value always exists.
  const int out = int((n - 2) / step);
  std::vector<short> got;
  for (int j = 0; j < out; j += 256) {
    const auto block = Take(s, 256, 44100);
    got.insert(got.end(), block.begin(), block.end());
  }
  for (int j = 0; j < out; ++j) {
    const double p = j * step;
    const int i = int(p);
    const double expected = v[i] + (v[i + 1] - v[i]) * (p - i);
    // A tolerance of just over one sample allows for truncating the interpolated value.
    ASSERT_NEAR(got[j], expected, 1.01) << j;
  }
}

TEST_F(SoundfileStreamTest, ChannelMapping) {
  WaveFileStats stereo = Make("st.wav", 2, 44100, 16, {3, -4, 1000, 2000});
  {
    Stream16 s(path, stereo); // into one destination: the truncated mean
    // Stereo into one destination takes the mean truncated toward zero: (3 - 4) / 2 = -0.5 gives
    // 0, and (1000 + 2000) / 2 gives 1500.
    EXPECT_EQ(Take(s, 2), (std::vector<short>{0, 1500}));
  }
  {
    SignalStream s(path, stereo); // into four: the two beyond the file are zeroed
    SXSignal d0(9.0f), d1(9.0f), d2(9.0f), d3(9.0f);
    PFIndexedBufferIterator<SXSignal> d[] = {{&d0, 0}, {&d1, 0}, {&d2, 0}, {&d3, 0}};
    s.Read(d, 4, 2, 0);
    EXPECT_FLOAT_EQ(d0[1], 1000 / 32767.0f);
    EXPECT_FLOAT_EQ(d1[1], 2000 / 32767.0f);
    EXPECT_EQ(d2[0], 0.0f);
    EXPECT_EQ(d3[1], 0.0f);
    // d3[2] keeps its 9 because only two frames were read.
    EXPECT_EQ(d3[2], 9.0f);
  }
  WaveFileStats mono = Make("mono.wav", 1, 44100, 16, {7, 8});
  {
    Stream16 s(path, mono); // interleaved stereo from mono: both channels
    short buf[4] = {};
    PFInterleavedBufferIterator<short> d[] = {{buf, 2}, {buf + 1, 2}};
    s.Read(d, 2, 2, 0);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 7);
    EXPECT_EQ(buf[3], 8);
  }
  {
    Stream16 s(path, mono); // mono into three: the first only
    short a[2] = {1, 1}, b[2] = {1, 1}, c[2] = {1, 1};
    PFInterleavedBufferIterator<short> d[] = {{a, 1}, {b, 1}, {c, 1}};
    s.Read(d, 3, 2, 0);
    EXPECT_EQ(a[1], 8);
    EXPECT_EQ(b[0], 1);
    // Unlike the signal destinations above, the extra interleaved destinations b and c are left
    // untouched, not zeroed.
    EXPECT_EQ(c[1], 1);
  }
}

// Reads of whole 16-bit frames go a block at a time; adding into silence goes
// frame by frame. Both must agree across fills, after a resampled read has left
// the position between frames, and for every kind of destination.
TEST_F(SoundfileStreamTest, BlockReadsGiveWhatFrameByFrameReadsGive) {
  std::vector<int> v;
  std::uint32_t seed = 7;
  for (int i = 0; i < 2 * 40000; ++i) {
    // A linear congruential generator with a fixed seed, so every run writes the same file.
    seed = seed * 1664525u + 1013904223u;
    v.push_back(int(seed >> 16) % 65535 - 32767); // no -32768: adding would clamp it
  }
  const WaveFileStats stereo = Make("long.wav", 2, 44100, 16, v);
  const std::uint32_t pieces[] = {1, 255, 256, 3, 250, 256, 256, 100};
  // Rounds 3 (48000) and 6 (44100) resample. At 48000, three outputs move about 3.27 frames,
  // leaving the position between frames for the copy rounds that follow.
  const double rates[] = {0.0, 0.0, 0.0, 48000.0, 0.0, 0.0, 44100.0, 0.0};

  // A templated lambda, so the same check runs for short and float destinations.
  auto interleaved = [&]<class T>(T) {
    using S = PFSoundfileStream<PFInterleavedBufferIterator<T>>;
    S block(path, stereo), single(path, stereo);
    for (int round = 0; round < 120; ++round) {
      const std::uint32_t n = pieces[round % 8];
      // a starts at 99 so Read must overwrite every slot. b starts at 0 so Mix adding into it must
      // give the same values.
      std::vector<T> a(2 * n, T(99)), b(2 * n, T(0));
      PFInterleavedBufferIterator<T> da[] = {{a.data(), 2}, {a.data() + 1, 2}};
      PFInterleavedBufferIterator<T> db[] = {{b.data(), 2}, {b.data() + 1, 2}};
      block.Read(da, 2, n, rates[round % 8]);
      single.Mix(db, 2, n, rates[round % 8]);
      ASSERT_TRUE(a == b) << "round " << round;
      // Channel 1 starts one slot in and steps by 2, so after n frames its pointer is at 2n + 1.
      ASSERT_EQ(da[1].pointer, a.data() + 2 * n + 1);
    }
  };
  interleaved(short());
  interleaved(float());

  SignalStream block(path, stereo), single(path, stereo);
  // The 200 rounds come to about 34000 output frames, crossing two 16383-frame fills of this
  // stereo 16-bit file. The 120 interleaved rounds cross one.
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = pieces[round % 8];
    SXSignal a0(9.0f), a1(9.0f), b0(0.0f), b1(0.0f);
    PFIndexedBufferIterator<SXSignal> da[] = {{&a0, 0}, {&a1, 0}};
    PFIndexedBufferIterator<SXSignal> db[] = {{&b0, 0}, {&b1, 0}};
    block.Read(da, 2, n, rates[round % 8]);
    single.Mix(db, 2, n, rates[round % 8]);
    for (std::uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(a0[i], b0[i]) << "round " << round << " frame " << i;
      ASSERT_EQ(a1[i], b1[i]) << "round " << round << " frame " << i;
    }
    ASSERT_EQ(da[1].index, std::int32_t(n));
  }
}

TEST_F(SoundfileStreamTest, MixAddsWithClamping) {
  Stream16 s(path, Make("mix.wav", 1, 44100, 16, {10000, -10000, 5}));
  short buf[3] = {30000, -30000, 5};
  PFInterleavedBufferIterator<short> d{buf, 1};
  // 30000 + 10000 clamps to 32767 and -30000 - 10000 clamps to -32767, while 5 + 5 gives 10.
  s.Mix(&d, 1, 3, 0);
  EXPECT_EQ(buf[0], 32767);
  EXPECT_EQ(buf[1], -32767);
  EXPECT_EQ(buf[2], 10);
}

TEST_F(SoundfileStreamTest, EndOfFileWithAndWithoutLoop) {
  auto expectFrames = [](const std::vector<short>& got, std::vector<int> pattern) {
    ASSERT_EQ(got.size(), pattern.size());
    for (std::size_t j = 0; j < got.size(); ++j) ASSERT_EQ(got[j], pattern[j]) << j;
  };
  auto seq = [](std::vector<int>& into, int from, int to) {
    for (int i = from; i <= to; ++i) into.push_back(i);
  };
  // Values start at 1 so the zeros of silence and loop delays can be told from data.
  const WaveFileStats st = Ramp(100, 1); // frames read as 1 .. 100 so silence shows
  {
    Stream16 s(path, st);
    std::vector<int> p;
    seq(p, 1, 100);
    p.resize(1000, 0);
    expectFrames(Take(s, 1000), p);
    EXPECT_TRUE(s.AtEnd());
  }
  {
    Stream16 s(path, st);
    s.SetLoop(true);
    std::vector<int> p;
    seq(p, 1, 100), seq(p, 1, 100), seq(p, 1, 50);
    expectFrames(Take(s, 250), p);
  }
  {
    Stream16 s(path, st);
    s.SetLoop(true);
    s.SetLoopDelay(10);
    std::vector<int> p;
    // The loop delay puts 10 silent frames after each pass: 100 + 10 + 100 + 10 + 30 = 250.
    seq(p, 1, 100), p.resize(p.size() + 10, 0), seq(p, 1, 100), p.resize(p.size() + 10, 0), seq(p, 1, 30);
    expectFrames(Take(s, 250), p);
  }
  {
    // Turned off again before the reader reaches the end: silence follows the data.
    Stream16 s(path, st);
    s.SetLoop(true);
    Take(s, 50);
    s.SetLoop(false);
    std::vector<int> p;
    seq(p, 51, 100);
    p.resize(200, 0);
    expectFrames(Take(s, 200), p);
  }
}

TEST_F(SoundfileStreamTest, Seek) {
  const WaveFileStats st = Ramp(100, 1);
  Stream16 s(path, st);
  // Frame 50 holds the value 51 because of the ramp offset.
  s.Seek(50);
  EXPECT_EQ(s.Position(), 50u);
  EXPECT_EQ(Take(s, 2), (std::vector<short>{51, 52}));
  s.Seek(500);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(Take(s, 2), (std::vector<short>{0, 0}));
  // Looping, a seek further past the end than the delay restarts at once.
  s.SetLoop(true);
  s.SetLoopDelay(5);
  // One loop turn is 100 frames plus a delay of 5, so a seek to 500 lies beyond the delay and
  // reading starts again at frame 0.
  s.Seek(500);
  EXPECT_EQ(Take(s, 2), (std::vector<short>{1, 2}));
  s.Seek(102); // three frames of the delay left
  // Seeking to 102 leaves frames 102 to 104 of the delay, giving three zeros before the values 1
  // and 2.
  EXPECT_EQ(Take(s, 5), (std::vector<short>{0, 0, 0, 1, 2}));
}

TEST_F(SoundfileStreamTest, TheLastFrameOfAFileOneFrameLongerThanAFill) {
  // 32768 frames: the first fill carries the file's last frame as its guard frame.
  const WaveFileStats st = Ramp(32768);
  for (bool loop : {false, true}) {
    Stream16 s(path, st);
    s.SetLoop(loop);
    const auto got = Take(s, 32770);
    EXPECT_EQ(got[32766], 32766);
    EXPECT_EQ(got[32767], 32767) << loop;
    EXPECT_EQ(got[32768], 0);
    // With looping, output 32768 is frame 0 again, whose value is also 0. Only output 32769 (value
    // 1 or silence) tells the two runs apart.
    EXPECT_EQ(got[32769], loop ? 1 : 0);
  }
}

TEST_F(SoundfileStreamTest, MissingOrEmptyFilesGiveSilence) {
  const WaveFileStats st = Ramp(100, 1);
  std::filesystem::remove(path);
  Stream16 gone(path, st);
  EXPECT_FALSE(gone.HasFile());
  EXPECT_EQ(Take(gone, 60), std::vector<short>(60, 0));
  // A stream without a file still counts frames: it reaches its end only once the 100 frames in
  // the stats have been read.
  EXPECT_FALSE(gone.AtEnd());
  Take(gone, 40);
  EXPECT_TRUE(gone.AtEnd());

  const WaveFileStats empty = Make("empty.wav", 2, 44100, 16, {});
  for (std::uint32_t delay : {0u, 3u}) {
    Stream16 s(path, empty);
    s.SetLoop(true);
    s.SetLoopDelay(delay);
    std::vector<short> buf(2 * 70000, 1);
    PFInterleavedBufferIterator<short> d[] = {{buf.data(), 2}, {buf.data() + 1, 2}};
    // With zero frames, looping with or without a delay still yields silence for 70000 frames and
    // ends at the end.
    s.Read(d, 2, 70000, 0);
    EXPECT_EQ(buf, std::vector<short>(2 * 70000, 0));
    EXPECT_TRUE(s.AtEnd());
  }

  WaveFileStats invalid = st;
  invalid.valid = false;
  // Stats marked invalid give no file even though the path exists.
  Stream16 none(path, invalid);
  EXPECT_FALSE(none.HasFile());
}

namespace {

// Bytes this process has read from files so far; -1 where the system does not say.
long long BytesRead() {
  // rchar in /proc/self/io counts every byte this process has read from files, including this read
  // of /proc itself.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

} // namespace

TEST_F(SoundfileStreamTest, FarApartFramesAreTheFramesThatLieThere) {
  // 2048.5 source frames per output frame, plain and looped with a gap: each
  // output frame interpolates the two frames around its place in the file.
  const double step = 2048.5;
  for (bool loop : {false, true}) {
    const int n = loop ? 100000 : 530000;
    std::vector<int> v(static_cast<std::size_t>(n));
    // Values are masked to 0..16383, so each one fits a short and its interpolations stay
    // positive.
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = i & 0x3fff;
    const WaveFileStats st = Make("far.wav", 1, int(44100 * step), 16, v);
    // In a looped run the source repeats every n + gap frames, with the gap silent. The at lambda
    // folds positions by that turn.
    const std::uint32_t gap = 1000, turn = std::uint32_t(n) + gap;
    Stream16 s(path, st);
    s.SetLoop(loop);
    s.SetLoopDelay(gap);
    const auto got = Take(s, 256, 44100.0);
    auto at = [&](std::uint64_t k) {
      if (loop) k %= turn;
      return k < std::uint64_t(n) ? v[std::size_t(k)] : 0;
    };
    for (std::uint32_t j = 0; j < 256; ++j) {
      const double p = j * step;
      const auto i = static_cast<std::uint64_t>(p);
      const int s0 = at(i), s1 = at(i + 1);
      // For example, output 1 lies at 2048.5, between values 2048 and 2049. Its interpolated
      // 2048.5 is truncated to 2048.
      ASSERT_EQ(got[j], short(s0 + (s1 - s0) * (p - double(i)))) << "frame " << j << (loop ? " looped" : "");
    }
  }
}

TEST_F(SoundfileStreamTest, ABlockCostsTheSameWhateverTheFileRate) {
  // A header claiming gigahertz rates over 60 MB of (sparse) data: a block of
  // output reads a few bytes where each of its frames lies, not everything
  // the block skips over.
  path = dir.File("fast.wav");
  // The second rate is the largest 32-bit value. It puts about 97391 file frames between outputs,
  // so 256 outputs span roughly 50 MB of the file.
  for (std::uint32_t rate : {1000000000u, 4294967295u}) {
    WriteBytes(path, Riff({Fmt(1, 1, rate, 16), Chunk("data", {}, 0x7ffffff0)}));
    // resize_file pads the file with zeros up to 60 MiB, so every position a block reaches lies
    // inside the file.
    std::filesystem::resize_file(path, 60u << 20);
    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    ASSERT_TRUE(st.valid);
    Stream16 s(path, st);
    const long long before = BytesRead();
    if (before < 0) GTEST_SKIP() << "/proc/self/io is not readable here";
    Take(s, 256, 44100.0);
    // Reading must stay under 4 MiB while the block spans tens of megabytes, so the stream must
    // reach each output's frames without reading what lies between them.
    EXPECT_LT(BytesRead() - before, 4 << 20) << rate << " Hz";
  }
}
