// A wave file as every reader meets it: its facts, the whole-file table load,
// the four kinds of stream (copied, resampled, looped with a gap, sought),
// SoundIn playing it, and SoundOut's writer taking an existing file on, which
// must leave a file our own reader accepts. The input's last four bytes (sample data in a real file)
// choose the output rate, looping, the destinations and the seek.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FunctionTable.h"
#include "core/Signal.h"
#include "engine/SoundIn.h"
#include "engine/SoundfileStream.h"
#include "engine/WaveFile.h"
#include "engine/WaveOutFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Controls {
  bool loop = false;
  std::uint32_t loopDelay = 0;
  int destinations = 2;
  bool mix = false;
  double rate = 44100.0;
  bool seek = false;
  std::uint32_t seekFrame = 0;
};

Controls Read(const std::uint8_t* data, std::size_t size) {
  Controls c;
  if (size < 4) return c;
  const std::uint8_t* t = data + size - 4;
  static constexpr std::array<double, 8> Rates = {0.0,    44100.0, 48000.0, 22050.0,
                                                  8000.0, 96000.0, 11025.0, 1.0};
  c.loop = t[0] & 1;
  c.loopDelay = (t[0] & 2) ? std::uint32_t(t[1]) * 37 : 0;
  c.destinations = 1 + ((t[0] >> 2) & 3);
  c.mix = t[0] & 16;
  c.seek = t[0] & 32;
  c.rate = Rates[t[1] & 7];
  c.seekFrame = std::uint32_t(t[2] << 8 | t[3]) * 97;
  return c;
}

template <class Iter, class Make>
void Play(const std::string& path, const WaveFileStats& stats, const Controls& c, Make make) {
  PFSoundfileStream<Iter> stream(path, stats);
  stream.SetLoop(c.loop);
  stream.SetLoopDelay(c.loopDelay);
  for (int block = 0; block < 6; ++block) {
    if (c.seek && block == 2) stream.Seek(c.seekFrame);
    if (block == 4) stream.SetLoop(!c.loop);
    std::array<Iter, 4> to = make();
    if constexpr (std::is_same_v<Iter, PFInterleavedBufferIterator<short>>) {
      if (c.mix) {
        stream.Mix(to.data(), c.destinations, 256, c.rate);
        continue;
      }
    }
    stream.Read(to.data(), c.destinations, 256, c.rate);
    stream.AtEnd();
    stream.Position();
  }
}

void Streams(const std::string& path, const WaveFileStats& stats, const Controls& c) {
  static std::array<short, 4 * 256> shorts;
  static std::array<float, 4 * 256> floats;
  static std::array<SXSignal, 4> signals;
  Play<PFInterleavedBufferIterator<short>>(path, stats, c, [&] {
    return std::array<PFInterleavedBufferIterator<short>, 4>{
        {{&shorts[0], 4}, {&shorts[1], 4}, {&shorts[2], 4}, {&shorts[3], 4}}};
  });
  Play<PFInterleavedBufferIterator<float>>(path, stats, c, [&] {
    return std::array<PFInterleavedBufferIterator<float>, 4>{
        {{&floats[0], 4}, {&floats[1], 4}, {&floats[2], 4}, {&floats[3], 4}}};
  });
  Play<PFIndexedBufferIterator<SXSignal>>(path, stats, c, [&] {
    return std::array<PFIndexedBufferIterator<SXSignal>, 4>{
        {{&signals[0], 0}, {&signals[1], 0}, {&signals[2], 0}, {&signals[3], 0}}};
  });
  // The whole-file loaders' way: one read at the file's own rate.
  const std::uint32_t frames = std::min<std::uint32_t>(stats.frames, 8192);
  SXFunctionTable table(std::max<std::uint32_t>(frames, 1));
  PFSoundfileStream<PFIndexedBufferIterator<SXFunctionTable>> whole(path, stats);
  PFIndexedBufferIterator<SXFunctionTable> to{&table, 0};
  whole.Read(&to, 1, frames, 0.0);
}

// SoundIn playing the file as the engine drives it: positions in milliseconds
// at the file's rate, looping with a gap, a seek, running to the end.
void SoundIn(const std::string& path, const Controls& c) {
  PFSoundIn in(nullptr);
  in.GetPropertyTable();
  in.UseADC.SetValue(false);
  in.InputFile.SetValue(path);
  in.PropertiesChanged();
  in.Loop.SetValue(c.loop);
  in.LoopDelay.SetValue(c.loopDelay);
  in.AutoRewind.SetValue(c.seek);
  in.Active.SetValue(true);
  float left = 0, right = 0;
  for (int block = 0; block < 6; ++block) {
    if (c.seek && block == 3) in.Location.SetValue(in.Duration.GetValue() * 0.5 + c.seekFrame);
    in.FillFromDevice(nullptr, 0, 0, left, right);
  }
}

// SoundOut's writer on an existing file: when it takes the file on, what it
// leaves must read as a 44.1 kHz stereo file with the frames it says.
void Writer(const std::string& path, const std::uint8_t* data, std::size_t size) {
  WriteFuzzFile(path, data, size);
  std::uint32_t length = 0;
  {
    PFWaveOutFile writer(path, 44100, 2, false);
    if (!writer.HasFile()) return;
    std::array<std::int16_t, 2 * 64> frames{};
    writer.ReadFrames(frames.data(), 64);
    writer.Seek(writer.Length());
    writer.WriteFrames(frames.data(), 64);
    writer.UpdateHeader();
    writer.Seek(0);
    writer.WriteFrames(frames.data(), 16);
    length = writer.Length();
  }
  WaveFileStats after;
  ReadWaveFileStats(path.c_str(), after);
  if (!after.valid || after.channels != 2 || after.sampleRate != 44100.0 || after.frames != length)
    FuzzFail("a file the writer took on does not read back", "valid 44100 Hz stereo",
             std::string(after.valid ? "other facts" : "not valid") + ", " + std::to_string(after.frames) +
                 " frames for " + std::to_string(length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzPath("sound.wav");
  WriteFuzzFile(path, data, size);
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  if (stats.valid) {
    SXFunctionTable table(4096);
    LoadWaveFileIntoFunctionTable(table, path.c_str());
    Streams(path, stats, Read(data, size));
    SoundIn(path, Read(data, size));
  }
  Writer(FuzzPath("recording.wav"), data, size);
  return 0;
}
