// Plug-in hosting: the plug-in folder scan and its names, the makers'
// refusals, the processor with the project's test plug-in in each of its
// variants, and Debian's plug-ins played, rendered, saved and read back.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "ContraptionTestKit.h"
#include "WaveTestFiles.h"
#include "engine/ExportWave.h"
#include "engine/Notices.h"
#include "support/VSTPluginKit.h"

namespace {

using namespace testkit;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- names

TEST(VSTNames, TypeNamesOfPluginFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"Big Reverb.so", "Big_Reverb"},
      {"MVerb-vst.so", "MVerb-vst"},
      {"tab\there\x01.so", "tab_here_"}, // every character a document field could split at
      {"say \"hi\".so", "say__hi_"},
      {"twice.so.so", "twice.so"}, // only the final ".so" goes
      {".so", ""},                 // nothing left: no type
      {"effect.dll", ""},
      {"libfoo.so.1", ""},
      {"upper.SO", ""},
  };
  for (const auto& [file, type] : cases) EXPECT_EQ(VSTTypeNameOfFile(file), type) << file;
}

TEST(VSTNames, ParameterTextsAreCutThenTrimmed) {
  struct Case {
    const char* text;
    int max;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  Cutoff Frequency", 8, "Cutoff"}, // cut at index 8, then the blanks go
      {"Gain   ", 8, "Gain"},
      {"          Hidden", 8, ""}, // blanks beyond the cut never reach past it
      {"123456789012", 9, "123456789"},
      {"", 8, ""},
  };
  for (const Case& c : cases) {
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    EXPECT_STREQ(TrimVSTParameterName(buffer, c.max), c.trimmed) << c.text;
  }
}

TEST(VSTNames, MenuOrderIgnoresCaseAndIsTotal) {
  std::vector<std::string> names = {"gamma", "beta", "Beta", "Alpha", "alpha2"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return VSTMenuOrder(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha2", "Beta", "beta", "gamma"}));
}

// ---------------------------------------------------------------- the scan

std::vector<std::string> Captions(const PFVSTPluginMenu& menu) {
  std::vector<std::string> out;
  for (const PFVSTPluginMenu& item : menu.items) out.push_back(item.caption);
  return out;
}

TEST(VSTScan, SubfoldersComeFirstThenPluginsEachInCaseInsensitiveOrder) {
  vstkit::PluginFolder f("scan");
  const fs::path good = vstkit::TestPluginFile("PfGood");
  for (const char* name :
       {"beta.so", "Alpha.so", "gamma.so", "Big Reverb.so", "Zeta/Delta.so", "Zeta/Inner/Eta.so"})
    f.Add(good, name);
  fs::create_directories(f.root / "Aardvark empty");
  std::ofstream(f.root / "Aardvark empty" / "readme.txt") << "no plug-in here";
  std::ofstream(f.root / "libhelper.so.1") << "not a plug-in name";
  fs::create_directory_symlink(f.root, f.root / "Zeta" / "Back"); // a cycle, walked once

  PFVSTPluginMenu menu;
  ASSERT_TRUE(ScanVSTPluginFolder(f.root, menu));
  EXPECT_EQ(Captions(menu), (std::vector<std::string>{"Zeta", "Alpha", "beta", "Big_Reverb", "gamma"}));
  const PFVSTPluginMenu& zeta = menu.items[0];
  EXPECT_EQ(zeta.makerIndex, -1);
  EXPECT_EQ(Captions(zeta), (std::vector<std::string>{"Inner", "Delta"}));
  EXPECT_EQ(Captions(zeta.items[0]), (std::vector<std::string>{"Eta"}));

  const PFVSTPluginMenu& reverb = menu.items[3];
  auto* maker = dynamic_cast<VSTContraptionMaker*>(ContraptionFactory().GetMaker(reverb.makerIndex));
  ASSERT_NE(maker, nullptr);
  EXPECT_EQ(maker->GetTypeName(), "Big_Reverb");
  EXPECT_EQ(maker->GetCategory(), "VST Plugins");
  EXPECT_EQ(maker->GetHelpContext(), 1025);
  EXPECT_EQ(maker->LibraryPath(), (f.root / "Big Reverb.so").string());

  // Scanning the same files again finds the same makers and says nothing.
  PFVSTPluginMenu again;
  ASSERT_TRUE(ScanVSTPluginFolder(f.root, again));
  EXPECT_EQ(again.items[3].makerIndex, reverb.makerIndex);
  EXPECT_TRUE(TakePendingNotices().empty());

  PFVSTPluginMenu none;
  EXPECT_FALSE(ScanVSTPluginFolder(f.root / "Aardvark empty", none));
  EXPECT_FALSE(ScanVSTPluginFolder(f.root / "missing", none));
  EXPECT_TRUE(none.items.empty());
}

TEST(VSTScan, ATakenTypeNameIsRefusedWithANotice) {
  RegisterBuiltinMakers();
  vstkit::PluginFolder first("taken-first"), second("taken-second");
  first.Add(vstkit::TestPluginFile("PfGood"), "Epsilon.so");
  second.Add(vstkit::TestPluginFile("PfGood"), "Epsilon.so");
  second.Add(vstkit::TestPluginFile("PfGood"), "SoundIn.so");
  PFVSTPluginMenu a, b;
  ASSERT_TRUE(ScanVSTPluginFolder(first.root, a));
  TakePendingNotices();
  EXPECT_FALSE(ScanVSTPluginFolder(second.root, b));
  const std::vector<PFNotice> notices = TakePendingNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].text.find((second.root / "Epsilon.so").string()), std::string::npos)
      << notices[0].text;
  EXPECT_NE(notices[0].text.find((first.root / "Epsilon.so").string()), std::string::npos) << notices[0].text;
  EXPECT_NE(notices[1].text.find("SoundIn"), std::string::npos) << notices[1].text;
  EXPECT_EQ(dynamic_cast<VSTContraptionMaker*>(ContraptionFactory().FindMaker("SoundIn")), nullptr);
}

// ---------------------------------------------------------------- contraptions

struct VSTTest : ::testing::Test {
  void SetUp() override {
    RegisterTestMakers();
    vstkit::SharedPlugins::Get();
    TakePendingNotices();
  }
  void TearDown() override {
    SetNoticeHandler({});
    for (const char* v : {"PfGood", "PfReports"}) {
      try {
        vstkit::ClearRequests(Probe(v));
      } catch (const std::runtime_error&) { // not loaded yet
      }
    }
    for (const char* v : {"PF_TEST_PLUGIN_INPUTS", "PF_TEST_PLUGIN_PARAMS", "PF_TEST_PLUGIN_TEXT",
                          "PF_TEST_PLUGIN_RAISE_PINS", "PF_TEST_PLUGIN_NAME_THROWS", "PF_TEST_PLUGIN_ECHO"})
      unsetenv(v);
  }

  PFContraption* Make(const std::string& type) { return doc.NewContraptionNamed(type, {}); }
  static VSTSignalProcessor& P(PFContraption* c) {
    return *static_cast<VSTSignalProcessor*>(c->GetProcessor());
  }
  static SXDoubleProperty& Param(PFContraption* c, int i) {
    return static_cast<SXDoubleProperty&>(P(c).GetPropertyTable()->GetProperty(unsigned(i)));
  }
  static PfTestProbe& Probe(const std::string& type) {
    return vstkit::Probe(vstkit::SharedPlugins::Get().File(type));
  }
  static float Out(PFContraption* c, int outlet) { return c->GetProcessor()->OutletSignal(outlet)[0]; }

  Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
};

TEST_F(VSTTest, RefusedPluginsSayWhyThenGiveTheGeneralWarningOnceTheLockIsFree) {
  vstkit::PluginFolder broken("broken");
  std::ofstream(broken.root / "Broken.so") << "not a library";
  PFVSTPluginMenu menu;
  ASSERT_TRUE(ScanVSTPluginFolder(broken.root, menu));

  std::vector<PFNotice> shown;
  bool lockFree = true;
  SetNoticeHandler([&](const PFNotice& n) {
    lockFree = lockFree && GraphLockFreeElsewhere(*doc.GetGraph());
    shown.push_back(n);
  });
  struct Case {
    const char* type;
    const char* caption;
    std::string text;
    bool closed; // an instance was made, so it must have been closed again
  };
  const Case cases[] = {
      {"PfBadMagic", "", "bad magic", true},
      {"PfIdOther", "", "bad id", true},
      {"PfNoEntry", "", "main didn't return a ptr", false},
      {"PfNullEntry", "", "no dispatcher", false},
      {"Broken", "bad dll handle", (broken.root / "Broken.so").string(), false},
  };
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) { // a failed library is tried again
      shown.clear();
      EXPECT_EQ(Make(c.type), nullptr) << c.type;
      ASSERT_EQ(shown.size(), 2u) << c.type;
      EXPECT_EQ(shown[0].caption, c.caption) << c.type;
      EXPECT_EQ(shown[0].text.substr(0, c.text.size()), c.text) << c.type;
      EXPECT_EQ(shown[1].text, "An error occured while creating a VST Plugin contraption.");
      EXPECT_EQ(shown[1].caption, "Unsupported VST Plugin");
      EXPECT_TRUE(shown[1].warning);
    }
    if (c.closed) {
      EXPECT_EQ(Probe(c.type).instances, 0) << c.type;
    }
  }
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(doc.GetContraptionCount(), 0);
}

TEST_F(VSTTest, OpensAnInstanceWhosePropertiesMirrorItsParameters) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  PFContraption* c = Make("PfGood");
  ASSERT_NE(c, nullptr);
  // The plug-in's start-up and entry point changed the rounding; the host keeps its own.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_TRUE(TakePendingNotices().empty());
  EXPECT_EQ(c->GetName(), "PfGood_1");
  PfTestProbe& probe = Probe("PfGood");
  const int instances = probe.instances - 1;
  EXPECT_EQ(probe.sampleRate, 44100.0f);
  EXPECT_EQ(probe.blockSize, 256);
  EXPECT_EQ(probe.versionAnswer, 2);
  EXPECT_EQ(probe.idDuringEntry, 0);
  EXPECT_EQ(probe.idAfterEntry, 0x50665473);
  EXPECT_EQ(probe.pinAnswer, 1);
  EXPECT_EQ(c->GetInletCount(), 2);
  EXPECT_EQ(c->GetOutletCount(), 2);

  SXPropertyTable& table = *P(c).GetPropertyTable();
  ASSERT_EQ(table.GetPropertyCount(), 3);
  const char* names[] = {"Left gai", "Right", "Offset"};
  const double values[] = {0.5, 0.5, 0.0};
  for (int i = 0; i < 3; ++i) {
    const SXPropertyInfo* info = table.GetPropertyInfo(i);
    EXPECT_EQ(info->name, names[i]);
    EXPECT_EQ(info->typeId, SXProperty::DoubleType);
    EXPECT_EQ(info->minimum, 0.0);
    EXPECT_EQ(info->maximum, 1.0);
    EXPECT_TRUE(info->persistent);
    EXPECT_EQ(Param(c, i).GetValue(), values[i]);
    EXPECT_FALSE(Param(c, i).IsChanged()) << "nothing is sent back before it is written";
  }
  EXPECT_EQ(table.IndexOf("Offset"), 2);
  EXPECT_EQ(P(c).ParameterText(effGetParamDisplay, 0), "500000000");
  EXPECT_EQ(P(c).ParameterText(effGetParamLabel, 0), "units");

  // The second of a type takes the descriptors of the first.
  const int queries = probe.nameQueries;
  PFContraption* second = Make("PfGood");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(probe.nameQueries, queries);
  EXPECT_EQ(P(second).GetPropertyTable()->GetPropertyInfo(0), table.GetPropertyInfo(0));

  doc.DeleteContraption(second);
  doc.DeleteContraption(c);
  EXPECT_EQ(probe.instances, instances);
}

TEST_F(VSTTest, PlaysCopiesOfItsInputsAndSendsOnlyChangedParameters) {
  PFContraption* gen = Make("TestGen");
  PFContraption* c = Make("PfGood");
  ASSERT_TRUE(doc.Connect(gen, 0, c, 0)); // inlet 1 reads the silent signal
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  PfTestProbe& probe = Probe("PfGood");
  const int calls = probe.setParameterCalls;

  doc.ProcessBlock();
  EXPECT_EQ(Out(c, 0), 1.0f); // 1 * 2 * 0.5
  EXPECT_EQ(Out(c, 1), 0.0f);
  // The plug-in scribbled over its inputs: only its own copies.
  EXPECT_EQ(Out(gen, 0), 1.0f);
  EXPECT_EQ(SXSilentSignal[0], 0.0f);
  EXPECT_EQ(probe.setParameterCalls, calls);

  Param(c, 2).SetValue(0.25);
  doc.ProcessBlock();
  EXPECT_EQ(probe.setParameterCalls, calls + 1);
  EXPECT_EQ(probe.lastSetIndex, 2);
  EXPECT_EQ(probe.lastSetValue, 0.25f);
  EXPECT_FALSE(Param(c, 2).IsChanged());
  EXPECT_EQ(Out(c, 0), 1.25f);
  doc.ProcessBlock();
  EXPECT_EQ(probe.setParameterCalls, calls + 1);

  // A stored value outside the range stays as written and reaches the plug-in clamped.
  Param(c, 0).SetValue(7.0);
  doc.ProcessBlock();
  EXPECT_EQ(probe.lastSetValue, 1.0f);
  EXPECT_EQ(Param(c, 0).GetValue(), 7.0);
}

TEST_F(VSTTest, AnAccumulatingPluginAddsIntoZeroedOutputs) {
  PFContraption* gen = Make("TestGen");
  PFContraption* c = Make("PfAccumulate");
  ASSERT_TRUE(doc.Connect(gen, 0, c, 0));
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  for (int block = 0; block < 3; ++block) {
    doc.ProcessBlock();
    EXPECT_EQ(Out(c, 0), 1.0f) << block;
  }
}

TEST_F(VSTTest, FortyInputsGetFortyInlets) {
  PFContraption* gen = Make("TestGen");
  PFContraption* c = Make("PfWide");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetInletCount(), 40);
  EXPECT_EQ(c->GetOutletCount(), 1);
  ASSERT_TRUE(doc.Connect(gen, 0, c, 0));
  ASSERT_TRUE(doc.Connect(gen, 0, c, 39));
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  doc.ProcessBlock();
  EXPECT_EQ(Out(c, 0), 2.0f);
}

TEST_F(VSTTest, CountsThePluginGivesAreChecked) {
  ASSERT_NE(Make("PfGood"), nullptr);
  PfTestProbe& probe = Probe("PfGood");
  const int instances = probe.instances;
  setenv("PF_TEST_PLUGIN_INPUTS", "-2", 1);
  EXPECT_EQ(Make("PfGood"), nullptr);
  unsetenv("PF_TEST_PLUGIN_INPUTS");
  std::vector<PFNotice> notices = TakePendingNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].caption, "bad pin counts");
  EXPECT_NE(notices[0].text.find("-2 inputs and 2 outputs"), std::string::npos) << notices[0].text;
  EXPECT_EQ(notices[1].caption, "Unsupported VST Plugin");
  EXPECT_EQ(probe.instances, instances);

  // Later instances reporting other parameter counts than the type's first
  // never reach past its descriptors.
  setenv("PF_TEST_PLUGIN_PARAMS", "7", 1);
  PFContraption* more = Make("PfGood");
  setenv("PF_TEST_PLUGIN_PARAMS", "1", 1);
  PFContraption* fewer = Make("PfGood");
  unsetenv("PF_TEST_PLUGIN_PARAMS");
  ASSERT_TRUE(more && fewer);
  EXPECT_EQ(P(more).ParameterCount(), 3);
  EXPECT_EQ(P(fewer).ParameterCount(), 1);
  EXPECT_EQ(P(fewer).GetPropertyTable()->IndexOf("Offset"), -1);
  EXPECT_NE(doc.WriteText().find("\tPfGood\t" + fewer->GetName() + "\t{ 0.5 }"), std::string::npos);
}

// Types of their own, so their parameters are still to be described.
TEST_F(VSTTest, WhatAPluginAnswersCannotTakeTheHostDown) {
  vstkit::PluginFolder fresh("answers");
  for (const char* type : {"PfHuge", "PfThrows", "PfRaises", "PfTalks"})
    fresh.Add(vstkit::TestPluginFile("PfGood"), std::string(type) + ".so");
  PFVSTPluginMenu menu;
  ASSERT_TRUE(ScanVSTPluginFolder(fresh.root, menu));
  const auto probe = [&](const char* type) -> PfTestProbe& {
    return vstkit::Probe(fresh.root / (std::string(type) + ".so"));
  };
  const auto refusedWith = [](const std::string& caption, const std::string& text) {
    const std::vector<PFNotice> notices = TakePendingNotices();
    return notices.size() == 2 && notices[0].caption == caption &&
           notices[0].text.find(text) != std::string::npos && notices[1].caption == "Unsupported VST Plugin";
  };

  // Parameter counts past the bound are refused before a descriptor is made.
  const VSTContraptionMaker& huge = vstkit::Maker("PfHuge");
  for (int count : {2147483647, 1000000, VSTContraptionMaker::MaxParameters + 1}) {
    setenv("PF_TEST_PLUGIN_PARAMS", std::to_string(count).c_str(), 1);
    EXPECT_EQ(Make("PfHuge"), nullptr) << count;
    EXPECT_TRUE(refusedWith("bad parameter count", "reports " + std::to_string(count) + " parameters"))
        << count;
    EXPECT_FALSE(huge.ClassInfo().initialised);
    EXPECT_TRUE(huge.ClassInfo().descriptors.empty());
    EXPECT_EQ(probe("PfHuge").instances, 0);
  }
  setenv("PF_TEST_PLUGIN_PARAMS", std::to_string(VSTContraptionMaker::MaxParameters).c_str(), 1);
  PFContraption* most = Make("PfHuge");
  ASSERT_NE(most, nullptr);
  EXPECT_EQ(P(most).ParameterCount(), VSTContraptionMaker::MaxParameters);
  unsetenv("PF_TEST_PLUGIN_PARAMS");

  // A failure while the names are asked leaves the class information as it
  // was and the instance closed; the next attempt describes every parameter once.
  const VSTContraptionMaker& throws = vstkit::Maker("PfThrows");
  setenv("PF_TEST_PLUGIN_NAME_THROWS", "2", 1);
  EXPECT_EQ(Make("PfThrows"), nullptr);
  unsetenv("PF_TEST_PLUGIN_NAME_THROWS");
  EXPECT_TRUE(refusedWith("", "bad_alloc"));
  EXPECT_FALSE(throws.ClassInfo().initialised);
  EXPECT_TRUE(throws.ClassInfo().descriptors.empty());
  EXPECT_EQ(probe("PfThrows").instances, 0);
  ASSERT_NE(Make("PfThrows"), nullptr);
  EXPECT_EQ(throws.ClassInfo().descriptors.size(), 3u);

  // Pins raised after they were checked do not reach the processor.
  setenv("PF_TEST_PLUGIN_RAISE_PINS", "100000", 1);
  PFContraption* raises = Make("PfRaises");
  unsetenv("PF_TEST_PLUGIN_RAISE_PINS");
  ASSERT_NE(raises, nullptr);
  EXPECT_EQ(raises->GetInletCount(), 2);
  EXPECT_EQ(raises->GetOutletCount(), 2);
  ASSERT_TRUE(doc.Connect(raises, 0, Make("TestSink"), 0));
  doc.ProcessBlock();

  // Texts far past the interface's limits fit and are cut as usual.
  setenv("PF_TEST_PLUGIN_TEXT", "3000", 1);
  PFContraption* talks = Make("PfTalks");
  ASSERT_NE(talks, nullptr);
  EXPECT_EQ(P(talks).GetPropertyTable()->GetPropertyInfo(0)->name, "abcdefgh");
  EXPECT_EQ(P(talks).ParameterText(effGetParamDisplay, 1), "abcdefghi");
  EXPECT_EQ(P(talks).ParameterText(effGetParamLabel, 2), "abcdefgh");
  EXPECT_TRUE(TakePendingNotices().empty());
}

// A plug-in record made here, for what no library needs to show: the editor
// rectangle a plug-in leaves null, inverted or huge.
TEST(VSTEditorSize, EmptyOrCappedWhereThePluginGivesNothingSound) {
  static ERect rect;
  static bool giveRect;
  AEffect effect{};
  effect.magic = kEffectMagic;
  effect.dispatcher = [](AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr,
                         float) -> std::intptr_t {
    if (opcode == effEditGetRect && giveRect) *static_cast<ERect**>(ptr) = &rect;
    return 0;
  };
  SXDynamicPropertyTable::ClassInfo info;
  VSTSignalProcessor processor(nullptr, &effect, {}, info);
  struct Case {
    bool give;
    ERect rect;
    int width, height;
  } cases[] = {
      {false, {}, 0, 0},
      {true, {10, 20, 110, 220}, 200, 100},
      {true, {0, 0, -5, 40}, 0, 0},
      {true, {0, 0, 30000, 30000}, VSTSignalProcessor::MaxEditorSide, VSTSignalProcessor::MaxEditorSide},
  };
  for (const Case& c : cases) {
    giveRect = c.give;
    rect = c.rect;
    int w = -1, h = -1;
    processor.EditorSize(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height))
        << c.rect.bottom << "," << c.rect.right;
  }
}

// The suspend and resume before a render tell the plug-in its sample rate,
// which clears this one's echo; the reset of reading values keeps it.
TEST_F(VSTTest, TheRendersResetForgetsAPluginsEchoAndReadingValuesKeepsIt) {
  PFContraption* gen = Make("TestGen");
  setenv("PF_TEST_PLUGIN_ECHO", "1", 1);
  PFContraption* c = Make("PfGood");
  unsetenv("PF_TEST_PLUGIN_ECHO");
  ASSERT_TRUE(doc.Connect(gen, 0, c, 0));
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  SXDoubleProperty& level = ProcessorOf<Source>(gen).gain;
  PfTestProbe& probe = Probe("PfGood");
  const int offs = probe.mainsOff, ons = probe.mainsOn;

  level.SetValue(1.0);
  doc.ProcessBlock();
  level.SetValue(0.5);
  doc.ProcessBlock();
  EXPECT_EQ(Out(c, 0), 1.5f); // 0.5 and the echo of 1
  std::istringstream same("{ 0.5, 0.5, 0 }");
  P(c).ReadProperties(same);
  doc.ProcessBlock();
  EXPECT_EQ(Out(c, 0), 1.0f);
  doc.ResetProcessors();
  EXPECT_EQ(probe.sampleRate, 44100.0f);
  EXPECT_EQ(probe.blockSize, 256);
  EXPECT_EQ(probe.mainsOff, offs + 2);
  EXPECT_EQ(probe.mainsOn, ons + 2);
  doc.ProcessBlock();
  EXPECT_EQ(Out(c, 0), 0.5f);
}

TEST_F(VSTTest, APluginAnsweringIdentifyWithZeroThroughMainIsTaken) {
  EXPECT_NE(Make("PfIdZero"), nullptr);
  EXPECT_TRUE(TakePendingNotices().empty());
}

TEST_F(VSTTest, ParametersSurviveADocumentAPresetAndAShortText) {
  PFContraption* c = Make("PfGood");
  for (int i = 0; i < 3; ++i) Param(c, i).SetValue(0.75 / (1 << i));
  c->StorePreset(3);
  const std::string text = doc.WriteText();
  EXPECT_NE(text.find("\tPfGood\tPfGood_1\t{ 0.75, 0.375, 0.1875 }"), std::string::npos) << text;

  wavetest::TempDir dir;
  dialogs.saveName = dir.File("plugin.pfg");
  ASSERT_TRUE(doc.SaveAs());
  ASSERT_TRUE(doc.New());
  ASSERT_TRUE(doc.OpenFile(dir.File("plugin.pfg")));
  EXPECT_TRUE(dialogs.messages.empty());
  c = ContraptionFactory().FindContraption("PfGood_1");
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Param(c, i).GetValue(), 0.75 / (1 << i));
    EXPECT_FALSE(Param(c, i).IsChanged()) << "sent to the plug-in as the document was read";
    EXPECT_FLOAT_EQ(P(c).GetParameter(i), 0.75f / (1 << i));
  }
  EXPECT_EQ(doc.WriteText(), text);

  // A text with fewer values than parameters: the rest keep theirs; the
  // plug-in's mains went off and on for the read.
  PfTestProbe& probe = Probe("PfGood");
  const int offs = probe.mainsOff;
  std::istringstream shortText("{ 0.5 }");
  P(c).ReadProperties(shortText);
  EXPECT_EQ(probe.mainsOff, offs + 1);
  EXPECT_FLOAT_EQ(P(c).GetParameter(0), 0.5f);
  EXPECT_FLOAT_EQ(P(c).GetParameter(1), 0.375f);

  c->RecallPreset(3);
  EXPECT_FLOAT_EQ(P(c).GetParameter(0), 0.75f);
}

// Records what the processor tells an open editor.
struct EditorLink : PFVSTEditorLink {
  void PluginParameterChanged(int index) override { changed.push_back(index); }
  std::vector<int> changed;
};

TEST_F(VSTTest, ParametersThePluginChangesItselfComeBackOnEitherThread) {
  PFContraption* c = Make("PfAutomate");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  c->StorePreset(0);
  // From its editor, on the GUI thread: the plug-in's own values once the
  // call is over, whatever it reports (a bad index is dropped, its value 1
  // for a report of 3 or NaN, 0.375 for a report of -0.95), also for an edit
  // told only by its end; nothing is marked to be sent back.
  P(c).Dispatch(effEditIdle);
  const double own[] = {1.0, 0.625, 0.375};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Param(c, i).GetValue(), own[i]) << i;
    EXPECT_FALSE(Param(c, i).IsChanged()) << i;
  }
  EXPECT_EQ(c->GetCurrentPreset(), -1);

  // The editor learns of each parameter reported once, in index order.
  EditorLink link;
  P(c).editorForm = &link;
  c->StorePreset(1);
  P(c).Dispatch(effEditIdle);
  EXPECT_EQ(link.changed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c->GetCurrentPreset(), 1); // the editor's business now
  P(c).editorForm = nullptr;

  // A program it loads itself: every parameter is read again, but for one
  // the host has written and not yet sent.
  Param(c, 1).SetValue(0.5);
  P(c).Dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(Param(c, 0).GetValue(), 0.25);
  EXPECT_EQ(Param(c, 1).GetValue(), 0.5);
  EXPECT_TRUE(Param(c, 1).IsChanged());
  EXPECT_EQ(Param(c, 2).GetValue(), 0.125);
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  std::thread([&] { P(c).Dispatch(effSetProgram, 0, 4); }).join();
  EXPECT_EQ(Param(c, 0).GetValue(), 0.25); // read on the GUI thread
  c->StorePreset(1);
  PFMessagePost::Global().Deliver();
  EXPECT_EQ(Param(c, 0).GetValue(), 0.5);
  EXPECT_EQ(Param(c, 2).GetValue(), 0.25);
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  c->StorePreset(1);

  // From its processing on the audio thread: read when the GUI thread takes
  // its messages.
  std::thread([&] { doc.ProcessBlock(); }).join();
  EXPECT_EQ(c->GetCurrentPreset(), 1);
  PFMessagePost::Global().Deliver();
  EXPECT_EQ(Param(c, 1).GetValue(), 0.75);
  EXPECT_EQ(c->GetCurrentPreset(), -1);

  // A message for a contraption deleted meanwhile goes nowhere.
  std::thread([&] { doc.ProcessBlock(); }).join();
  doc.DeleteContraption(c);
  PFMessagePost::Global().Deliver();
}

// A plug-in that tells of each value the host gives it, by the value or by
// "update display", before or after it stores it: a document opened holds
// the values it was saved with, and the plug-in plays them; so do values
// sent by a block and by the generic editor.
TEST_F(VSTTest, APluginReportingTheValuesTheHostGivesItKeepsTheHostsValues) {
  PFContraption* c = Make("PfReports");
  ASSERT_NE(c, nullptr);
  PfTestProbe& probe = Probe("PfReports");
  const double values[] = {0.25, 0.75, 0.125};
  for (int i = 0; i < 3; ++i) Param(c, i).SetValue(values[i]);
  wavetest::TempDir dir;
  dialogs.saveName = dir.File("reports.pfg");
  ASSERT_TRUE(doc.SaveAs());
  const std::string text = doc.WriteText();

  const struct {
    int setReport;
    bool reportFirst;
  } cases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  for (const auto& [setReport, reportFirst] : cases) {
    SCOPED_TRACE(std::string(setReport == 1 ? "automate" : "update display") +
                 (reportFirst ? ", reported first" : ", stored first"));
    probe.setReport = setReport;
    probe.reportFirst = reportFirst;
    ASSERT_TRUE(doc.New());
    ASSERT_TRUE(doc.OpenFile(dir.File("reports.pfg")));
    c = ContraptionFactory().FindContraption("PfReports_1");
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Param(c, i).GetValue(), values[i]) << i;
      EXPECT_FALSE(Param(c, i).IsChanged()) << i;
      EXPECT_FLOAT_EQ(P(c).GetParameter(i), values[i]) << i;
    }
    EXPECT_EQ(doc.WriteText(), text);

    c->StorePreset(0);
    Param(c, 1).SetValue(0.5);
    std::thread([&] {
      std::lock_guard hold(doc.GetGraph()->lock);
      P(c).Process();
    }).join();
    PFMessagePost::Global().Deliver();
    EXPECT_EQ(Param(c, 1).GetValue(), 0.5);
    EXPECT_FLOAT_EQ(P(c).GetParameter(1), 0.5f);
    {
      std::lock_guard hold(doc.GetGraph()->lock);
      P(c).SetParameter(2, 0.625);
    }
    EXPECT_EQ(Param(c, 2).GetValue(), 0.625);
    EXPECT_FLOAT_EQ(P(c).GetParameter(2), 0.625f);
    EXPECT_EQ(c->GetCurrentPreset(), 0) << "the host's own writes told back are no edits of the plug-in";
  }
}

// The plug-in turns a parameter itself, from its editor (GUI thread), its
// processing (audio thread) and a thread of its own, and reports it before
// or after it stores it: the host takes the value it stored.
TEST_F(VSTTest, ChangesThePluginMakesAreReadOnceItIsOutOfTheCallThatReportedThem) {
  PFContraption* c = Make("PfReports");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  PfTestProbe& probe = Probe("PfReports");
  EditorLink link;
  for (const bool reportFirst : {false, true}) {
    SCOPED_TRACE(reportFirst ? "reported first" : "stored first");
    probe.reportFirst = reportFirst;
    const float offset = reportFirst ? 0.0625f : 0.0f;

    c->StorePreset(0);
    probe.editorIndex = 0;
    probe.editorValue = 0.25f + offset;
    P(c).Dispatch(effEditIdle);
    probe.editorIndex = -1;
    EXPECT_EQ(Param(c, 0).GetValue(), 0.25 + offset);
    EXPECT_FALSE(Param(c, 0).IsChanged());
    EXPECT_EQ(c->GetCurrentPreset(), -1);

    c->StorePreset(0);
    P(c).editorForm = &link;
    link.changed.clear();
    probe.processIndex = 1;
    probe.processValue = 0.375f + offset;
    std::thread([&] { doc.ProcessBlock(); }).join();
    probe.processIndex = -1;
    PFMessagePost::Global().Deliver();
    EXPECT_EQ(Param(c, 1).GetValue(), 0.375 + offset);
    EXPECT_FALSE(Param(c, 1).IsChanged());
    EXPECT_EQ(link.changed, (std::vector<int>{1}));
    P(c).editorForm = nullptr;

    c->StorePreset(0);
    probe.threadIndex = 2;
    probe.threadValue = 0.8125f + offset;
    P(c).Dispatch(effEditIdle);
    while (probe.threadsRunning.load() != 0) std::this_thread::yield();
    PFMessagePost::Global().Deliver();
    EXPECT_EQ(Param(c, 2).GetValue(), 0.8125 + offset);
    EXPECT_EQ(c->GetCurrentPreset(), -1);
  }
}

// "Update display" from inside getParameter: whatever the host reads, the
// report is served once the read is over, and the reads of that serving
// tell nothing more that is served again and again.
TEST_F(VSTTest, AReportFromInsideGetParameterIsServedAfterTheReadWithoutRecursion) {
  PFContraption* c = Make("PfReports");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
  PfTestProbe& probe = Probe("PfReports");
  EditorLink link;
  P(c).editorForm = &link;
  probe.getReport = true;

  const int calls = probe.getParameterCalls;
  EXPECT_FLOAT_EQ(P(c).GetParameter(1), 0.5f);
  EXPECT_LE(probe.getParameterCalls - calls, 1 + 2 * 3) << "the read, then two rounds of the three";
  EXPECT_TRUE(link.changed.empty()) << "nothing changed";

  // A change its editor or its processing makes meanwhile still comes back.
  probe.editorIndex = 0;
  probe.editorValue = 0.75f;
  P(c).Dispatch(effEditIdle);
  probe.editorIndex = -1;
  EXPECT_EQ(Param(c, 0).GetValue(), 0.75);
  probe.processIndex = 2;
  probe.processValue = 0.5f;
  std::thread([&] { doc.ProcessBlock(); }).join();
  probe.processIndex = -1;
  PFMessagePost::Global().Deliver();
  EXPECT_EQ(Param(c, 2).GetValue(), 0.5);
  EXPECT_EQ(link.changed, (std::vector<int>{0, 2}));
  P(c).editorForm = nullptr;
}

// Exceptions thrown across the plug-in interface: a plug-in that throws
// while it is made is refused as any that fails; one that throws later
// loses that call (its last value kept, a block of silence) and the user is
// told once for that instance.
TEST_F(VSTTest, WhatAPluginThrowsIsCaughtAndToldOncePerInstance) {
  PFContraption* gen = Make("TestGen");
  ASSERT_NE(Make("PfGood"), nullptr); // the library is loaded
  PfTestProbe& probe = Probe("PfGood");
  const std::string path = vstkit::SharedPlugins::Get().File("PfGood").string();
  const int instances = probe.instances;
  const struct {
    int in;
    int opcode;
  } whileMade[] = {{PfThrowEntry, -1},
                   {PfThrowDispatcher, effOpen},
                   {PfThrowDispatcher, effMainsChanged},
                   {PfThrowGetParameter, -1}};
  for (const auto& [in, opcode] : whileMade)
    for (const bool integer : {true, false}) {
      SCOPED_TRACE("call " + std::to_string(in) + ", opcode " + std::to_string(opcode) +
                   (integer ? ", an int" : ", a std::exception"));
      probe.throwIn = in;
      probe.throwOpcode = opcode;
      probe.throwInt = integer;
      EXPECT_EQ(Make("PfGood"), nullptr);
      const std::vector<PFNotice> notices = TakePendingNotices();
      ASSERT_EQ(notices.size(), 2u);
      EXPECT_EQ(notices[0].text.substr(0, path.size()), path);
      EXPECT_EQ(notices[1].text, "An error occured while creating a VST Plugin contraption.");
      EXPECT_EQ(notices[1].caption, "Unsupported VST Plugin");
      EXPECT_EQ(probe.instances, instances);
    }
  vstkit::ClearRequests(probe);

  const auto runBlock = [&] { std::thread([&] { doc.ProcessBlock(); }).join(); };
  const struct {
    const char* call;
    int in;
    int opcode;
    std::function<void(PFContraption*)> fail; // makes the call and checks what the host made of it
  } later[] = {
      {"getParameter", PfThrowGetParameter, -1,
       [](PFContraption* c) {
         Param(c, 0).SetValueQuiet(0.25);
         EXPECT_EQ(P(c).GetParameter(0), 0.25);
       }},
      {"setParameter", PfThrowSetParameter, -1,
       [&](PFContraption* c) {
         Param(c, 2).SetValue(0.25);
         runBlock();
         EXPECT_EQ(Param(c, 2).GetValue(), 0.25);
         EXPECT_FALSE(Param(c, 2).IsChanged());
         EXPECT_EQ(Out(c, 0), 1.0f) << "played without the value";
       }},
      {"process", PfThrowProcess, -1,
       [&](PFContraption* c) {
         runBlock();
         EXPECT_EQ(Out(c, 0), 0.0f);
         EXPECT_EQ(Out(c, 1), 0.0f);
       }},
      {"dispatcher", PfThrowDispatcher, -1,
       [](PFContraption* c) {
         EXPECT_EQ(P(c).ParameterText(effGetParamDisplay, 0), "");
         EXPECT_EQ(P(c).Dispatch(effEditIdle), 0);
         int w = -1, h = -1;
         P(c).EditorSize(w, h);
         EXPECT_EQ(w + h, 0);
       }},
  };
  for (const auto& [call, in, opcode, fail] : later)
    for (const bool integer : {true, false}) {
      SCOPED_TRACE(std::string(call) + (integer ? ", an int" : ", a std::exception"));
      PFContraption* c = Make("PfGood");
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(doc.Connect(gen, 0, c, 0));
      ASSERT_TRUE(doc.Connect(c, 0, Make("TestSink"), 0));
      probe.throwIn = in;
      probe.throwOpcode = opcode;
      probe.throwInt = integer;
      fail(c);
      fail(c);
      PFMessagePost::Global().Deliver();
      const std::vector<PFNotice> notices = TakePendingNotices();
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].text.find(c->GetName()), std::string::npos) << notices[0].text;
      EXPECT_NE(notices[0].text.find(call), std::string::npos) << notices[0].text;
      fail(c);
      PFMessagePost::Global().Deliver();
      EXPECT_TRUE(TakePendingNotices().empty()) << "told once";
      // The plug-in that stops failing plays again.
      vstkit::ClearRequests(probe);
      Param(c, 2).SetValue(0.5);
      runBlock();
      EXPECT_EQ(Out(c, 0), 1.5f);
      doc.DeleteContraption(c);
    }
  EXPECT_TRUE(TakePendingNotices().empty());
}

// A thread of the plug-in that goes on calling the host after the instance
// was closed: the host ignores it, and no call reaches the processor as it
// is destroyed (ThreadSanitizer watches this one).
TEST_F(VSTTest, CallsFromAPluginThreadAfterItsInstanceClosedAreIgnored) {
  PFContraption* c = Make("PfReports");
  ASSERT_NE(c, nullptr);
  PfTestProbe& probe = Probe("PfReports");
  probe.threadOutlivesClose = true;
  P(c).Dispatch(effEditIdle);
  while (probe.threadReports.load() < 100) std::this_thread::yield();
  doc.DeleteContraption(c);
  while (probe.threadsRunning.load() != 0) std::this_thread::yield();
  PFMessagePost::Global().Deliver();
  EXPECT_TRUE(TakePendingNotices().empty());
}

TEST(VSTHost, AnswersWhatEveryPluginAsks) {
  EXPECT_EQ(VSTAudioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2);
  EXPECT_EQ(VSTAudioMaster(nullptr, audioMasterIdle, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(VSTAudioMaster(nullptr, audioMasterPinConnected, 5, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(VSTAudioMaster(nullptr, 999, 0, 0, nullptr, 0.0f), 0);
  AEffect stranger{};
  EXPECT_EQ(VSTAudioMaster(&stranger, audioMasterAutomate, 0, 0, nullptr, 0.5f), 0);
}

// ---------------------------------------------------------------- Debian's plug-ins

TEST_F(VSTTest, DebianPluginsPlayInTheOfflineRenderAndKeepTheirParameters) {
  if (!vstkit::HaveDebianPlugins()) GTEST_SKIP() << "dpf-plugins-vst is not installed (/usr/lib/vst)";
  PFContraption* gen = Make("TestGen");
  PFContraption* previous = gen;
  std::vector<PFContraption*> chain;
  for (const std::string& name : vstkit::DebianPlugins()) {
    PFContraption* c = Make(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(TakePendingNotices().empty()) << name;
    ASSERT_GE(c->GetInletCount(), 1) << name;
    ASSERT_GE(c->GetOutletCount(), 1) << name;
    EXPECT_GT(P(c).ParameterCount(), 0) << name;
    for (int i = 0; i < c->GetInletCount(); ++i)
      doc.Connect(previous, std::min(i, previous->GetOutletCount() - 1), c, i);
    previous = c;
    chain.push_back(c);
  }
  PFContraption* out = Make("SoundOut");
  doc.Connect(previous, 0, out, 0);
  doc.Connect(previous, previous->GetOutletCount() - 1, out, 1);
  ProcessorOf<Source>(gen).gain.SetValue(0.25);

  std::vector<std::int16_t> rendered(2 * 256 * 64);
  RenderChunk(doc, rendered.data(), 256 * 64);
  int loud = 0;
  for (std::int16_t s : rendered) loud += s != 0;
  EXPECT_GT(loud, 1000) << "sound came through the chain";

  PFContraption* reverb = chain[0]->GetTypeName() == "MaFreeverb-vst" ? chain[0] : chain[1];
  Param(reverb, 0).SetValue(0.3);
  doc.ProcessBlock();
  EXPECT_NEAR(P(reverb).GetParameter(0), 0.3, 1e-6);
  wavetest::TempDir dir;
  dialogs.saveName = dir.File("debian.pfg");
  ASSERT_TRUE(doc.SaveAs());
  const std::string text = doc.WriteText();
  const std::string name = reverb->GetName();
  ASSERT_TRUE(doc.New());
  ASSERT_TRUE(doc.OpenFile(dir.File("debian.pfg")));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(doc.WriteText(), text);
  reverb = ContraptionFactory().FindContraption(name);
  ASSERT_NE(reverb, nullptr);
  EXPECT_NEAR(P(reverb).GetParameter(0), 0.3, 1e-6);
}

// A plug-in that keeps what it played (CycleShifter's cycle buffer) starts
// each export afresh, whatever played between.
TEST_F(VSTTest, TwoExportsOfAPluginWithATailAreTheSame) {
  if (!vstkit::HaveDebianPlugins()) GTEST_SKIP() << "dpf-plugins-vst is not installed (/usr/lib/vst)";
  PFContraption* gen = Make("TestGen");
  PFContraption* shifter = Make("CycleShifter-vst");
  ASSERT_NE(shifter, nullptr);
  PFContraption* out = Make("SoundOut");
  ASSERT_TRUE(doc.Connect(gen, 0, shifter, 0));
  ASSERT_TRUE(doc.Connect(shifter, 0, out, 0));
  SXDoubleProperty& level = ProcessorOf<Source>(gen).gain;
  level.SetValue(0.25);

  wavetest::TempDir dir;
  const auto exported = [&](const std::string& name) {
    PFExportSettings settings;
    settings.kind = PFExportKind::TimedSegment;
    settings.record = 0.5;
    settings.path = dir.File(name);
    PFExportProgress quiet;
    EXPECT_EQ(ExportWaveFile(doc, settings, quiet), PFExportResult::Done);
    std::ifstream in(settings.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = exported("first.wav");
  for (int block = 0; block < 40; ++block) {
    level.SetValue(0.1 * (block % 7));
    doc.ProcessBlock();
  }
  level.SetValue(0.25);
  const std::string second = exported("second.wav");
  ASSERT_GT(first.size(), 44u);
  EXPECT_TRUE(first == second) << "the second export kept what played before it";
}

} // namespace
