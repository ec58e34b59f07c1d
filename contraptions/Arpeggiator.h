// "Arpeggiator": an arpeggio on the song clock. On each triggered step of a
// 32-step pattern it takes the next note of a pitch set (up, down, up and
// down or at random, over several octave cycles, with random skips and
// repeats) and sets the pitch of a two-oscillator voice that sounds all the
// time, jumping or gliding to it.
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

class PFArpeggiator final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Arpeggiator";
  static constexpr const char* Category = "Beta";
  static constexpr int HelpContext = 0;

  static constexpr int StepCount = 32;
  static constexpr int PatternTicks = StepCount * SXTicksPerStep; // two bars
  enum Directions { Up = 0, Down = 1, UpDown = 2, Random = 3 };

  // Any thread; with a context, its graph lock held.
  explicit PFArpeggiator(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The last note chosen and how many have been, for tests. Audio thread, or
  // a caller holding the graph lock.
  int LastNote() const { return lastNote; }
  std::uint64_t NotesChosen() const { return notesChosen; }
  float Pitch() const { return pitch.current; }
  float PitchTarget() const { return pitch.target; }

  SXDoubleProperty Volume{0.0};
  SXBoolProperty Mute{false};
  SXIntProperty Osc1Waveform{1};
  SXIntProperty Osc2Waveform{1};
  SXDoubleProperty Osc2Transpose{0.0};
  SXDoubleProperty DetuneAmount{0.05};
  SXDoubleProperty OscBalance{0.5};
  SXDoubleProperty OscFeedback{0.0};
  SXDoubleProperty Glide{0.2};
  SXIntProperty Direction{Up};
  SXIntProperty BaseOctave{4};
  SXIntProperty CycleTranspose{12};
  SXIntProperty Range{1};
  SXDoubleProperty RandomSkip{0.0};
  SXDoubleProperty RandomRepeat{0.0};
  SXIntProperty CycleLength{0};
  SXIntProperty Notes{145};   // C, E and G: bits 0, 4 and 7
  SXIntProperty Triggers{-1}; // every step
  SXIntProperty Ties{0};
  SXStaticPropertyTable Table;

private:
  void ClockTick(std::int64_t tick, bool running);
  int NextNote();
  void MoveCursor(int direction, int range);
  bool InSet(int index) const;
  void RenderSamples(std::uint32_t from, std::uint32_t to);

  SXFMOscillator osc1{&SXSynthSawtooth()};
  SXFMOscillator osc2{&SXSynthSquare()};
  float last1 = 0.0f;
  float last2 = 0.0f;
  float g1 = 0.0f;
  float g2 = 0.0f;
  float ratio = 1.0f;
  SXNoiseSource randomiser;
  SXSmoother volume{44100.0f, 0.0f};
  SXSmoother pitch{44100.0f, 440.0f};
  int r = 0;    // index in the pitch set
  int q = 0;    // cycle
  int sign = 1; // up/down: the way the cursor goes
  bool latchedMute = false;
  std::uint32_t notes = 0; // the pitch set, read once per tick
  int lastNote = -1;
  std::uint64_t notesChosen = 0;

  static SXStaticPropertyTable::ClassInfo Info;
};
