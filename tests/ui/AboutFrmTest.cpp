/*
 * Runs the about box through fake modal dialogs, clicks its first button to accept it, and checks
 * that its text shows the program name and version and that its title names the program.
 */
#include "ui/AboutFrm.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "UiFilesKit.h"

namespace {

TEST(AboutForm, ShowsTheVersionAndOkCloses) {
  uifiles::FakeDialogs fake;
  fake.onModal = [](QDialog& d) {
    static_cast<TAboutForm&>(d).Button1()->click();
    return d.result();
  };
  ShowAboutForm();
  EXPECT_EQ(fake.modalShown, std::vector<std::string>{"AboutForm"});
  // AboutForm() must give back the same dialog that ShowAboutForm ran, so its result is the one
  // the click set.
  EXPECT_EQ(AboutForm().result(), int(QDialog::Accepted));
  const QStringList lines = AboutForm().Memo1()->toPlainText().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), "Patchforge");
  EXPECT_EQ(lines[1].toStdString(), "Version 0.8b4");
  EXPECT_EQ(AboutForm().windowTitle().toStdString(), "About Patchforge");
}

} // namespace
