// Wave files held wholly in memory by the players of the library (grain
// sources, loops, drum samples). A processor names its file in a text
// property and owns one PFSampleSlot for it. The file is found (see
// SoundfilePaths.h), read and converted on a loader thread; the processor
// takes the finished data at the start of a block, under the graph lock, so
// the audio thread never waits on a file, allocates or frees. The offline
// render and document opening wait for pending loads, so a render of a
// document is the same every time.
//
//   PFBubbleBlower::PFBubbleBlower() : sample(File, PFSampleLayout::Interleaved16, 15.5) {}
//   void PropertiesChanged() override { sample.RequestIfChanged(); }  // read, recall, paste
//   void Process() override {
//     if (sample.TakeAtBlockStart()) ...;  // new data: drop what pointed into the old
//     const PFSampleData& data = sample.Data();
//     if (!data.Playable()) ...silence...
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FunctionTable.h"

class SXCStringProperty;

enum class PFSampleLayout {
  // 16-bit samples, two interleaved channels for a file of exactly two, else
  // the file's first channel; one guard frame after the last, equal to frame 0.
  Interleaved16,
  // The first channel (the mean of a stereo pair) as a table of floats whose
  // guard entry is 0.
  FloatTable,
};

enum class PFSampleStatus {
  NoFile,      // the name is empty
  Loaded,      // possibly a file without frames
  Missing,     // no regular file where the name resolves
  Unsupported, // not an 8- or 16-bit PCM wave file
  Unreadable,  // cannot be opened
  TooLarge,    // more than PFMaxSampleBytes, or the memory is not there
};

// The most one loaded file may take in memory.
inline constexpr std::uint64_t PFMaxSampleBytes = std::uint64_t(1) << 30;

// One finished load. Immutable once a processor can see it.
struct PFSampleData {
  PFSampleStatus status = PFSampleStatus::NoFile;
  std::uint32_t frames = 0;                // frames held (a length limit may have cut the file)
  std::int32_t channels = 1;               // of the samples held: 1 or 2
  double rateRatio = 1.0;                  // the file's rate / 44100
  std::unique_ptr<std::int16_t[]> samples; // Interleaved16: (frames + 1) * channels
  std::unique_ptr<SXFunctionTable> table;  // FloatTable: frames entries and the guard

  // Something to play: a file without frames plays as no file.
  bool Playable() const { return frames > 0; }
  // Interleaved16: the sound between frame i (below frames) and the next,
  // `frac` of the way, as -1 .. 1 on both channels (mono gives both the same).
  void Interpolate(std::uint32_t i, float frac, float& left, float& right) const {
    constexpr float scale = 1.0f / 32768.0f;
    const std::int16_t* s = samples.get();
    if (channels == 2) {
      const std::int16_t* f = s + 2 * std::size_t(i);
      left = (f[0] + (f[2] - f[0]) * frac) * scale;
      right = (f[1] + (f[3] - f[1]) * frac) * scale;
    } else {
      left = right = (s[i] + (s[i + 1] - s[i]) * frac) * scale;
    }
  }

  PFSampleData* nextRetired = nullptr; // the loader's free list
};

class PFSampleSlot {
public:
  struct Outcome {
    PFSampleStatus status = PFSampleStatus::NoFile;
    std::string name;    // as the property held it when it was read
    std::string message; // for the user; empty unless the load failed
  };

  // The slot reads its file's name from `file`, which must outlive it.
  // maxSeconds > 0 keeps only that much of a longer file (at the file's
  // rate). GUI thread.
  PFSampleSlot(SXCStringProperty& file, PFSampleLayout layout, double maxSeconds = 0.0);
  // Editing thread; no block may be running the owner.
  ~PFSampleSlot();
  PFSampleSlot(const PFSampleSlot&) = delete;
  PFSampleSlot& operator=(const PFSampleSlot&) = delete;

  // Asks for the file the property names now; clears its changed bit. Any
  // thread but the audio thread; never waits for the load.
  void Request();
  // Request, when the property changed since it was last taken.
  void RequestIfChanged();
  // First thing in a block: asks for a load when the name changed without a
  // request (its changed bit), which the next block takes at the earliest,
  // or installs a finished load. True when the data changed. Audio thread, graph lock held; never blocks or allocates.
  bool TakeAtBlockStart();
  // The data blocks play from; empty until a load has been taken. Audio
  // thread (or a caller that holds the graph lock).
  const PFSampleData& Data() const;

  // How the newest finished load went. GUI thread.
  Outcome LastOutcome() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

// Returns once every load asked for so far has finished (the results wait in
// their slots for the next block). GUI thread.
void PFWaitForSampleLoads();
// Whether any load is asked for or running. Any thread.
bool PFSampleLoadsPending();
// Failures are counted by request: a mark taken before a document is read
// finds the failures of the loads it asked for. GUI thread.
std::uint64_t PFSampleLoadMark();
// The messages of failed loads requested at or after the mark, once each,
// oldest first.
std::vector<std::string> PFSampleLoadFailures(std::uint64_t mark);
