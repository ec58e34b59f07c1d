// "Bassline": a monophonic bass synthesiser with its own 16-step sequencer on
// the song clock. A sawtooth or square wavetable (or the inlet's signal) runs
// through a resonant state-variable low-pass whose cutoff falls from a peak
// after each note, moved by an LFO and by accents; a short gate shapes each
// note, ties glide legato, and a soft clipper adds drive.
#pragma once

#include <cstdint>

#include "core/FunctionTable.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"
#include "core/SongClock.h"
#include "core/Wavetables.h"

class PFBassline final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Bassline";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1006;

  static constexpr int StepCount = 16;
  static constexpr int PatternTicks = StepCount * SXTicksPerStep; // one bar
  static constexpr std::int8_t DefaultNote = 36;
  static constexpr int AttackSamples = 30;
  static constexpr int ReleaseSamples = 700;

  // Any thread; with a context, its graph lock held.
  explicit PFBassline(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Closes the gate: silent until the next note. Audio or editing thread,
  // graph lock held.
  void Reset() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The note of a step (0: no new note), and its setter for the editor.
  // Any thread.
  std::int8_t NoteOf(int step) const;
  void SetNoteQuiet(int step, std::int8_t note);

  // What the sequencer and voice are doing, for tests. Audio thread, or a
  // caller holding the graph lock.
  bool GateOpen() const { return gate.slope > 0.0; }
  double Frequency() const { return currentFrequency; }
  double TargetFrequency() const { return targetFrequency; }

  SXDoubleProperty Volume{0.0};
  SXBoolProperty Mute{false};
  SXIntProperty Waveform{0};
  SXDoubleProperty CutoffFreq{0.5};
  SXDoubleProperty Resonance{0.0};
  SXDoubleProperty EnvMod{0.5};
  SXDoubleProperty Decay{0.5};
  SXDoubleProperty Accent{0.0};
  SXDoubleProperty Overdrive{0.0};
  SXDoubleProperty LFORate{0.0};
  SXDoubleProperty LFODepth{0.0};
  SXIntProperty Gates{0xffff};
  SXIntProperty Accents{0};
  SXIntProperty Ties{0};
  SX8CharsProperty Notes_0{SX8CharsProperty::Values{36, 36, 36, 36, 36, 36, 36, 36}};
  SX8CharsProperty Notes_1{SX8CharsProperty::Values{36, 36, 36, 36, 36, 36, 36, 36}};
  SXStaticPropertyTable Table;

private:
  // An exponential fall from start to end over `length` blocks; after that it
  // rests at end.
  struct Envelope {
    float start = 0.0f;
    float end = 0.0f;
    float multiplier = 1.0f;
    float scale = 0.0f;
    float shape = 1.0f; // R: what is left of the fall after `length` blocks
    float power = 1.0f; // r: R^(blocks / length)
    std::uint32_t length = 0;
    std::uint32_t count = 0;

    void SetShape(double exponent); // R = exp(-exponent)
    void Restart() {
      power = 1.0f;
      count = 0;
    }
    float Next();
  };

  struct Gate {
    int counter = 0;
    double level = 0.0;
    double slope = -1.0;
  };

  void StepRules(std::int64_t tick, bool running);
  void FilterBlock(std::uint32_t from, std::uint32_t to, double amp, double drive);
  static void SoftClip(float& x, float drive);

  SXSmoother volume{44100.0f, 0.0f};
  Envelope cutoffEnvelope;
  Envelope ampEnvelope;
  Gate gate;
  double currentFrequency = 100.0;
  double targetFrequency = 100.0;
  double keep;
  double take;
  double accentLevel = 0.0;
  bool latchedMute = false;
  SXFunctionTable lfoTable{SXSynthTableSize};
  SXOscillator oscillator{&SXSynthSawtooth()};
  double f;
  double q = 1.0;
  double band = 0.0;
  double low = 0.0;
  SXOscillator lfo{&lfoTable};
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
