// The ".pfg" file: round trips, documents from Windows, unavailable types,
// damaged and older documents, and saving that never loses the old file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ContraptionTestKit.h"
#include "engine/PropertyControllerTable.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

using namespace testkit;

// Reads in binary mode, so CR LF pairs come back byte for byte.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Truncates and writes in binary mode, with no line-end translation.
void Spit(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// PF_TEST_DATA_DIR comes from the build; fixtures are read from there.
fs::path Fixture(const char* name) { return fs::path(PF_TEST_DATA_DIR) / name; }

// A document's text with its CR LF line ends as plain line feeds.
std::string Lf(const std::string& text) {
  // Only a CR directly followed by LF is dropped. A lone CR, or a CR as the last byte, stays:
  // "a\r\nb\r" becomes "a\nb\r".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The main window's sections, as far as a test can tell them apart.
struct TestAppData : PFDocAppData {
  int width = 250;
  int patcher = 1;
  int properties = 0;
  std::vector<std::string> seen;

  // Recognises two keywords, reads their numbers into the fields and records each keyword in seen.
  // Any other keyword returns false and is left to the document. "visual1:" also sets width, so
  // when a file holds both sections, visual1's width wins.
  bool ReadSection(const std::string& keyword, std::istream& is) override {
    if (keyword == "splitter:") {
      is >> width;
    } else if (keyword == "visual1:") {
      is >> width >> patcher >> properties;
    } else {
      return false;
    }
    seen.push_back(keyword);
    return true;
  }
  // Writes bare line feeds; the round-trip test shows the document's text still comes out with CR
  // LF only. width is written once in each section.
  void WriteSections(std::ostream& os) override {
    os << "splitter:\n\t" << width << "\nvisual1:\n\t" << width << "\n\t" << patcher << "\n\t" << properties
       << "\n";
  }
};

// SetUp keeps a raw pointer to the app data before ownership moves into the document. The folder
// name carries the process id, so concurrent test processes get separate folders.
struct DocumentFileTest : ::testing::Test {
  void SetUp() override {
    RegisterTestMakers();
    auto data = std::make_unique<TestAppData>();
    appData = data.get();
    doc = std::make_unique<PFDocument>(&dialogs, std::move(data));
    folder = fs::temp_directory_path() / ("pf-docfile-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  // The document goes first, then the folder with everything the test wrote.
  void TearDown() override {
    doc.reset();
    fs::remove_all(folder);
  }

  PFContraption* Make(std::string_view type, std::string_view name = {}) {
    return doc->NewContraptionNamed(type, name);
  }
  // Looks a contraption up by name through the factory, not through the document.
  PFContraption* Find(std::string_view name) { return ContraptionFactory().FindContraption(name); }

  // A patch with every section: aux contraptions, two sources on one inlet,
  // presets, positions, an escaped text and a controllers line.
  void BuildPatch() {
    doc->SetTempo(97.5);
    PFContraption* gen = Make("TestGen");
    // Only the Flanger gets an explicit name. The others get the type name plus a number, as
    // TestGen_1 in the written text shows.
    PFContraption* fx = Make("Flanger", "Flanger_3");
    PFContraption* in = Make("AuxIn1");
    PFContraption* out = Make("AuxOut1");
    PFContraption* sink = Make("TestSink");
    auto& g = ProcessorOf<Source>(gen);
    g.gain.SetValue(0.5);
    g.file.SetValue("loops\\a \"b\".wav");
    // Preset 0 holds gain 0.5 with mode 0; preset 19 holds the same gain with mode 3. Preset 1
    // stays empty.
    gen->StorePreset(0);
    g.mode.SetValue(3);
    gen->StorePreset(19);
    gen->SetPatcherPosition(10, 20);
    fx->SetPatcherPosition(-5, 300);
    // The Flanger's gain follows controller 7 on channel 3, smoothed.
    auto* gain = static_cast<PFDoublePropertyController*>(fx->GetControllerTable()->GetController(0));
    gain->SetSmoothing(0.5f);
    gain->GetPrimaryMidiClient()->SetSource(PFMidiControlServer::ControlChange7, 2, 7);
    // Two connections into the Flanger's inlet 0. AuxIn1 is made first, which fixes the order
    // GetConnection returns after reading.
    doc->Connect(in, 0, fx, 0);
    doc->Connect(gen, 0, fx, 0);
    doc->Connect(fx, 1, out, 1);
    doc->Connect(fx, 0, sink, 0);
    // The same width goes into both the splitter and the visual1 sections.
    appData->width = 321;
  }

  Dialogs dialogs;
  TestAppData* appData = nullptr;
  std::unique_ptr<PFDocument> doc;
  fs::path folder;
};

TEST_F(DocumentFileTest, APatchWithEverySectionRoundTripsThroughAFile) {
  BuildPatch();
  const std::string crlf = doc->WriteText();
  // Every line ends with CR LF, as the format's text files always have.
  std::size_t bare = 0;
  // Counts line feeds that have no CR directly before them.
  for (std::size_t i = 0; i < crlf.size(); ++i) bare += crlf[i] == '\n' && (i == 0 || crlf[i - 1] != '\r');
  EXPECT_EQ(bare, 0u);
  const std::string written = Lf(crlf);
  // Header, tempo and both app sections come before the contraption section, in this order.
  EXPECT_EQ(written.substr(0, written.find("contraptions:")),
            ".pfg 0.6\ntempo:\n\t97.5\nsplitter:\n\t321\nvisual1:\n\t321\n\t1\n\t0\n");
  // Inside quoted text a backslash is doubled and a quote gets a backslash.
  EXPECT_NE(written.find("\tTestGen\tTestGen_1\t{ 0.5, 3, \"loops\\\\a \\\"b\\\".wav\" }\t{ { 0.5, 0, "),
            std::string::npos)
      << written;
  EXPECT_NE(written.find(" }{ }{ 10 20 F Z Z -1 -1 Z Z Z Z  }\t\n"), std::string::npos);
  EXPECT_NE(written.find("connections:\n\tAuxIn1\t0\tFlanger_3\t0\n\tTestGen_1\t0\tFlanger_3\t0\n"
                         "\tFlanger_3\t1\tAuxOut1\t1\n\tFlanger_3\t0\tTestSink_1\t0\ncontrollers:\n"
                         "\tFlanger_3\t. 0 10 0.5 { {0,0}, {16384,1} } 0 0 30 -1 176 2 7 {  }  . . \nend\n"),
            std::string::npos)
      << written;

  const fs::path path = folder / "song.pfg";
  dialogs.saveName = path.string();
  // SaveAs writes exactly WriteText's bytes, and the title is the file name without ".pfg".
  ASSERT_TRUE(doc->SaveAs());
  EXPECT_EQ(Slurp(path), crlf);
  EXPECT_EQ(doc->GetTitle(), "song");

  ASSERT_TRUE(doc->New());
  // Zeroing width before the read means 321 can only come back from the file.
  appData->width = 0;
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(doc->GetPath(), path.string());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->WriteText(), crlf);
  EXPECT_EQ(appData->seen, (std::vector<std::string>{"splitter:", "visual1:"}));
  // Line feeds alone read the same.
  const fs::path unix = folder / "unix.pfg";
  Spit(unix, written);
  ASSERT_TRUE(doc->OpenFile(unix.string()));
  EXPECT_EQ(doc->WriteText(), crlf);

  // After opening, no preset is current, though presets 0 and 19 are filled.
  PFContraption* gen = Find("TestGen_1");
  ASSERT_NE(gen, nullptr);
  EXPECT_EQ(gen->GetCurrentPreset(), -1);
  EXPECT_TRUE(gen->IsPresetFilled(19));
  EXPECT_FALSE(gen->IsPresetFilled(1));
  EXPECT_EQ(ProcessorOf<Source>(gen).file.GetText(), "loops\\a \"b\".wav");
  // Two sources on one inlet come back in the order they were made.
  PFContraption* fx = Find("Flanger_3");
  int inlet, outlet;
  PFContraption* source;
  ASSERT_TRUE(fx->GetConnection(0, inlet, source, outlet));
  EXPECT_EQ(source, Find("AuxIn1"));
  ASSERT_TRUE(fx->GetConnection(1, inlet, source, outlet));
  EXPECT_EQ(source, gen);
  // FindController returns null for a property that has no controller, unlike GetController;
  // property 1 of the Flanger has none.
  auto* gain = dynamic_cast<PFDoublePropertyController*>(fx->GetControllerTable()->FindController(0));
  ASSERT_NE(gain, nullptr);
  EXPECT_FLOAT_EQ(gain->GetSmoothing(), 0.5f);
  EXPECT_EQ(fx->GetControllerTable()->FindController(1), nullptr);
}

TEST_F(DocumentFileTest, SavingWhatWasOpenedGivesTheSameBytes) {
  // Lines a person or another program may write: each opens, and its first
  // save opens to the same document again.
  const char* const cases[] = {
      // SoundIn's and SoundOut's properties take no controller.
      "\tSoundIn\t. 0 0 0 0.5 -1 176 0 7 {  }  . \n",
      "\tSoundOut\t. 1 2 3 \n",
      "\tSoundIn\t. . . . \n",
  };
  // Each line is opened and written once, and that text is opened again. Only the second round
  // must be stable; the first save may differ from the hand-written line.
  for (const char* line : cases) {
    const fs::path path = folder / "stable.pfg";
    Spit(path,
         std::string(".pfg 0.6\ncontraptions:\n\tSoundIn\tSoundIn\t{ 1, \"\", 0, 0, 0, 0, 0, 0, 0 }\t{ }{ }"
                     "{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t{ }{ }"
                     "{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\ncontrollers:\n") +
             line + "end\n");
    ASSERT_TRUE(doc->OpenFile(path.string()));
    const std::string saved = doc->WriteText();
    Spit(path, saved);
    ASSERT_TRUE(doc->OpenFile(path.string()));
    EXPECT_EQ(doc->WriteText(), saved) << line;
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
  }
}

TEST_F(DocumentFileTest, ATempoThatOpensOpensAgainAfterItIsSaved) {
  // The file holds the tempo, the clock samples per tick: near the ends of the
  // number range one does not turn back into the other.
  for (const char* tempo : {"0.5", "1e+300", "7.49038e+306", "1e-303"}) {
    const fs::path path = folder / "tempo.pfg";
    Spit(path, std::string(".pfg 0.6\ntempo:\n\t") + tempo + "\nend\n");
    ASSERT_TRUE(doc->OpenFile(path.string())) << tempo;
    const std::string saved = doc->WriteText();
    EXPECT_NE(saved.find(std::string("\t") + tempo + "\r\n"), std::string::npos) << saved;
    Spit(path, saved);
    ASSERT_TRUE(doc->OpenFile(path.string())) << tempo << ": " << saved;
    EXPECT_EQ(doc->WriteText(), saved);
  }
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
}

TEST_F(DocumentFileTest, AMappingCurveWithAVerticalStepSurvivesSaveAndOpen) {
  PFContraption* fx = Make("Flanger");
  auto* gain = static_cast<PFContinuousPropertyController*>(fx->GetControllerTable()->GetController(0));
  // Two points share x 8192, making a vertical step in the curve. Both must come back, in this
  // order.
  const MIDIMappingPointList step{{0, 0.0}, {8192, 0.25}, {8192, 0.75}, {16384, 1.0}};
  ASSERT_TRUE(gain->curve.SetPoints(step));
  const fs::path path = folder / "step.pfg";
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc->SaveAs());

  ASSERT_TRUE(doc->New());
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  fx = Find("Flanger_1");
  ASSERT_NE(fx, nullptr);
  auto* read = dynamic_cast<PFContinuousPropertyController*>(fx->GetControllerTable()->FindController(0));
  ASSERT_NE(read, nullptr) << "the controller was lost";
  EXPECT_EQ(read->curve.Points(), step);
}

TEST_F(DocumentFileTest, ADocumentWrittenOnWindowsOpens) {
  // The fixture's name decides the title; tempo, an escaped Windows path, preset, position and one
  // connection are checked.
  ASSERT_TRUE(doc->OpenFile(Fixture("windows_crlf.pfg").string()));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_DOUBLE_EQ(doc->GetTempo(), 133.5);
  PFContraption* gen = Find("TestGen_4");
  ASSERT_NE(gen, nullptr);
  EXPECT_EQ(ProcessorOf<Source>(gen).file.GetText(), "C:\\loops\\a.wav");
  EXPECT_EQ(ProcessorOf<Source>(gen).mode.GetValue(), 2);
  EXPECT_TRUE(gen->IsPresetFilled(0));
  int x, y;
  gen->GetPatcherPosition(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(40, 60));
  EXPECT_EQ(Find("TestSink_1")->GetConnectionCount(), 1);
  EXPECT_EQ(doc->GetTitle(), "windows_crlf");
}

TEST_F(DocumentFileTest, UnavailableTypesAreReportedAndTheRestOpensUntitled) {
  // All unknown records go out in one report, a repeated type once per record. The rest opens
  // untitled and unmodified: two contraptions, and the connection between them kept.
  ASSERT_TRUE(doc->OpenFile(Fixture("unknown_types.pfg").string()));
  ASSERT_EQ(dialogs.unknownReports.size(), 1u);
  EXPECT_EQ(dialogs.unknownReports[0], (std::vector<std::string>{"Granulator9000", "Granulator9000"}));
  EXPECT_FALSE(doc->HasPath());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetContraptionCount(), 2);
  PFContraption* sink = Find("TestSink_1");
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->GetConnectionCount(), 1);
  int inlet, outlet;
  PFContraption* source;
  sink->GetConnection(0, inlet, source, outlet);
  EXPECT_EQ(source, Find("TestGen_1"));
}

TEST_F(DocumentFileTest, ConnectionsThatFitNoInletOrOutletAreDropped) {
  // Bad connections are dropped without any message. The one that fits, inlet 1 from outlet 0 of
  // TestGen_1, survives.
  ASSERT_TRUE(doc->OpenFile(Fixture("bad_connections.pfg").string()));
  EXPECT_TRUE(dialogs.messages.empty());
  PFContraption* sink = Find("TestSink_1");
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->GetConnectionCount(), 1);
  int inlet, outlet;
  PFContraption* source;
  sink->GetConnection(0, inlet, source, outlet);
  EXPECT_EQ(std::make_tuple(inlet, source, outlet), std::make_tuple(1, Find("TestGen_1"), 0));
}

// Documents that must not open: the open document, its path and its modified
// flag stay as they were, and the message says why.
TEST_F(DocumentFileTest, RefusedDocumentsLeaveTheOpenOneAlone) {
  // Saving and then SetModified means before holds the text of a saved, modified document. Each
  // refused open must keep the text, the path and the flag.
  BuildPatch();
  const fs::path path = folder / "kept.pfg";
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc->SaveAs());
  doc->SetModified();
  const std::string before = doc->WriteText();

  const std::string good = Slurp(path);
  // body is everything after the header line, so the header cases can swap in another first line.
  const std::string body = good.substr(good.find('\n') + 1);
  struct Case {
    const char* name;
    std::string text;
    std::string message; // start of "caption|text"
  };
  const Case cases[] = {
      {"empty", "", "Error Reading Document|The specified file is not an Patchforge document."},
      {"other word", "PFG 0.6\n" + body,
       "Error Reading Document|The specified file is not an Patchforge document."},
      {"no version", ".pfg\n" + body,
       "Error Reading Document|The specified file is not an Patchforge document."},
      {"newer", ".pfg 0.7\n" + body, "Error Reading Document|The specified document was created by a newer"},
      {"no end", good.substr(0, good.rfind("end")),
       "Error Reading Document|The document is damaged at line 22"},
      {"cut record", good.substr(0, good.find("{ 10 20")),
       "Error Reading Document|The document is damaged at line 11"},
      {"tempo zero", ".pfg 0.6\ntempo:\n\t0\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"tempo negative", ".pfg 0.6\ntempo:\n\t-120\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"tempo nan", ".pfg 0.6\ntempo:\n\tnan\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      // Would play, but be saved as a value that cannot be read back.
      {"tempo too fast", ".pfg 0.6\ntempo:\n\t1e307\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"tempo written past the end", ".pfg 0.6\ntempo:\n\t7.4903880619e306\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"tempo too slow", ".pfg 0.6\ntempo:\n\t1e-305\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"tempo missing", ".pfg 0.6\ntempo:\nend\n",
       "Error Reading Document|The document is damaged at line 2"},
      {"bad connection", ".pfg 0.6\nconnections:\n\tA_1\tx\tB_1\t0\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"0.5 cut short", ".pfg 0.5\ntempo:\n\t120\n",
       "Error Reading Document|The document is damaged at line 3"},
      {"record without names", ".pfg 0.6\ncontraptions:\n\t\nend\n",
       "Error Reading Document|The document is damaged at line 3"},
  };
  const fs::path bad = folder / "bad.pfg";
  for (const Case& c : cases) {
    dialogs.messages.clear();
    Spit(bad, c.text);
    EXPECT_FALSE(doc->OpenFile(bad.string())) << c.name;
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
    // rfind(message, 0) == 0 checks that the message starts with the expected text.
    EXPECT_EQ(dialogs.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << dialogs.messages[0];
    EXPECT_EQ(doc->GetPath(), path.string()) << c.name;
    EXPECT_TRUE(doc->IsModified()) << c.name;
    EXPECT_EQ(doc->WriteText(), before) << c.name;
  }

  dialogs.messages.clear();
  // A missing file and a folder both get the general open error, with a caption different from the
  // damaged-document one.
  EXPECT_FALSE(doc->OpenFile((folder / "missing.pfg").string()));
  EXPECT_FALSE(doc->OpenFile(folder.string()));
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>(2, "Patchforge|An error occurred while opening the document.\n"));
  EXPECT_EQ(doc->WriteText(), before);
}

TEST_F(DocumentFileTest, ValuesThatCannotBeReadLeaveAnUntitledModifiedDocument) {
  const fs::path path = folder / "values.pfg";
  Spit(
      path,
      ".pfg 0.6\ncontraptions:\n\tTestGen\tTestGen_1\t{ 1, 0, \"\" }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n"
      "\tTestGen\tTestGen_2\t{ lots, 0, \"\" }\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\nend\n");
  EXPECT_TRUE(doc->OpenFile(path.string()));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].find("damaged at line 4"), std::string::npos) << dialogs.messages[0];
  // A plain Save must never put the half-read patch over the original.
  EXPECT_FALSE(doc->HasPath());
  EXPECT_TRUE(doc->IsModified());
  EXPECT_NE(Find("TestGen_1"), nullptr);
}

// A processor whose reaction to its values fails, as one opening a file might.
class Failing : public Source {
public:
  // Throws whenever property values change, so making this record fails while the file is read.
  explicit Failing(SXDynSigContext* context) : Source(context) {}
  void PropertiesChanged() override { throw std::runtime_error("no such device"); }
};

TEST_F(DocumentFileTest, ARecordThatFailsToLoadLeavesTheRestAndAnUntitledModifiedDocument) {
  // A static maker stays registered for the rest of the process, so the type exists in later tests
  // too.
  static PFContraptionMakerTemplate<Failing> failing("TestFailing", "", 0);
  const fs::path path = folder / "failing.pfg";
  const std::string tail = "\t{  }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n";
  Spit(path, ".pfg 0.6\ncontraptions:\n\tTestGen\tTestGen_1\t{ 1, 0, \"\" }" + tail +
                 "\tTestFailing\tTestFailing_1\t{ 1, 0, \"\" }" + tail +
                 "\tTestGen\tTestGen_2\t{ 2, 0, \"\" }" + tail + "end\n");
  EXPECT_TRUE(doc->OpenFile(path.string()));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(
      dialogs.messages[0].find("line 4: the record of TestFailing_1 could not be made (no such device)"),
      std::string::npos)
      << dialogs.messages[0];
  EXPECT_FALSE(doc->HasPath());
  EXPECT_TRUE(doc->IsModified());
  ASSERT_NE(Find("TestGen_2"), nullptr);
  EXPECT_DOUBLE_EQ(ProcessorOf<Source>(Find("TestGen_2")).gain.GetValue(), 2.0);
  bool lockFree = false; // asked from another thread: the lock is recursive
  // A recursive lock would also be granted to this thread while still held, so only another thread
  // can show that the failure released it.
  std::thread([&] {
    lockFree = doc->GetGraph()->lock.TryLock();
    if (lockFree) doc->GetGraph()->lock.Unlock();
  }).join();
  EXPECT_TRUE(lockFree);
}

TEST_F(DocumentFileTest, SectionsInAnyOrderAndHeaderVersionsWrittenLonger) {
  const fs::path path = folder / "order.pfg";
  // "0.60" counts as version 0.6, sections come in any order, and text after "end" is ignored.
  // Empty preset braces fill no preset.
  Spit(path, ".pfg 0.60\nvisual1:\n\t77\n\t0\n\t1\ncontraptions:\n"
             "\tTestGen\tTestGen_1\t{ 1, 0, \"\" }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\ntempo:\n\t60\nend\n"
             "anything after the end\n");
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_DOUBLE_EQ(doc->GetTempo(), 60.0);
  EXPECT_EQ(appData->width, 77);
  EXPECT_EQ(appData->properties, 1);
  EXPECT_FALSE(Find("TestGen_1")->IsPresetFilled(0));
}

TEST_F(DocumentFileTest, SavingReplacesTheFileOnlyWhenEverythingWasWritten) {
  BuildPatch();
  const fs::path path = folder / "song.pfg";
  Spit(path, "the old file");
  // Saving over the file must keep these permissions, rw-r-----.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc->SaveAs());
  EXPECT_EQ(Slurp(path), doc->WriteText());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A folder where the file should go: the rename fails after the writing.
  const fs::path blocked = folder / "blocked.pfg";
  // A folder where the file should go: the rename fails after the writing. The folder and its
  // contents survive, and the document keeps its old path and modified flag.
  fs::create_directories(blocked / "inside");
  dialogs.saveName = blocked.string();
  doc->SetModified();
  EXPECT_FALSE(doc->SaveAs());
  EXPECT_EQ(dialogs.messages.back(), "Patchforge|An error occurred while saving the document.\n\n" +
                                         blocked.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(doc->GetPath(), path.string());
  EXPECT_TRUE(doc->IsModified());

  // A save into a folder that does not exist fails as well.
  dialogs.saveName = (folder / "no" / "such" / "folder.pfg").string();
  EXPECT_FALSE(doc->SaveAs());

  // Nothing but the two names is left in the folder.
  std::vector<std::string> names;
  // No temporary file from the three saves remains beside the two names.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.pfg", "song.pfg"}));
}

// A document opened through a symbolic link is saved into the file the link
// names, and the link stays: opened by its real name it shows what was saved.
// A link to a document not made yet makes it where the link points; a link
// into a folder that is not there is a failed save, and makes no file.
TEST_F(DocumentFileTest, SavingThroughALinkReachesTheLinkedDocument) {
  BuildPatch();
  fs::create_directories(folder / "songs");
  const fs::path real = folder / "songs" / "song.pfg";
  const fs::path link = folder / "song.pfg";
  Spit(real, doc->WriteText());
  // The link target is relative, so it resolves against the link's own folder.
  fs::create_symlink("songs/song.pfg", link);
  ASSERT_TRUE(doc->OpenFile(link.string()));
  doc->SetTempo(133.0);
  doc->SetModified();
  ASSERT_TRUE(doc->Save());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(real), doc->WriteText());
  ASSERT_TRUE(doc->OpenFile(real.string()));
  EXPECT_DOUBLE_EQ(doc->GetTempo(), 133.0);
  EXPECT_TRUE(dialogs.messages.empty());

  const fs::path ahead = folder / "ahead.pfg";
  fs::create_symlink("songs/ahead.pfg", ahead);
  dialogs.saveName = ahead.string();
  doc->SetModified();
  // A link to a file not yet made creates that file in songs, and the link stays a link.
  ASSERT_TRUE(doc->SaveAs());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(fs::is_symlink(ahead));
  EXPECT_EQ(Slurp(folder / "songs" / "ahead.pfg"), doc->WriteText());

  const fs::path dangling = folder / "gone.pfg";
  fs::create_symlink("nowhere/gone.pfg", dangling);
  dialogs.saveName = dangling.string();
  doc->SetModified();
  EXPECT_FALSE(doc->SaveAs());
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{"Patchforge|An error occurred while saving the document.\n\n" +
                                     dangling.string() + ": No such file or directory"});
  EXPECT_TRUE(doc->IsModified());
  // A failed SaveAs keeps the path from the last good save.
  EXPECT_EQ(doc->GetPath(), ahead.string());
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  std::vector<std::string> names;
  // Nothing beyond the two linked documents appears in songs, so the failed save left nothing
  // there.
  for (const auto& entry : fs::directory_iterator(folder / "songs")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ahead.pfg", "song.pfg"}));
}

// A link another user planted in a sticky folder anyone may write to (/tmp)
// is not saved through, whatever the system's own setting: neither the
// user's document it names nor a new file where it points is written, and
// the message says why.
TEST_F(DocumentFileTest, ALinkAnotherUserPlantedInASharedFolderIsNotSavedThrough) {
  // Only root can change the owner of a link.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  BuildPatch();
  const fs::path mine = folder / "mine.pfg";
  Spit(mine, "the user's own document");
  const fs::path shared = folder / "shared";
  fs::create_directories(shared);
  // 01777 makes the folder writable by anyone, with the sticky bit set.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  for (const auto& [name, to] :
       {std::pair(shared / "song.pfg", mine), std::pair(shared / "new.pfg", folder / "made.pfg")}) {
    SCOPED_TRACE(name);
    fs::create_symlink(to, name);
    // Hands the link itself, not its target, to a different uid.
    ASSERT_EQ(::lchown(name.c_str(), 4242, 4242), 0);
    dialogs.messages.clear();
    dialogs.saveName = name.string();
    doc->SetModified();
    EXPECT_FALSE(doc->SaveAs());
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Patchforge|An error occurred while saving the document.\n\n" +
                                       name.string() + ": Link in a shared folder belongs to someone else"});
    EXPECT_TRUE(doc->IsModified());
  }
  EXPECT_EQ(Slurp(mine), "the user's own document");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // made.pfg was never created, and mine.pfg was checked above to be unchanged.
  EXPECT_EQ(names, (std::vector<std::string>{"mine.pfg", "shared"}));
}

// Names as long as the file system takes (255 bytes), in CJK characters too:
// a new document is saved with the mode the file mode mask leaves, and saved
// again over itself.
TEST_F(DocumentFileTest, DocumentsWithTheLongestNamesAreSaved) {
  BuildPatch();
  struct Mask {
    // Sets the mask to 022 and restores the old one when the scope ends, including early exits
    // from failed ASSERTs.
    mode_t saved = ::umask(022);
    ~Mask() { ::umask(saved); }
  } mask;
  const std::string cjk = "\u66f2"; // three bytes in UTF-8
  std::vector<std::string> names;
  // Each name is exactly that many bytes. For 242, 238 % 3 = 1 'b', and 79 three-byte characters
  // bring it to 238; adding ".pfg" gives 242.
  for (std::size_t bytes : {240, 242, 247, 248, 255}) {
    names.push_back(std::string(bytes - 4, 'a') + ".pfg");
    std::string wide((bytes - 4) % 3, 'b');
    while (wide.size() + 4 < bytes) wide += cjk;
    names.push_back(wide + ".pfg");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name);
    ASSERT_LE(name.size(), 255u);
    const fs::path path = folder / name;
    dialogs.saveName = path.string();
    doc->SetModified();
    ASSERT_TRUE(doc->SaveAs());
    // The mask removes write access for group and others, so the new file is expected to be
    // rw-r--r--.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // The tempo changes, so the second Save writes different text over the existing long-named
    // file.
    doc->SetTempo(doc->GetTempo() + 1.0);
    doc->SetModified();
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(Slurp(path), doc->WriteText());
    fs::remove(path);
  }
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
  // After each file is removed the folder is empty, so no temporary file was left.
  EXPECT_TRUE(fs::is_empty(folder));
}

// A save the disk refuses partway (the file size limit, a full disk) or at
// once (a read-only folder) is reported, keeps the old document as it was and
// leaves no temporary file behind; the program goes on. Each runs in a child
// process, which takes the limit, the mounts or the dropped privileges with it.
TEST_F(DocumentFileTest, ARefusedSaveIsReportedAndKeepsTheOldDocument) {
  BuildPatch();
  const std::string old = "the old document, written before the disk filled up";
  enum class Refusal { SizeLimit, FullDisk, ReadOnlyFolder };
  for (const auto& [refusal, reason] : {std::pair(Refusal::SizeLimit, "File too large"),
                                        std::pair(Refusal::FullDisk, "No space left on device"),
                                        std::pair(Refusal::ReadOnlyFolder, "Permission denied")}) {
    SCOPED_TRACE(reason);
    const fs::path songs = folder / "songs";
    fs::create_directories(songs);
    const fs::path path = songs / "song.pfg";
    const std::string said = childprocess::Run([&]() -> std::string {
      switch (refusal) {
      case Refusal::SizeLimit: {
        // The old file is written before the limit. The limit equals its size, so the longer new
        // document exceeds it.
        Spit(path, old);
        // As the program sets it at start-up: the write fails, nothing ends.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, going over the limit makes the write fail rather than end the
        // process.
        const rlimit small{rlim_t(old.size()), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "no file size limit";
        break;
      }
      case Refusal::FullDisk: {
        // A 64 KiB tmpfs needs the child's own mount namespace. Only this case returns the
        // Unavailable prefix, which the parent turns into a skip.
        if (!childprocess::OwnMounts() || ::mount("none", songs.c_str(), "tmpfs", 0, "size=64k") != 0)
          return childprocess::Unavailable + "no mount namespace for a small disk";
        Spit(path, old);
        std::ofstream filler(songs / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4 KiB blocks until a write or flush fails, leaving the disk full.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        break;
      }
      case Refusal::ReadOnlyFolder:
        Spit(path, old);
        // Unlike the full disk, a failure here returns a plain string, so it fails the test
        // instead of skipping.
        if (!childprocess::HeedFilePermissions() || ::chmod(songs.c_str(), 0555) != 0)
          return "the folder cannot be made read-only";
        break;
      }
      dialogs.saveName = path.string();
      const bool saved = doc->SaveAs();
      // wrong collects every mismatch, and an empty string means the case passed.
      std::string wrong;
      if (saved) wrong += "saved; ";
      const std::string said =
          "Patchforge|An error occurred while saving the document.\n\n" + path.string() + ": " + reason;
      if (dialogs.messages != std::vector<std::string>{said})
        wrong +=
            "not reported as a failed save: " + (dialogs.messages.empty() ? "" : dialogs.messages[0]) + "; ";
      if (Slurp(path) != old) wrong += "the old document changed: " + Slurp(path) + "; ";
      // filler is the only extra file allowed in songs.
      for (const auto& entry : fs::directory_iterator(songs))
        if (entry.path().filename() != "song.pfg" && entry.path().filename() != "filler")
          wrong += "left " + entry.path().filename().string() + "; ";
      return wrong;
    });
    if (said.rfind(childprocess::Unavailable, 0) == 0) {
      std::cout << "[  SKIPPED ] one case: " << said << "\n";
      fs::remove_all(songs);
      continue;
    }
    EXPECT_EQ(said, "");
    ::chmod(songs.c_str(), 0755);
    fs::remove_all(songs);
  }
}

// Truncated and corrupted copies of a real document: each either opens, or is
// refused with the open document untouched; none may crash or hang (this runs
// under the sanitizers too).
TEST_F(DocumentFileTest, DamagedCopiesOfARealDocumentNeverCrashTheReader) {
  BuildPatch();
  const std::string good = doc->WriteText();
  std::vector<std::string> damaged;
  // Truncations every 17 bytes, starting with the empty text.
  for (std::size_t cut = 0; cut < good.size(); cut += 17) damaged.push_back(good.substr(0, cut));
  const char noise[] = {'{', '}', '"', '\t', '\n', '\\', '\0', '9', '-', ',', 'Z', ' '};
  // One byte replaced every 29 bytes from offset 3, cycling through the noise characters.
  for (std::size_t at = 3, k = 0; at < good.size(); at += 29, ++k) {
    std::string text = good;
    text[at] = noise[k % sizeof noise];
    damaged.push_back(text);
  }
  // One very long record, a tempo out of double range, a port number too large for an int, version
  // 0.5 texts cut inside records, and repeated headers.
  damaged.push_back(".pfg 0.6\ncontraptions:\n\t" + std::string(100000, 'X') + "\nend\n");
  damaged.push_back(".pfg 0.6\ntempo:\n\t1e400\nend\n");
  damaged.push_back(".pfg 0.6\nconnections:\n\tA\t99999999999\tB\t0\nend\n");
  damaged.push_back(".pfg 0.5\ncontraptions:\n\tFlanger\tFlanger_1\t{ 1, 2");
  damaged.push_back(".pfg 0.5\ncontraptions:\n\tSDelay\tSDelay_1\t{ 1, 2, 3, 4, 5 }\t{ { 1, 2, 3, 4, 5 }, {");
  damaged.push_back(".pfg 0.5\n.pfg 0.5\n.pfg 0.5\n");

  const fs::path path = folder / "damaged.pfg";
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    dialogs.messages.clear();
    dialogs.unknownReports.clear();
    Spit(path, damaged[i]);
    // The state is taken before each open, because earlier successful opens change it.
    const std::string before = doc->WriteText();
    const bool wasModified = doc->IsModified();
    const bool opened = doc->OpenFile(path.string());
    if (!opened) {
      EXPECT_EQ(doc->WriteText(), before) << i;
      EXPECT_EQ(doc->IsModified(), wasModified) << i;
      EXPECT_EQ(dialogs.messages.size(), 1u) << i;
    } else if (!dialogs.messages.empty() || !dialogs.unknownReports.empty()) {
      EXPECT_FALSE(doc->HasPath()) << i;
    }
  }
}

TEST(DocumentUpgrade, RecordsOfTheChangedTypes) {
  struct Case {
    void (*convert)(std::istream&, std::ostream&);
    const char* in;
    const char* out;
  };
  // SDelay moves its fifth value to the front, and values go through default stream formatting:
  // 0.1234567 becomes 0.123457. Empty braces come out as "{  }". Cut-off input gives an empty
  // output.
  const Case cases[] = {
      {UpgradeSDelayRecord, "{ 1, 2, 0.5, 0.25, 3 }", "{ 3, 1, 2, 0.5, 0.25 }"},
      {UpgradeSDelayRecord, "{  }", "{  }"},
      {UpgradeSDelayRecord, "{ }", "{  }"},
      {UpgradeSDelayRecord, "{ 10, 20, 0.1234567, 1e-05, 7 }", "{ 7, 10, 20, 0.123457, 1e-05 }"},
      {UpgradeModulatorRecord, "{ 0.1, 0.9, 5, 0.3 }", "{ 0.1 0.9,  5, 0.3 }"},
      {UpgradeModulatorRecord, "{  }", "{  }"},
      {UpgradeModulatorRecord, "{ 0.1, 0.9", ""},
      {UpgradeModulatorRecord, "{", ""},
      {UpgradeSDelayRecord, "", ""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.in);
    std::ostringstream out;
    c.convert(in, out);
    EXPECT_EQ(out.str(), c.out) << c.in;
  }
}

TEST(DocumentUpgrade, WholeDocumentChangesOnlyTheChangedTypes) {
  std::istringstream in(Slurp(Fixture("version_05.pfg")));
  std::string header;
  std::getline(in, header);
  ASSERT_EQ(header, ".pfg 0.5");
  std::ostringstream out;
  UpgradeDocumentFormat(in, out);
  // The whole converted text must equal the fixture, so records of other types pass through
  // unchanged.
  EXPECT_EQ(out.str(), Slurp(Fixture("version_05_as_06.pfg")));
}

TEST(DocumentUpgrade, StopsAtTheEndOfADamagedInput) {
  const std::string full = Slurp(Fixture("version_05.pfg"));
  const std::string body = full.substr(full.find('\n') + 1);
  // Every cut before the "end" line.
  for (std::size_t cut = 0; cut + 4 < body.size(); cut += 13) {
    std::istringstream in(body.substr(0, cut));
    std::ostringstream out;
    UpgradeDocumentFormat(in, out);
    EXPECT_EQ(out.str().rfind(".pfg 0.6\n", 0), 0u);
    EXPECT_EQ(out.str().find("\nend\n"), std::string::npos) << cut;
  }
}

TEST_F(DocumentFileTest, AnOlderDocumentOpensModifiedAndSavesAsTheCurrentVersion) {
  const fs::path temp = folder / "tmp";
  fs::create_directories(temp);
  // Points temporary files at an empty folder, so any file the conversion leaves behind would show
  // there.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", temp.c_str(), 1);

  const fs::path path = folder / "old.pfg";
  fs::copy_file(Fixture("version_05_plain.pfg"), path);
  ASSERT_TRUE(doc->OpenFile(path.string()));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(doc->GetPath(), path.string());
  // A converted document keeps its path but opens modified.
  EXPECT_TRUE(doc->IsModified());
  EXPECT_DOUBLE_EQ(doc->GetTempo(), 100.0);
  EXPECT_DOUBLE_EQ(ProcessorOf<Source>(Find("TestGen_1")).gain.GetValue(), 0.5);
  EXPECT_TRUE(fs::is_empty(temp)); // the conversion's file is gone

  ASSERT_TRUE(doc->Save());
  // The saved file starts with the current version's header.
  EXPECT_EQ(Slurp(path).rfind(".pfg 0.6\r\n", 0), 0u);

  if (oldTmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

} // namespace
