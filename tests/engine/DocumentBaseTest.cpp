// The file commands of the document base, over a scripted dialogs object and a
// document whose reads and writes are scripted too.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/CXDocument.h"

namespace {

// Answers come from fields each test sets, and every question is logged in asked, so a test can
// check which dialogs the document opened and in what order.
struct ScriptedDialogs : CXDocumentDialogs {
  enum Answer { Yes, No, Cancel };
  Answer saveAnswer = No;
  bool revertAnswer = true;
  std::optional<std::string> openName;
  std::optional<std::string> saveName;
  std::vector<std::string> asked;

  // Only Cancel writes the cancel flag; otherwise it keeps whatever the caller passed in. Yes is
  // the only answer that returns true.
  bool AskSaveChanges(bool& cancel) override {
    asked.push_back("save?");
    if (saveAnswer == Cancel) cancel = true;
    return saveAnswer == Yes;
  }
  bool ConfirmRevert() override {
    asked.push_back("revert?");
    return revertAnswer;
  }
  std::optional<std::string> AskOpenFileName() override {
    asked.push_back("open name");
    return openName;
  }
  std::optional<std::string> AskSaveFileName() override {
    asked.push_back("save name");
    return saveName;
  }
};

// contents models the document's data. written logs the path of each successful write, so a failed
// write leaves no entry.
struct ScriptedDocument : CXDocument {
  explicit ScriptedDocument(CXDocumentDialogs* d) : CXDocument(d) {}
  // FailKept fails before touching contents or replaced. FailReplaced overwrites contents and sets
  // replaced, then reports failure: the old contents are already gone.
  enum ReadResult { ReadOk, FailKept, FailReplaced };
  ReadResult readResult = ReadOk;
  bool writeOk = true;
  bool converted = false;
  std::string contents = "old";
  std::vector<std::string> written;

  void ClearContents() override { contents.clear(); }
  bool ReadFile(const std::string& path, bool& replaced) override {
    if (readResult == FailKept) return false;
    replaced = true;
    contents = "read " + path;
    return readResult == ReadOk;
  }
  bool WriteFile(const std::string& path) override {
    if (writeOk) written.push_back(path);
    return writeOk;
  }
  // With converted set, the base keeps the modified flag after a successful read.
  bool KeepModifiedAfterRead() const override { return converted; }
};

struct DocumentBaseTest : ::testing::Test {
  ScriptedDialogs dialogs;
  ScriptedDocument doc{&dialogs};
};

// One modified document meets three answers in turn: Cancel, then Yes with no save name, then No,
// which clears the contents without writing.
TEST_F(DocumentBaseTest, NewOnAModifiedDocumentFollowsTheAnswer) {
  doc.SetModified();
  dialogs.saveAnswer = ScriptedDialogs::Cancel;
  EXPECT_FALSE(doc.New());
  EXPECT_EQ(doc.contents, "old");
  EXPECT_TRUE(doc.IsModified());

  // Yes on an untitled document asks for a name; cancelling that aborts New.
  dialogs.saveAnswer = ScriptedDialogs::Yes;
  EXPECT_FALSE(doc.New());
  EXPECT_EQ(doc.contents, "old");
  EXPECT_EQ(dialogs.asked.back(), "save name");

  dialogs.saveAnswer = ScriptedDialogs::No;
  EXPECT_TRUE(doc.New());
  EXPECT_EQ(doc.contents, "");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.written.empty());
}

// openName is unset, so the file dialog returns nothing. Open still returns true and leaves the
// contents and path alone.
TEST_F(DocumentBaseTest, OpenCancelledKeepsTheDocument) {
  EXPECT_TRUE(doc.Open());
  EXPECT_EQ(doc.contents, "old");
  EXPECT_FALSE(doc.HasPath());
}

TEST_F(DocumentBaseTest, OpenResultsSettlePathAndModifiedFlag) {
  dialogs.openName = "/p/a.pfg";
  ASSERT_TRUE(doc.Open());
  EXPECT_EQ(doc.GetPath(), "/p/a.pfg");
  EXPECT_EQ(doc.GetTitle(), "a");

  // A failure that kept the contents changes nothing, modified flag included.
  doc.SetModified();
  // If the base asks about unsaved changes before reading, No lets the read go ahead without a
  // write.
  dialogs.saveAnswer = ScriptedDialogs::No;
  doc.readResult = ScriptedDocument::FailKept;
  EXPECT_FALSE(doc.OpenFile("/p/b.pfg"));
  EXPECT_EQ(doc.GetPath(), "/p/a.pfg");
  EXPECT_TRUE(doc.IsModified());

  // A failure after the contents went leaves an untitled document.
  doc.readResult = ScriptedDocument::FailReplaced;
  // Here OpenFile reports success although the read failed, because the contents were replaced.
  // The result is untitled and unmodified, holding what the read left.
  EXPECT_TRUE(doc.OpenFile("/p/c.pfg"));
  EXPECT_FALSE(doc.HasPath());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.contents, "read /p/c.pfg");

  // A converted document stays modified but takes the path.
  doc.readResult = ScriptedDocument::ReadOk;
  doc.converted = true;
  EXPECT_TRUE(doc.OpenFile("/p/old.pfg"));
  EXPECT_EQ(doc.GetPath(), "/p/old.pfg");
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocumentBaseTest, SaveOfAnUntitledDocumentIsSaveAsAndAFailedWriteKeepsItModified) {
  doc.SetModified();
  dialogs.saveName = "/p/x.pfg";
  doc.writeOk = false;
  // Untitled, so Save asks for a name and then the write fails: false, still modified, and the
  // name is not adopted as the path.
  EXPECT_FALSE(doc.Save());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(doc.HasPath());

  doc.writeOk = true;
  EXPECT_TRUE(doc.Save());
  EXPECT_EQ(doc.GetPath(), "/p/x.pfg");
  EXPECT_FALSE(doc.IsModified());

  // Titled: no question, written to its path.
  dialogs.asked.clear();
  doc.SetModified();
  EXPECT_TRUE(doc.Save());
  EXPECT_TRUE(dialogs.asked.empty());
  // One entry from the successful SaveAs and one from the titled Save; the failed write added
  // none.
  EXPECT_EQ(doc.written, (std::vector<std::string>{"/p/x.pfg", "/p/x.pfg"}));
}

TEST_F(DocumentBaseTest, RevertAsksOnlyForATitledDocument) {
  // An untitled document has nothing to reread, so Revert fails without asking.
  EXPECT_FALSE(doc.Revert());
  EXPECT_TRUE(dialogs.asked.empty());

  dialogs.openName = "/p/a.pfg";
  ASSERT_TRUE(doc.Open());
  doc.SetModified();
  dialogs.revertAnswer = false;
  EXPECT_FALSE(doc.Revert());
  EXPECT_TRUE(doc.IsModified());

  dialogs.revertAnswer = true;
  doc.contents = "edited";
  // Revert rereads the path, so contents become what ReadFile makes of "/p/a.pfg".
  EXPECT_TRUE(doc.Revert());
  EXPECT_EQ(doc.contents, "read /p/a.pfg");
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocumentBaseTest, QueryClose) {
  EXPECT_TRUE(doc.QueryClose());
  EXPECT_TRUE(dialogs.asked.empty());

  doc.SetModified();
  struct Case {
    ScriptedDialogs::Answer answer;
    bool writeOk;
    bool closes;
  };
  // No closes without saving. Cancel keeps the document open. Yes with a failing write also keeps
  // it open. The document stays modified through all three.
  for (const Case& c : {Case{ScriptedDialogs::No, true, true}, Case{ScriptedDialogs::Cancel, true, false},
                        Case{ScriptedDialogs::Yes, false, false}}) {
    dialogs.saveAnswer = c.answer;
    dialogs.saveName = "/p/q.pfg";
    doc.writeOk = c.writeOk;
    // << c.answer prints the enum's number when a case fails.
    EXPECT_EQ(doc.QueryClose(), c.closes) << c.answer;
  }
  doc.writeOk = true;
  dialogs.saveAnswer = ScriptedDialogs::Yes;
  EXPECT_TRUE(doc.QueryClose());
  EXPECT_FALSE(doc.IsModified());
}

// An untitled document can always be saved, even when unmodified. Revert needs both a path and
// changes.
TEST_F(DocumentBaseTest, CommandStates) {
  bool canSave = false, canRevert = true;
  doc.GetCommandStates(canSave, canRevert);
  EXPECT_TRUE(canSave);
  EXPECT_FALSE(canRevert);
  dialogs.openName = "/p/a.pfg";
  doc.Open();
  doc.GetCommandStates(canSave, canRevert);
  EXPECT_FALSE(canSave);
  EXPECT_FALSE(canRevert);
  doc.SetModified();
  doc.GetCommandStates(canSave, canRevert);
  EXPECT_TRUE(canSave);
  EXPECT_TRUE(canRevert);
}

// Only '/' separates folders, so backslashes stay in the title. Dots in folder names are ignored,
// and a name that is only ".pfg" keeps its dot.
TEST(DocumentTitle, LastFolderAndExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Patches/drone.pfg", "drone"},
      {"/home/u/Patches/drone", "drone"},
      {"/home/u/Patches/drone.old.pfg", "drone.old"},
      {"/home/u/a\\b.pfg", "a\\b"},
      {"/home/u/C:\\Patches\\drone.pfg", "C:\\Patches\\drone"},
      {"/home/u/.pfg", ".pfg"},
      {"/home/u/songs/a.b/c", "c"},
      {"plain.pfg", "plain"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(CXDocument::TitleOf(path), title) << path;
}

} // namespace
