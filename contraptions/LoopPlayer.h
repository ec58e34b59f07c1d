// "LoopPlayer": a wave file held in memory played as a loop locked to the
// transport: the loop lasts "BarCount" bars, its read position follows the
// song position at every clock tick, "Stretch" resamples the file to fill
// the loop, "Phase" shifts it in sixteenths and "Mute" takes effect at the
// next bar line. Silent while the transport stops.
#pragma once

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "engine/SampleFile.h"

class PFLoopPlayer final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "LoopPlayer";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1003;
  static constexpr int TicksPerBar = 96;
  static constexpr int TicksPerPhaseStep = 6;

  // Any thread; with a context, its graph lock held.
  explicit PFLoopPlayer(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Asks for the file a read, a recall or a paste named. Editing thread,
  // graph lock held.
  void PropertiesChanged() override { sample.RequestIfChanged(); }
  // Audio thread, graph lock held.
  void Process() override;
  // Sounding, with "Mute" taken at the next bar line, as when new. Editing
  // thread, graph lock held.
  void Clear() override;

  PFSampleSlot& Sample() { return sample; }
  // Whether the loop is heard; follows "Mute" at bar lines.
  bool Sounding() const { return sounding; }

  SXCStringProperty File;
  SXIntProperty BarCount{1};
  SXBoolProperty Stretch{true};
  SXIntProperty Phase{0}; // steps of six ticks
  SXBoolProperty Mute{false};
  SXStaticPropertyTable Table;

private:
  // Plays output samples from i on, up to count, from file position o, o
  // moving `step` frames a sample: the file up to `end`, silence from there
  // to `period`, where it starts over from the file's start.
  void Play(const PFSampleData& data, std::uint32_t& i, std::uint32_t count, double& o, double step,
            double end, double period);

  bool sounding = true;
  PFSampleSlot sample{File, PFSampleLayout::Interleaved16};

  static SXStaticPropertyTable::ClassInfo Info;
};
