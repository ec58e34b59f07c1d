/*
 * Checks the document dialogs and the pane-layout sections against a fake dialog service under
 * temporary settings. ForgeDocDialogs is built with a callback that counts waits. Each test
 * scripts the fake's answers, then checks the boxes, titles and start folders the fake records,
 * and the folder left in the settings. ForgeDocAppData writes and reads the splitter and visual1
 * sections for a FakeLayout, both on their own and inside a whole PFDocument file.
 */
#include "ui/DocDialogs.h"

#include <fstream>
#include <sstream>

#include "UiFilesKit.h"
#include "ui/FileLocations.h"
#include "ui/UnknownContraptionsFrm.h"

namespace {

// Each test gets temporary settings and a reset document folder, reset again on the way out so no
// folder carries into the next test.
class DocDialogs : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    SetDocumentDirectory("");
  }
  void TearDown() override {
    SetDocumentDirectory("");
    TempSettings::TearDown();
  }
  uifiles::FakeDialogs fake;
  int waits = 0;
  // Declared after waits, which its callback increments; the tests count how often ForgeDocDialogs
  // runs that callback.
  ForgeDocDialogs dialogs{nullptr, [this] { ++waits; }};
};

TEST_F(DocDialogs, SaveChangesAnswers) {
  struct Case {
    TModalResult answer;
    bool save, cancel;
  } cases[] = {
      {TModalResult::Yes, true, false},
      {TModalResult::No, false, false},
      {TModalResult::Cancel, false, true},
      {TModalResult::None, false, true}, // the box was closed
  };
  for (const auto& c : cases) {
    fake.answers = {c.answer};
    // Starts true on every pass, so the No case shows that AskSaveChanges clears it rather than
    // leaving it.
    bool cancel = true;
    EXPECT_EQ(dialogs.AskSaveChanges(cancel), c.save);
    EXPECT_EQ(cancel, c.cancel);
  }
  // Only the last pass's box is checked: the loop leaves the box of the None answer at the back.
  const auto& box = fake.boxes.back();
  EXPECT_EQ(box.text, "The current document has been modified.\n\nDo you want to save the changes?");
  EXPECT_EQ(box.caption, "Patchforge");
  EXPECT_EQ(box.buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(box.icon, TMsgIcon::Warning);

  fake.answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_TRUE(dialogs.ConfirmRevert());
  EXPECT_FALSE(dialogs.ConfirmRevert());
  EXPECT_EQ(fake.boxes.back().buttons, TMsgButtons::YesNo);
  // rfind with position 0 returns 0 only when the text starts with the phrase.
  EXPECT_EQ(fake.boxes.back().text.rfind("Reverting the document will discard all changes", 0), 0u);
}

TEST_F(DocDialogs, OpenStartsInTheLastDocumentFolder) {
  fake.fileAnswer = std::nullopt;
  EXPECT_EQ(dialogs.AskOpenFileName(), std::nullopt);
  EXPECT_EQ(fake.fileDirectories.back(), ApplicationDirectory()); // first run: the program's folder
  EXPECT_EQ(waits, 1);                                            // also after a cancel

  fake.fileAnswer = "/home/u/songs/a.pfg";
  EXPECT_EQ(dialogs.AskOpenFileName(), "/home/u/songs/a.pfg");
  // The chosen file's folder becomes the remembered one: /home/u/songs/a.pfg leaves /home/u/songs.
  EXPECT_EQ(DocumentDirectory(), "/home/u/songs");
  dialogs.AskOpenFileName();
  EXPECT_EQ(fake.fileDirectories.back(), "/home/u/songs");
  EXPECT_EQ(fake.fileTitles.back(), "Open");
}

TEST_F(DocDialogs, SaveRemembersTheFolderAndSkipsTheWaitOnCancel) {
  fake.fileAnswer = std::nullopt;
  EXPECT_EQ(dialogs.AskSaveFileName(), std::nullopt);
  EXPECT_EQ(waits, 0);
  fake.fileAnswer = "/home/u/new/b.pfg";
  EXPECT_EQ(dialogs.AskSaveFileName(), "/home/u/new/b.pfg");
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(DocumentDirectory(), "/home/u/new");
  dialogs.AskSaveFileName();
  EXPECT_EQ(fake.fileDirectories.back(), "/home/u/new/b.pfg"); // the previous name
  EXPECT_EQ(fake.fileTitles.back(), "Save");
}

TEST_F(DocDialogs, UnknownTypesAreListedOncePerNameWithTheirCount) {
  std::vector<std::pair<std::string, int>> rows;
  // The rows are captured inside the modal run, while the form holds the reported names.
  fake.onModal = [&](QDialog&) {
    rows = UnknownContraptionsForm().Rows();
    return int(QDialog::Accepted);
  };
  dialogs.ReportUnknownContraptions({"Zither", "Anvil", "Zither", "anvil"});
  ASSERT_EQ(fake.modalShown, std::vector<std::string>{"UnknownContraptionsForm"});
  // Names are counted case-sensitively but sorted ignoring case: Anvil, anvil, Zither, though byte
  // order would put Zither before anvil.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Anvil", 1}, {"anvil", 1}, {"Zither", 2}}));
  // A second report starts from an empty list.
  dialogs.ReportUnknownContraptions({"Zither"});
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Zither", 1}}));
}

class FakeLayout final : public TPaneLayout {
public:
  int PatcherPaneWidth() const override { return width; }
  int MaxPatcherPaneWidth() const override { return maxWidth; }
  void SetPatcherPaneWidth(int w) override { width = w; }
  bool PatcherPaneVisible() const override { return patcher; }
  void SetPatcherPaneVisible(bool v) override { patcher = v; }
  bool PropertiesPaneVisible() const override { return properties; }
  void SetPropertiesPaneVisible(bool v) override { properties = v; }
  int width = 300, maxWidth = 770;
  bool patcher = true, properties = true;
};

TEST(DocAppData, SectionsWrittenAndReadBack) {
  FakeLayout layout;
  layout.width = 412;
  layout.properties = false;
  ForgeDocAppData data(layout);
  std::ostringstream os;
  // The C locale keeps the written numbers free of digit grouping.
  os.imbue(std::locale("C"));
  data.WriteSections(os);
  // splitter: holds the width; visual1: holds the width, patcher shown (1) and properties shown
  // (0), each on its own tab-indented line.
  EXPECT_EQ(os.str(), "splitter:\n\t412\nvisual1:\n\t412\n\t1\n\t0\n");

  FakeLayout other;
  ForgeDocAppData reader(other);
  std::istringstream splitter("\t512 extra\n");
  EXPECT_TRUE(reader.ReadSection("splitter:", splitter));
  EXPECT_EQ(other.width, 512);
  std::istringstream visual("\t412\n\t0\n\t1\n");
  EXPECT_TRUE(reader.ReadSection("visual1:", visual));
  EXPECT_EQ(other.width, 412);
  EXPECT_FALSE(other.patcher);
  EXPECT_TRUE(other.properties);

  // Wider than the content area allows: held to its limit.
  std::istringstream wide("\t5000\n");
  reader.ReadSection("splitter:", wide);
  EXPECT_EQ(other.width, 770);

  std::istringstream untouched("\t1\n");
  // An unknown section name returns false and leaves the stream at position 0.
  EXPECT_FALSE(reader.ReadSection("tempo:", untouched));
  EXPECT_EQ(untouched.tellg(), 0);

  // Unreadable numbers leave the stream failed for the reader and apply nothing more.
  std::istringstream bad("\tabc\n");
  // The section name still counts as read (true), and the width stays at 770 from the clamp above.
  EXPECT_TRUE(reader.ReadSection("visual1:", bad));
  EXPECT_TRUE(bad.fail());
  EXPECT_EQ(other.width, 770);
}

TEST_F(DocDialogs, DocumentFileCarriesThePaneLayout) {
  FakeLayout layout;
  layout.width = 250;
  layout.patcher = true;
  layout.properties = false;
  const std::string file = Path("layout.pfg");
  {
    PFDocument doc(&dialogs, std::make_unique<ForgeDocAppData>(layout));
    const std::string text = doc.WriteText();
    // WriteText ends each line with \r\n, where WriteSections above used \n.
    EXPECT_NE(text.find("splitter:\r\n\t250\r\nvisual1:\r\n\t250\r\n\t1\r\n\t0\r\n"), std::string::npos)
        << text;
    std::ofstream(file) << text;
  }
  FakeLayout restored;
  PFDocument doc(&dialogs, std::make_unique<ForgeDocAppData>(restored));
  ASSERT_TRUE(doc.OpenFile(file));
  EXPECT_EQ(restored.width, 250);
  EXPECT_TRUE(restored.patcher);
  EXPECT_FALSE(restored.properties);
}

} // namespace
