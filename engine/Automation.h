// The small value records of parameter control: breakpoints and timepoints
// against the song position (ticks, 24 per beat), and the curve that shapes an
// incoming MIDI value before a controller scales it between its limits.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

struct PFPresetTimepoint {
  double time = 0.0;
  std::int32_t preset = 0;
  bool operator==(const PFPresetTimepoint&) const = default;
};

struct PFBoolTimepoint {
  double time = 0.0;
  bool value = false;
  bool operator==(const PFBoolTimepoint&) const = default;
};

struct PFIntegerBreakpoint {
  double time = 0.0;
  std::int32_t value = 0;
  bool operator==(const PFIntegerBreakpoint&) const = default;
};

struct PFDoubleBreakpoint {
  double time = 0.0;
  double value = 0.0;
  bool operator==(const PFDoubleBreakpoint&) const = default;
};

struct PFRangeBreakpoint {
  double time = 0.0;
  float low = 0.0f;
  float high = 0.0f;
  bool operator==(const PFRangeBreakpoint&) const = default;
};

struct MIDIMappingPoint {
  std::int32_t x = 0; // MIDI value 0 to 16384
  double y = 0.0;     // 0 to 1
  bool operator==(const MIDIMappingPoint&) const = default;
};

using PFPresetTimepointList = std::vector<PFPresetTimepoint>;
using PFBoolTimepointList = std::vector<PFBoolTimepoint>;
using PFIntegerBreakpointList = std::vector<PFIntegerBreakpoint>;
using PFDoubleBreakpointList = std::vector<PFDoubleBreakpoint>;
using PFRangeBreakpointList = std::vector<PFRangeBreakpoint>;
using MIDIMappingPointList = std::vector<MIDIMappingPoint>;

// Ordered insertion: a new breakpoint goes after every one of equal time.
// Returns the new element's index. Called by whoever edits the list (editors
// on the GUI thread, recording); grows the list, so it may allocate.
int InsertDoubleBreakpoint(PFDoubleBreakpointList& list, const PFDoubleBreakpoint& breakpoint);
int InsertRangeBreakpoint(PFRangeBreakpointList& list, const PFRangeBreakpoint& breakpoint);

// Linear interpolation at `time`, holding the end values outside the list.
// Audio thread (controller update) or GUI; no allocation. An empty list gives
// 0 (and leaves low/high untouched), so a broken document cannot crash playback.
double InterpolateDoubleBreakpoints(const PFDoubleBreakpointList& list, double time);
void InterpolateRangeBreakpoints(const PFRangeBreakpointList& list, double time, float& low, float& high);

// A response curve over MIDI values: points in non-decreasing x, the first at
// 0 and the last at 16384. Points sharing an input make a vertical step; the
// input itself maps through the later one. A new curve is the identity.
class PFMIDIMappingCurve {
public:
  static constexpr std::int32_t MaxX = 16384;

  PFMIDIMappingCurve();

  // Audio thread, inside the MIDI dispatch with the control server's lock held.
  // value 0 to 16383; anything above gives the last point's y.
  double Map(int value) const;

  const MIDIMappingPointList& Points() const { return points; }

  // GUI thread, control server's lock held. Refuses (returns false, keeps the
  // present points) anything Map could not walk safely.
  bool SetPoints(MIDIMappingPointList newPoints);

  static bool IsValid(const MIDIMappingPointList& candidate);

  bool operator==(const PFMIDIMappingCurve&) const = default;

private:
  MIDIMappingPointList points;
};

// Text forms, as they appear inside the document's controller lines. Numbers
// always use the classic "C" notation, whatever locale the stream carries.
// Readers leave the stream failed on malformed text or a non-finite number.
std::ostream& operator<<(std::ostream& os, const PFPresetTimepoint& p);
std::ostream& operator<<(std::ostream& os, const PFBoolTimepoint& p);
std::ostream& operator<<(std::ostream& os, const PFIntegerBreakpoint& p);
std::ostream& operator<<(std::ostream& os, const PFDoubleBreakpoint& p);
std::ostream& operator<<(std::ostream& os, const PFRangeBreakpoint& p);
std::ostream& operator<<(std::ostream& os, const MIDIMappingPoint& p);
std::istream& operator>>(std::istream& is, PFPresetTimepoint& p);
std::istream& operator>>(std::istream& is, PFBoolTimepoint& p);
std::istream& operator>>(std::istream& is, PFIntegerBreakpoint& p);
std::istream& operator>>(std::istream& is, PFDoubleBreakpoint& p);
std::istream& operator>>(std::istream& is, PFRangeBreakpoint& p);
std::istream& operator>>(std::istream& is, MIDIMappingPoint& p);

// Lists: "{ " elements separated by ", " " } ". Reading appends to the list;
// on failure the elements read so far stay (the caller's text is broken).
void WriteList(std::ostream& os, const PFPresetTimepointList& list);
void WriteList(std::ostream& os, const PFBoolTimepointList& list);
void WriteList(std::ostream& os, const PFIntegerBreakpointList& list);
void WriteList(std::ostream& os, const PFDoubleBreakpointList& list);
void WriteList(std::ostream& os, const PFRangeBreakpointList& list);
void WriteList(std::ostream& os, const MIDIMappingPointList& list);
std::istream& ReadList(std::istream& is, PFPresetTimepointList& list);
std::istream& ReadList(std::istream& is, PFBoolTimepointList& list);
std::istream& ReadList(std::istream& is, PFIntegerBreakpointList& list);
std::istream& ReadList(std::istream& is, PFDoubleBreakpointList& list);
std::istream& ReadList(std::istream& is, PFRangeBreakpointList& list);
std::istream& ReadList(std::istream& is, MIDIMappingPointList& list);

// The curve is written as its list of points. Reading replaces the points only
// when a whole valid curve was read; otherwise the stream fails and the curve
// keeps what it had, so a bad document never reaches the audio thread.
std::ostream& operator<<(std::ostream& os, const PFMIDIMappingCurve& curve);
std::istream& operator>>(std::istream& is, PFMIDIMappingCurve& curve);
