// The automation and mapping records inside controller texts: the first byte
// picks the kind of list (or the mapping curve), the rest is its text. What
// reads is written, read again (the same list) and walked as playback does.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/Automation.h"
#include "fuzz/FuzzText.h"

namespace {

// The requires-clause picks WriteList for the list types and operator<< for anything else, such as
// the mapping curve.
template <class T> std::string Text(const T& value) {
  auto os = ClassicWriter();
  if constexpr (requires { WriteList(os, value); })
    WriteList(os, value);
  else
    os << value;
  return os.str();
}

template <class List> void RoundTrip(const std::string& text) {
  List list;
  auto is = ClassicText(text);
  // Text the reader refuses is no finding; only text it accepts must come back alike.
  if (!ReadList(is, list)) return;
  const std::string written = Text(list);
  List again;
  auto back = ClassicText(written);
  // The two written texts are compared, not the input, so spacing or number forms the writer
  // changes are not reported.
  if (!ReadList(back, again) || Text(again) != written)
    FuzzFail("a list read back otherwise", written, Text(again));
  if constexpr (std::is_same_v<List, PFDoubleBreakpointList>) {
    // Interpolates at each breakpoint's own time and at times far before and after every point.
    for (const auto& b : list) InterpolateDoubleBreakpoints(list, b.time);
    InterpolateDoubleBreakpoints(list, -1e300);
    InterpolateDoubleBreakpoints(list, 1e300);
  } else if constexpr (std::is_same_v<List, PFRangeBreakpointList>) {
    float low = 0, high = 0;
    // Half a unit past each point, then a NaN time.
    for (const auto& b : list) InterpolateRangeBreakpoints(list, b.time + 0.5, low, high);
    InterpolateRangeBreakpoints(list, std::nan(""), low, high);
  } else if constexpr (std::is_same_v<List, MIDIMappingPointList>) {
    PFMIDIMappingCurve curve;
    // Maps only through a curve that accepted the points, at every 61st value from 0 to 16348, 269
    // values.
    if (curve.SetPoints(list))
      for (int v = 0; v < 16384; v += 61) curve.Map(v);
  }
}

void Curve(const std::string& text) {
  PFMIDIMappingCurve curve;
  auto is = ClassicText(text);
  if (!(is >> curve)) return;
  // Steps of 31 from 0 end at 16368, so 529 values are mapped.
  for (int v = 0; v <= 16384; v += 31) curve.Map(v);
  const std::string written = Text(curve);
  PFMIDIMappingCurve again;
  auto back = ClassicText(written);
  if (!(back >> again) || Text(again) != written)
    FuzzFail("a mapping curve read back otherwise", written, Text(again));
}

std::vector<std::string> Seeds() {
  using namespace std::string_literals;
  // The ""s literals keep the leading "\0", which a plain literal would end at. Each selector from
  // 0 to 6 appears once, so every case gets a seed.
  return {"\0{ 0 3, 96 7 } "s,
          "\1{ 0 1, 24 0, 48 1 } "s,
          "\2{ 0 5, 10 -3 } "s,
          "\3{ 0 0.5, 96 1, 96 0.25 } "s,
          "\4{ 0 0.1 0.9, 48 0.5 0.5 } "s,
          "\5{ 0 0, 8192 0.5, 16384 1 } "s,
          "\6{ 0 0, 100 1, 100 0, 16384 1 } "s};
}

// Built at namespace scope, so Seeds is handed over before main runs.
FuzzGeneratedSeeds generated(Seeds);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, and size - 1 would wrap.
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Any byte picks a case: 13 % 7 is 6, the curve, and 9 % 7 is 2, integer breakpoints.
  switch (data[0] % 7) {
  case 0:
    RoundTrip<PFPresetTimepointList>(text);
    break;
  case 1:
    RoundTrip<PFBoolTimepointList>(text);
    break;
  case 2:
    RoundTrip<PFIntegerBreakpointList>(text);
    break;
  case 3:
    RoundTrip<PFDoubleBreakpointList>(text);
    break;
  case 4:
    RoundTrip<PFRangeBreakpointList>(text);
    break;
  case 5:
    RoundTrip<MIDIMappingPointList>(text);
    break;
  default:
    Curve(text);
    break;
  }
  return 0;
}
