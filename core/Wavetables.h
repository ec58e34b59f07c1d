// The wavetables of the library's synthesiser voices (bass line, arpeggiator),
// made once at start-up and shared read-only by every voice.
#pragma once

#include <cstdint>

class SXFunctionTable;

inline constexpr std::uint32_t SXSynthTableSize = 1024;

// A sawtooth with a steep first eighth and a long fall, rounded by a 0.27
// fundamental: from 1.05 down to 0 over the first eighth, from 0 to -0.7 over
// the next three eighths, 0 for the second half, plus the sine.
const SXFunctionTable& SXSynthSawtooth();
// A band-limited square: the odd harmonics 1 to 339 at 1/k, peak 0.55.
const SXFunctionTable& SXSynthSquare();
// One sine cycle of amplitude 1.
const SXFunctionTable& SXSynthSine();
