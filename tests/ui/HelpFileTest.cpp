#include "ui/HelpFile.h"

#include "UiFilesKit.h"

namespace {

class RecordingHelp final : public THelpService {
public:
  RecordingHelp() { SetHelpService(this); }
  ~RecordingHelp() override { SetHelpService(nullptr); }
  bool Show(const std::string& file, int context) override {
    shown.emplace_back(file, context);
    return answer;
  }
  std::vector<std::pair<std::string, int>> shown;
  bool answer = true;
};

using HelpFile = uifiles::TempSettings;

TEST_F(HelpFile, LivesBesideTheProgram) {
  SetHelpFileName();
  EXPECT_EQ(HelpFileName(), (ProgramFolder() / "forgehelp.hlp").string());
}

TEST_F(HelpFile, MissingOrUnopenableFileIsReported) {
  uifiles::FakeDialogs dialogs;
  RecordingHelp help;
  SetHelpFileName(Path("forgehelp.hlp"));

  EXPECT_FALSE(ShowHelpContents());
  EXPECT_TRUE(help.shown.empty());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find(Path("forgehelp.hlp")), std::string::npos);
  EXPECT_NE(dialogs.boxes[0].text.find("could not be found"), std::string::npos);

  Touch("forgehelp.hlp");
  EXPECT_TRUE(ShowHelpContext(2000));
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], std::make_pair(Path("forgehelp.hlp"), 2000));

  help.answer = false;
  EXPECT_FALSE(ShowHelpContents());
  EXPECT_EQ(dialogs.boxes.size(), 2u);
  SetHelpFileName("");
}

} // namespace
