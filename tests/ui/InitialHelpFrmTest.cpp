/*
 * These tests cover the welcome prompt and what each answer does. A fake modal hook plays the
 * user: it ticks the prompt's box or not and then presses the first or second button. A recording
 * help service stands in for the help window and collects the contexts it is asked to open. A
 * registry key records that the user asked not to be prompted again. Each test starts with a help
 * folder holding a contexts file and with the box unticked.
 */
#include "ui/InitialHelpFrm.h"

#include <QCheckBox>
#include <QPushButton>

#include "UiFilesKit.h"
#include "ui/HelpFile.h"

namespace {

// For its lifetime it is the help service: it records each context asked for and always reports
// the topic as shown.
class RecordingHelp final : public THelpService {
public:
  RecordingHelp() { SetHelpService(this); }
  ~RecordingHelp() override { SetHelpService(nullptr); }
  bool Show(const std::string&, int context) override {
    contexts.push_back(context);
    return true;
  }
  std::vector<int> contexts;
};

class WelcomePrompt : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    // An empty contexts file makes the help set present, so opening help reaches the recording
    // service.
    Touch("forgehelp/contexts");
    SetHelpFileName(Path("forgehelp"));
    InitialHelpForm().NoFutureCheckBox()->setChecked(false);
  }
  void TearDown() override {
    SetHelpFileName("");
    TempSettings::TearDown();
  }
  // The user's answer: tick the box or not, then press a button.
  void Answer(bool tick, bool yes) {
    // The hook runs in place of the dialog's modal loop and returns the result the button press
    // left on the dialog.
    fake.onModal = [tick, yes](QDialog& d) {
      auto& form = static_cast<TInitialHelpForm&>(d);
      form.NoFutureCheckBox()->setChecked(tick);
      (yes ? form.Button1() : form.Button2())->click();
      return d.result();
    };
  }
  bool KeyExists() { return Registry().KeyExists(kDontRequestInitialHelpKey); }

  uifiles::FakeDialogs fake;
  RecordingHelp help;
};

TEST_F(WelcomePrompt, YesWithTheBoxTickedOpensTheIntroductionAndNeverAsksAgain) {
  Answer(true, true);
  ShowWelcomePrompt();
  // "Yes" opens context 2000, and the tick creates the key.
  EXPECT_EQ(help.contexts, std::vector<int>{2000});
  EXPECT_TRUE(KeyExists());

  ShowWelcomePrompt();
  // With the key present, the second call opens no dialog, so only one modal is counted.
  EXPECT_EQ(fake.modalShown.size(), 1u);
}

TEST_F(WelcomePrompt, NoWithoutTheBoxAsksAgainNextTime) {
  Answer(false, false);
  ShowWelcomePrompt();
  EXPECT_TRUE(help.contexts.empty());
  EXPECT_FALSE(KeyExists());
  ShowWelcomePrompt();
  // Without the key, each call shows the prompt again.
  EXPECT_EQ(fake.modalShown.size(), 2u);

  // Ticked and "No": no help, but the key is made all the same.
  Answer(true, false);
  // The key depends only on the tick, not on which button was pressed.
  ShowWelcomePrompt();
  EXPECT_TRUE(help.contexts.empty());
  EXPECT_TRUE(KeyExists());
}

} // namespace
