#include "contraptions/LoopPlayer.h"

#include <algorithm>
#include <cmath>

#include "core/SXOpt.h"
#include "core/SongClock.h"
#include "core/Units.h"

SXStaticPropertyTable::ClassInfo PFLoopPlayer::Info;

namespace {
// Fewer samples a tick than this (a tempo past 110000 beats a minute) would
// take more ticks a block than the player can follow: it falls silent.
constexpr double kMinSamplesPerTick = 1.0;
// Song positions beyond this are no longer whole ticks in a double.
constexpr double kMaxPosition = 4503599627370496.0;
// Samples this close before a loop's start are on it: far more than the song
// position's rounding, far less than anyone hears.
constexpr double kStartHair = 1e-3;

// x mod m within [0, m), for m > 0.
double Wrap(double x, double m) {
  double r = std::fmod(x, m);
  if (r < 0.0) r += m;
  return r < m ? r : 0.0;
}
} // namespace

PFLoopPlayer::PFLoopPlayer(SXDynSigContext* context) : SXSignalProcessor(context, 0, 2) {}

SXPropertyTable* PFLoopPlayer::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& units = SXAbstractUnits::Instance;
    info.AddProperty(Table, File, "File", units, 0.0, 0.0, true);
    info.AddProperty(Table, BarCount, "BarCount", units, 0.0, 0.0, true);
    info.AddProperty(Table, Stretch, "Stretch", units, 0.0, 1.0, true);
    info.AddProperty(Table, Phase, "Phase", units, 0.0, 0.0, true);
    info.AddProperty(Table, Mute, "Mute", units, 0.0, 1.0, true);
  });
}

void PFLoopPlayer::Clear() {
  sounding = true;
  Mute.SetChanged();
}

void PFLoopPlayer::Play(const PFSampleData& data, std::uint32_t& i, std::uint32_t count, double& o,
                        double step, double end, double period) {
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  const std::uint32_t frames = data.frames;
  for (;;) {
    for (; i < count && o < end; ++i) {
      auto u = static_cast<std::uint32_t>(std::max<std::int32_t>(_SXTruncate(static_cast<float>(o)), 0));
      const auto frac = static_cast<float>(o - u);
      o += step;
      // The float may round up to the end: the frame there is frame 0.
      if (u >= frames) u -= frames;
      data.Interpolate(u, frac, left[i], right[i]);
    }
    for (; i < count && o < period; ++i, o += step) left[i] = right[i] = 0.0f;
    if (i >= count) return;
    o = Wrap(o, period);
  }
}

void PFLoopPlayer::Process() {
  sample.TakeAtBlockStart();
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  const SXClockState clock = SXClockState::Of(Context());
  const double position = clock.position;
  const double spt = clock.samplesPerTick;
  const bool running =
      clock.running && spt >= kMinSamplesPerTick && std::isfinite(spt) && std::fabs(position) < kMaxPosition;
  // The first whole tick at or after the block's start, and how far away.
  double a = std::ceil(position);
  double b = (a - position) * spt;

  // "Mute" waits for a block in which a bar line falls.
  if (running && b < SXBlockSize && Wrap(a, TicksPerBar) == 0.0 && Mute.TestAndClearChanged())
    sounding = !Mute.GetValue();

  const PFSampleData& data = sample.Data();
  if (!data.Playable() || !running || !sounding) {
    left.Fill(0.0f);
    right.Fill(0.0f);
    return;
  }

  const double loopTicks = double(TicksPerBar) * std::max<std::int64_t>(BarCount.GetValue(), 1);
  const double d = spt * loopTicks; // samples in the loop
  const bool stretch = Stretch.GetValue();
  const double step = stretch ? data.frames / d : data.rateRatio;
  // Where reading starts over: the file's end when stretched, else the loop's
  // end, and a file that ends first is followed by silence up to there. (A
  // tick's relocking alone would let a longer file run past the loop's end,
  // or keep a shorter one silent past it, for most of a tick whenever the song
  // position is not a whole number of samples.)
  const double period = stretch ? double(data.frames) : d * step;
  const double end = std::min(period, double(data.frames));
  const double phaseTicks = double(TicksPerPhaseStep) * Phase.GetValue();
  // The player locks to the song position again at every tick.
  for (std::uint32_t i = 0; i < SXBlockSize; a += 1.0, b += spt) {
    const double r = Wrap(a, loopTicks);
    double h = Wrap((r + phaseTicks) * spt - (b - i), d); // samples into the loop
    // The song position's rounding may put a sample on the loop's start a
    // hair before it, at the loop's end.
    if (d - h < kStartHair) h = 0.0;
    double o = h * step;
    const auto count = static_cast<std::uint32_t>(std::min(std::trunc(b), double(SXBlockSize)));
    Play(data, i, count, o, step, end, period);
  }
}
