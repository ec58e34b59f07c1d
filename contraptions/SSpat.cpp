#include "contraptions/SSpat.h"

#include "core/Units.h"
#include "core/Within.h"

#include <cmath>

SXStaticPropertyTable::ClassInfo PFSSpat::Info;

namespace {
constexpr double kMaxVelocity = 3.0;
constexpr double kMaxIncrement = 0.99;
} // namespace

void SpatialDelayTap::Process(float d, float factor, SXSignal& out) {
  delay.SetTarget(double(static_cast<long double>(d) * factor * (1.0L / 342.0L)));
  // Sample i of the block just written lies 256 - i samples back.
  const float dt = float(1.0 / SXSampleRate);
  float back = float(SXBlockSize) * dt;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    out[i] = line->ReadSample(delay.Step() + back);
    back -= dt;
  }
}

float PFSSpat::PlayedOrigin(double v) { return float(SXWithin(v, -1.0, 1.0)); }
double PFSSpat::PlayedPathScale(double v) { return SXWithin(v, MinPathScale, MaxPathScale); }

PFSSpat::PFSSpat(SXDynSigContext* context) : SXSignalProcessor(context, 1, 3) {
  panTable.FillEqualPower();
  distance.SetCutoff(5.0);
}

SXPropertyTable* PFSSpat::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& u = SXAbstractUnits::Instance;
    // The path's text and transform have no control of their own: the editor sets them.
    info.AddProperty(Table, PathSegments, "PathSegments", u, 0.0, 0.0, true);
    info.AddProperty(Table, PathOriginX, "PathOriginX", u, 0.0, 0.0, true);
    info.AddProperty(Table, PathOriginY, "PathOriginY", u, 0.0, 0.0, true);
    info.AddProperty(Table, PathRotation, "PathRotation", u, 0.0, 0.0, true);
    info.AddProperty(Table, PathScale, "PathScale", u, 0.0, 0.0, true);
    info.AddProperty(Table, Velocity, "Velocity", u, -kMaxVelocity, kMaxVelocity, true);
    info.AddProperty(Table, Scale, "Scale", u, 1.0, 20.0, true);
    info.AddProperty(Table, DopplerAmount, "DopplerAmount", u, 0.0, 2.0, true);
    info.AddProperty(Table, AmplitudeAmount, "AmplitudeAmount", u, 0.0, 1.0, true);
    info.AddProperty(Table, Separation, "Separation", u, 1.0, 10.0, true);
    info.AddProperty(Table, ReverbScaling, "ReverbScaling", u, 0.5, 2.0, true);
  });
}

// The phase moves Velocity / N laps per second, at most 0.99 of a lap per
// block either way; the distance follows at 5 N |Velocity| Hz, and stands
// still (b = 1, a = 0) while the source does.
void PFSSpat::VelocityChanged() {
  const double v = SXWithin(Velocity.GetValue(), -kMaxVelocity, kMaxVelocity);
  const double n = path.PointCount() > 0 ? path.PointCount() : 1;
  if (v == 0.0) {
    increment = 0.0f;
    distance.a = 0.0f;
    distance.b = 1.0f;
    return;
  }
  increment = float(SXWithin(1.0 / (BlockRate / (v / n)), -kMaxIncrement, kMaxIncrement));
  distance.SetCutoff(5.0 * n * std::fabs(v));
}

void PFSSpat::Clear() {
  phase = 0.0f;
  // Writing from the start again, not only silent: the taps round their read
  // positions to float, so where the writing stands is heard too.
  line.Restart();
  mainTap.delay = sendTap.delay = SXVInterp{};
  left = right = SXVInterp{};
  sendGain = 0.0f;
  distance.current = distance.target = 1.0f;
}

void PFSSpat::Process() {
  if (PathSegments.TestAndClearChanged()) {
    const SXCStringProperty::Guard text = PathSegments.GetValue();
    path.SetPoints(text ? std::string_view(*text) : std::string_view());
    offset = 0.0f;
    span = float(path.PointCount());
    VelocityChanged();
  }
  if (Velocity.TestAndClearChanged()) VelocityChanged();
  path.SetCentre(PlayedOrigin(PathOriginX.GetValue()), PlayedOrigin(PathOriginY.GetValue()));
  path.SetRotation(PlayedRotation(PathRotation.GetValue()));
  path.SetScale(PlayedPathScale(PathScale.GetValue()));

  // A NaN or an infinity from upstream would come round again a delay later:
  // the line takes silence in its place.
  line.WriteBlock(lineInput.Assign(InletSignal(0)).ZeroNonFinite());

  const float p = phase * span + offset;
  phase += increment;
  if (phase > 1.0f)
    phase -= 1.0f;
  else if (phase < 0.0f)
    phase += 1.0f;
  float x, y;
  path.Evaluate(p, x, y);

  // The source's height above the field's lower edge, on the listener's side,
  // and its apparent lateral position, which moves to the middle as it recedes.
  const float s = float(SXWithin(Separation.GetValue(), 1.0, 10.0) * 0.5);
  const float dy = y + 1.0f;
  const float xl = x * s / (dy + s);
  const float dx = x - xl;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float scale = float(SXWithin(Scale.GetValue(), 1.0, 20.0));
  // Where the geometry has no finite value (a source on the line y = -1 - s,
  // beneath the field) the last block's distance and gains stay.
  const bool placed = std::isfinite(xl) && std::isfinite(d);
  if (placed) {
    distance.SetTarget(d * scale);
    distance.Step();
  }

  SXSignal& send = OutletSignal(2);
  sendTap.Process(3.0f * scale, 0.0f, send);
  const float reverb = float(SXWithin(ReverbScaling.GetValue(), 0.5, 2.0));
  const float depth = (2.5f - dy) * reverb;
  if (std::isfinite(dy)) sendGain = 1.0f / (depth * depth + 1.0f);
  send.Scale(sendGain);

  if (placed) {
    const float m = distance.current * float(SXWithin(AmplitudeAmount.GetValue(), 0.0, 1.0)) * 2.0f;
    const float g = 1.0f / (m * m + 1.0f);
    const float q = (xl + 1.0f) * 0.5f;
    left.SetTarget(panTable.Lookup(q * 1024.0f) * g);
    right.SetTarget(panTable.Lookup((1.0f - q) * 1024.0f) * g);
  }

  SXSignal& out0 = OutletSignal(0);
  SXSignal& out1 = OutletSignal(1);
  mainTap.Process(distance.current, float(SXWithin(DopplerAmount.GetValue(), 0.0, 2.0) * 40.0), out0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    out1[i] = static_cast<float>(right.Step() * out0[i]);
    out0[i] = static_cast<float>(left.Step() * out0[i]);
  }
}
