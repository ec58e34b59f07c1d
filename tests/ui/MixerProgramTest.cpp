/*
 * Checks when a soundcard list counts as naming a card, and how the mixer program set in the
 * settings is found, started and reported. The fixture writes the program into the mixer settings
 * key and makes runnable files with Touch plus owner permissions. Starts go through a replaceable
 * starter whose calls the tests record, and failures are counted as message boxes in the fake
 * dialogs.
 */
#include "ui/MixerProgram.h"

#include <fstream>

#include "UiFilesKit.h"

namespace {

namespace fs = std::filesystem;

class MixerProgram : public uifiles::TempSettings {
protected:
  void TearDown() override {
    // The starter set by a test captures that test's locals by reference, so it is cleared before
    // they go.
    SetDetachedStarter({});
    TempSettings::TearDown();
  }
  void Configure(const std::string& program) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kMixerSettingsKey, true));
    reg.WriteString("Program", program);
  }
  std::string Executable(const std::string& rel) {
    const std::string p = Touch(rel);
    // Touch alone gives a file that is reported as not runnable (the bin/plain case), so owner
    // permissions are added.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
};

TEST_F(MixerProgram, CardsAreReadFromTheAlsaList) {
  struct Case {
    const char* text;
    bool card;
  } cases[] = {
      {"--- no soundcards ---\n", false},
      {" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000\n",
       true},
      {"", false},
  };
  for (const auto& c : cases) {
    const fs::path f = dir / "cards";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(f) << c.text;
    EXPECT_EQ(AlsaCardExists(f), c.card) << c.text;
  }
  EXPECT_FALSE(AlsaCardExists(dir / "missing"));
}

TEST_F(MixerProgram, ConfiguredProgramStartsByAbsolutePath) {
  uifiles::FakeDialogs dialogs;
  std::vector<std::string> started;
  SetDetachedStarter([&](const std::string& p) {
    started.push_back(p);
    return true;
  });

  // The path holds shell characters, and the starter must receive it whole, as the one string
  // configured.
  const std::string mixer = Executable("bin/mixer; rm -rf x");
  Configure(mixer);
  EXPECT_EQ(MixerProgramPath(), mixer);
  EXPECT_TRUE(StartMixerProgram());
  EXPECT_EQ(started, std::vector<std::string>{mixer});

  // A bare name is found on the PATH and started by its full path.
  Configure("sh");
  const auto sh = MixerProgramPath();
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->front(), '/');

  // A configured program that is not there, or not runnable, is reported.
  for (const std::string& bad : {Path("bin/none"), std::string("bin/relative"), Touch("bin/plain")}) {
    Configure(bad);
    EXPECT_EQ(MixerProgramPath(), std::nullopt) << bad;
    dialogs.boxes.clear();
    EXPECT_FALSE(StartMixerProgram());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
  }
  EXPECT_EQ(started.size(), 1u);

  SetDetachedStarter([](const std::string&) { return false; });
  Configure(mixer);
  dialogs.boxes.clear();
  EXPECT_FALSE(StartMixerProgram());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("could not be started"), std::string::npos);
}

} // namespace
