// An offline render holds the document's own sound from its first sample and
// nothing of what played before: every built-in type, fed by TestGen into
// SoundOut, renders the same samples twice through the export's path with
// other sound played live in between; and a whole song exported twice gives
// the same file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "contraptions/Catalogue.h"
#include "contraptions/TestGen.h"
#include "core/Processor.h"
#include "core/Signal.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "engine/SampleFile.h"
#include "engine/WaveTestFiles.h"
#include "support/QuietDialogs.h"

namespace {

using namespace wavetest;

constexpr std::uint32_t RenderBlocksCount = 700; // about 4 s: longer than SDelay's lines
constexpr std::uint32_t LiveBlocks = 300;

std::vector<std::string> BuiltinTypeNames() {
  RegisterAllContraptionMakers();
  std::vector<std::string> names;
  PFContraptionFactory& factory = ContraptionFactory();
  for (int i = 0; i < factory.GetMakerCount(); ++i) {
    PFContraptionMaker* maker = factory.GetMaker(i);
    if (maker->GetCategory() != "VST Plugins") names.push_back(maker->GetTypeName());
  }
  return names;
}

// The values named like a level, which the sources that start silent
// (sequencers, mixers, gains) need set to play.
std::vector<SXDoubleProperty*> Levels(SXSignalProcessor& p) {
  std::vector<SXDoubleProperty*> levels;
  const SXPropertyTable& table = *p.GetPropertyTable();
  for (int i = 0; i < table.GetPropertyCount(); ++i) {
    const std::string& name = table.GetPropertyInfo(i)->name;
    auto* d = dynamic_cast<SXDoubleProperty*>(&table.GetProperty(unsigned(i)));
    if (d && (name.starts_with("Volume") || name.starts_with("Gain") || name == "MasterGain" ||
              name == "InputGain"))
      levels.push_back(d);
  }
  return levels;
}

// A short decaying tone for a voice of Drums, on every step.
void LoadDrum(PFContraption& drums, const TempDir& dir) {
  std::vector<int> samples;
  for (int i = 0; i < 4000; ++i)
    samples.push_back(int(20000.0 * (1.0 - i / 4000.0) * ((i / 40) % 2 ? 1 : -1)));
  const std::string path = dir.File("drum.wav");
  WriteBytes(path, Riff({Fmt(1, 1, 44100, 16), Chunk("data", Samples16(samples))}));
  SXSignalProcessor& p = *drums.GetProcessor();
  const SXPropertyTable& table = *p.GetPropertyTable();
  dynamic_cast<SXCStringProperty&>(table.FindProperty("File_0")).SetValue(path);
  dynamic_cast<SXIntProperty&>(table.FindProperty("Gates_0")).SetValue(0x55555555);
  p.PropertiesChanged();
  PFWaitForSampleLoads();
}

struct Song {
  Song() {
    RegisterAllContraptionMakers();
    source = doc.NewContraptionNamed("TestGen", "");
    gen = static_cast<PFTestSignalGenerator*>(source->GetProcessor());
    gen->Amplitude.SetValue(0.5);
    gen->Frequency.SetValue(330.0);
  }
  PFContraption* Add(const std::string& type) {
    PFContraption* c = doc.NewContraptionNamed(type, "");
    if (!c) return c;
    for (SXDoubleProperty* level : Levels(*c->GetProcessor())) {
      level->SetValue(0.7);
      levels.push_back(level);
    }
    return c;
  }
  void Wire(PFContraption* from, PFContraption* to) {
    const int n = from->GetOutletCount();
    for (int i = 0; i < to->GetInletCount(); ++i) ASSERT_TRUE(doc.Connect(from, n > 1 ? i % n : 0, to, i));
  }

  // As the export renders a pattern without pre-roll; every sample of both sides.
  std::vector<float> Render() {
    doc.ResetProcessors();
    doc.StartClock();
    doc.SetClockPosition(0.0);
    std::vector<float> samples;
    RenderBlocks(doc, RenderBlocksCount, [&](const SXSignal& l, const SXSignal& r) {
      samples.insert(samples.end(), l.data(), l.data() + SXBlockSize);
      samples.insert(samples.end(), r.data(), r.data() + SXBlockSize);
    });
    return samples;
  }
  // Louder noise at other levels, elsewhere in the song, as a person plays
  // between exports; then the document's values again, which no block has
  // taken yet when the render starts.
  void PlayLive() {
    gen->Waveform.SetValue(PFTestSignalGenerator::NoiseWaveform);
    gen->Amplitude.SetValue(1.0);
    for (SXDoubleProperty* level : levels) level->SetValue(0.2);
    doc.SetClockPosition(1000.0);
    doc.StartClock();
    RenderBlocks(doc, LiveBlocks, [](const SXSignal&, const SXSignal&) {});
    gen->Waveform.SetValue(PFTestSignalGenerator::SineWaveform);
    gen->Amplitude.SetValue(0.5);
    for (SXDoubleProperty* level : levels) level->SetValue(0.7);
  }

  QuietDialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
  PFContraption* source = nullptr;
  PFTestSignalGenerator* gen = nullptr;
  std::vector<SXDoubleProperty*> levels;
};

// Index of the first sample that differs (-1 for none), bit for bit.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
  return -1;
}

class RenderTwice : public testing::TestWithParam<std::string> {};

TEST_P(RenderTwice, SecondRenderEqualsTheFirst) {
  const std::string type = GetParam();
  TempDir dir;
  Song song;
  PFContraption* out = nullptr;
  if (type == "TestGen" || type == "SoundOut") {
    out = song.Add("SoundOut");
    song.Wire(song.source, out);
  } else {
    PFContraption* tested = song.Add(type);
    ASSERT_NE(tested, nullptr);
    if (type == "Drums") LoadDrum(*tested, dir);
    out = song.Add("SoundOut");
    ASSERT_NE(out, nullptr);
    if (tested->GetInletCount() > 0) song.Wire(song.source, tested);
    song.Wire(tested->GetOutletCount() > 0 ? tested : song.source, out);
  }

  const std::vector<float> first = song.Render();
  song.PlayLive();
  const std::vector<float> second = song.Render();
  const long at = FirstDifference(first, second);
  EXPECT_EQ(at, -1) << type << ": the second render differs from block " << at / (2 * long(SXBlockSize))
                    << " (" << (at < 0 ? 0.0f : first[std::size_t(at)]) << " then "
                    << (at < 0 ? 0.0f : second[std::size_t(at)]) << ")";
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltinType, RenderTwice, testing::ValuesIn(BuiltinTypeNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return "_" + info.param; });

// The song of the report: Drums through a mixer and SDelay, beside a
// Bassline, an Arpeggiator and 10Harmonics through NastyReverb, played live,
// then exported twice as 8 bars.
TEST(RenderTwiceSong, TwoExportsOfOneSongAreTheSameFile) {
  TempDir dir;
  Song song;
  PFContraption* drums = song.Add("Drums");
  PFContraption* mixer = song.Add("S4Mixer");
  PFContraption* delay = song.Add("SDelay");
  PFContraption* out = song.Add("SoundOut");
  PFContraption* bass = song.Add("Bassline");
  PFContraption* arp = song.Add("Arpeggiator");
  PFContraption* harmonics = song.Add("10Harmonics");
  PFContraption* reverb = song.Add("NastyReverb");
  LoadDrum(*drums, dir);
  PFDocument& doc = song.doc;
  ASSERT_TRUE(doc.Connect(drums, 0, mixer, 0) && doc.Connect(drums, 0, mixer, 1));
  ASSERT_TRUE(doc.Connect(bass, 0, mixer, 2) && doc.Connect(bass, 0, mixer, 3));
  ASSERT_TRUE(doc.Connect(arp, 0, mixer, 4) && doc.Connect(arp, 0, mixer, 5));
  ASSERT_TRUE(doc.Connect(harmonics, 0, reverb, 0));
  ASSERT_TRUE(doc.Connect(reverb, 0, mixer, 6) && doc.Connect(reverb, 1, mixer, 7));
  ASSERT_TRUE(doc.Connect(mixer, 0, delay, 0) && doc.Connect(mixer, 1, delay, 1));
  ASSERT_TRUE(doc.Connect(delay, 0, out, 0) && doc.Connect(delay, 1, out, 1));

  song.PlayLive();
  PFExportProgress quiet;
  PFExportSettings settings;
  settings.record = 8.0;
  settings.path = dir.File("first.wav");
  ASSERT_EQ(ExportWaveFile(doc, settings, quiet), PFExportResult::Done);
  song.PlayLive();
  settings.path = dir.File("second.wav");
  ASSERT_EQ(ExportWaveFile(doc, settings, quiet), PFExportResult::Done);

  const Bytes first = ReadBytes(dir.File("first.wav"));
  const Bytes second = ReadBytes(dir.File("second.wav"));
  ASSERT_EQ(first.size(), 44u + 4u * 705600u);
  EXPECT_TRUE(first == second);
  // Not silence that matches silence.
  int loud = 0;
  for (std::size_t i = 44; i + 1 < first.size(); i += 2)
    loud += std::abs(std::int16_t(first[i] | first[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, 10000);
}

} // namespace
