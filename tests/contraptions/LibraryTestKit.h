// Contraptions of the library made by their makers, outside any graph, and
// run block by block with signals of the test's own on their inlets.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "contraptions/Catalogue.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Signal.h"
#include "core/SongClock.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/SampleFile.h"

namespace librarykit {

template <class P> struct Made {
  explicit Made(std::string_view type) {
    RegisterAllContraptionMakers();
    contraption.reset(ContraptionFactory().Create(type, ""));
    processor = static_cast<P*>(contraption->GetProcessor());
  }
  // The signal stays the caller's and must outlive the runs.
  void Feed(int inlet, const SXSignal& signal) { processor->inlets[inlet]->signal = &signal; }
  const SXSignal& Out(int outlet = 0) const { return processor->OutletSignal(outlet); }
  // Runs `blocks` blocks and returns every sample of one outlet. With a clock,
  // each block sees the song position at its start and the clock moves on
  // after it, as the engine runs a graph.
  std::vector<float> Run(int blocks, int outlet = 0) {
    std::vector<float> samples;
    samples.reserve(std::size_t(blocks) * SXBlockSize);
    for (int b = 0; b < blocks; ++b) {
      processor->Process();
      if (clock) clock->AdvanceClock();
      samples.insert(samples.end(), Out(outlet).data(), Out(outlet).data() + SXBlockSize);
    }
    return samples;
  }

  std::unique_ptr<PFContraption> contraption;
  P* processor = nullptr;
  SXDynSigContext* clock = nullptr;
};

// A contraption in a graph of its own whose clock runs from song position 0
// at a tempo, for the sequencers.
template <class P> struct Clocked : Made<P> {
  explicit Clocked(std::string_view type, double bpm = 120.0) : Made<P>(type) {
    std::lock_guard lock(graph.lock);
    this->processor->SetContext(&graph);
    this->clock = &graph;
    SetTempo(bpm);
    graph.clockRunning = true;
  }
  ~Clocked() {
    std::lock_guard lock(graph.lock);
    this->processor->SetContext(nullptr);
  }
  void SetTempo(double bpm) { graph.samplesPerTick = SamplesPerTick(bpm); }
  void Locate(double ticks) { graph.position = ticks; }
  void SetRunning(bool running) { graph.clockRunning = running; }
  double Position() const { return graph.position; }

  static double SamplesPerTick(double bpm) { return SXSampleRate * 60.0 / (SXTicksPerBeat * bpm); }
  // The sample, counted from song position 0, at which a tick falls. The
  // clock sums a block's ticks in doubles, so a tick that falls on a whole
  // sample may be acted on one sample early.
  static long SampleOfTick(long tick, double bpm) { return long(double(tick) * SamplesPerTick(bpm)); }

  SXDynSigContext graph;
};

// A contraption in a document's graph, for the types that follow the
// transport: each block runs its processor, then moves the song position on
// as the engine does while the transport plays.
template <class P> struct InDocument {
  explicit InDocument(std::string_view type) : doc(nullptr, nullptr) {
    RegisterAllContraptionMakers();
    contraption = doc.NewContraptionNamed(type, "");
    processor = static_cast<P*>(contraption->GetProcessor());
  }
  void Play(double fromTick = 0.0, double bpm = 120.0) {
    doc.SetTempo(bpm);
    doc.SetClockPosition(fromTick);
    doc.StartClock();
  }
  void Feed(int inlet, const SXSignal& signal) { processor->inlets[inlet]->signal = &signal; }
  void Step() {
    processor->Process();
    doc.GetGraph()->AdvanceClock();
  }
  // Runs `blocks` blocks and returns every sample of one outlet.
  std::vector<float> Run(int blocks, int outlet = 0) {
    std::vector<float> samples;
    samples.reserve(std::size_t(blocks) * SXBlockSize);
    for (int b = 0; b < blocks; ++b) {
      Step();
      const SXSignal& out = processor->OutletSignal(outlet);
      samples.insert(samples.end(), out.data(), out.data() + SXBlockSize);
    }
    return samples;
  }
  // Names a sample file as the editor does and waits until it is read; the
  // next block takes it.
  void Load(const std::string& path) {
    processor->File.SetValue(path);
    processor->PropertiesChanged();
    PFWaitForSampleLoads();
  }

  PFDocument doc;
  PFContraption* contraption = nullptr;
  P* processor = nullptr;
};

// Noise sources seed from the clock; fixed here so runs repeat.
struct FixedSeed {
  FixedSeed() { SXSetClockSeedForTesting(0x12340000u); }
  ~FixedSeed() { SXSetClockSeedForTesting(std::nullopt); }
};

// Distinct signals, one per inlet, so every weighted sum of them tells its
// terms apart: sample j of signal k is 0.9 sin((k + 1) 0.37 j + k).
struct Tones {
  explicit Tones(int count) {
    for (int k = 0; k < count; ++k) {
      SXSignal& s = signals.emplace_back();
      for (std::uint32_t j = 0; j < SXBlockSize; ++j) s[j] = float(0.9 * std::sin((k + 1) * 0.37 * j + k));
    }
  }
  const SXSignal& operator[](int k) const { return signals[std::size_t(k)]; }
  std::deque<SXSignal> signals;
};

// A steady input that every effect passes some of: sample j is 0.5 sin(0.3 j).
inline SXSignal SteadyInput() {
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = 0.5f * std::sin(float(i) * 0.3f);
  return in;
}

// A value as a hand-edited document may hold it: both ends of a range, the
// low end elsewhere, held within an int for an int.
inline void SetStored(SXProperty& property, double low, double high) {
  if (auto* r = dynamic_cast<SXRangeProperty*>(&property))
    r->SetValue(float(low), float(high));
  else if (auto* d = dynamic_cast<SXDoubleProperty*>(&property))
    d->SetValue(low);
  else if (auto* i = dynamic_cast<SXIntProperty*>(&property))
    i->SetValue(std::int32_t(std::clamp(low, double(INT_MIN), double(INT_MAX))));
}

// What a run played: the samples that are no finite number, and the largest
// magnitude of the others.
struct Health {
  int broken = 0;
  double peak = 0.0;
};
inline Health HealthOf(const std::vector<float>& samples) {
  Health h;
  for (float x : samples) {
    h.broken += !std::isfinite(x);
    if (std::isfinite(x)) h.peak = std::max(h.peak, double(std::fabs(x)));
  }
  return h;
}

inline double Rms(const std::vector<float>& s, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + count; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(count));
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace librarykit
