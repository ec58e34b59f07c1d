// MIDI note numbers and their frequencies, as the synthesisers play them:
// 440 * 2^((n - 69) / 12) Hz in single precision for the notes 0 .. 127.
#pragma once

#include <cstdint>

inline constexpr int SXNoteCount = 128;

// A note number clamped to 0 .. 127.
int SXClampNote(std::int64_t note);
// A note above 127 taken down by whole octaves until it fits (so it keeps its
// pitch class), then clamped to 0 .. 127.
int SXFoldNote(std::int64_t note);
// The frequency of a note; numbers outside 0 .. 127 are clamped.
float SXNoteFrequency(std::int64_t note);
