/*
 * Turns stored parameter values into display text and back, one type per kind of unit. ToDisplay
 * and FromDisplay map between the stored scale and the shown one, and Format builds the label.
 * GetWidestText gives the longest label a range can produce, which by default is the formatted
 * maximum. Each unit type has one const Instance, defined here, for callers to share. Numbers are
 * printed with std::to_chars, so the output does not depend on the locale.
 */
#include "core/Units.h"

#include <charconv>
#include <cmath>

namespace {

// Printed with to_chars so the decimal point is "." whatever the user's locale,
// and into a buffer wide enough for any double.
std::string Fixed(double value, int decimals) {
  // The largest finite double has 309 integer digits, so with the two or six decimals used here
  // the text fits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// As "%+.2f": a sign always.
std::string SignedFixed(double value, int decimals) {
  std::string text = Fixed(value, decimals);
  // A negative value that rounds to zero keeps its sign, so -0.001 gives "-0.00"; zero itself
  // gives "+0.00".
  if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

// A whole number in decimal; values beyond a 64-bit integer (and non-finite
// ones) still print rather than overflow.
std::string WholeNumber(double value) {
  // 9e18 is below 2^63, so the cast to long long cannot overflow. Infinity and NaN go to Fixed,
  // which prints them as inf or nan.
  if (std::isfinite(value) && std::fabs(value) < 9.0e18) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    return std::string(buf, r.ptr);
  }
  return Fixed(value, 0);
}

std::string RightAligned3(std::string text) {
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

// log10 of the ratio of one cent.
double CentRatioLog() { return std::log10(1.000577789507); }

// Rounds half up to whole cents: a ratio of 2 gives 1200, and 0.5 gives -1200.
double Cents(double ratio) { return std::floor(std::log10(ratio) / CentRatioLog() + 0.5); }

} // namespace

std::string SXPropertyUnits::GetWidestText(double, double maximum) const { return Format(maximum); }

const SXFrequencyUnits SXFrequencyUnits::Instance{};
const SXVolumeUnits SXVolumeUnits::Instance{};
const SXGainUnits SXGainUnits::Instance{};
const SXDecibelUnits SXDecibelUnits::Instance{};
const SXAbstractUnits SXAbstractUnits::Instance{};
const SXFractionUnits SXFractionUnits::Instance{};
const SXTimeMillisecondsUnits SXTimeMillisecondsUnits::Instance{};
const SXTimeSecondsUnits SXTimeSecondsUnits::Instance{};
const SXPanningUnits SXPanningUnits::Instance{};
const SXTranspositionUnits SXTranspositionUnits::Instance{};

// ---- frequency

std::string SXFrequencyUnits::Format(double value) const { return Fixed(value, 2) + " Hz"; }

// ---- volume

std::string SXVolumeUnits::Format(double value) const { return Fixed(value, 2); }

// ---- gain

double SXGainUnits::ToDisplay(double value) const { return value == 0.0 ? -192.0 : 20.0 * std::log10(value); }
double SXGainUnits::FromDisplay(double shown) const { return std::pow(10.0, 0.05 * shown); }
std::string SXGainUnits::GetWidestText(double, double) const { return "+999.99 dB"; }
std::string SXGainUnits::Format(double value) const {
  // Zero, negative values and NaN all fail the test and show as "-oo dB"; a gain of 2 shows as
  // "+6.02 dB".
  if (value > 0.0) return SignedFixed(20.0 * std::log10(value), 2) + " dB";
  return "-oo dB";
}

// ---- decibels

std::string SXDecibelUnits::GetWidestText(double minimum, double maximum) const {
  // Takes the more negative of minimum and -maximum, so the minus sign is counted. With a range of
  // -6 to 24, -24 is formatted as "-24.00 dB".
  return Format(minimum < -maximum ? minimum : -maximum);
}
std::string SXDecibelUnits::Format(double value) const { return SignedFixed(value, 2) + " dB"; }

// ---- abstract

std::string SXAbstractUnits::Format(double value) const { return Fixed(value, 2); }

// ---- fraction

double SXFractionUnits::ToDisplay(double value) const { return 100.0 * value; }
double SXFractionUnits::FromDisplay(double shown) const { return 0.01 * shown; }
std::string SXFractionUnits::GetWidestText(double, double) const { return "100%"; }
std::string SXFractionUnits::Format(double value) const {
  // 0.125 gives floor(13.0) = 13, so halves round up to "13%".
  return WholeNumber(std::floor(100.0 * value + 0.5)) + "%";
}

// ---- time

std::string SXTimeMillisecondsUnits::Format(double value) const { return Fixed(value, 6) + " ms"; }

std::string SXTimeSecondsUnits::Format(double value) const { return Fixed(value, 6) + " secs"; }

// ---- panning

double SXPanningUnits::ToDisplay(double value) const { return 200.0 * value - 100.0; }
double SXPanningUnits::FromDisplay(double shown) const { return (shown + 100.0) * 0.005; }
std::string SXPanningUnits::GetWidestText(double, double) const { return "< 999%"; }
std::string SXPanningUnits::Format(double value) const {
  // trunc keeps a value just past the centre on it: 0.5025 gives 100 and the centre mark. 0.25
  // gives 50 and "<  50%", and 1.0 gives 200 and "100% >".
  double v = std::trunc(200.0 * value);
  if (std::isnan(v)) v = 100.0; // shown as the centre rather than anything undefined
  if (v < 100.0) return "< " + RightAligned3(WholeNumber(100.0 - v)) + "%";
  if (v == 100.0) return "  ><  ";
  return RightAligned3(WholeNumber(v - 100.0)) + "% >";
}

// ---- transposition

double SXTranspositionUnits::ToDisplay(double value) const { return Cents(value); }
double SXTranspositionUnits::FromDisplay(double shown) const {
  return std::pow(10.0, CentRatioLog() * shown);
}
std::string SXTranspositionUnits::GetWidestText(double minimum, double maximum) const {
  // A ratio below 1 gives negative, and so wider, cents.
  const double m = minimum >= 1.0 ? minimum : 1.0 / minimum;
  // With a range of 0.5 to 2, m is 2, which is not below the maximum. So the minimum is formatted,
  // as "-1200 cents", the wider text.
  return Format(m < maximum ? maximum : minimum);
}
std::string SXTranspositionUnits::Format(double value) const { return WholeNumber(Cents(value)) + " cents"; }
