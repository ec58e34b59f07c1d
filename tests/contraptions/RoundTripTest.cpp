// Every type of the library in a document: played between a tone and the
// output, kept in presets, copied and pasted as the main window does it,
// saved, read back and rendered offline.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>

#include "LibraryTestKit.h"
#include "contraptions/TestGen.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "engine/IOPool.h"
#include "engine/WaveFile.h"
#include "support/QuietDialogs.h"

namespace fs = std::filesystem;

namespace {

using namespace librarykit;

// Types whose chain must be heard once their values are set within range.
std::set<std::string> HeardTypes() {
  std::set<std::string> heard = {"Flanger", "Phaser",     "5Combs",  "RingAM",  "SDelay",
                                 "Shaper",  "DigiGrunge", "MParaEQ", "SParaEQ", "Crossfader",
                                 "Invert",  "MGain",      "SGain",   "QGain",   "OGain"};
  for (const char* family : {"M%dBuss", "S%dBuss", "M%dMixer", "S%dMixer", "P%dMixer"})
    for (int size : FamilySizes) heard.insert(FamilyTypeName(family, size));
  return heard;
}

std::vector<std::string> LibraryTypes() {
  RegisterAllContraptionMakers();
  std::vector<std::string> types;
  PFContraptionFactory& f = ContraptionFactory();
  for (int i = 0; i < f.GetMakerCount(); ++i)
    if (f.GetMaker(i)->GetCategory() != "Input / Output") types.push_back(f.GetMaker(i)->GetTypeName());
  return types;
}

// Every persistent value at `fraction` of the way through its range.
void SetWithinRanges(SXPropertyTable& table, double fraction) {
  for (int i = 0; i < table.GetPropertyCount(); ++i) {
    const SXPropertyInfo& info = *table.GetPropertyInfo(i);
    if (!info.persistent || !(info.maximum > info.minimum)) continue;
    const double v = info.minimum + fraction * (info.maximum - info.minimum);
    SXProperty& p = table.GetProperty(unsigned(i));
    if (auto* d = dynamic_cast<SXDoubleProperty*>(&p))
      d->SetValue(v);
    else if (auto* n = dynamic_cast<SXIntProperty*>(&p))
      n->SetValue(int(v));
    else if (auto* b = dynamic_cast<SXBoolProperty*>(&p))
      b->SetValue(fraction > 0.5);
    else if (auto* r = dynamic_cast<SXRangeProperty*>(&p))
      r->SetValue(float(info.minimum + fraction * 0.5 * (info.maximum - info.minimum)), float(v));
  }
}

std::string TextOf(PFContraption* c) {
  std::ostringstream os;
  os << *c->GetProcessor();
  return os.str();
}

struct LibraryRoundTrip : ::testing::Test {
  void SetUp() override {
    RegisterAllContraptionMakers();
    folder = fs::temp_directory_path() / ("pf-roundtrip-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    doc.New();
    fs::remove_all(folder);
  }
  static const char* OutputType() {
    return ContraptionFactory().FindMaker("SoundOut") ? "SoundOut" : "AuxOut1";
  }

  FixedSeed seed;
  QuietDialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
  fs::path folder;
};

TEST_F(LibraryRoundTrip, EveryTypePlaysKeepsItsValuesAndRenders) {
  const std::set<std::string> heard = HeardTypes();
  for (const std::string& type : LibraryTypes()) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(doc.New());
    PFContraption* tone = doc.NewContraptionNamed("TestGen", "Tone_1");
    PFContraption* c = doc.NewContraptionNamed(type, "");
    PFContraption* out = doc.NewContraptionNamed(OutputType(), "");
    ASSERT_TRUE(tone && c && out);
    static_cast<PFTestSignalGenerator*>(tone->GetProcessor())->Amplitude.SetValue(0.5);
    if (c->GetInletCount() > 0) {
      ASSERT_TRUE(doc.Connect(tone, 0, c, 0));
    }
    for (int o = 0; o < std::min(2, c->GetOutletCount()); ++o) ASSERT_TRUE(doc.Connect(c, o, out, o));
    SXPropertyTable& table = *c->GetProcessor()->GetPropertyTable();
    SetWithinRanges(table, 0.37);

    // Played: nothing breaks, and the effects are heard.
    auto& sink = *static_cast<PFPooledProcessor*>(out->GetProcessor());
    std::vector<float> left;
    for (int b = 0; b < 200; ++b) {
      doc.ProcessBlock();
      const SXSignal *l = nullptr, *r = nullptr;
      sink.GetOutputSignals(l, r);
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        ASSERT_TRUE(std::isfinite((*l)[i]) && std::isfinite((*r)[i])) << "block " << b;
        left.push_back((*l)[i]);
      }
    }
    if (heard.count(type)) {
      EXPECT_GT(Rms(left, left.size() / 2, left.size() / 2), 1e-3);
    }
    // Taken after playing: a type may settle its own values as it plays (the
    // endless glides widen a range narrower than one spacing).
    const std::string values = TextOf(c);

    // A preset brings the values back (a recall of the current slot does
    // nothing, so another slot becomes current first).
    c->StorePreset(4);
    SetWithinRanges(table, 0.81);
    c->StorePreset(5);
    c->RecallPreset(4);
    EXPECT_EQ(TextOf(c), values);

    // Copy and paste: the record under a fresh name, read into a new one.
    std::ostringstream copied;
    c->Write(copied);
    std::istringstream pasting(copied.str());
    std::string typeName, name;
    ASSERT_TRUE(ReadToken(pasting, typeName) && ReadToken(pasting, name));
    EXPECT_EQ(typeName, type);
    PFContraption* pasted = doc.NewContraptionNamed(typeName, name);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted->GetName(), c->GetName());
    ASSERT_TRUE(pasted->Read(pasting));
    EXPECT_EQ(TextOf(pasted), values);
    // A type without properties has nothing to keep in a preset.
    EXPECT_EQ(pasted->IsPresetFilled(4), table.GetPropertyCount() > 0);
    doc.DeleteContraption(pasted);

    // Saved and read back, to the letter.
    const std::string written = doc.WriteText();
    dialogs.saveName = (folder / "roundtrip.pfg").string();
    ASSERT_TRUE(doc.SaveAs());
    ASSERT_TRUE(doc.New());
    ASSERT_TRUE(doc.OpenFile(*dialogs.saveName));
    EXPECT_EQ(doc.WriteText(), written);

    // Rendered offline.
    if (std::string(OutputType()) != "SoundOut") continue;
    PFExportSettings settings;
    settings.kind = PFExportKind::TimedSegment;
    settings.record = 0.5;
    settings.path = (folder / "roundtrip.wav").string();
    PFExportProgress quiet;
    ASSERT_EQ(ExportWaveFile(doc, settings, quiet), PFExportResult::Done);
    WaveFileStats stats;
    ReadWaveFileStats(settings.path.c_str(), stats);
    ASSERT_TRUE(stats.valid);
    EXPECT_NEAR(double(stats.frames), 0.5 * SXSampleRate, SXBlockSize);
  }
}

// Texts (file names on Linux may hold any control character) are saved and
// reopened to the same characters, as values and in presets: every text of
// every type, each holding every control character, NUL included.
TEST_F(LibraryRoundTrip, EveryTextKeepsItsControlCharactersThroughTheFile) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += char(c);
  controls += char(0x7f);
  struct Text {
    std::string contraption, property, value, preset;
  };
  std::vector<Text> texts;
  std::set<std::string> types;
  ASSERT_TRUE(doc.New());
  PFContraptionFactory& f = ContraptionFactory();
  for (int m = 0; m < f.GetMakerCount(); ++m) {
    PFContraption* c = doc.NewContraptionNamed(f.GetMaker(m)->GetTypeName(), "");
    ASSERT_NE(c, nullptr) << f.GetMaker(m)->GetTypeName();
    SXPropertyTable& table = *c->GetProcessor()->GetPropertyTable();
    std::vector<std::pair<SXCStringProperty*, Text>> own;
    for (int i = 0; i < table.GetPropertyCount(); ++i) {
      const SXPropertyInfo& info = *table.GetPropertyInfo(i);
      if (info.typeId != SXProperty::CStringType || !info.persistent) continue;
      auto& p = static_cast<SXCStringProperty&>(table.GetProperty(unsigned(i)));
      const std::string value = info.name + controls + ".wav";
      own.push_back({&p, {c->GetName(), info.name, value, std::string(value.rbegin(), value.rend())}});
    }
    if (own.empty()) {
      doc.DeleteContraption(c);
      continue;
    }
    types.insert(c->GetMaker()->GetTypeName());
    for (auto& [p, t] : own) p->SetValue(std::string_view(t.preset));
    c->StorePreset(3);
    for (auto& [p, t] : own) {
      p->SetValue(std::string_view(t.value));
      texts.push_back(t);
    }
  }
  for (const char* type : {"LoopPlayer", "Drums", "BubbleBlower", "SSpat", "SoundIn", "SoundOut"})
    EXPECT_EQ(types.count(type), 1u) << type;

  const std::string written = doc.WriteText();
  dialogs.saveName = (folder / "texts.pfg").string();
  ASSERT_TRUE(doc.SaveAs());
  ASSERT_TRUE(doc.New());
  ASSERT_TRUE(doc.OpenFile(*dialogs.saveName));
  EXPECT_EQ(doc.WriteText(), written);
  auto textOf = [&f](const Text& t) {
    PFContraption* c = f.FindContraption(t.contraption);
    return c ? static_cast<SXCStringProperty&>(
                   c->GetProcessor()->GetPropertyTable()->FindProperty(t.property))
                   .GetText()
             : "(no " + t.contraption + ")";
  };
  for (const Text& t : texts) EXPECT_EQ(textOf(t), t.value) << t.contraption << " " << t.property;
  for (const Text& t : texts)
    if (PFContraption* c = f.FindContraption(t.contraption)) c->RecallPreset(3);
  for (const Text& t : texts)
    EXPECT_EQ(textOf(t), t.preset) << t.contraption << " " << t.property << " (preset)";
}

} // namespace
