// The registration list, the types it makes, and the reference chain R1 in a
// document: saved, read back, recalled from presets and rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>

#include "LibraryTestKit.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Flanger.h"
#include "contraptions/TestGen.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "engine/IOPool.h"
#include "engine/WaveFile.h"
#include "engine/WaveTestFiles.h"
#include "support/QuietDialogs.h"

namespace fs = std::filesystem;

namespace {

using namespace librarykit;

// Registering a second time must add no makers. After that, index 0 must be TestGen, then a run of
// "Input / Output" makers that is counted rather than listed, then exactly the library rows below
// in their order.
TEST(Catalogue, TestGenComesFirstThenTheInputOutputTypesThenTheLibraryInCatalogueOrder) {
  RegisterAllContraptionMakers();
  PFContraptionFactory& factory = ContraptionFactory();
  const int count = factory.GetMakerCount();
  // The count taken after the first call is the reference, so a registration that appends again
  // would fail here.
  RegisterAllContraptionMakers();
  ASSERT_EQ(factory.GetMakerCount(), count);

  struct Row {
    const char* type;
    const char* category;
    int help;
  };
  const Row first = {"TestGen", "Signal Generators", 1002};
  // Rows are kept in registration order; `expect` walks them from the first index after the input
  // and output run.
  std::vector<Row> library = {{"Drums", "Signal Generators", 1004},
                              {"Bassline", "Signal Generators", 1006},
                              {"10Harmonics", "Signal Generators", 1005},
                              {"NastyReverb", "Effects", 1009}};
  // Appends one row per type, all sharing a category and help context, so each of the six M buss
  // types expects "Busses" and 1018.
  auto family = [&](std::initializer_list<const char*> types, const char* category, int help) {
    for (const char* type : types) library.push_back({type, category, help});
  };
  family({"M2Buss", "M3Buss", "M4Buss", "M6Buss", "M8Buss", "M12Buss"}, "Busses", 1018);
  family({"S2Buss", "S3Buss", "S4Buss", "S6Buss", "S8Buss", "S12Buss"}, "Busses", 1019);
  family({"Crossfader"}, "Mixers", 1017);
  family({"M2Mixer", "M3Mixer", "M4Mixer", "M6Mixer", "M8Mixer", "M12Mixer"}, "Mixers", 1016);
  family({"S2Mixer", "S3Mixer", "S4Mixer", "S6Mixer", "S8Mixer", "S12Mixer"}, "Mixers", 1014);
  family({"P2Mixer", "P3Mixer", "P4Mixer", "P6Mixer", "P8Mixer", "P12Mixer"}, "Mixers", 1015);
  family({"Flanger"}, "Effects", 1010);
  family({"Phaser"}, "Effects", 1022);
  family({"5Combs"}, "Filters", 1012);
  family({"DLGranulator"}, "Effects", 1011);
  family({"BubbleBlower"}, "Signal Generators", 1021);
  family({"RingAM"}, "Effects", 1007);
  family({"SDelay"}, "Effects", 1008);
  family({"SSpat"}, "Effects", 1020);
  family({"LoopPlayer"}, "Signal Generators", 1003);
  family({"4x4Matrix", "8x8Matrix"}, "Mixers", 1023);
  family({"Shaper"}, "Effects", 1027);
  family({"DigiGrunge"}, "Effects", 1026);
  family({"Invert"}, "Mixers", 1028);
  family({"MGain", "SGain", "QGain", "OGain"}, "Mixers", 1029);
  // Types under "Beta" expect a help context of 0.
  family({"RissetFilters"}, "Beta", 0);
  family({"MParaEQ", "SParaEQ"}, "Filters", 1013);
  family({"Arpeggiator"}, "Beta", 0);
  family({"RissetTones"}, "Beta", 0);
  family({"Nebuliser"}, "Beta", 0);
  // ASSERT_NE returns only from this lambda, so a missing maker ends that row's checks while the
  // loop goes on to the next row.
  auto expect = [&](int index, const Row& row) {
    PFContraptionMaker* maker = factory.GetMaker(index);
    ASSERT_NE(maker, nullptr) << row.type;
    EXPECT_EQ(maker->GetTypeName(), row.type);
    EXPECT_EQ(maker->GetCategory(), row.category);
    EXPECT_EQ(maker->GetHelpContext(), row.help);
    // Every library type takes a generated name such as "Flanger_1" rather than a fixed one.
    EXPECT_FALSE(maker->HasFixedName());
  };
  expect(0, first);
  int n = 1;
  while (n < count && factory.GetMaker(n)->GetCategory() == "Input / Output") ++n;
  EXPECT_GE(n - 1, 14); // the aux inputs and outputs at least
  // The remaining makers must equal the list in number, so a registered type without a row fails
  // here before any row is checked.
  ASSERT_EQ(count - n, int(library.size()));
  for (const Row& row : library) expect(n++, row);
}

// The order of the values is the order of documents and presets.
TEST(Catalogue, EachTypeIsMadeWithItsPipeAndItsPropertiesInDocumentOrder) {
  // MParaEQ and SParaEQ share both the property list and the default text.
  const std::vector<std::string> kEqualiser = {
      "HSCutoffFrequency", "HSGain",  "BP1CenterFrequency", "BP1Bandwidth", "BP1Gain", "BP2CenterFrequency",
      "BP2Bandwidth",      "BP2Gain", "LSCutoffFrequency",  "LSGain"};
  // A range property prints its two ends separated by a space, while properties are separated by
  // ", ".
  const char* const kEqualiserText = "{ 10000, 0, 1000, 20, 0, 500, 20, 0, 100, 0 }";
  const std::vector<std::string> kGranulator = {
      "InputGain",      "Amplitude",     "Panning",     "DelayTime",      "Freeze",
      "Feedback",       "WetDryMix",     "PitchScaler", "InteronsetTime", "QuantizeAmount",
      "QuantizeClocks", "GrainDuration", "AttDecRatio", "GrainSkew",      "MaxGrains"};
  // Nebuliser is the granulator's list with two filter properties added; its text adds "100 2000,
  // 0.02 0.1" to the granulator's.
  std::vector<std::string> nebuliser = kGranulator;
  nebuliser.insert(nebuliser.end(), {"FilterFrequency", "FilterQ"});
  // FadeTime, then the 16 gates Gate1_1 to Gate4_4 in row-major order; the text is "{ 50" followed
  // by ", 0" sixteen times.
  std::vector<std::string> kMatrix = {"FadeTime"};
  std::string kMatrixText = "{ 50";
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      kMatrix.push_back("Gate" + std::to_string(i) + "_" + std::to_string(j));
      kMatrixText += ", 0";
    }
  kMatrixText += " }";
  struct Row {
    const char* type;
    int inlets, outlets;
    std::vector<std::string> names;
    const char* text;
  };
  std::vector<std::string> kShaper = {"InputGain", "OutputGain"};
  // Two gains at 0, then Weight_0 at 1; the loop below adds 27 zeros for Weight_1 to Weight_27,
  // giving 30 values.
  std::string kShaperText = "{ 0, 0, 1";
  for (int n = 0; n < 28; ++n) kShaper.push_back("Weight_" + std::to_string(n));
  for (int n = 1; n < 28; ++n) kShaperText += ", 0";
  kShaperText += " }";
  const Row rows[] = {
      {"TestGen", 0, 1, {"Amplitude", "Frequency", "Waveform"}, "{ 0, 440, 1 }"},
      {"Flanger", 1, 1, {"FrequencyRange", "Rate", "Feedback", "WetDryMix"}, "{ 440 1600, 1, 0.9, 0.7 }"},
      {"Phaser", 1, 1, {"FrequencyRange", "Rate", "Feedback", "Depth"}, "{ 440 1600, 0.55, 0.7, 1 }"},
      {"RingAM", 2, 1, {"Frequency", "AM"}, "{ 440, 0 }"},
      {"SDelay",
       2,
       2,
       {"DelayUnits", "LeftDelay", "RightDelay", "Feedback", "WetDryMix"},
       "{ 0, 200, 200, 0.3, 1 }"},
      {"Shaper", 1, 1, kShaper, kShaperText.c_str()},
      {"DigiGrunge", 1, 1, {"InputGain", "BitDepth", "Decimation"}, "{ 1, 24, 1 }"},
      {"5Combs",
       1,
       1,
       {"InputGain", "Frequency_0", "Frequency_1", "Frequency_2", "Frequency_3", "Frequency_4",
        "ReverbTime_0", "ReverbTime_1", "ReverbTime_2", "ReverbTime_3", "ReverbTime_4", "Gain_0", "Gain_1",
        "Gain_2", "Gain_3", "Gain_4"},
       "{ 0, 110, 220, 440, 880, 1760, 1, 2, 3, 4, 5, 1, 0.5, 0.25, 0.125, 0.0625 }"},
      {"NastyReverb", 1, 2, {"ReverbTime", "WetDryMix"}, "{ 1, 0.5 }"},
      {"MParaEQ", 1, 1, kEqualiser, kEqualiserText},
      {"SParaEQ", 2, 2, kEqualiser, kEqualiserText},
      {"RissetFilters",
       1,
       1,
       {"Rate", "Spacing", "Range", "MaxFilters", "FilterQ"},
       "{ 0.1, 1.5, 80 4000, 10, 0.2 }"},
      {"RissetTones", 0, 1, {"Rate", "Spacing", "Range", "MaxOscillators"}, "{ 0.1, 1.5, 80 4000, 10 }"},
      {"M2Buss", 2, 1, {}, "{  }"},
      {"M12Buss", 12, 1, {}, "{  }"},
      {"S2Buss", 4, 2, {}, "{  }"},
      {"S12Buss", 24, 2, {}, "{  }"},
      {"Crossfader", 4, 2, {"MasterGain", "TrimA", "TrimB", "Fade"}, "{ 1, 1, 1, 0 }"},
      {"M3Mixer", 3, 1, {"MasterGain", "Gain_0", "Gain_1", "Gain_2"}, "{ 0, 0, 0, 0 }"},
      {"S2Mixer", 4, 2, {"MasterGain", "Gain_0", "Gain_1"}, "{ 0, 0, 0 }"},
      {"P2Mixer", 2, 2, {"MasterGain", "Gain_0", "Pan_0", "Gain_1", "Pan_1"}, "{ 0, 0, 0.5, 0, 0.5 }"},
      {"Invert", 1, 1, {}, "{  }"},
      {"MGain", 1, 1, {"Gain"}, "{ 0 }"},
      {"OGain", 8, 8, {"Gain"}, "{ 0 }"},
      {"4x4Matrix", 4, 4, kMatrix, kMatrixText.c_str()},
      {"SSpat",
       1,
       3,
       {"PathSegments", "PathOriginX", "PathOriginY", "PathRotation", "PathScale", "Velocity", "Scale",
        "DopplerAmount", "AmplitudeAmount", "Separation", "ReverbScaling"},
       R"({ "0,0.5, -0.5,-0.2, 0.5,-0.2", 0, 0, 0, 1, 0.5, 1, 1, 1, 1, 1 })"},
      // "Freeze" is left out of the text: a document opens unfrozen.
      {"DLGranulator", 1, 2, kGranulator,
       "{ 1, 1 1, 0 1, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }"},
      {"Nebuliser", 1, 2, nebuliser,
       "{ 1, 1 1, 0 1, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20, 100 2000, 0.02 0.1 }"},
      {"BubbleBlower",
       0,
       2,
       {"File", "Amplitude", "Panning", "Inskip", "PitchScaler", "Density", "QuantizeAmount",
        "QuantizeClocks", "GrainDuration", "AttDecRatio", "GrainSkew", "MaxGrains"},
       "{ \"\", 1 1, 0 1, 0 0, 1 1, 10, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }"},
      {"LoopPlayer", 0, 2, {"File", "BarCount", "Stretch", "Phase", "Mute"}, "{ \"\", 1, 1, 0, 0 }"},
      {"Bassline",
       1,
       1,
       {"Volume", "Mute", "Waveform", "CutoffFreq", "Resonance", "EnvMod", "Decay", "Accent", "Overdrive",
        "LFORate", "LFODepth", "Gates", "Accents", "Ties", "Notes_0", "Notes_1"},
       "{ 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0, 0, 0, 65535, 0, 0, 36 36 36 36 36 36 36 36 , 36 36 36 36 36 36 36 "
       "36  }"},
      {"Drums",
       0,
       1,
       {"Volume",   "Mute",     "Gate0And1", "File_0",   "File_1",   "File_2",  "File_3",  "File_4",
        "Volume_0", "Volume_1", "Volume_2",  "Volume_3", "Volume_4", "Gates_0", "Gates_1", "Gates_2",
        "Gates_3",  "Gates_4",  "Mutes_0",   "Mutes_1",  "Mutes_2",  "Mutes_3", "Mutes_4"},
       R"({ 0, 0, 0, "", "", "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })"},
      {"10Harmonics",
       0,
       1,
       {"Frequency", "Gain", "Amp_0", "Amp_1", "Amp_2", "Amp_3", "Amp_4", "Amp_5", "Amp_6", "Amp_7", "Amp_8",
        "Amp_9"},
       "{ 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }"},
      {"Arpeggiator",
       0,
       1,
       {"Volume", "Mute", "Osc1Waveform", "Osc2Waveform", "Osc2Transpose", "DetuneAmount", "OscBalance",
        "OscFeedback", "Glide", "Direction", "BaseOctave", "CycleTranspose", "Range", "RandomSkip",
        "RandomRepeat", "CycleLength", "Notes", "Triggers", "Ties"},
       "{ 0, 0, 1, 1, 0, 0.05, 0.5, 0, 0.2, 0, 4, 12, 1, 0, 0, 0, 145, -1, 0 }"},
  };
  RegisterAllContraptionMakers();
  for (const Row& row : rows) {
    // Two instances of each type; the factory names them `<type>_1` and `<type>_2` in creation
    // order, and the next two checks hold it to that.
    std::unique_ptr<PFContraption> one(ContraptionFactory().Create(row.type, ""));
    std::unique_ptr<PFContraption> two(ContraptionFactory().Create(row.type, ""));
    EXPECT_EQ(one->GetName(), std::string(row.type) + "_1");
    EXPECT_EQ(two->GetName(), std::string(row.type) + "_2");
    EXPECT_EQ(one->GetInletCount(), row.inlets) << row.type;
    EXPECT_EQ(one->GetOutletCount(), row.outlets) << row.type;

    SXPropertyTable* table = one->GetProcessor()->GetPropertyTable();
    std::vector<std::string> names;
    // Names are collected in table order, which is the order of the values in documents and
    // presets.
    for (int i = 0; i < table->GetPropertyCount(); ++i) {
      names.push_back(table->GetPropertyInfo(i)->name);
      // Persistence must be true for every property except "Freeze", which must be false.
      EXPECT_EQ(table->GetPropertyInfo(i)->persistent, names.back() != "Freeze") << names.back();
    }
    EXPECT_EQ(names, row.names);
    std::ostringstream text;
    // The text of the untouched second instance gives the defaults.
    text << *two->GetProcessor();
    EXPECT_EQ(text.str(), row.text);
    // Both instances share one class description.
    EXPECT_EQ(static_cast<SXStaticPropertyTable*>(table)->GetClassInfo(),
              static_cast<SXStaticPropertyTable*>(two->GetProcessor()->GetPropertyTable())->GetClassInfo());
  }
}

// Values no control can give (a hand-edited document, a stray controller)
// play as the nearest value the control can give: never a runaway comb, a
// stalled sine or a NaN that stays in a filter for good.
TEST(Catalogue, ValuesOutsideTheirRangePlayAsTheNearestInside) {
  struct Case {
    const char* type;
    const char* property;
    // A plain property takes `low`; a range takes `low` to `high`.
    double low, high; // high is used only for ranges
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"TestGen", "Frequency", nan, 0},
      {"TestGen", "Frequency", 0.0, 0},
      {"TestGen", "Frequency", 1e9, 0},
      {"TestGen", "Amplitude", nan, 0},
      {"TestGen", "Amplitude", 50.0, 0},
      {"Flanger", "Rate", nan, 0},
      {"Flanger", "Rate", 1e6, 0},
      {"Flanger", "Feedback", 1.5, 0},
      {"Flanger", "Feedback", nan, 0},
      {"Flanger", "WetDryMix", nan, 0},
      {"Flanger", "FrequencyRange", 0, 1e6},
      {"Flanger", "FrequencyRange", nan, nan},
      {"NastyReverb", "ReverbTime", 0.0, 0},
      {"NastyReverb", "ReverbTime", nan, 0},
      {"NastyReverb", "ReverbTime", 1e9, 0},
      {"NastyReverb", "WetDryMix", -3.0, 0},
      {"Phaser", "Rate", nan, 0},
      {"Phaser", "Rate", 1e6, 0},
      {"Phaser", "Feedback", 1.5, 0},
      {"Phaser", "Feedback", nan, 0},
      {"Phaser", "Depth", nan, 0},
      {"Phaser", "Depth", 1e30, 0},
      {"Phaser", "FrequencyRange", -22050, -22050}, // a coefficient's denominator 0
      {"Phaser", "FrequencyRange", nan, nan},
      {"Phaser", "FrequencyRange", 0, 1e30},
      {"RingAM", "Frequency", 0.0, 0}, // no cycle at all
      {"RingAM", "Frequency", nan, 0},
      {"RingAM", "Frequency", -440.0, 0},
      {"RingAM", "Frequency", 1e12, 0},
      {"SDelay", "LeftDelay", -1e9, 0},
      {"SDelay", "RightDelay", 2147483647.0, 0},
      {"SDelay", "DelayUnits", 1, 0}, // semiquavers of the tempo
      {"SDelay", "Feedback", 1e30, 0},
      {"SDelay", "Feedback", nan, 0},
      {"SDelay", "WetDryMix", nan, 0},
      {"Shaper", "InputGain", 1e30, 0},
      {"Shaper", "OutputGain", nan, 0},
      {"Shaper", "Weight_0", nan, 0},
      {"Shaper", "Weight_27", 1e30, 0},
      {"Shaper", "Weight_3", -1e30, 0},
      {"DigiGrunge", "InputGain", 0.0, 0}, // an infinite output scale
      {"DigiGrunge", "InputGain", nan, 0},
      {"DigiGrunge", "InputGain", 1e30, 0},
      {"DigiGrunge", "BitDepth", 0.0, 0},
      {"DigiGrunge", "BitDepth", nan, 0},
      {"DigiGrunge", "BitDepth", 1e9, 0},
      {"DigiGrunge", "Decimation", 0.0, 0}, // an infinite step
      {"DigiGrunge", "Decimation", -5.0, 0},
      {"DigiGrunge", "Decimation", nan, 0},
      {"5Combs", "InputGain", 1e30, 0},
      {"5Combs", "Frequency_0", 0.0, 0}, // a delay beyond the buffer
      {"5Combs", "Frequency_1", nan, 0},
      {"5Combs", "Frequency_2", 1e9, 0},
      {"5Combs", "Frequency_3", -100.0, 0},
      {"5Combs", "ReverbTime_0", 0.0, 0},
      {"5Combs", "ReverbTime_1", -1.0, 0},
      {"5Combs", "ReverbTime_2", nan, 0},
      {"5Combs", "ReverbTime_3", 1e30, 0}, // a feedback of 1
      {"5Combs", "Gain_0", nan, 0},
      {"5Combs", "Gain_4", 1e30, 0},
      {"MParaEQ", "HSCutoffFrequency", 22050.0, 0},
      {"MParaEQ", "HSCutoffFrequency", nan, 0},
      {"MParaEQ", "BP1CenterFrequency", 1e9, 0},
      {"MParaEQ", "BP1Bandwidth", 0.0, 0},
      {"MParaEQ", "BP2Bandwidth", -20.0, 0},
      {"MParaEQ", "BP2Gain", 1e4, 0},
      {"MParaEQ", "LSCutoffFrequency", -1.0, 0},
      {"SParaEQ", "LSGain", nan, 0},
      {"SParaEQ", "BP1Bandwidth", 22050.0, 0},
      {"SParaEQ", "HSGain", -1e6, 0},
  };
  const SXSignal in = SteadyInput();
  for (const Case& c : cases) {
    Made<SXSignalProcessor> made(c.type);
    // TestGen starts at amplitude 0 (its default text is "{ 0, 440, 1 }"), so it is raised to 1,
    // or a bad frequency would go unheard.
    if (auto* gen = dynamic_cast<PFTestSignalGenerator*>(made.processor)) gen->Amplitude.SetValue(1.0);
    SetStored(made.processor->GetPropertyTable()->FindProperty(c.property), c.low, c.high);
    // Only the first inlet plays; any other inlets keep what Made gives them.
    if (made.processor->InletCount() > 0) made.Feed(0, in);
    // 400 blocks must hold no broken sample and stay below a peak of 20.
    const Health played = HealthOf(made.Run(400));
    EXPECT_EQ(played.broken, 0) << c.type << " " << c.property << " " << c.low;
    EXPECT_LT(played.peak, 20.0) << c.type << " " << c.property << " " << c.low;
  }
}

// The end of a graph's order: every outlet of the type under test feeds it,
// so the graph runs the type and its reset reaches it.
struct Sink final : SXDynSigPipe {
  // No outlets; its inlets only give each outlet of the type under test somewhere to go.
  Sink(SXDynSigContext* graph, int inlets) : SXDynSigPipe(graph, inlets, 0) {}
  // Nothing to do: the sink's inlets are never read.
  void Process() override {}
};

// A type in a document's graph, run block by block as the engine and the
// export run it, its inlets playing signals of the test's own.
struct InGraph {
  // Adds the type to a fresh document and connects each outlet o to inlet o of one sink. Each
  // inlet k is pointed at the test's own buffer in[k], so Play decides what every inlet hears.
  explicit InGraph(std::string_view type) : doc(nullptr, nullptr) {
    RegisterAllContraptionMakers();
    contraption = doc.NewContraptionNamed(type, "");
    processor = static_cast<SXSignalProcessor*>(contraption->GetProcessor());
    SXDynSigContext& graph = *doc.GetGraph();
    // Held for the rest of the constructor, over the connections and the inlet pointers alike.
    std::lock_guard lock(graph.lock);
    if (processor->OutletCount() > 0) {
      auto* sink = new Sink(&graph, processor->OutletCount()); // the graph's
      for (int o = 0; o < processor->OutletCount(); ++o) graph.Connect(processor, o, sink, o);
    }
    // `in` holds 32 signals, more than the 24 inlets of S12Buss. It is only indexed, never
    // resized, so these pointers stay valid for the object's life.
    for (int k = 0; k < processor->InletCount(); ++k) processor->inlets[std::size_t(k)]->signal = &in[k];
  }
  // Names a sample file and waits until it is read; the next block takes it.
  void Load(const std::string& path) {
    // The "File" property must be a string property for this cast to hold.
    static_cast<SXCStringProperty&>(processor->GetPropertyTable()->FindProperty("File")).SetValue(path);
    // Comes after SetValue so the type sees the new name before the wait.
    processor->PropertiesChanged();
    PFWaitForSampleLoads();
  }
  // Runs blocks with the inlets as they are: every outlet's block one after
  // the other (a type without outlets: what it sends to its device).
  std::vector<float> Run(int blocks) {
    std::vector<float> samples;
    auto keep = [&](const SXSignal& s) { samples.insert(samples.end(), s.data(), s.data() + SXBlockSize); };
    // Only a type without outlets is tried as pooled; if the cast fails, such a type records
    // nothing.
    auto* pooled = processor->OutletCount() == 0 ? dynamic_cast<PFPooledProcessor*>(processor) : nullptr;
    for (int b = 0; b < blocks; ++b) {
      doc.ProcessBlock();
      // Per block, outlet 0's 256 samples come first and then outlet 1's, so a stereo type's
      // result alternates left and right blocks.
      for (int o = 0; o < processor->OutletCount(); ++o) keep(processor->OutletSignal(o));
      if (pooled) {
        const SXSignal *left = nullptr, *right = nullptr;
        pooled->GetOutputSignals(left, right);
        // Left then right for each block, the same layout as two outlets.
        keep(*left);
        keep(*right);
      }
    }
    return samples;
  }
  // Runs blocks `from` on of the music: in block b, sample j of inlet k is
  // 0.4 sin((k + 1) 0.37 (256 b + j) + k).
  std::vector<float> Play(int from, int blocks) {
    std::vector<float> samples;
    for (int b = from; b < from + blocks; ++b) {
      // The value depends only on the absolute sample index 256 b + j, so Play(8, …) continues
      // where Play(0, 8) stopped, and Play(0, …) after a reset repeats the opening input exactly.
      for (int k = 0; k < processor->InletCount(); ++k)
        for (std::uint32_t j = 0; j < SXBlockSize; ++j)
          in[k][j] = float(0.4 * std::sin((k + 1) * 0.37 * (b * SXBlockSize + j) + k));
      // One block with the inputs just written.
      const std::vector<float> block = Run(1);
      samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
  }

  PFDocument doc;
  PFContraption* contraption = nullptr;
  SXSignalProcessor* processor = nullptr;
  std::deque<SXSignal> in = std::deque<SXSignal>(32);
};

// A burst of NaN or infinities from upstream (a plug-in may send them) is
// heard in its own blocks (and those it takes to come round a loop), never
// later, nor after the export's reset: no filter, loop or delay line keeps it.
// Every type with an inlet, with every inlet playing and with the first alone.
TEST(Catalogue, ABrokenInputIsForgotten) {
  // Blocks a type may take to bring the burst's end round its loops.
  const std::map<std::string, int> comingRound = {{"5Combs", 15}};
  // Four blocks of broken input in a row.
  constexpr int kBurst = 4;
  constexpr int kWindow = 200; // over a second: past every delay at the types' defaults
  RegisterAllContraptionMakers();
  PFContraptionFactory& factory = ContraptionFactory();
  int tried = 0;
  // Every registered maker is tried, input and output types included.
  for (int m = 0; m < factory.GetMakerCount(); ++m) {
    const std::string type = factory.GetMaker(m)->GetTypeName();
    // A throwaway instance, made only to count the inlets.
    const int inlets = InGraph(type).processor->InletCount();
    // Every inlet playing; for a type with more than one inlet, also inlet 0 alone.
    std::vector<int> playing = {inlets};
    if (inlets > 1) playing.push_back(1); // a stereo type's mono path
    for (int fed : playing)
      for (float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()}) {
        // A type without inlets lists only 0 and is skipped, so it adds nothing to `tried`.
        if (fed == 0) continue;
        ++tried;
        InGraph made(type);
        // Inlets past `fed` hear silence; for S2Buss with one inlet fed, inlets 1 to 3 are silent.
        for (int k = fed; k < inlets; ++k) made.processor->inlets[std::size_t(k)]->signal = &SXSilentSignal;
        made.doc.StartClock();
        // Eight blocks of music first, so filters and delay lines hold real signal when the burst
        // arrives.
        made.Play(0, 8);
        for (int k = 0; k < fed; ++k) made.in[k].Fill(broken);
        // Run repeats the filled buffers unchanged, so every fed inlet hears the broken value for
        // all four blocks.
        made.Run(kBurst);
        const auto round = comingRound.find(type);
        // One block, or the listed count, to let the burst's end pass through; those blocks are
        // played but not checked.
        const int settle = round == comingRound.end() ? 1 : round->second;
        made.Play(8, settle);
        auto expectFinite = [&](const std::vector<float>& out, const char* when) {
          const auto at = std::find_if(out.begin(), out.end(), [](float x) { return !std::isfinite(x); });
          // Samples per block of output, used only to name the block in the failure message. The
          // max with 1 covers an empty output, where the division would give 0.
          const auto perBlock = std::max<std::size_t>(out.size() / kWindow, 1);
          EXPECT_TRUE(at == out.end())
              << type << " with " << fed << " of " << inlets << " inlets playing, " << broken << ": " << when
              << ", block " << std::size_t(at - out.begin()) / perBlock;
        };
        // The music picks up at block 8 + settle, just past the blocks already played.
        expectFinite(made.Play(8 + settle, kWindow), "after the burst");
        // The export's reset, then the opening music once more, which must also come out finite.
        made.doc.ResetProcessors();
        expectFinite(made.Play(0, kWindow), "after the export's reset");
      }
  }
  // Each type with inlets adds three cases, or six with more than one inlet.
  EXPECT_GT(tried, 300);
}

// The export's reset leaves a type as a new one with the same values: its
// render after other music is its first render again, sample for sample.
TEST(Catalogue, AfterTheExportsResetATypePlaysAsWhenNew) {
  wavetest::TempDir dir;
  const std::string file = dir.File("tone.wav");
  std::vector<int> tone;
  // One second of a sine at 12000 of a 16-bit full scale, about 0.37, written below as a mono
  // 44100 Hz PCM file.
  for (int n = 0; n < 44100; ++n) tone.push_back(int(12000 * std::sin(n * 0.05)));
  wavetest::WriteBytes(file, wavetest::Riff({wavetest::Fmt(1, 1, 44100, 16),
                                             wavetest::Chunk("data", wavetest::Samples16(tone))}));
  // `high` defaults to 0 for a plain property.
  auto set = [](InGraph& g, const char* name, double low, double high = 0.0) {
    SetStored(g.processor->GetPropertyTable()->FindProperty(name), low, high);
  };
  auto setBool = [](InGraph& g, const char* name, bool value) {
    static_cast<SXBoolProperty&>(g.processor->GetPropertyTable()->FindProperty(name)).SetValue(value);
  };
  // Grains that read far back and feed themselves back.
  auto farAndFedBack = [&](InGraph& g) {
    set(g, "DelayTime", 0.0, 2000.0);
    set(g, "Feedback", 0.6);
    set(g, "PitchScaler", 0.5, 2.0);
  };
  struct Row {
    const char* type;
    std::function<void(InGraph&)> setUp;
    // The song position each render starts from, in ticks.
    double from; // song position, ticks
  };
  const Row rows[] = {
      {"DLGranulator", farAndFedBack, 0.0},
      {"Nebuliser", farAndFedBack, 0.0},
      {"SSpat", [](InGraph&) {}, 0.0},
      {"DigiGrunge", [&](InGraph& g) { set(g, "Decimation", 2.5); }, 0.0},
      {"BubbleBlower", [&](InGraph& g) { g.Load(file); }, 0.0},
      // Sounding from the second beat until "Mute" takes effect at the bar line.
      {"LoopPlayer",
       [&](InGraph& g) {
         g.Load(file);
         // With Stretch off and Mute set, the loop sounds from tick 24 until Mute takes effect at
         // the bar line.
         setBool(g, "Stretch", false);
         setBool(g, "Mute", true);
       },
       24.0},
  };
  for (const Row& row : rows) {
    InGraph g(row.type);
    row.setUp(g);
    // Each render puts the clock at the same position and starts it, so only `music` differs
    // between renders.
    auto render = [&](int music) {
      g.doc.SetClockPosition(row.from);
      g.doc.StartClock();
      return g.Play(music, 300);
    };
    // The render of the type as new.
    const std::vector<float> first = render(0);
    // A render over different input (block 5000 on), so every delay line and grain holds other
    // material.
    render(5000);
    g.doc.ResetProcessors();
    // Same start and same input as the first render; only the reset stands between them.
    const std::vector<float> again = render(0);
    // The index of the first differing sample; both renders are 300 blocks of the same type, so
    // equal vectors give the full length.
    const auto at = std::mismatch(first.begin(), first.end(), again.begin()).first - first.begin();
    EXPECT_EQ(at, first.end() - first.begin()) << row.type << " differs from sample " << at;
    // The first render must be audible, or two silent renders would pass.
    EXPECT_GT(Rms(first, 0, first.size()), 1e-3) << row.type;
  }
}

struct Dialogs : QuietDialogs {
  void ReportUnknownContraptions(const std::vector<std::string>& types) override {
    // Each unknown type is recorded as "unknown <type>", so the tests can require an empty list
    // after opening a file.
    for (const auto& t : types) messages.push_back("unknown " + t);
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    // Recorded as "caption|text".
    messages.push_back(caption + "|" + text);
  }
  std::vector<std::string> messages;
};

// R1: TestGen at 440 Hz -> Flanger -> NastyReverb -> SoundOut (AuxOut1 while
// SoundOut is not registered).
struct R1Test : ::testing::Test {
  void SetUp() override {
    RegisterAllContraptionMakers();
    doc = std::make_unique<PFDocument>(&dialogs, nullptr);
    // The folder name carries the process id, so test processes running at the same time use
    // different folders.
    folder = fs::temp_directory_path() / ("pf-library-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    // The document goes first, then the folder it saved into.
    doc.reset();
    fs::remove_all(folder);
  }

  void Build() {
    PFContraption* gen = doc->NewContraptionNamed("TestGen", "");
    PFContraption* flanger = doc->NewContraptionNamed("Flanger", "");
    PFContraption* reverb = doc->NewContraptionNamed("NastyReverb", "");
    PFContraption* out = doc->NewContraptionNamed(OutputType(), "");
    ASSERT_TRUE(gen && flanger && reverb && out);
    ASSERT_TRUE(doc->Connect(gen, 0, flanger, 0));
    ASSERT_TRUE(doc->Connect(flanger, 0, reverb, 0));
    ASSERT_TRUE(doc->Connect(reverb, 0, out, 0));
    // Both reverb outlets go to the output, one to each side.
    ASSERT_TRUE(doc->Connect(reverb, 1, out, 1));
    // TestGen's default amplitude is 0, so the chain would be silent without this.
    Gen().Amplitude.SetValue(0.5);
    Gen().Frequency.SetValue(440.0);
  }

  static const char* OutputType() {
    return ContraptionFactory().FindMaker("SoundOut") ? "SoundOut" : "AuxOut1";
  }
  template <class P> P& Processor(const char* name) {
    // The contraption is looked up by name in the factory, so "TestGen_1" is the first TestGen
    // this test's document made. The caller names the processor class.
    return *static_cast<P*>(ContraptionFactory().FindContraption(name)->GetProcessor());
  }
  PFTestSignalGenerator& Gen() { return Processor<PFTestSignalGenerator>("TestGen_1"); }
  PFFlanger& Flanger() { return Processor<PFFlanger>("Flanger_1"); }
  PFCmixReverb& Reverb() { return Processor<PFCmixReverb>("NastyReverb_1"); }

  // `seconds` of the output, left and right.
  void Render(double seconds, std::vector<float>& left, std::vector<float>& right) {
    // The output is looked up under its type name itself, so it carries that name rather than
    // "<type>_1".
    auto& out = Processor<PFPooledProcessor>(OutputType());
    // Whole blocks only: 2 seconds at 44100 Hz is 88200 / 256 = 344.5, so 344 blocks.
    for (long b = 0; b < long(seconds * SXSampleRate / SXBlockSize); ++b) {
      doc->ProcessBlock();
      const SXSignal *l = nullptr, *r = nullptr;
      out.GetOutputSignals(l, r);
      left.insert(left.end(), l->data(), l->data() + SXBlockSize);
      right.insert(right.end(), r->data(), r->data() + SXBlockSize);
    }
  }

  FixedSeed seed;
  Dialogs dialogs;
  std::unique_ptr<PFDocument> doc;
  fs::path folder;
};

TEST_F(R1Test, ValuesAndPresetsComeBackFromTheFile) {
  Build();
  Flanger().FrequencyRange.SetValue(100.0f, 2500.0f);
  Flanger().Rate.SetValue(0.25);
  // Preset 2 is stored after the range and rate are set but before Feedback changes. It holds 0.9,
  // as the expected text shows in slot 2 between three empty slots.
  ContraptionFactory().FindContraption("Flanger_1")->StorePreset(2);
  Flanger().Feedback.SetValue(0.5);
  Reverb().ReverbTime.SetValue(2.5);
  Reverb().WetDryMix.SetValue(0.3);
  // The noise waveform is stored as 0, the last value of TestGen's expected text.
  Gen().Waveform.SetValue(PFTestSignalGenerator::NoiseWaveform);
  const std::string written = doc->WriteText();
  EXPECT_NE(written.find("\tTestGen\tTestGen_1\t{ 0.5, 440, 0 }\t"), std::string::npos) << written;
  EXPECT_NE(written.find("\tFlanger\tFlanger_1\t{ 100 2500, 0.25, 0.5, 0.7 }\t{ {  }, {  }, "
                         "{ 100 2500, 0.25, 0.9, 0.7 }, {  }"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\tNastyReverb\tNastyReverb_1\t{ 2.5, 0.3 }\t"), std::string::npos) << written;

  const fs::path path = folder / "r1.pfg";
  // The dialog supplies this name when SaveAs asks for one.
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc->SaveAs());
  // The document must be empty before opening, so everything checked afterwards comes from the
  // file.
  ASSERT_TRUE(doc->New());
  EXPECT_EQ(doc->GetContraptionCount(), 0);
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  // The text written back must match the original exactly, presets included.
  EXPECT_EQ(doc->WriteText(), written);
  EXPECT_EQ(Flanger().FrequencyRange.GetHigh(), 2500.0f);
  EXPECT_EQ(Gen().Waveform.GetValue(), PFTestSignalGenerator::NoiseWaveform);
  EXPECT_DOUBLE_EQ(Reverb().ReverbTime.GetValue(), 2.5);

  // The recall brings Feedback back to 0.9; Rate was 0.25 in the preset too, so it stays.
  ContraptionFactory().FindContraption("Flanger_1")->RecallPreset(2);
  EXPECT_DOUBLE_EQ(Flanger().Feedback.GetValue(), 0.9);
  EXPECT_DOUBLE_EQ(Flanger().Rate.GetValue(), 0.25);
}

TEST_F(R1Test, TheChainRendersATailOnBothSides) {
  Build();
  std::vector<float> left, right;
  Render(2.0, left, right);
  for (const auto* side : {&left, &right}) {
    const auto [lo, hi] = std::minmax_element(side->begin(), side->end());
    // Loud, for a feedback of 0.9 lifts a tone the sweep meets up to tenfold
    // and the reverb adds its tail, but nothing runs away.
    EXPECT_LT(std::max(-*lo, *hi), 8.0f);
    // Every sample must be finite on both sides.
    EXPECT_TRUE(std::all_of(side->begin(), side->end(), [](float x) { return std::isfinite(x); }));
    // The second half of each side must be clearly audible.
    EXPECT_GT(Rms(*side, side->size() / 2, side->size() / 2), 0.05);
  }
  // The reverb makes its two sides differ.
  EXPECT_NE(left, right);

  // Silence the tone: the reverb's tail dies away to its noise floor.
  Gen().Amplitude.SetValue(0.0);
  left.clear();
  right.clear();
  // Three seconds of silence in; the last 4410 samples, a tenth of a second, must have an RMS
  // below 1e-5.
  Render(3.0, left, right);
  EXPECT_LT(Rms(left, left.size() - 4410, 4410), 1e-5);
}

// The export's headless render of R1 into a wave file, sampled back.
TEST_F(R1Test, RendersHeadlessToAWaveFile) {
  // AuxOut1 cannot stand in for the export's output.
  if (std::string(OutputType()) != "SoundOut") GTEST_SKIP() << "SoundOut is not registered";
  Build();
  PFExportSettings settings;
  // A 2-second timed segment.
  settings.kind = PFExportKind::TimedSegment;
  settings.record = 2.0;
  settings.path = (folder / "r1.wav").string();
  PFExportProgress quiet;
  ASSERT_EQ(ExportWaveFile(*doc, settings, quiet), PFExportResult::Done);

  WaveFileStats stats;
  ReadWaveFileStats(settings.path.c_str(), stats);
  ASSERT_TRUE(stats.valid);
  EXPECT_EQ(stats.channels, 2);
  EXPECT_EQ(stats.sampleWidth, 2);
  // Within one block of 88200 frames, since the render runs in whole blocks.
  EXPECT_NEAR(double(stats.frames), 2.0 * SXSampleRate, SXBlockSize);
  SXFunctionTable sides(stats.frames); // summed, times 0.76
  LoadWaveFileIntoFunctionTable(sides, settings.path.c_str());
  const std::vector<float> samples(sides.data, sides.data + stats.frames);
  // The second half of the file must still be clearly audible.
  EXPECT_GT(Rms(samples, samples.size() / 2, samples.size() / 2), 0.05);
}

// Every mixing type in one chain behind the tone, each set to unity: the
// output is the tone (upside down), also after the file and a preset.
struct MixingChainTest : R1Test {
  // 36 types, chained outlet 0 to inlet 0, so each stereo type hears the tone on its first inlet
  // only.
  static constexpr const char* kTypes[] = {
      "M2Buss",   "M3Buss",  "M4Buss",  "M6Buss",     "M8Buss",  "M12Buss", "S2Buss",   "S3Buss",  "S4Buss",
      "S6Buss",   "S8Buss",  "S12Buss", "Crossfader", "M2Mixer", "M3Mixer", "M4Mixer",  "M6Mixer", "M8Mixer",
      "M12Mixer", "S2Mixer", "S3Mixer", "S4Mixer",    "S6Mixer", "S8Mixer", "S12Mixer", "P2Mixer", "P3Mixer",
      "P4Mixer",  "P6Mixer", "P8Mixer", "P12Mixer",   "Invert",  "MGain",   "SGain",    "QGain",   "OGain"};

  // Unity for a gain, the centre for a pan, A alone for the fader; `other`
  // gives every property a value of its own instead.
  static void Set(PFContraption* c, bool other) {
    SXPropertyTable* t = c->GetProcessor()->GetPropertyTable();
    for (int i = 0; i < t->GetPropertyCount(); ++i) {
      const std::string& name = t->GetPropertyInfo(i)->name;
      // A name beginning "Pan_" gets the centre, 0.5; "Fade" gets 0; every other property gets 1.
      double v = name.rfind("Pan_", 0) == 0 ? 0.5 : name == "Fade" ? 0.0 : 1.0;
      // Property i gets 0.05 + 0.01 i, so P2Mixer's five properties read 0.05 to 0.09, as the
      // expected text below shows.
      if (other) v = 0.05 + 0.01 * i;
      // Every property of these types is set as a double property.
      static_cast<SXDoubleProperty&>(t->GetProperty(unsigned(i))).SetValue(v);
    }
  }
  void BuildChain() {
    PFContraption* gen = doc->NewContraptionNamed("TestGen", "");
    // Raised from the default of 0 so the tone is heard.
    Gen().Amplitude.SetValue(0.5);
    PFContraption* last = gen;
    for (const char* type : kTypes) {
      PFContraption* c = doc->NewContraptionNamed(type, "");
      ASSERT_NE(c, nullptr) << type;
      Set(c, false);
      // Outlet 0 to inlet 0 at each link.
      ASSERT_TRUE(doc->Connect(last, 0, c, 0));
      last = c;
    }
    PFContraption* out = doc->NewContraptionNamed(OutputType(), "");
    ASSERT_TRUE(doc->Connect(last, 0, out, 0));
  }
  // A second of the chain; its last block is the tone's, turned over once by
  // the inverter.
  void ExpectTheTone() {
    std::vector<float> left, right;
    Render(1.0, left, right);
    // The generator's current block is compared with the chain's last block; within 1e-4 the chain
    // adds no delay and only the inverter flips the sign.
    const SXSignal& tone = Gen().OutletSignal(0);
    for (std::uint32_t j = 0; j < SXBlockSize; ++j)
      ASSERT_NEAR(left[left.size() - SXBlockSize + j], -tone[j], 1e-4) << j;
  }
};

TEST_F(MixingChainTest, AtUnityTheChainPlaysTheToneAlsoAfterTheFileAndAPreset) {
  BuildChain();
  ExpectTheTone();
  const int count = doc->GetContraptionCount();
  // Preset 3 stores the unity values on every contraption, TestGen and the output included, before
  // the mixing types are given other values.
  for (int n = 0; n < count; ++n) doc->GetContraption(n)->StorePreset(3);
  for (const char* type : kTypes) Set(ContraptionFactory().FindContraption(std::string(type) + "_1"), true);
  const std::string written = doc->WriteText();
  EXPECT_NE(written.find("\tP2Mixer\tP2Mixer_1\t{ 0.05, 0.06, 0.07, 0.08, 0.09 }\t"), std::string::npos)
      << written;

  const fs::path path = folder / "mixing.pfg";
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc->SaveAs());
  ASSERT_TRUE(doc->New());
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  // The other values must come back from the file exactly.
  EXPECT_EQ(doc->WriteText(), written);

  // Recalling preset 3 restores unity, so the tone must pass through again.
  for (int n = 0; n < count; ++n) doc->GetContraption(n)->RecallPreset(3);
  ExpectTheTone();
}

} // namespace
