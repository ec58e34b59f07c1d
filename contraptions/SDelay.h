// "SDelay": two feedback delay lines, left and right, with times in
// milliseconds or in semiquavers of the song tempo. The right line's output
// feeds both lines back; a stereo input is written crosswise. Wet and dry mix
// at equal power.
#pragma once

#include "core/DelayLine.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"

class PFSDelay final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "SDelay";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1008;
  static constexpr int Milliseconds = 0;
  static constexpr int Semiquavers = 1;
  static constexpr int MinMilliseconds = 20;
  static constexpr int MaxMilliseconds = 2000;
  static constexpr int MaxSemiquavers = 32;

  // Any thread; with a context, its graph lock held.
  explicit PFSDelay(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // Milliseconds in a semiquaver at a clock's samples per tick.
  static double MillisecondsPerSemiquaver(double samplesPerTick);
  // The delays this block played, in milliseconds.
  int LeftMilliseconds() const { return leftMs; }
  int RightMilliseconds() const { return rightMs; }

  SXIntProperty DelayUnits{Milliseconds};
  SXIntProperty LeftDelay{200};
  SXIntProperty RightDelay{200};
  SXDoubleProperty Feedback{0.3};
  SXDoubleProperty WetDryMix{1.0};
  SXStaticPropertyTable Table;

private:
  // A delay as stored, in the units chosen, to the milliseconds it plays.
  int PlayedMilliseconds(std::int32_t stored, double perUnit) const;

  SXSignal intoRight;
  SXSignal intoLeft;
  SXDelayLine left{2.1};
  SXDelayLine right{2.1};
  float mix[2] = {1.0f, 0.0f};
  SXNoiseSource noise = SXTinyNoise();
  int leftMs = 0;
  int rightMs = 0;

  static SXStaticPropertyTable::ClassInfo Info;
};
