// Contraptions and makers: instance naming, presets and their clipboard text,
// incoming connections, and the editor state's text and hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ContraptionTestKit.h"

// The engine never defines the editor base; the user interface does. This one
// only remembers its contraption.
class TContraptionForm {
public:
  // Keeps a pointer to its contraption and owns nothing.
  explicit TContraptionForm(PFContraption& c) : contraption(&c) {}
  PFContraption* contraption;
};

namespace {

using namespace testkit;

// Registers the test makers before each test. Make asks the document for a contraption of a given
// type, with an optional requested name.
struct ContraptionTest : ::testing::Test {
  void SetUp() override { RegisterTestMakers(); }

  PFContraption* Make(std::string_view type, std::string_view name = {}) {
    return doc.NewContraptionNamed(type, name);
  }

  Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
};

// A requested name is kept only in the form Name_N, where N is still free in the numberer's range
// and no contraption already bears the name; otherwise the next automatic number is used. The
// prefix need not match the type, as Echo_5 on a flanger shows, and leading zeros stay in the
// name. Numbers 0, 5000 and ten digits, a missing underscore or number, and a space or quote in
// the prefix all fall back to Flanger_2.
TEST_F(ContraptionTest, RequestedNamesAreKeptOnlyWhenTheirNumberIsFreeAndTheNameUnused) {
  struct Case {
    const char* requested;
    const char* expected;
  };
  // Each case runs in a patch that already holds Flanger_1 and Echo_3.
  const Case cases[] = {
      {"Flanger_7", "Flanger_7"},
      {"Flanger_1", "Flanger_2"},
      {"Flanger_007", "Flanger_007"},
      {"Echo_5", "Echo_5"},
      {"Echo_3", "Flanger_2"},
      {"Flanger7", "Flanger_2"},
      {"Flanger_", "Flanger_2"},
      {"Flanger_0", "Flanger_2"},
      {"Flanger_5000", "Flanger_2"},
      {"Flanger_1234567890", "Flanger_2"},
      {"", "Flanger_2"},
      {"My Flanger_4", "Flanger_2"},
      {"\"Flanger_4", "Flanger_2"},
  };
  for (const Case& c : cases) {
    PFContraption* first = Make("Flanger");
    PFContraption* echo = Make("Echo", "Echo_3");
    ASSERT_EQ(first->GetName(), "Flanger_1");
    ASSERT_EQ(echo->GetName(), "Echo_3");
    PFContraption* made = Make("Flanger", c.requested);
    EXPECT_EQ(made->GetName(), c.expected) << c.requested;
    EXPECT_EQ(ContraptionFactory().FindContraption(made->GetName()), made);
    // New empties the patch, so each case starts again from Flanger_1.
    doc.New();
  }
}

TEST_F(ContraptionTest, NumbersComeBackWhenContraptionsGo) {
  PFContraption* a = Make("Flanger");
  EXPECT_EQ(a->GetName(), "Flanger_1");
  doc.DeleteContraption(a);
  a = Make("Flanger");
  EXPECT_EQ(a->GetName(), "Flanger_1");

  // A requested Flanger_007 takes number 7; deleting it frees 7 again.
  PFContraption* seven = Make("Flanger", "Flanger_007");
  // The numberer belongs to the maker, so the number taken by seven shows through a.
  EXPECT_FALSE(a->GetMaker()->Numberer().IsFree(7));
  doc.DeleteContraption(seven);
  EXPECT_TRUE(a->GetMaker()->Numberer().IsFree(7));
  EXPECT_EQ(Make("Flanger", "Flanger_7")->GetName(), "Flanger_7");
  EXPECT_EQ(Make("Flanger")->GetName(), "Flanger_2");
}

TEST_F(ContraptionTest, AutomaticNamesSkipNamesTakenByAnotherType) {
  // A flanger requested as Echo_1 holds flanger number 1 under an echo's name.
  EXPECT_EQ(Make("Flanger", "Echo_1")->GetName(), "Echo_1");
  PFContraption* echo = Make("Echo");
  // Echo_1 is already taken as a name, so the automatic echo moves on to Echo_2.
  EXPECT_EQ(echo->GetName(), "Echo_2");
  // The skipped number stays free for the echoes.
  EXPECT_TRUE(echo->GetMaker()->Numberer().IsFree(1));
}

// Numbers past the numberer's range come from a second pool. Freed numbers in either range return
// lowest first, and only after that does counting go on at 1031.
TEST_F(ContraptionTest, PastTheNumberersRangeNamesGoOnWithTheLowestFreeNumber) {
  std::vector<PFContraption*> made;
  for (int i = 0; i < 1030; ++i) made.push_back(Make("Flanger"));
  EXPECT_EQ(made.back()->GetName(), "Flanger_1030");
  // Numbers come back whichever range they are in, the lowest first.
  for (int n : {1027, 1025, 1026, 3}) doc.DeleteContraption(made[std::size_t(n - 1)]);
  for (const char* expected : {"Flanger_3", "Flanger_1025", "Flanger_1026", "Flanger_1027", "Flanger_1031"})
    EXPECT_EQ(Make("Flanger")->GetName(), expected);
}

// Beyond hands out numbers from 1025 and treats 1024 as not its own. Releasing 1027 a second time,
// or releasing 7, changes nothing. Once 1027 to 1029 are back, they are given out in order, then
// 1031, because 1030 is still held.
TEST(InstanceNumbersBeyond, TheLowestFreeFirstAndReleasedRunsJoin) {
  PFInstanceNumbersBeyond n;
  for (int expected = 1025; expected <= 1030; ++expected) EXPECT_EQ(n.Allocate(), expected);
  EXPECT_FALSE(n.IsFree(1027));
  EXPECT_FALSE(n.IsFree(1024)); // the numberer's own
  for (int k : {1027, 1029, 1028, 1027, 7}) n.Release(k);
  EXPECT_TRUE(n.IsFree(1028));
  EXPECT_EQ(n.Allocate(), 1027);
  EXPECT_EQ(n.Allocate(), 1028);
  EXPECT_EQ(n.Allocate(), 1029);
  EXPECT_EQ(n.Allocate(), 1031);
  n.Release(1030);
  n.Release(1031);
  EXPECT_EQ(n.Allocate(), 1030);
}

// Types with a fixed name ignore any requested name.
TEST_F(ContraptionTest, FixedNameTypesAlwaysBearTheirTypeName) {
  EXPECT_EQ(Make("AuxIn3", "Whatever_4")->GetName(), "AuxIn3");
  EXPECT_EQ(Make("AuxOut2")->GetName(), "AuxOut2");
}

// Allocate hands out 1 to Capacity in order and returns 0 once full. Release and Mark outside that
// range are ignored, so afterwards only 700 is free.
TEST(InstanceNumberer, AllocatesLowestFirstAndIgnoresNumbersOutsideItsRange) {
  PFInstanceNumberer n;
  for (int i = 1; i <= PFInstanceNumberer::Capacity; ++i) ASSERT_EQ(n.Allocate(), i);
  EXPECT_EQ(n.Allocate(), 0);
  n.Release(700);
  n.Release(0);
  n.Release(1025);
  n.Mark(-3);
  EXPECT_FALSE(n.IsFree(0));
  EXPECT_FALSE(n.IsFree(1025));
  EXPECT_EQ(n.Allocate(), 700);
}

TEST_F(ContraptionTest, UnknownTypeThrowsWithItsNameAndLeavesTheLockFree) {
  const int before = doc.GetContraptionCount();
  try {
    Make("NoSuchType", "X_1");
    FAIL() << "no exception";
  } catch (const PFUnknownContraptionTypeError& e) {
    EXPECT_EQ(e.TypeName(), "NoSuchType");
  }
  EXPECT_EQ(doc.GetContraptionCount(), before);
  bool locked = false;
  // The lock is tried from a second thread, where TryLock fails while the lock is still held.
  std::thread([&] {
    locked = doc.GetGraph()->lock.TryLock();
    if (locked) doc.GetGraph()->lock.Unlock();
  }).join();
  EXPECT_TRUE(locked);
}

// Storing makes a slot current. Recalling the current slot changes nothing, not even the reaction
// count. Recalling an empty slot keeps the values but makes that slot current.
TEST_F(ContraptionTest, PresetsStoreRecallAndClear) {
  PFContraption* c = Make("Flanger");
  auto& p = ProcessorOf<Effect>(c);
  p.gain.SetValue(0.5);
  c->StorePreset(3);
  EXPECT_EQ(c->GetCurrentPreset(), 3);
  EXPECT_TRUE(c->IsPresetFilled(3));
  EXPECT_FALSE(c->IsPresetFilled(4));

  p.gain.SetValue(2.0);
  const int reactions = p.reactions;
  c->RecallPreset(3); // the current one: nothing happens
  EXPECT_DOUBLE_EQ(p.gain.GetValue(), 2.0);
  EXPECT_EQ(p.reactions, reactions);

  c->RecallPreset(4); // empty: values stay, the slot becomes current
  EXPECT_DOUBLE_EQ(p.gain.GetValue(), 2.0);
  EXPECT_EQ(c->GetCurrentPreset(), 4);
  c->RecallPreset(3);
  EXPECT_DOUBLE_EQ(p.gain.GetValue(), 0.5);
  // Across the recalls of slots 4 and 3, the processor's reactions rise by two.
  EXPECT_EQ(p.reactions, reactions + 2);

  c->ClearPreset(4); // not the current one
  EXPECT_EQ(c->GetCurrentPreset(), 3);
  c->CutPreset(3);
  EXPECT_EQ(c->GetCurrentPreset(), -1);
  EXPECT_FALSE(c->IsPresetFilled(3));

  // Slots -1 and 20 are out of range: storing and recalling ignore them, and GetPreset returns
  // null.
  for (int bad : {-1, 20}) {
    c->StorePreset(bad);
    c->RecallPreset(bad);
    EXPECT_FALSE(c->IsPresetFilled(bad));
    EXPECT_EQ(c->GetPreset(bad), nullptr);
  }
  EXPECT_EQ(c->GetCurrentPreset(), -1);
}

// Each edit, made right after a save, must mark the document modified. The dialogs' saveName gives
// Save its path in the temporary directory.
TEST_F(ContraptionTest, PresetEditsMarkTheDocumentModified) {
  const auto path = std::filesystem::temp_directory_path() / "pf-contraption-presets.pfg";
  dialogs.saveName = path.string();
  PFContraption* c = Make("Flanger");
  c->StorePreset(0);
  const std::function<void()> edits[] = {[&] { c->StorePreset(1); }, [&] { c->RecallPreset(0); },
                                         [&] { c->ClearPreset(1); }, [&] { c->ClearCurrentPreset(); }};
  for (const auto& edit : edits) {
    ASSERT_TRUE(doc.Save());
    ASSERT_FALSE(doc.IsModified());
    edit();
    EXPECT_TRUE(doc.IsModified());
  }
  std::filesystem::remove(path);
}

TEST_F(ContraptionTest, PresetClipboardTextAndPasteMatchTheTypeExactly) {
  PFContraption* a = Make("Reverb");
  PFContraption* b = Make("Reverb");
  PFContraption* other = Make("Reverb2");

  a->CopyPreset(0);
  EXPECT_EQ(Clipboard().GetText(), "preset: Reverb {  }");

  auto& pa = ProcessorOf<Effect>(a);
  pa.gain.SetValue(0.25);
  pa.mode.SetValue(2);
  pa.file.SetValue("loops\\a.wav");
  a->StorePreset(1);
  a->CopyPreset(1);
  // Values are listed in order, with strings quoted and backslashes doubled.
  EXPECT_EQ(Clipboard().GetText(), "preset: Reverb { 0.25, 2, \"loops\\\\a.wav\" }");

  EXPECT_TRUE(b->ClipboardHasPreset());
  // Only the exact type matches: Reverb2 refuses a Reverb preset, and pasting there leaves slot 0
  // empty.
  EXPECT_FALSE(other->ClipboardHasPreset());
  other->PastePreset(0);
  EXPECT_FALSE(other->IsPresetFilled(0));

  b->StorePreset(5);
  // Pasting into the current slot leaves no current preset. Recalling that slot then brings in the
  // pasted values.
  b->PastePreset(5);
  EXPECT_EQ(b->GetCurrentPreset(), -1);
  b->RecallPreset(5);
  EXPECT_DOUBLE_EQ(ProcessorOf<Effect>(b).gain.GetValue(), 0.25);
  EXPECT_EQ(ProcessorOf<Effect>(b).mode.GetValue(), 2);

  // A preset of the longer type name does not fit the shorter one either.
  other->StorePreset(0);
  other->CopyPreset(0);
  EXPECT_FALSE(a->ClipboardHasPreset());
  // Text is refused if it lacks the space after the colon, lacks braces, names another type
  // starting with Reverb, or is not a preset at all.
  for (const char* text : {"preset:Reverb { 1 }", "preset: Reverb", "preset: ReverbX { 1 }", "hello"}) {
    Clipboard().SetText(text);
    EXPECT_FALSE(a->ClipboardHasPreset()) << text;
  }
}

// TestGen accepts outlet 0 but not outlet 1, and negative inlets or outlets are refused. The
// listing is ordered by inlet, and within an inlet by the order connections were made. So g1 comes
// before fx on inlet 0, although g2 was connected first.
TEST_F(ContraptionTest, ConnectionsAreListedInletByInletInConnectionOrder) {
  PFContraption* g1 = Make("TestGen");
  PFContraption* g2 = Make("TestGen");
  PFContraption* fx = Make("Flanger");
  PFContraption* sink = Make("TestSink");
  ASSERT_TRUE(doc.Connect(g2, 0, sink, 1));
  ASSERT_TRUE(doc.Connect(g1, 0, sink, 0));
  ASSERT_TRUE(doc.Connect(fx, 1, sink, 0));
  EXPECT_FALSE(doc.Connect(g1, 1, sink, 0));
  EXPECT_FALSE(doc.Connect(g1, 0, sink, -1));
  EXPECT_FALSE(doc.Connect(g1, -1, sink, 0));

  ASSERT_EQ(sink->GetConnectionCount(), 3);
  const std::tuple<int, PFContraption*, int> expected[] = {{0, g1, 0}, {0, fx, 1}, {1, g2, 0}};
  for (int n = 0; n < 3; ++n) {
    int inlet = -1, outlet = -1;
    PFContraption* source = nullptr;
    ASSERT_TRUE(sink->GetConnection(n, inlet, source, outlet));
    EXPECT_EQ(std::make_tuple(inlet, source, outlet), expected[n]) << n;
  }
  int inlet, outlet;
  PFContraption* source;
  EXPECT_FALSE(sink->GetConnection(3, inlet, source, outlet));
}

// Opens editors made by an attached form factory and records what happens.
struct RecordingHooks : PFContraptionFormHooks {
  std::vector<std::string> calls;
  void AttachForm(TContraptionFormState&, TContraptionForm&) override { calls.push_back("attach"); }
  void ShowForm(TContraptionForm&) override { calls.push_back("show"); }
  void SavePosition(TContraptionFormState& s, TContraptionForm&) override {
    s.left = 33;
    s.top = 44;
  }
  void DeleteForm(TContraptionForm* f) override {
    calls.push_back("delete");
    delete f;
  }
  void PropertyChanged(TContraptionForm&, SXProperty&, bool) override { calls.push_back("changed"); }
  void AllPropertiesChanged(TContraptionForm&, bool) override { calls.push_back("all"); }
};

TEST_F(ContraptionTest, EditorStateTextReadsBackAndOpensTheEditor) {
  PFContraption* c = Make("Echo");
  c->SetPatcherPosition(10, -20);
  std::ostringstream os;
  os << c->GetFormState();
  EXPECT_EQ(os.str(), "{ 10 -20 F Z Z -1 -1 Z Z Z Z  }");

  RecordingHooks hooks;
  SetContraptionFormHooks(&hooks);
  PFContraptionMaker* maker = c->GetMaker();
  // Once a form factory is attached, the maker reports a form for the contraption.
  maker->AttachForm([](PFContraption& owner) { return new TContraptionForm(owner); });
  EXPECT_TRUE(c->HasForm());

  std::istringstream is("{ 5 6 T Z Z 7 8 Z Z Z Z  }");
  is >> c->GetFormState();
  ASSERT_TRUE(is);
  int x, y;
  c->GetPatcherPosition(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(5, 6));
  ASSERT_TRUE(c->GetFormState().IsOpen());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"attach", "show"}));

  SXDoubleProperty prop;
  c->PropertyChanged(prop, false);
  std::ostringstream open;
  open << c->GetFormState();
  // The state written for an open editor holds the position SavePosition reported, top 44 before
  // left 33, in place of the 7 8 that were read in.
  EXPECT_EQ(open.str(), "{ 5 6 T Z Z 44 33 Z Z Z Z  }");

  // Deleting the contraption hands its form to DeleteForm. The factory and hooks are then cleared
  // so later tests run without them.
  doc.DeleteContraption(c);
  EXPECT_EQ(hooks.calls.back(), "delete");
  maker->AttachForm(nullptr);
  SetContraptionFormHooks(nullptr);
}

// Editors read as open are made once the reader has let go of the graph lock.
struct LockCheckingHooks : RecordingHooks {
  SXMutex* lock = nullptr;
  void AttachForm(TContraptionFormState& s, TContraptionForm& f) override {
    bool free = false;
    // Tried from another thread, so a lock the reader still holds makes TryLock fail.
    std::thread([&] {
      free = lock->TryLock();
      if (free) lock->Unlock();
    }).join();
    calls.push_back(free ? "attach, lock free" : "attach, lock held");
    RecordingHooks::AttachForm(s, f);
  }
};

TEST_F(ContraptionTest, EditorsMarkedOpenOpenAfterTheReadWithoutTheLock) {
  LockCheckingHooks hooks;
  hooks.lock = &doc.GetGraph()->lock;
  SetContraptionFormHooks(&hooks);
  PFContraptionMaker* maker = ContraptionFactory().FindMaker("Echo");
  maker->AttachForm([](PFContraption& owner) { return new TContraptionForm(owner); });

  // A tab-separated record: type, name, values in braces, further brace groups, and then the
  // editor state with open flag T.
  const std::string record = "Echo\tEcho_1\t{ 1, 0, \"\" }\t{  }{ }{ 0 0 T Z Z -1 -1 Z Z Z Z  }\t";
  std::istringstream is(record);
  ASSERT_NE(doc.ReadContraption(is), nullptr);

  const auto path = std::filesystem::temp_directory_path() / "pf-contraption-open-editor.pfg";
  {
    std::ofstream out(path);
    out << ".pfg 0.6\ncontraptions:\n\t" << record << "\nend\n";
  }
  ASSERT_TRUE(doc.OpenFile(path.string()));
  std::filesystem::remove(path);
  EXPECT_TRUE(ContraptionFactory().FindContraption("Echo_1")->GetFormState().IsOpen());
  // Each read attaches with the lock already free, and the first editor is deleted between the two
  // reads.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"attach, lock free", "attach", "show", "delete",
                                                   "attach, lock free", "attach", "show"}));
  doc.New();
  maker->AttachForm(nullptr);
  SetContraptionFormHooks(nullptr);
}

// Without hooks or a form factory, the open flag is still read and written back unchanged.
TEST_F(ContraptionTest, EditorStateReadWithoutUserInterfaceKeepsTheOpenFlag) {
  PFContraption* c = Make("Echo");
  std::istringstream is("{ 1 2 T Z Z 3 4 Z Z Z Z  }");
  is >> c->GetFormState();
  std::ostringstream os;
  os << c->GetFormState();
  EXPECT_EQ(os.str(), "{ 1 2 T Z Z 3 4 Z Z Z Z  }");

  // A flag of X, a cut-off record, a missing opening brace and empty text each set the stream's
  // fail bit.
  for (const char* bad : {"{ 1 2 X Z Z 3 4 Z Z Z Z  }", "{ 1 2 T Z Z 3", "1 2 T Z Z 3 4 Z Z Z Z }", ""}) {
    std::istringstream damaged(bad);
    damaged >> c->GetFormState();
    EXPECT_TRUE(damaged.fail()) << bad;
  }
}

} // namespace
