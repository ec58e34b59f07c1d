// "Drums": a five-voice sample drum machine. Each voice plays one wave file,
// held in memory, whenever its step of a 32-step pattern comes round on the
// song clock; a voice triggered again fades out over the tick before.
#pragma once

#include <cstdint>

#include "core/FunctionTable.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/SongClock.h"
#include "engine/SampleFile.h"

class PFDrums final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Drums";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1004;

  static constexpr int VoiceCount = 5;
  static constexpr int StepCount = 32;
  static constexpr int PatternTicks = StepCount * SXTicksPerStep; // two bars

  // Any thread; with a context, its graph lock held.
  explicit PFDrums(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Asks for the files a read, a recall or a paste named. Editing thread,
  // graph lock held.
  void PropertiesChanged() override;
  // Every voice silent. Audio or editing thread, graph lock held.
  void Reset() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;
  // Audio thread, graph lock held.
  void Process() override;

  PFSampleSlot& Sample(int voice) { return samples[voice]; }
  // Whether a voice is playing its sample, for tests. Audio thread, or a
  // caller holding the graph lock.
  bool Sounding(int voice) const { return voices[voice].end > voices[voice].position; }

  SXDoubleProperty Volume{0.0};
  SXBoolProperty Mute{false};
  SXBoolProperty Gate0And1{false};
  SXCStringProperty File[VoiceCount];
  SXDoubleProperty VoiceVolume[VoiceCount]; // "Volume_k"
  SXIntProperty Gates[VoiceCount];
  SXBoolProperty Mutes[VoiceCount];
  SXStaticPropertyTable Table;

private:
  struct Voice {
    const SXFunctionTable* table = nullptr; // the slot's, while it holds a file
    double position = 0.0;                  // in table entries
    double rate = 1.0;                      // entries per output sample
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float gain = 0.0f;
    float decrement = 0.0f; // per sample, while fading out
  };

  void RenderVoices(std::uint32_t from, std::uint32_t to);
  void ClockTick(std::int64_t tick, double samplesPerTick);
  void Trigger(int k);

  Voice voices[VoiceCount];
  bool latchedMuteAll = false;
  bool latchedMutes[VoiceCount] = {};
  PFSampleSlot samples[VoiceCount] = {{File[0], PFSampleLayout::FloatTable},
                                      {File[1], PFSampleLayout::FloatTable},
                                      {File[2], PFSampleLayout::FloatTable},
                                      {File[3], PFSampleLayout::FloatTable},
                                      {File[4], PFSampleLayout::FloatTable}};

  static SXStaticPropertyTable::ClassInfo Info;
};
