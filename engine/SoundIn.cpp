#include "engine/SoundIn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Units.h"
#include "engine/SoundfilePaths.h"

SXStaticPropertyTable::ClassInfo PFSoundIn::Info;

namespace {

constexpr float DeviceScale = 1.0f / 32768.0f; // 3.0517578125e-05
constexpr float PeakScale = 1.0f / 32766.0f;

// Milliseconds to whole frames of the file, truncated; nonsense (negative,
// NaN, past the 32-bit range) stays within 0 .. 2^32 - 1.
std::uint32_t FramesOf(double milliseconds, double sampleRate) {
  const double frames = std::trunc(0.001 * milliseconds * sampleRate);
  if (!(frames > 0.0)) return 0;
  return frames >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(frames);
}

// The largest magnitude of a block. Magnitudes of numbers order as their bit
// patterns with the sign cleared, so the search runs on integers, which
// vectorises; NaN counts as nothing.
float BlockPeak(const SXSignal& s) {
  std::int32_t m = 0;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    std::int32_t b;
    std::memcpy(&b, &s[i], sizeof b);
    b &= 0x7fffffff;
    b = b > 0x7f800000 ? 0 : b;
    m = b > m ? b : m;
  }
  float peak;
  std::memcpy(&peak, &m, sizeof peak);
  return peak;
}

} // namespace

PFSoundIn::PFSoundIn(SXDynSigContext* context) : PFPooledProcessor(context, 0, 2) {
  OutletSignal(0).Fill(0.0f);
  OutletSignal(1).Fill(0.0f);
}

PFSoundIn::~PFSoundIn() = default;

SXPropertyTable* PFSoundIn::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& units = SXAbstractUnits::Instance;
    info.AddProperty(Table, UseADC, "UseADC", units, 0.0, 0.0, true);
    info.AddProperty(Table, InputFile, "InputFile", units, 0.0, 0.0, true);
    info.AddProperty(Table, FileIsGood, "FileIsGood", units, 0.0, 0.0, true);
    info.AddProperty(Table, Active, "Active", units, 0.0, 0.0, true);
    info.AddProperty(Table, Loop, "Loop", units, 0.0, 0.0, true);
    info.AddProperty(Table, LoopDelay, "LoopDelay", units, 0.0, 0.0, true);
    info.AddProperty(Table, AutoRewind, "AutoRewind", units, 0.0, 0.0, true);
    info.AddProperty(Table, Location, "Location", units, 0.0, 0.0, true);
    info.AddProperty(Table, Duration, "Duration", units, 0.0, 0.0, true);
  });
}

void PFSoundIn::PropertiesChanged() {
  OpenInputFile();
  InputFile.ClearChanged();
}

void PFSoundIn::OpenInputFile() {
  stream_.reset();
  stream16_.reset();
  stats_ = WaveFileStats{};
  FileIsGood.SetValue(false);
  Active.SetValue(false);

  // Found where the library's sound files are: beside the document, in the
  // search folders, beside the program.
  const std::optional<std::string> found = FindSoundfile(InputFile.GetText());
  if (!found) return;
  const std::string& path = *found;
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  if (!stats.valid) return;

  stats_ = stats;
  Duration.SetValue(double(stats.frames) / stats.sampleRate * 1000.0);
  Location.SetValueQuiet(0.0);
  Location.ClearChanged();
  // 16-bit files at the output rate come as they are stored, which is the
  // same sound for less work; the others are converted and resampled.
  if (stats.sampleWidth == PFWidthSigned16 && stats.sampleRate == SXSampleRate)
    stream16_ = std::make_unique<Stream16>(path, stats);
  else
    stream_ = std::make_unique<Stream>(path, stats);
  FileIsGood.SetValue(true);
}

void PFSoundIn::ResetForRelease() {
  UseADC.SetValue(true);
  InputFile.SetValue(std::string_view{});
  FileIsGood.SetValue(false);
  Active.SetValue(false);
  Loop.SetValue(false);
  AutoRewind.SetValue(false);
  LoopDelay.SetValue(0.0);
  Location.SetValue(0.0);
  Duration.SetValue(0.0);
  stream_.reset();
  stream16_.reset();
  stats_ = WaveFileStats{};
}

void PFSoundIn::FillFromDevice(const std::int16_t* buffer, int channelOffset, int channelCount,
                               float& leftPeak, float& rightPeak) {
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  if (!UseADC.GetValue()) {
    FillFromFile(leftPeak, rightPeak);
    return;
  }
  if (!buffer || channelCount <= 0 || channelOffset < 0 || channelOffset >= channelCount) {
    left.Fill(0.0f);
    right.Fill(0.0f);
    leftPeak = rightPeak = 0.0f;
    return;
  }
  // A stereo device is read from its start whatever the offset; otherwise the
  // pair starts at the offset. A pair that does not fit the frame (the last
  // channel, a mono device) repeats its left channel rather than reading the
  // next frame, or past the buffer's end.
  const int first = channelCount == 2 ? 0 : channelOffset;
  const int second = first + 1 < channelCount ? 1 : 0;
  const std::int16_t* p = buffer + first;
  int leftMax = 0;
  int rightMax = 0;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i, p += channelCount) {
    const int l = p[0];
    const int r = p[second];
    left[i] = float(l) * DeviceScale;
    right[i] = float(r) * DeviceScale;
    leftMax = std::max(leftMax, std::abs(l));
    rightMax = std::max(rightMax, std::abs(r));
  }
  leftPeak = float(leftMax) * PeakScale;
  rightPeak = float(rightMax) * PeakScale;
}

namespace {

// One block from either kind of stream: seek and loop settings first, then
// the frames; says where it got to.
template <class S, class ReadBlock>
void PlayBlock(S& stream, bool looping, std::uint32_t loopDelay, bool seek, std::uint32_t seekFrame,
               ReadBlock&& read, bool& atEnd, std::uint32_t& position) {
  stream.SetLoop(looping);
  stream.SetLoopDelay(loopDelay);
  if (seek) stream.Seek(seekFrame);
  read(stream);
  atEnd = stream.AtEnd();
  position = stream.Position();
}

} // namespace

void PFSoundIn::FillFromFile(float& leftPeak, float& rightPeak) {
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  const bool hasStream = stream_ || stream16_;
  // Starting playback rewinds first when asked to.
  if (Active.TestAndClearChanged() && Active.GetValue() && hasStream && AutoRewind.GetValue())
    Location.SetValue(0.0);

  if (!Active.GetValue() || !hasStream) {
    left.Fill(0.0f);
    right.Fill(0.0f);
    leftPeak = rightPeak = 0.0f;
    return;
  }

  const double rate = stats_.sampleRate;
  const bool looping = Loop.GetValue();
  const std::uint32_t loopDelay = FramesOf(LoopDelay.GetValue(), rate);
  const bool seek = Location.TestAndClearChanged();
  const std::uint32_t seekFrame = seek ? FramesOf(Location.GetValue(), rate) : 0;
  bool atEnd = false;
  std::uint32_t position = 0;
  float blockLeftPeak = 0.0f;
  float blockRightPeak = 0.0f;
  if (stream16_) {
    PlayBlock(
        *stream16_, looping, loopDelay, seek, seekFrame,
        [&](Stream16& stream) {
          PFInterleavedBufferIterator<short> to[2] = {{frames16_.data(), 2}, {frames16_.data() + 1, 2}};
          stream.Read(to, 2, SXBlockSize, SXSampleRate);
          // The stream's own float conversion, a block at a time; the peaks come from
          // the integers, as |float(v) / 32767| is float(|v|) / 32767.
          int leftMax = 0;
          int rightMax = 0;
          for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
            const int l = frames16_[2 * i];
            const int r = frames16_[2 * i + 1];
            left[i] = float(l) / 32767.0f;
            right[i] = float(r) / 32767.0f;
            leftMax = std::max(leftMax, std::abs(l));
            rightMax = std::max(rightMax, std::abs(r));
          }
          blockLeftPeak = float(leftMax) / 32767.0f;
          blockRightPeak = float(rightMax) / 32767.0f;
        },
        atEnd, position);
  } else {
    PlayBlock(
        *stream_, looping, loopDelay, seek, seekFrame,
        [&](Stream& stream) {
          PFIndexedBufferIterator<SXSignal> to[2] = {{&left, 0}, {&right, 0}};
          stream.Read(to, 2, SXBlockSize, SXSampleRate);
        },
        atEnd, position);
    blockLeftPeak = BlockPeak(left);
    blockRightPeak = BlockPeak(right);
  }

  const double duration = Duration.GetValue();
  if (atEnd && !looping) {
    Active.SetValue(false);
    if (AutoRewind.GetValue()) {
      Location.SetValue(0.0); // the next start seeks to the beginning
    } else {
      Location.SetValueQuiet(duration);
      Location.ClearChanged();
    }
  } else if (!Location.IsChanged()) {
    // The position playback reached is no seek request; a seek asked for
    // during this block is kept for the next one.
    Location.SetValueQuiet(std::min(double(position) / rate * 1000.0, duration));
  }

  leftPeak = std::max(leftPeak, blockLeftPeak);
  rightPeak = std::max(rightPeak, blockRightPeak);
}

// ---------------------------------------------------------------------------

PFSoundInMaker::PFSoundInMaker() : PFIOContraptionMaker("SoundIn", PFSoundInHelpContext, true, 0) {}

PFContraption* PFSoundInMaker::Create(std::string_view requestedName) {
  // The pool makes the processor on first use; only this maker asks for it,
  // so the way to make it is lent for the one call.
  PFIOContraptionPool::SetSoundInCreator([] { return std::make_unique<PFSoundIn>(nullptr); });
  PFPooledProcessor* processor = IOContraptionPool().AcquireSoundIn();
  PFIOContraptionPool::SetSoundInCreator(nullptr);
  if (!processor) return nullptr;
  return new PFSoundInContraption(this, requestedName, processor);
}
