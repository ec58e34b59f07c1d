/*
 * Reads and writes the stored text of each property-controller kind, and runs the MIDI handlers
 * and the per-block Update of each. Every Read first parses the whole text into local staging
 * structs (BasePart, Source, ContinuousPart and a list), reading numbers in the classic locale,
 * and returns early with the controller untouched on any failure. Only after a complete parse does
 * it take the graph lock, apply the MIDI sources all or none, then the limits, curve and smoothing
 * under the control server's lock, and last the base fields and the list. The MIDI handlers only
 * set a target, or for presets post a slot. Update then glides a double `current` toward that
 * target with the one-pole gain and pole, and a property changed from outside always overrides the
 * glide.
 */
#include "engine/PropertyController.h"

#include "core/SigGraph.h"
#include "core/Signal.h"
#include "engine/Contraption.h"
#include "engine/PropertyControllerTable.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <locale>
#include <mutex>
#include <ostream>
#include <utility>

namespace {

// Reads numbers in the classic notation whatever the caller's stream carries,
// and puts its locale and flags back afterwards.
class ClassicReading {
public:
  // The caller's flags are saved whole and replaced by dec|skipws, so hex, oct or noskipws left on
  // the stream cannot change how the numbers parse. The locale is swapped only when it differs
  // from the classic one.
  explicit ClassicReading(std::istream& s)
      : is(s), flags(s.flags()), swapped(s.getloc() != std::locale::classic()) {
    if (swapped) old = is.imbue(std::locale::classic());
    is.flags(std::ios_base::dec | std::ios_base::skipws);
  }
  // Runs on every return path of the reader, failed or not, so the caller's stream gets its flags
  // and locale back.
  ~ClassicReading() {
    is.flags(flags);
    if (swapped) is.imbue(old);
  }
  // A copy would restore the flags and locale a second time, over whatever the caller set in
  // between.
  ClassicReading(const ClassicReading&) = delete;
  ClassicReading& operator=(const ClassicReading&) = delete;

private:
  std::istream& is;
  std::ios_base::fmtflags flags;
  bool swapped;
  std::locale old;
};

// Returns false so it can end an `a || Fail(is)` chain: the check and the failbit come in one
// expression.
bool Fail(std::istream& is) {
  is.setstate(std::ios_base::failbit);
  return false;
}

// Parses into a temporary so `value` stays as it was on failure. A number that parses but is
// infinite or NaN still fails the stream.
template <class T> bool ReadFinite(std::istream& is, T& value) {
  T v{};
  if (!(is >> v)) return false;
  if (!std::isfinite(v)) return Fail(is);
  value = v;
  return true;
}

// Skips blanks, because the callers set skipws. End of input returns false with the stream already
// failed, and a different character sets failbit.
bool ReadChar(std::istream& is, char expected) {
  char c = 0;
  if (!(is >> c)) return false;
  return c == expected || Fail(is);
}

// A list or curve must start here: the list readers take a missing brace for
// "no list" without failing.
bool ListFollows(std::istream& is) {
  is >> std::ws;
  // Only peeks, so the brace is left for the list or curve reader to consume. End of input also
  // fails here.
  return is.peek() == '{' || Fail(is);
}

// Equal times count as in order, so a list of zero or one entries always passes.
template <class B> bool InTimeOrder(const std::vector<B>& list) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].time < list[i - 1].time) return false;
  return true;
}

// Each field is followed by one blank; reals in six significant digits.
void Put(std::ostream& os, double v) {
  // Writes through to_chars rather than the stream, so the output stream's locale cannot put a
  // comma in a real. With six significant digits, 0.5 becomes "0.5 " and 1234567 becomes
  // "1.23457e+06 ".
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  *r.ptr++ = ' ';
  os.write(buf, r.ptr - buf);
}

void Put(std::ostream& os, long long v) {
  // Twenty characters cover LLONG_MIN, and the 24 bytes leave room for the trailing blank.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  *r.ptr++ = ' ';
  os.write(buf, r.ptr - buf);
}

// Adds no blank of its own, so the text must carry its own spacing, as NoContinuousPart does.
void Put(std::ostream& os, const char* text) {
  os.write(text, static_cast<std::streamsize>(std::strlen(text)));
}

// Takes the graph lock of the table's contraption when its processor is in a graph.
std::unique_lock<SXMutex> LockGraph(const PFPropertyControllerTable* table) {
  return SXHoldLock(table ? table->GetGraphLock() : nullptr);
}

// A controller without a table registers its MIDI clients with the global server.
PFMidiControlServer& ServerOf(PFPropertyControllerTable* table) {
  return table ? table->GetServer() : PFMidiControlServer::Global();
}

} // namespace

// ---------------------------------------------------------------------------
// Base

PFPropertyController::PFPropertyController(PFPropertyControllerTable* t, const SXPropertyInfo* i)
    : info(i), table(t) {}

PFPropertyController::~PFPropertyController() = default;

void PFPropertyController::PropertyChanged(SXProperty& property) const {
  // Without a table or contraption the change goes unreported.
  if (PFContraption* contraption = table ? table->GetContraption() : nullptr)
    contraption->PropertyChanged(property, false);
}

// Field order must match ReadBase: state, flag as 0 or 1, panel height, pane position.
void PFPropertyController::WriteBase(std::ostream& os) const {
  Put(os, static_cast<long long>(automationState.load(std::memory_order_relaxed)));
  Put(os, static_cast<long long>(flag ? 1 : 0));
  Put(os, static_cast<long long>(panelHeight));
  Put(os, static_cast<long long>(panePosition));
}

void PFPropertyController::WriteSource(std::ostream& os, const PFMidiControlClient& client) {
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client.GetSource(type, channel, number);
  Put(os, static_cast<long long>(type));
  Put(os, static_cast<long long>(channel));
  Put(os, static_cast<long long>(number));
}

// Only stages the values: the state must lie in 0 to 255 and the flag must be 0 or 1, or the
// stream fails. Height and position are taken as any int.
bool PFPropertyController::ReadBase(std::istream& is, BasePart& base) {
  ClassicReading classic(is);
  int state = 0, flagValue = 0;
  if (!(is >> state >> flagValue >> base.panelHeight >> base.panePosition)) return false;
  if (state < 0 || state > 255 || (flagValue != 0 && flagValue != 1)) return Fail(is);
  base.automationState = static_cast<std::uint8_t>(state);
  base.flag = flagValue != 0;
  return true;
}

bool PFPropertyController::ReadSource(std::istream& is, Source& source) {
  ClassicReading classic(is);
  int type = 0;
  if (!(is >> type >> source.channel >> source.number)) return false;
  // Only the low eight bits are kept, so 300 becomes 44. Whether the source is acceptable is
  // decided later by the server's SetSource in ApplySources.
  source.type = static_cast<std::uint8_t>(type & 0xff);
  return true;
}

void PFPropertyController::ApplyBase(const BasePart& base) {
  automationState.store(base.automationState, std::memory_order_relaxed);
  flag = base.flag;
  panelHeight = base.panelHeight;
  panePosition = base.panePosition;
}

bool PFPropertyController::ApplySources(std::istream& is, PFMidiControlClient& first,
                                        const Source& firstSource, PFMidiControlClient* second,
                                        const Source* secondSource) {
  // The first client's old source is saved so it can be put back if the second is refused. The
  // second needs no restore, because nothing is set after it.
  Source old;
  first.GetSource(old.type, old.channel, old.number);
  if (!first.SetSource(firstSource.type, firstSource.channel, firstSource.number)) return Fail(is);
  if (second && !second->SetSource(secondSource->type, secondSource->channel, secondSource->number)) {
    first.SetSource(old.type, old.channel, old.number);
    return Fail(is);
  }
  return true;
}

std::istream& operator>>(std::istream& is, PFPropertyController& controller) { return controller.Read(is); }
std::ostream& operator<<(std::ostream& os, const PFPropertyController& controller) {
  return controller.Write(os);
}

// ---------------------------------------------------------------------------
// Preset and bool: no limits, curve or smoothing; their place in the text is fixed.

namespace {

// Stands in for the continuous kinds' limits (-1 -1), smoothing (0) and an empty curve, so every
// kind's text has the same layout.
constexpr const char* NoContinuousPart = "-1 -1 0 { } ";

bool SkipContinuousPart(std::istream& is) {
  ClassicReading classic(is);
  double lower = 0.0, upper = 0.0;
  float smoothing = 0.0f;
  // Accepts any three numbers, but the curve must be empty: any character between the braces fails
  // the read.
  return (is >> lower >> upper >> smoothing) && ReadChar(is, '{') && ReadChar(is, '}');
}

} // namespace

template <class List>
std::ostream& PFPropertyController::WriteWithoutContinuous(std::ostream& os, const PFMidiControlClient& midi,
                                                           const List& list) const {
  Put(os, NoContinuousPart);
  WriteBase(os);
  WriteSource(os, midi);
  WriteList(os, list);
  return os;
}

// Everything is parsed into locals before any lock or change, so a text that fails midway leaves
// the controller as it was.
template <class List>
std::istream& PFPropertyController::ReadWithoutContinuous(std::istream& is, PFMidiControlClient& midi,
                                                          List& list) {
  BasePart base;
  Source source;
  List read;
  if (!SkipContinuousPart(is) || !ReadBase(is, base) || !ReadSource(is, source) || !ListFollows(is) ||
      !ReadList(is, read))
    return is;
  // The graph lock is held until return. Sources are applied first because they are the only step
  // that can still be refused; base and list come after it.
  auto graph = LockGraph(table);
  if (!ApplySources(is, midi, source)) return is;
  ApplyBase(base);
  list = std::move(read);
  return is;
}

// Members are built in declaration order, so the receiver is attached to the post before the MIDI
// callback exists and can call OnMidiValue.
PFPresetPropertyController::PFPresetPropertyController(PFPropertyControllerTable* t)
    : PFPropertyController(t, nullptr), post(t ? t->GetPost() : PFMessagePost::Global()),
      receiver(post.Attach(*this)), midi(ServerOf(t), this, &PFPresetPropertyController::OnMidiValue) {}

PFPresetPropertyController::~PFPresetPropertyController() {
  // A slot still on its way is dropped on delivery.
  post.Detach(receiver);
}

void PFPresetPropertyController::OnMidiValue(int value) {
  // The upper seven bits of the 14-bit value give the slot: 640 >> 7 is 5. Values from 2560 (slot
  // 20) upward are ignored.
  const int slot = value >> 7;
  if (slot >= 0 && slot < PresetSlots)
    post.Post(receiver, SelectMessage, static_cast<std::uintptr_t>(slot), 0);
}

void PFPresetPropertyController::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  // Other messages are ignored. The slot in wParam came from OnMidiValue and is therefore already
  // below 20.
  if (message == SelectMessage) SelectPreset(static_cast<int>(wParam));
}

void PFPresetPropertyController::SelectPreset(int slot) {
  PFContraption* contraption = table ? table->GetContraption() : nullptr;
  // Checked again because the method is public. An empty slot is also ignored rather than
  // recalled.
  if (!contraption || slot < 0 || slot >= PresetSlots || !contraption->IsPresetFilled(slot)) return;
  contraption->RecallPreset(slot);
  contraption->PropertiesChanged(false);
}

std::ostream& PFPresetPropertyController::Write(std::ostream& os) const {
  return WriteWithoutContinuous(os, midi, timepoints);
}

std::istream& PFPresetPropertyController::Read(std::istream& is) {
  return ReadWithoutContinuous(is, midi, timepoints);
}

PFBoolPropertyController::PFBoolPropertyController(PFPropertyControllerTable* t, const SXPropertyInfo* i,
                                                   int index, SXBoolProperty* p)
    : PFPropertyController(t, i), propertyIndex(index), property(p),
      midi(ServerOf(t), this, &PFBoolPropertyController::OnMidiValue) {}

PFBoolPropertyController::~PFBoolPropertyController() = default;

void PFBoolPropertyController::OnMidiValue(int value) {
  // The value is on from 8192: 8191 >> 7 is 63 (off) and 8192 >> 7 is 64 (on). The property is
  // written and reported only when the state flips, so repeated values cost nothing.
  const bool on = (value >> 7) > 63;
  if (on == property->GetValue()) return;
  property->SetValue(on);
  PropertyChanged(*property);
}

std::ostream& PFBoolPropertyController::Write(std::ostream& os) const {
  return WriteWithoutContinuous(os, midi, timepoints);
}

std::istream& PFBoolPropertyController::Read(std::istream& is) {
  return ReadWithoutContinuous(is, midi, timepoints);
}

// ---------------------------------------------------------------------------
// Continuous kinds

PFContinuousPropertyController::PFContinuousPropertyController(PFPropertyControllerTable* t,
                                                               const SXPropertyInfo* i)
    : PFPropertyController(t, i) {
  // Makes the stored seconds, gain and pole agree from construction on.
  SetSmoothing(0.0f);
}

void PFContinuousPropertyController::SetSmoothing(float seconds) {
  smoothing = seconds;
  double gain = 1.0, pole = 0.0;
  // A NaN compares false here, so it turns smoothing off like zero does. With gain 1 and pole 0,
  // Update reaches the target in one block.
  if (seconds > 0.0f) {
    // A one-pole low-pass at the block rate with its cut-off at 1/seconds Hz.
    const double w = (1.0 / seconds) * 2.0 * 3.1415926 / (SXSampleRate / SXBlockSize);
    const double b = 2.0 - std::cos(w);
    // The stable root of the one-pole design. For example, if w were π/2, cos w would be 0, b
    // would be 2 and the pole 2 − √3 ≈ 0.268, giving a gain of about 0.732. Gain plus pole is
    // always 1, so a steady target is a fixed point of the glide.
    pole = b - std::sqrt(b * b - 1.0);
    gain = 1.0 - pole;
  }
  smoothingGain.store(gain, std::memory_order_relaxed);
  smoothingPole.store(pole, std::memory_order_relaxed);
}

// Same field order as ReadContinuous: lower, upper, smoothing, then the curve through its own
// operator<<.
void PFContinuousPropertyController::WriteContinuous(std::ostream& os) const {
  Put(os, lowerLimit);
  Put(os, upperLimit);
  Put(os, static_cast<double>(smoothing));
  os << curve;
}

bool PFContinuousPropertyController::ReadContinuous(std::istream& is, ContinuousPart& part) {
  ClassicReading classic(is);
  // ListFollows makes a missing curve fail the read instead of being taken as an empty one.
  if (!ReadFinite(is, part.lower) || !ReadFinite(is, part.upper) || !ReadFinite(is, part.smoothing) ||
      !ListFollows(is))
    return false;
  // Fails on a curve that is out of order, does not span 0 to 16384, or holds
  // a non-finite number; the staged curve keeps its default then.
  return static_cast<bool>(is >> part.curve);
}

void PFContinuousPropertyController::ApplyContinuous(ContinuousPart part) {
  // Only the exact pair −1, −1 is replaced, and only when info exists; a pair such as −1 and 5 is
  // kept as written.
  if (part.lower == -1.0 && part.upper == -1.0 && info) {
    part.lower = info->minimum;
    part.upper = info->maximum;
  }
  lowerLimit = part.lower;
  upperLimit = part.upper;
  curve = std::move(part.curve);
  // Last, so the gain and pole match the stored seconds.
  SetSmoothing(part.smoothing);
}

template <class List>
std::ostream& PFContinuousPropertyController::WriteWithContinuous(std::ostream& os, const List& list,
                                                                  const PFMidiControlClient& first,
                                                                  const PFMidiControlClient* second) const {
  WriteContinuous(os);
  WriteBase(os);
  WriteSource(os, first);
  if (second) WriteSource(os, *second);
  WriteList(os, list);
  return os;
}

template <class List>
std::istream& PFContinuousPropertyController::ReadWithContinuous(std::istream& is, List& list, bool ordered,
                                                                 PFMidiControlClient& first,
                                                                 PFMidiControlClient* second) {
  ContinuousPart part;
  BasePart base;
  Source firstSource, secondSource;
  List read;
  if (!ReadContinuous(is, part) || !ReadBase(is, base) || !ReadSource(is, firstSource) ||
      (second && !ReadSource(is, secondSource)) || !ListFollows(is) || !ReadList(is, read))
    return is;
  // Checked before any lock is taken, so an unordered list never reaches the apply steps.
  if (ordered && !InTimeOrder(read)) {
    Fail(is);
    return is;
  }
  auto graph = LockGraph(table);
  if (!ApplySources(is, first, firstSource, second, second ? &secondSource : nullptr)) return is;
  {
    // Taken inside the graph lock, so the two are always ordered graph first, then server. Holding
    // it during LimitsApplied keeps the dispatch from mapping with new limits against an old
    // centre and width; it is released before the base and list are set.
    std::lock_guard server(ServerOf(table));
    ApplyContinuous(std::move(part));
    LimitsApplied();
  }
  ApplyBase(base);
  list = std::move(read);
  return is;
}

// ---------------------------------------------------------------------------
// Integer

std::int32_t PFIntegerPropertyController::Round(double x) {
  // Halves go upward on both sides: 2.5 gives 3 and −2.5 gives −2.
  const double r = std::floor(x + 0.5);
  // Also true for NaN, which maps to 0; anything at or below INT32_MIN clamps to it.
  if (!(r > static_cast<double>(INT32_MIN))) return std::isnan(r) ? 0 : INT32_MIN;
  if (!(r < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

// Target and current start at the property's value, so the first Update sees no outside change.
// info must not be null, because its range becomes the limits.
PFIntegerPropertyController::PFIntegerPropertyController(PFPropertyControllerTable* t,
                                                         const SXPropertyInfo* i, int index, SXIntProperty* p)
    : PFContinuousPropertyController(t, i), propertyIndex(index), property(p), target(p->GetValue()),
      current(p->GetValue()), midi(ServerOf(t), this, &PFIntegerPropertyController::OnMidiValue) {
  lowerLimit = i->minimum;
  upperLimit = i->maximum;
}

PFIntegerPropertyController::~PFIntegerPropertyController() = default;

// Only sets a double target, which may lie between integers; Update does the gliding and the
// rounding.
void PFIntegerPropertyController::OnMidiValue(int value) { target = MapToLimits(value); }

void PFIntegerPropertyController::StopGlide() { current = target = property->GetValue(); }

// Ignores time and the automation state: this kind's breakpoints are only stored.
void PFIntegerPropertyController::Update(double) {
  const std::int32_t value = property->GetValue();
  // Compared with the rounded current, because current is fractional mid-glide while the property
  // holds an integer.
  if (value != Round(current)) {
    // Changed from outside (the user, a preset, a file): that wins and ends a glide.
    current = target = value;
    return;
  }
  if (current == target) return;
  const double previous = current;
  current = GetSmoothingGain() * target + GetSmoothingPole() * current;
  // The glide ends once both round alike. Trace with gain and pole 0.5, from 0 toward 10: 5, 7.5,
  // 8.75, 9.375, then 9.6875, which rounds to 10 and snaps to target.
  if (Round(target) == Round(current) || current == previous) current = target;
  property->SetValue(Round(current));
  PropertyChanged(*property);
}

std::ostream& PFIntegerPropertyController::Write(std::ostream& os) const {
  return WriteWithContinuous(os, breakpoints, midi);
}

// The list is only stored, so its order is not checked.
std::istream& PFIntegerPropertyController::Read(std::istream& is) {
  return ReadWithContinuous(is, breakpoints, false, midi);
}

// ---------------------------------------------------------------------------
// Double

PFDoublePropertyController::PFDoublePropertyController(PFPropertyControllerTable* t, const SXPropertyInfo* i,
                                                       int index, SXDoubleProperty* p)
    : PFContinuousPropertyController(t, i), propertyIndex(index), property(p), target(p->GetValue()),
      current(p->GetValue()), midi(ServerOf(t), this, &PFDoublePropertyController::OnMidiValue) {
  lowerLimit = i->minimum;
  upperLimit = i->maximum;
}

PFDoublePropertyController::~PFDoublePropertyController() = default;

void PFDoublePropertyController::OnMidiValue(int value) { target = MapToLimits(value); }

void PFDoublePropertyController::Update(double time) {
  // The automated path returns before current is touched, so the first block after automation ends
  // sees the property differ from current and ends any glide.
  if (automationState.load(std::memory_order_relaxed) == Automated) {
    // MIDI has no say while automated; an empty list (only a document can
    // make one) leaves the property alone.
    if (breakpoints.empty()) return;
    property->SetValue(InterpolateDoubleBreakpoints(breakpoints, time));
    PropertyChanged(*property);
    return;
  }
  const double value = property->GetValue();
  // An exact comparison: any outside change, however small, takes over.
  if (value != current) {
    current = target = value;
    return;
  }
  if (current == target) return;
  const double previous = current;
  current = GetSmoothingGain() * target + GetSmoothingPole() * current;
  // Relative snap: a target of 0 is approached without it. A step too small
  // to move the value any more ends the glide as well.
  const double gap = (target - current) / target;
  // For example, target 100 and current 100 − 5e-8 give a gap of 5e-10 and snap. With target 0 the
  // gap is infinite, so only a stalled step ends the glide.
  if ((gap > -1e-9 && gap < 1e-9) || current == previous) current = target;
  property->SetValue(current);
  PropertyChanged(*property);
}

void PFDoublePropertyController::StopGlide() { current = target = property->GetValue(); }

int PFDoublePropertyController::Record(double time) {
  // The value is read and the list changed under the graph lock, which keeps Update from walking a
  // list being changed. The index comes from InsertDoubleBreakpoint.
  auto graph = LockGraph(table);
  return InsertDoubleBreakpoint(breakpoints, {time, property->GetValue()});
}

std::ostream& PFDoublePropertyController::Write(std::ostream& os) const {
  return WriteWithContinuous(os, breakpoints, midi);
}

std::istream& PFDoublePropertyController::Read(std::istream& is) {
  return ReadWithContinuous(is, breakpoints, true, midi);
}

// ---------------------------------------------------------------------------
// Range

PFRangePropertyController::PFRangePropertyController(PFPropertyControllerTable* t, const SXPropertyInfo* i,
                                                     int index, SXRangeProperty* p)
    : PFContinuousPropertyController(t, i), propertyIndex(index), property(p),
      centreMidi(ServerOf(t), this, &PFRangePropertyController::OnCenterMidiValue),
      widthMidi(ServerOf(t), this, &PFRangePropertyController::OnWidthMidiValue) {
  // Both ends start at the property's value. Normalising then gives centre and width a start
  // matching the property, so moving just one of them keeps the other where the property stands.
  lowerLimit = i->minimum;
  upperLimit = i->maximum;
  const SXRangeProperty::Range r = p->GetValue();
  targetLow = currentLow = r.low;
  targetHigh = currentHigh = r.high;
  NormaliseFromProperty();
}

PFRangePropertyController::~PFRangePropertyController() = default;

void PFRangePropertyController::NormaliseFromProperty() {
  const SXRangeProperty::Range r = property->GetValue();
  // Worked example: limits 0 to 100 and a range of 20 to 60 give low 0.2, high 0.6, width 0.4 and
  // centre 0.4.
  const double span = upperLimit - lowerLimit;
  // Equal limits leave nothing to normalise by.
  const auto normal = [&](float v) {
    return span != 0.0 ? static_cast<float>((v - lowerLimit) / span) : 0.0f;
  };
  const float low = normal(r.low);
  const float high = normal(r.high);
  width = high - low;
  centre = low + width / 2.0f;
}

void PFRangePropertyController::OnCenterMidiValue(int value) {
  // 14-bit value to 0..1: 16383 gives 1 and 8192 gives about 0.50003.
  centre = static_cast<float>(value) * (1.0f / 16383.0f);
  RetargetFromCentreAndWidth();
}

void PFRangePropertyController::OnWidthMidiValue(int value) {
  width = static_cast<float>(value) * (1.0f / 16383.0f);
  RetargetFromCentreAndWidth();
}

void PFRangePropertyController::RetargetFromCentreAndWidth() {
  float low = centre - width / 2.0f;
  float high = centre + width / 2.0f;
  // Only a negative width can put low above high.
  if (low > high) std::swap(low, high);
  // Into 0 to 1 (a centre normalised from a property outside its limits may
  // lie anywhere), so the curve is always asked within its range.
  low = low > 0.0f ? (low < 1.0f ? low : 1.0f) : 0.0f;
  high = high < 1.0f ? (high > 0.0f ? high : 0.0f) : 1.0f;
  // Back to a 14-bit value so the curve and limits map it like any MIDI value. Centre 0.4 and
  // width 0.4 give 0.2 → 3276 and 0.6 → 9829 after truncation.
  targetLow = static_cast<float>(MapToLimits(static_cast<int>(std::trunc(low * 16383.0f))));
  targetHigh = static_cast<float>(MapToLimits(static_cast<int>(std::trunc(high * 16383.0f))));
}

namespace {

// One end of a range glide; true when it moved.
bool Glide(float& current, float target, double gain, double pole) {
  if (current == target) return false;
  const float previous = current;
  // The state stays in float but the step is computed in double.
  current = static_cast<float>(gain * target + pole * current);
  // Relative snap, or a step too small to move a float any more.
  const float gap = (target - current) / target;
  if ((gap > -1e-7f && gap < 1e-7f) || current == previous) current = target;
  // True whenever the end differed from its target on entry, including a step that snapped.
  return true;
}

} // namespace

void PFRangePropertyController::Update(double time) {
  if (automationState.load(std::memory_order_relaxed) == Automated) {
    if (breakpoints.empty()) return;
    // The present ends are passed for the interpolation to write into, and the result is set every
    // automated block.
    SXRangeProperty::Range r = property->GetValue();
    InterpolateRangeBreakpoints(breakpoints, time, r.low, r.high);
    property->SetValue(r);
    PropertyChanged(*property);
    return;
  }
  const SXRangeProperty::Range r = property->GetValue();
  // Either end changed from outside resets both targets.
  if (r.low != currentLow || r.high != currentHigh) {
    targetLow = currentLow = r.low;
    targetHigh = currentHigh = r.high;
    return;
  }
  const double gain = GetSmoothingGain(), pole = GetSmoothingPole();
  // Two separate calls rather than ||, so both ends advance in the same block.
  const bool lowMoved = Glide(currentLow, targetLow, gain, pole);
  const bool highMoved = Glide(currentHigh, targetHigh, gain, pole);
  if (!lowMoved && !highMoved) return;
  property->SetValue(currentLow, currentHigh);
  PropertyChanged(*property);
}

void PFRangePropertyController::StopGlide() {
  const SXRangeProperty::Range r = property->GetValue();
  targetLow = currentLow = r.low;
  targetHigh = currentHigh = r.high;
}

int PFRangePropertyController::Record(double time) {
  // Reads the range and inserts under the graph lock that Update holds while it walks the list.
  auto graph = LockGraph(table);
  const SXRangeProperty::Range r = property->GetValue();
  return InsertRangeBreakpoint(breakpoints, {time, r.low, r.high});
}

std::ostream& PFRangePropertyController::Write(std::ostream& os) const {
  // Centre source before width source, the same order Read expects them in.
  return WriteWithContinuous(os, breakpoints, centreMidi, &widthMidi);
}

std::istream& PFRangePropertyController::Read(std::istream& is) {
  return ReadWithContinuous(is, breakpoints, true, centreMidi, &widthMidi);
}
