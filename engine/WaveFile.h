// What the rest of the program needs to know about a wave file before reading its
// samples, and loading a whole file into a function table.
#pragma once

#include <cstdint>

class SXFunctionTable;

// Sample width codes.
inline constexpr std::int32_t PFWidthUnsigned8 = 1; // one unsigned byte, 128 is zero
inline constexpr std::int32_t PFWidthSigned16 = 2;
inline constexpr std::int32_t PFWidthFloat32 = 3; // understood by the streams, never produced by the reader

struct WaveFileStats {
  bool valid = false; // the other fields mean nothing when false
  double sampleRate = 0.0;
  std::int32_t sampleWidth = 0;
  std::int32_t channels = 0;
  std::uint32_t frames = 0;     // whole frames in the data chunk that the file really holds
  std::uint32_t dataOffset = 0; // first byte of the data chunk's contents
};

inline constexpr std::int32_t PFMaxWaveChannels = 256;

// Reads the header of a RIFF WAVE file: uncompressed PCM, 8 or 16 bits, any rate above
// 0, 1 to PFMaxWaveChannels channels and the block align those make. A data chunk
// without frames is a valid empty file. Everything else, a path that is null, empty or
// not a regular file, and a malformed header give valid = false. Never throws. Any
// thread but the audio thread (file I/O).
void ReadWaveFileStats(const char* path, WaveFileStats& stats);

// Loads a whole file into the table at 44100 Hz (resampled linearly from other rates);
// a stereo file is summed and scaled by 0.76, a file of more channels uses its first
// two. Entries after the loaded length, up to and including the guard, become 0. A file
// that is not valid leaves the table untouched; stats, when given, receives the header
// facts. GUI thread, or under the graph lock when a running processor's table is swapped.
void LoadWaveFileIntoFunctionTable(SXFunctionTable& table, const char* path, WaveFileStats* stats = nullptr);
