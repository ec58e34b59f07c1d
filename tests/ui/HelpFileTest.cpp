// The help set: where it is looked for, its index, what a missing set or
// topic tells the user, and which topic each help context opens in the
// program's help window.
#include "ui/HelpFile.h"

#include <QTextBrowser>
#include <QToolButton>

#include "UiFilesKit.h"
#include "contraptions/Catalogue.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/WaveStream.h"
#include "platform/audio/NullWaveSystem.h"
#include "ui/HelpFrm.h"

namespace {

class RecordingHelp final : public THelpService {
public:
  RecordingHelp() { SetHelpService(this); }
  ~RecordingHelp() override { SetHelpService(nullptr); }
  bool Show(const std::string& folder, int context) override {
    shown.emplace_back(folder, context);
    return answer;
  }
  std::vector<std::pair<std::string, int>> shown;
  bool answer = true;
};

using HelpFile = uifiles::TempSettings;

TEST_F(HelpFile, LivesBesideTheProgram) {
  SetHelpFileName();
  EXPECT_EQ(HelpFileName(), (ProgramFolder() / "forgehelp").string());
}

TEST_F(HelpFile, AMissingSetOrTopicIsReported) {
  uifiles::FakeDialogs dialogs;
  RecordingHelp help;
  SetHelpFileName(Path("forgehelp"));

  EXPECT_FALSE(ShowHelpContents());
  EXPECT_TRUE(help.shown.empty());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find(Path("forgehelp")), std::string::npos);
  EXPECT_NE(dialogs.boxes[0].text.find("could not be found"), std::string::npos);

  Touch("forgehelp/contexts");
  EXPECT_TRUE(ShowHelpContext(2000));
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], std::make_pair(Path("forgehelp"), 2000));

  help.answer = false;
  EXPECT_FALSE(ShowHelpContext(1010));
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_NE(dialogs.boxes[1].text.find("has no topic 1010"), std::string::npos);
  SetHelpFileName("");
}

TEST_F(HelpFile, TheIndexNamesOnlyFilesOfItsFolder) {
  std::ofstream(Touch("set/contexts")) << "# comment\n0 contents.md\n\n1010   flanger.md\n"
                                          "7 ../outside.md\n8 sub/inner.md\nnot a line\n";
  const auto index = ReadHelpIndex(Path("set"));
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, (std::map<int, std::string>{{0, "contents.md"}, {1010, "flanger.md"}}));
  EXPECT_FALSE(ReadHelpIndex(Path("none")));

  // A topic the index names but the folder lacks opens nothing.
  EXPECT_FALSE(HelpForm().ShowTopic(Path("set"), 1010));
}

// The help set the build installed beside the program.
struct InstalledHelp : ::testing::Test {
  void SetUp() override {
    RegisterAllContraptionMakers();
    SetHelpFileName(PF_INSTALLED_HELP_DIR);
  }
  void TearDown() override {
    HelpForm().hide();
    SetHelpFileName("");
  }
  // The topic a context opens in the help window, and its text.
  std::string Open(int context) {
    if (!ShowHelpContext(context)) return "";
    return HelpForm().CurrentTopic();
  }
  static std::string Text() { return HelpForm().Browser()->toPlainText().toStdString(); }

  uifiles::FakeDialogs dialogs;
};

TEST_F(InstalledHelp, EachContextOpensItsTopicInTheHelpWindow) {
  const std::pair<int, const char*> topics[] = {
      {0, "contents.md"},      {2000, "introduction.md"}, {2001, "modulation.md"}, {2002, "export.md"},
      {2003, "settings.md"},   {1000, "soundin.md"},      {1001, "soundout.md"},   {1024, "aux.md"},
      {1025, "vst.md"},        {1002, "testgen.md"},      {1010, "flanger.md"},    {1009, "nastyreverb.md"},
      {1018, "monobusses.md"}, {1019, "stereobusses.md"}, {1023, "matrices.md"},   {1029, "gains.md"},
  };
  for (const auto& [context, topic] : topics) EXPECT_EQ(Open(context), topic) << context;
  EXPECT_TRUE(HelpForm().isVisible());
  EXPECT_TRUE(dialogs.boxes.empty());

  // Topics are Markdown: headings come out as text, not as "#" marks.
  Open(1010);
  EXPECT_EQ(Text().rfind("Flanger", 0), 0u) << Text();

  // A link leads to another topic; Contents goes back to the start.
  QTextBrowser* browser = HelpForm().Browser();
  browser->setSource(browser->source().resolved(QUrl("phaser.md")));
  EXPECT_EQ(HelpForm().CurrentTopic(), "phaser.md");
  EXPECT_EQ(Text().rfind("Phaser", 0), 0u) << Text();
  HelpForm().ContentsButton()->click();
  EXPECT_EQ(HelpForm().CurrentTopic(), "contents.md");

  EXPECT_EQ(Open(1234), "");
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(InstalledHelp, EveryContraptionTypeWithAContextHasATopicThatNamesIt) {
  // Every type of the catalogue, also those not built into this program yet.
  std::vector<int> contexts{1000, 1001, 1024, 1025};
  for (int c = 1002; c <= 1029; ++c)
    if (c != 1024 && c != 1025) contexts.push_back(c);
  for (int context : contexts) EXPECT_NE(Open(context), "") << context;

  auto& factory = ContraptionFactory();
  for (int i = 0; i < factory.GetMakerCount(); ++i) {
    const PFContraptionMaker* maker = factory.GetMaker(i);
    if (maker->GetHelpContext() == 0) continue;
    ASSERT_NE(Open(maker->GetHelpContext()), "") << maker->GetTypeName();
    std::string type = maker->GetTypeName();
    // The aux topic names them as a span ("AuxIn1 to AuxIn7").
    if (type.rfind("Aux", 0) == 0) type = type.substr(0, type.size() - 1) + "1";
    EXPECT_NE(Text().find(type), std::string::npos) << type << " in " << HelpForm().CurrentTopic();
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The settings topic tells Overdrive's state as a first start has it.
TEST_F(InstalledHelp, TheSettingsTopicGivesOverdrivesDefault) {
  ASSERT_EQ(Open(2003), "settings.md");
  const std::string text = Text();
  const auto at = text.find("Overdrive");
  ASSERT_NE(at, std::string::npos);
  const std::string item = text.substr(at, text.find('\n', at) - at);
  NullWaveSystem waves(NullWaveSystem::Pacing::Stepped);
  const bool on = CXWaveStream(waves).Overdrive();
  EXPECT_NE(item.find(on ? "on unless you turn it off" : "off unless you turn it on"), std::string::npos)
      << item;
}

} // namespace
