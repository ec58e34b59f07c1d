// "SSpat": a mono input moving along a closed path in a plane in front of the
// listener, heard as a stereo pair (delayed and attenuated with distance,
// panned with its lateral position) and a send for a reverb that grows with
// its depth. Outlets: 0 left, 1 right, 2 reverb send.
#pragma once

#include "core/DelayLine.h"
#include "core/FunctionTable.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"
#include "core/TrigSpline.h"

#include <cmath>

// One read position on a delay line whose delay glides over each block.
struct SpatialDelayTap {
  explicit SpatialDelayTap(const SXDelayLine& line) : line(&line) {}
  // Reads the block just written, delayed by distance * factor / 342 seconds
  // (the speed of sound) reached over the block.
  void Process(float distance, float factor, SXSignal& out);

  const SXDelayLine* line;
  SXVInterp delay; // seconds
};

class PFSSpat final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "SSpat";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1020;
  static constexpr const char* DefaultPath = "0,0.5, -0.5,-0.2, 0.5,-0.2";
  static constexpr double MinPathScale = 0.1, MaxPathScale = 5.0;
  static constexpr double BlockRate = SXSampleRate / SXBlockSize;
  static constexpr double LineSeconds = 1.0;

  // The path's placement as played and drawn: where the editor can put it (a
  // stored value may be anything, NaN included).
  static float PlayedOrigin(double v);
  // Within a turn, as the editor counts one: a float angle holds no more.
  static double PlayedRotation(double v) { return std::isfinite(v) ? std::fmod(v, SXTwoPi) : 0.0; }
  static double PlayedPathScale(double v);

  // Any thread; with a context, its graph lock held.
  explicit PFSSpat(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // The source back at the path's start, the line silent, the distance and
  // the gains as when new. Editing thread, graph lock held.
  void Clear() override;

  // Where the source is along the path, 0 to 1 of a lap, and its step per block.
  float Phase() const { return phase; }
  float PhaseIncrement() const { return increment; }
  const SXSmoother& Distance() const { return distance; }
  const SXTrigSplinePath& Path() const { return path; }
  double LeftGain() const { return left.value; }
  double RightGain() const { return right.value; }

  SXCStringProperty PathSegments{DefaultPath};
  SXDoubleProperty PathOriginX{0.0};
  SXDoubleProperty PathOriginY{0.0};
  SXDoubleProperty PathRotation{0.0};
  SXDoubleProperty PathScale{1.0};
  SXDoubleProperty Velocity{0.5}; // control-point intervals per second
  SXDoubleProperty Scale{1.0};
  SXDoubleProperty DopplerAmount{1.0};
  SXDoubleProperty AmplitudeAmount{1.0};
  SXDoubleProperty Separation{1.0};
  SXDoubleProperty ReverbScaling{1.0};
  SXStaticPropertyTable Table;

private:
  void VelocityChanged();

  SXTrigSplinePath path{2048};
  float offset = 0.0f, span = 1.0f, phase = 0.0f, increment = 0.01f;
  SXSignal lineInput;
  SXDelayLine line{LineSeconds};
  SpatialDelayTap mainTap{line}, sendTap{line};
  SXFunctionTable panTable{1024};
  SXVInterp left, right;
  float sendGain = 0.0f;
  SXSmoother distance{float(BlockRate), 1.0f};

  static SXStaticPropertyTable::ClassInfo Info;
};
