/*
 * Precomputes the 128 note frequencies once at start-up and clamps or folds note numbers into that
 * range before indexing the table.
 */
#include "core/NoteTable.h"

#include <array>
#include <cmath>

namespace {
// Made at start-up, so no audio thread ever computes it.
const std::array<float, SXNoteCount> kFrequencies = [] {
  std::array<float, SXNoteCount> f{};
  for (int n = 0; n < SXNoteCount; ++n)
    f[std::size_t(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
  return f;
}();
} // namespace

int SXClampNote(std::int64_t note) {
  if (note < 0) return 0;
  return note > SXNoteCount - 1 ? SXNoteCount - 1 : static_cast<int>(note);
}

int SXFoldNote(std::int64_t note) {
  // Whole octaves are taken off, rounded up: 140 is 13 above 127, so two octaves (24) come off and
  // give 116, with the same pitch class.
  if (note > SXNoteCount - 1) note -= 12 * ((note - (SXNoteCount - 1) + 11) / 12);
  return SXClampNote(note);
}

float SXNoteFrequency(std::int64_t note) { return kFrequencies[std::size_t(SXClampNote(note))]; }
