// Values read from documents and presets are kept as written, so the
// granulators, the loop player and the gate matrices meet anything there:
// every value below plays without a hang, a NaN or a read outside the data.
// The sanitizer build runs this table too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LibraryTestKit.h"
#include "core/Property.h"
#include "engine/WaveTestFiles.h"

namespace {

using namespace librarykit;

// One stored value to try: `type` is the processor built, `property` is found by name, `low` and
// `high` go to SetStored, and `on` names a bool property set true before the value is stored.
struct Case {
  const char* type;
  const char* property;
  double low, high;         // high only for ranges
  const char* on = nullptr; // a switch turned on for the run
};

// Builds the table of cases and writes two WAV files. It then plays every case and checks that no
// sample is broken and the peak stays below 20.
TEST(StoredValues, OutOfRangeValuesNeitherHangNorBreakTheSound) {
  const double nan = std::nan("");
  const double big = 1e30;
  std::vector<Case> cases;
  // Both granulators get the same rows, and each failure message names the type, so a value that
  // breaks only one of them shows which one.
  for (const char* t : {"DLGranulator", "Nebuliser"}) {
    const std::vector<Case> line = {
        {t, "InteronsetTime", 0, 0},       {t, "InteronsetTime", -5, -5},
        {t, "InteronsetTime", nan, nan},   {t, "InteronsetTime", 1e-9, 1e-9},
        {t, "GrainDuration", 0, 0},        {t, "GrainDuration", -10, -10},
        {t, "GrainDuration", big, big},    {t, "PitchScaler", 0, 0},
        {t, "PitchScaler", -1, -1},        {t, "PitchScaler", nan, nan},
        {t, "PitchScaler", big, big},      {t, "DelayTime", -100, -100},
        {t, "DelayTime", big, big},        {t, "Feedback", 50, 0},
        {t, "InputGain", big, 0},          {t, "WetDryMix", nan, 0},
        {t, "Amplitude", nan, big},        {t, "Panning", -3, 7},
        {t, "AttDecRatio", 5, 5},          {t, "AttDecRatio", -1, -1},
        {t, "GrainSkew", -1, 2},           {t, "MaxGrains", 0, 0},
        {t, "MaxGrains", -3, 0},           {t, "MaxGrains", 1000, 0},
        {t, "QuantizeAmount", 5, 0},       {t, "QuantizeAmount", nan, 0},
        {t, "QuantizeClocks", -24, 0},     {t, "QuantizeClocks", INT_MAX, 0},
        {t, "QuantizeClocks", INT_MIN, 0},
    };
    cases.insert(cases.end(), line.begin(), line.end());
  }
  // These properties exist on only one type each, so they sit outside the shared rows.
  const std::vector<Case> more = {
      {"Nebuliser", "FilterFrequency", 0, 0},
      {"Nebuliser", "FilterFrequency", 30000, 30000},
      {"Nebuliser", "FilterFrequency", -5, nan},
      {"Nebuliser", "FilterQ", 0, 0},
      {"Nebuliser", "FilterQ", -1, -1},
      {"Nebuliser", "FilterQ", nan, big},
      {"BubbleBlower", "Density", 0, 0},
      {"BubbleBlower", "Density", -1, 0},
      {"BubbleBlower", "Density", nan, 0},
      {"BubbleBlower", "Density", big, 0},
      {"BubbleBlower", "Inskip", -1000, -1000},
      {"BubbleBlower", "Inskip", big, big},
      {"BubbleBlower", "Inskip", 999, 999}, // the last frames of the file
      {"BubbleBlower", "PitchScaler", 0, 0},
      {"BubbleBlower", "PitchScaler", -1, nan},
      {"BubbleBlower", "PitchScaler", big, big},
      {"BubbleBlower", "GrainDuration", 0, -5},
      {"BubbleBlower", "GrainDuration", big, big},
      {"BubbleBlower", "AttDecRatio", 5, -5},
      {"BubbleBlower", "GrainSkew", nan, 9},
      {"BubbleBlower", "MaxGrains", 0, 0},
      {"BubbleBlower", "MaxGrains", 1000, 0},
      {"BubbleBlower", "QuantizeClocks", -24, 0},
      {"BubbleBlower", "QuantizeAmount", -5, 0},
      {"BubbleBlower", "Amplitude", big, nan},
      {"BubbleBlower", "Panning", nan, 9},
      {"LoopPlayer", "BarCount", 0, 0},
      {"LoopPlayer", "BarCount", -5, 0},
      {"LoopPlayer", "BarCount", INT_MIN, 0},
      {"LoopPlayer", "BarCount", INT_MAX, 0},
      {"LoopPlayer", "Phase", INT_MAX, 0},
      {"LoopPlayer", "Phase", INT_MIN, 0},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  // A fade time so short its frequency overflows, with a gate open.
  for (const char* t : {"4x4Matrix", "8x8Matrix"})
    for (double fade : {3e-305, 1e-306, nan, -5.0, big}) cases.push_back({t, "FadeTime", fade, 0, "Gate1_1"});

  // The two WAV files written below live in this directory for the whole test.
  wavetest::TempDir dir;
  // One second of a sine, stereo, and a file without frames.
  const std::string stereo = dir.File("st.wav"), empty = dir.File("empty.wav");
  // Interleaved left and right samples of opposite sign: 44100 frames give 88200 ints, which is
  // one second at 44100 Hz. At n = 0 both are 0, and the peak of 12000 fits in 16 bits.
  std::vector<int> s;
  for (int n = 0; n < 44100; ++n) {
    const int v = int(12000 * std::sin(n * 0.05));
    s.insert(s.end(), {v, -v});
  }
  wavetest::WriteBytes(stereo, wavetest::Riff({wavetest::Fmt(1, 2, 44100, 16),
                                               wavetest::Chunk("data", wavetest::Samples16(s))}));
  // The data chunk of this mono file is empty, so the loop player gets a file with zero frames.
  wavetest::WriteBytes(empty, wavetest::Riff({wavetest::Fmt(1, 1, 44100, 16), wavetest::Chunk("data", {})}));

  FixedSeed seed;
  const SXSignal in = SteadyInput();
  // Each call builds a fresh processor, so no value carries over from the previous case.
  auto run = [&](const Case& c, const std::string& file, bool stretch) {
    InDocument<SXSignalProcessor> made(c.type);
    SXPropertyTable& table = *made.processor->GetPropertyTable();
    // Waiting for the load means the first block already sees the file. Without the wait, a case
    // could run before any sample data exists and so test nothing.
    if (table.IndexOf("File") >= 0) {
      static_cast<SXCStringProperty&>(table.FindProperty("File")).SetValue(file);
      made.processor->PropertiesChanged();
      PFWaitForSampleLoads();
    }
    if (table.IndexOf("Stretch") >= 0)
      static_cast<SXBoolProperty&>(table.FindProperty("Stretch")).SetValue(stretch);
    // The switch is set before the stored value, so the value meets a gate that is already open.
    if (c.on) static_cast<SXBoolProperty&>(table.FindProperty(c.on)).SetValue(true);
    // The out-of-range value is the last thing written before playing, so no other setting can
    // overwrite it.
    SetStored(table.FindProperty(c.property), c.low, c.high);
    if (made.processor->InletCount() > 0) made.Feed(0, in);
    // Runs 400 blocks read with second argument 0, then 100 read with 1, and judges health over
    // both together.
    made.Play(0.0);
    std::vector<float> out = made.Run(400, 0);
    const std::vector<float> right = made.Run(100, 1);
    out.insert(out.end(), right.begin(), right.end());
    const Health played = HealthOf(out);
    // Only `low` is printed; `high` has to be read back from the table row.
    EXPECT_EQ(played.broken, 0) << c.type << " " << c.property << " " << c.low << " " << file;
    EXPECT_LT(played.peak, 20.0) << c.type << " " << c.property << " " << c.low << " " << file;
  };
  // The loop player runs three ways per case: stretching, not stretching, and with the empty file.
  for (const Case& c : cases) {
    run(c, stereo, true);
    if (std::string(c.type) == "LoopPlayer") {
      run(c, stereo, false);
      run(c, empty, true);
    }
  }
}

// A tempo past a sample a tick, or a song position no double holds as whole
// ticks, leaves the loop player silent instead of spinning.
TEST(StoredValues, TheLoopPlayerStaysSilentOnAClockItCannotFollow) {
  // Second test: the clock itself is out of reach, while the stored values stay normal.
  wavetest::TempDir dir;
  const std::string path = dir.File("a.wav");
  // 1000 frames of a constant 9000, so any sample the player reads would show as non-zero.
  wavetest::WriteBytes(
      path, wavetest::Riff({wavetest::Fmt(1, 1, 44100, 16),
                            wavetest::Chunk("data", wavetest::Samples16(std::vector<int>(1000, 9000)))}));
  for (double position : {0.0, 1e300, -1e300}) {
    InDocument<SXSignalProcessor> made("LoopPlayer");
    static_cast<SXCStringProperty&>(made.processor->GetPropertyTable()->FindProperty("File")).SetValue(path);
    made.processor->PropertiesChanged();
    PFWaitForSampleLoads();
    // Position 0 is paired with the second argument 1e9, and the huge positions with 120. Each run
    // therefore has exactly one clock value out of reach.
    made.Play(position, position == 0.0 ? 1e9 : 120.0);
    const std::vector<float> out = made.Run(10);
    // Silence means every sample is exactly 0.0f, not merely small.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; })) << position;
  }
}

} // namespace
