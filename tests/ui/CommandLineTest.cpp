/*
 * Checks ParseCommandLine over tables of arguments: it keeps one document path, sets start
 * switches regardless of case, and hands the first bad argument, with its number counted from one,
 * to a reporter, stopping there. A second test checks that a relative path becomes absolute and
 * that, with no reporter given, the error appears in a message box.
 */
#include "ui/CommandLine.h"

#include <filesystem>

#include "UiFilesKit.h"

namespace {

// One row per command line: the expected path (nullptr when there is none), the three switches,
// the number of the reported argument (0 when none), and its text, where nullptr means the text is
// not compared.
struct Case {
  std::vector<std::string> args;
  const char* path; // nullptr: none
  bool dacs, adcs, clock;
  int errorIndex; // 0: none
  const char* errorArg;
};

TEST(CommandLine, SwitchesPathsAndErrors) {
  const Case cases[] = {
      {{}, nullptr, false, false, false, 0, ""},
      {{"/home/u/song.pfg"}, "/home/u/song.pfg", false, false, false, 0, ""},
      {{"/home/u/song.pfg", "/startdacs", "/StartClock"}, "/home/u/song.pfg", true, false, true, 0, ""},
      {{"/STARTDACS", "/STARTADCS", "/STARTCLOCK"}, nullptr, true, true, true, 0, ""},
      // Clock and input switches count only together with STARTDACS.
      {{"/home/u/song.pfg", "/STARTCLOCK", "/STARTADCS"}, "/home/u/song.pfg", false, false, false, 0, ""},
      // A second path: reported as number 2, the first one kept.
      {{"/a/one.pfg", "/a/two.pfg"}, "/a/one.pfg", false, false, false, 2, "/a/two.pfg"},
      // An unknown switch first: parsing ends before the path.
      {{"/foo", "/a/one.pfg"}, nullptr, false, false, false, 1, "/foo"},
      // What came before the stop still counts.
      {{"/STARTDACS", "/a/one.pfg", "/nope", "/STARTCLOCK"}, "/a/one.pfg", true, false, false, 3, "/nope"},
      // A slash alone or a word with a further slash is a path.
      {{"/STARTDACS/"}, "/STARTDACS/", false, false, false, 0, ""},
      {{"/"}, "/", false, false, false, 0, ""},
      {{"/" + std::string(2000, 'X')}, nullptr, false, false, false, 1, nullptr},
  };
  for (const auto& c : cases) {
    int errorIndex = 0;
    std::string errorArg;
    int reports = 0;
    // The reporter counts its calls, so a case with an error must report exactly once.
    const auto o = ParseCommandLine(c.args, [&](int i, const std::string& a) {
      ++reports;
      errorIndex = i;
      errorArg = a;
    });
    // Labels are cut to 40 characters so that the 2001-character argument does not flood the
    // failure output.
    const std::string label = c.args.empty() ? "(none)" : c.args.front().substr(0, 40);
    ASSERT_EQ(o.documentPath.has_value(), c.path != nullptr) << label;
    if (c.path) {
      EXPECT_EQ(*o.documentPath, c.path) << label;
    }
    EXPECT_EQ(o.startDacs, c.dacs) << label;
    EXPECT_EQ(o.startAdcs, c.adcs) << label;
    EXPECT_EQ(o.startClock, c.clock) << label;
    EXPECT_EQ(reports, c.errorIndex ? 1 : 0) << label;
    EXPECT_EQ(errorIndex, c.errorIndex) << label;
    if (c.errorIndex && c.errorArg) {
      EXPECT_EQ(errorArg, c.errorArg) << label;
    }
  }
}

TEST(CommandLine, RelativePathBecomesAbsoluteAndTheErrorBoxNamesTheArgument) {
  const auto o = ParseCommandLine({"songs/../song.pfg"}, nullptr);
  ASSERT_TRUE(o.documentPath);
  // The .. is collapsed, so the result is the working folder joined with song.pfg.
  EXPECT_EQ(*o.documentPath, (std::filesystem::current_path() / "song.pfg").string());

  // With no reporter passed, the error goes to a message box, which the fake dialogs capture here.
  uifiles::FakeDialogs dialogs;
  ParseCommandLine({"/x/a.pfg", "/x/b.pfg"});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Bad command line parameter number 2: \"/x/b.pfg\"");
  EXPECT_EQ(dialogs.boxes[0].caption, "Patchforge Command Line Error");
  EXPECT_EQ(dialogs.boxes[0].buttons, TMsgButtons::OK);
  EXPECT_EQ(dialogs.boxes[0].icon, TMsgIcon::None);
}

} // namespace
