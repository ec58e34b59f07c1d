/*
 * Implements the automation records' helpers: ordered insertion and linear interpolation over
 * breakpoint lists, the piecewise-linear MIDI mapping curve with its validity check, and the text
 * forms. Writers format through to_chars, so the output never depends on the stream's locale.
 * Readers run inside a ClassicInput guard, which swaps in the classic locale and plain decimal
 * flags for one read. WriteAnyList and ReadAnyList wrap each list in braces and call the element
 * operators. The curve's reader adopts a list only when SetPoints accepts it.
 */
#include "engine/Automation.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <locale>
#include <ostream>
#include <type_traits>
#include <utility>

namespace {

// Extraction must read "0.5" as a half whatever locale or flags the caller's
// stream carries; this puts the classic ones in place for one read and back after.
class ClassicInput {
public:
  // Nested guards see the classic locale already, for example an element's ReadPoint inside
  // ReadAnyList. They leave the locale alone and only save and restore the flags.
  explicit ClassicInput(std::istream& s)
      : is(s), flags(s.flags()), swapped(s.getloc() != std::locale::classic()) {
    if (swapped) old = is.imbue(std::locale::classic());
    // Assigning these two flags clears every other one the caller set, such as noskipws, hex or
    // boolalpha. With boolalpha cleared, a bool field accepts only 0 or 1.
    is.flags(std::ios_base::dec | std::ios_base::skipws);
  }
  // Flags are restored first, then the locale, but only if the constructor swapped it.
  ~ClassicInput() {
    is.flags(flags);
    if (swapped) is.imbue(old);
  }
  ClassicInput(const ClassicInput&) = delete;
  ClassicInput& operator=(const ClassicInput&) = delete;

private:
  std::istream& is;
  std::ios_base::fmtflags flags;
  bool swapped;
  std::locale old;
};

// Reads one number into `field`, leaving the field as it was when the text is
// not a number or not finite (an overflowing "1e999" would otherwise leave inf).
template <class T> bool ReadField(std::istream& is, T& field) {
  T v{};
  if (!(is >> v)) return false;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) {
      // The failbit stops the caller's chain of reads just as a malformed number would.
      is.setstate(std::ios_base::failbit);
      return false;
    }
  }
  field = v;
  return true;
}

// Default stream notation ("%g", six significant digits), locale-free.
void PutNumber(std::ostream& os, double v) {
  char buf[40];
  // Six significant digits, so 0.5 is written as "0.5" and 96.0 as "96".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  os.write(buf, r.ptr - buf);
}

void PutNumber(std::ostream& os, long long v) {
  char buf[24];
  // 24 characters hold any long long, sign included.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  os.write(buf, r.ptr - buf);
}

void PutText(std::ostream& os, const char* text) {
  os.write(text, static_cast<std::streamsize>(std::char_traits<char>::length(text)));
}

// A point as the lists store it: its time, then its numbers, one space apart.
template <class... T> void PutPoint(std::ostream& os, double time, T... fields) {
  // For example, a time of 96 and a value of 0.5 give "96 0.5".
  PutNumber(os, time);
  ((PutText(os, " "), PutNumber(os, fields)), ...);
}

// Reads a point's numbers in order, stopping at the first that fails.
template <class... T> std::istream& ReadPoint(std::istream& is, T&... fields) {
  ClassicInput classic(is);
  (ReadField(is, fields) && ...);
  return is;
}

template <class T> void WriteAnyList(std::ostream& os, const std::vector<T>& list) {
  // Two double breakpoints give "{ 0 1, 96 0.5 } ", and an empty list gives "{  } ".
  PutText(os, "{ ");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) PutText(os, ", ");
    os << list[i];
  }
  PutText(os, " } ");
}

// NotAList means the first non-blank character was not '{'; that character has been read and is
// not put back.
enum class ListRead { NotAList, Read, Failed };

template <class T> ListRead ReadAnyList(std::istream& is, std::vector<T>& list) {
  ClassicInput classic(is);
  char c = 0;
  if (!(is >> c)) return ListRead::Failed;
  if (c != '{') return ListRead::NotAList;
  is >> c;
  // Each pass reads one element and then its separator. After a ',' the next character is read, so
  // a '}' there ends the list. Any other character is put back as the start of the next element,
  // so the text "{ 1 2, 3 4 }" yields two points.
  while (is && c != '}') {
    is.putback(c);
    T element{};
    is >> element;
    list.push_back(element);
    if (is >> c && c == ',') is >> c;
  }
  // Read only when the stream is still good after the closing '}'.
  return is ? ListRead::Read : ListRead::Failed;
}

template <class B> int InsertOrdered(std::vector<B>& list, const B& breakpoint) {
  // Appending covers the common recording case. An equal time also appends, so ties keep their
  // arrival order.
  if (list.empty() || list.back().time <= breakpoint.time) {
    list.push_back(breakpoint);
    return static_cast<int>(list.size()) - 1;
  }
  std::size_t i = 0;
  while (list[i].time <= breakpoint.time) ++i; // ends before the last: its time is greater
  // Example: with times 0, 10, 10, 20, inserting time 10 stops at i = 3, before the 20, and
  // returns 3.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), breakpoint);
  return static_cast<int>(i);
}

// Index i of the segment i..i+1 holding `time`; the caller has handled the ends.
template <class B> std::size_t FindSegment(const std::vector<B>& list, double time) {
  std::size_t i = 0;
  while (i + 2 < list.size() && list[i + 1].time < time) ++i;
  return i;
}

} // namespace

int InsertDoubleBreakpoint(PFDoubleBreakpointList& list, const PFDoubleBreakpoint& breakpoint) {
  return InsertOrdered(list, breakpoint);
}

int InsertRangeBreakpoint(PFRangeBreakpointList& list, const PFRangeBreakpoint& breakpoint) {
  return InsertOrdered(list, breakpoint);
}

double InterpolateDoubleBreakpoints(const PFDoubleBreakpointList& list, double time) {
  if (list.empty()) return 0.0;
  // Negated tests so that a NaN time holds the first value instead of spreading.
  if (!(time > list.front().time)) return list.front().value;
  if (!(time < list.back().time)) return list.back().value;
  const std::size_t i = FindSegment(list, time);
  const PFDoubleBreakpoint& a = list[i];
  const PFDoubleBreakpoint& b = list[i + 1];
  // The denominator is never zero. The end tests give a.time < time and time <= b.time, so
  // equal-time breakpoints are never paired here. Example: a = (0, 1), b = (96, 0.5), time 48
  // gives f = 0.5 and a value of 0.75.
  const double f = (time - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

void InterpolateRangeBreakpoints(const PFRangeBreakpointList& list, double time, float& low, float& high) {
  if (list.empty()) return;
  if (!(time > list.front().time)) {
    low = list.front().low;
    high = list.front().high;
    return;
  }
  if (!(time < list.back().time)) {
    low = list.back().low;
    high = list.back().high;
    return;
  }
  const std::size_t i = FindSegment(list, time);
  const PFRangeBreakpoint& a = list[i];
  const PFRangeBreakpoint& b = list[i + 1];
  const double f = (time - a.time) / (b.time - a.time);
  // Interpolated in double, then rounded once to float.
  low = static_cast<float>(static_cast<double>(a.low) + (static_cast<double>(b.low) - a.low) * f);
  high = static_cast<float>(static_cast<double>(a.high) + (static_cast<double>(b.high) - a.high) * f);
}

// Two points, (0, 0) and (MaxX, 1), make a straight line from 0 to 1.
PFMIDIMappingCurve::PFMIDIMappingCurve() : points{{0, 0.0}, {MaxX, 1.0}} {}

double PFMIDIMappingCurve::Map(int value) const {
  constexpr std::uint32_t One = 262144; // 18-bit fixed-point weight
  const std::size_t n = points.size();
  // The last point sits at 16384, beyond any 14-bit value, so 16383 and above take its y directly.
  if (value >= 16383) return points[n - 1].y;
  if (value < 0) value = 0;
  // a: the last point at or below the value; b: the first above it, so the
  // two never share an input, also across a vertical step.
  std::size_t i = 0;
  while (i < n - 1 && points[i].x <= value) ++i;
  const MIDIMappingPoint& a = points[i - 1];
  const MIDIMappingPoint& b = points[i];
  // The product is at most 16383 × 262144 = 4294705152, which fits in 32 bits. On the identity
  // curve, value 8192 gives w = 131072 and a result of 0.5.
  const std::uint32_t w =
      static_cast<std::uint32_t>(value - a.x) * One / static_cast<std::uint32_t>(b.x - a.x);
  return (static_cast<double>(w) * b.y + static_cast<double>(One - w) * a.y) / One;
}

bool PFMIDIMappingCurve::IsValid(const MIDIMappingPointList& candidate) {
  // These rules are exactly what Map needs: at least two points, ends at 0 and MaxX, x never
  // decreasing, and every y finite (NaN is refused).
  if (candidate.size() < 2 || candidate.front().x != 0 || candidate.back().x != MaxX) return false;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    if (!std::isfinite(candidate[i].y)) return false;
    if (i > 0 && candidate[i].x < candidate[i - 1].x) return false;
  }
  return true;
}

bool PFMIDIMappingCurve::SetPoints(MIDIMappingPointList newPoints) {
  if (!IsValid(newPoints)) return false;
  // Moved in only after validation; on refusal the present points stay as they were.
  points = std::move(newPoints);
  return true;
}

std::ostream& operator<<(std::ostream& os, const PFPresetTimepoint& p) {
  PutPoint(os, p.time, static_cast<long long>(p.preset));
  return os;
}

std::ostream& operator<<(std::ostream& os, const PFBoolTimepoint& p) {
  // Written as 1 or 0, the only forms the bool reader accepts.
  PutPoint(os, p.time, p.value ? 1LL : 0LL);
  return os;
}

std::ostream& operator<<(std::ostream& os, const PFIntegerBreakpoint& p) {
  PutPoint(os, p.time, static_cast<long long>(p.value));
  return os;
}

std::ostream& operator<<(std::ostream& os, const PFDoubleBreakpoint& p) {
  PutPoint(os, p.time, p.value);
  return os;
}

std::ostream& operator<<(std::ostream& os, const PFRangeBreakpoint& p) {
  // Widened to double to share the six-digit formatter.
  PutPoint(os, p.time, static_cast<double>(p.low), static_cast<double>(p.high));
  return os;
}

std::ostream& operator<<(std::ostream& os, const MIDIMappingPoint& p) {
  // Written without blanks, for example "{8192,0.5}", so a curve reads "{ {0,0}, {16384,1} } ".
  PutText(os, "{");
  PutNumber(os, static_cast<long long>(p.x));
  PutText(os, ",");
  PutNumber(os, p.y);
  PutText(os, "}");
  return os;
}

std::istream& operator>>(std::istream& is, PFPresetTimepoint& p) { return ReadPoint(is, p.time, p.preset); }
std::istream& operator>>(std::istream& is, PFBoolTimepoint& p) { return ReadPoint(is, p.time, p.value); }
std::istream& operator>>(std::istream& is, PFIntegerBreakpoint& p) { return ReadPoint(is, p.time, p.value); }
std::istream& operator>>(std::istream& is, PFDoubleBreakpoint& p) { return ReadPoint(is, p.time, p.value); }
std::istream& operator>>(std::istream& is, PFRangeBreakpoint& p) {
  return ReadPoint(is, p.time, p.low, p.high);
}

std::istream& operator>>(std::istream& is, MIDIMappingPoint& p) {
  ClassicInput classic(is);
  char c = 0;
  (is >> c) && ReadField(is, p.x) && (is >> c) && ReadField(is, p.y) && (is >> c);
  return is;
}

void WriteList(std::ostream& os, const PFPresetTimepointList& list) { WriteAnyList(os, list); }
void WriteList(std::ostream& os, const PFBoolTimepointList& list) { WriteAnyList(os, list); }
void WriteList(std::ostream& os, const PFIntegerBreakpointList& list) { WriteAnyList(os, list); }
void WriteList(std::ostream& os, const PFDoubleBreakpointList& list) { WriteAnyList(os, list); }
void WriteList(std::ostream& os, const PFRangeBreakpointList& list) { WriteAnyList(os, list); }
void WriteList(std::ostream& os, const MIDIMappingPointList& list) { WriteAnyList(os, list); }

std::istream& ReadList(std::istream& is, PFPresetTimepointList& list) {
  // The ListRead result is dropped; only the stream's state reaches the caller.
  ReadAnyList(is, list);
  return is;
}
std::istream& ReadList(std::istream& is, PFBoolTimepointList& list) {
  ReadAnyList(is, list);
  return is;
}
std::istream& ReadList(std::istream& is, PFIntegerBreakpointList& list) {
  ReadAnyList(is, list);
  return is;
}
std::istream& ReadList(std::istream& is, PFDoubleBreakpointList& list) {
  ReadAnyList(is, list);
  return is;
}
std::istream& ReadList(std::istream& is, PFRangeBreakpointList& list) {
  ReadAnyList(is, list);
  return is;
}
std::istream& ReadList(std::istream& is, MIDIMappingPointList& list) {
  ReadAnyList(is, list);
  return is;
}

std::ostream& operator<<(std::ostream& os, const PFMIDIMappingCurve& curve) {
  WriteAnyList(os, curve.Points());
  return os;
}

std::istream& operator>>(std::istream& is, PFMIDIMappingCurve& curve) {
  MIDIMappingPointList read;
  const ListRead result = ReadAnyList(is, read);
  // Text that is not a list leaves the stream good and the curve unchanged.
  if (result == ListRead::NotAList) return is;
  // A broken list or a curve that IsValid refuses fails the stream, and the old points stay.
  if (result == ListRead::Failed || !curve.SetPoints(std::move(read))) is.setstate(std::ios_base::failbit);
  return is;
}
