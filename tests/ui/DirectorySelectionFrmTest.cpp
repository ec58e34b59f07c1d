#include "ui/DirectorySelectionFrm.h"

#include <QLabel>
#include <QPushButton>

#include "UiFilesKit.h"

namespace {

using DirectorySelection = uifiles::TempSettings;

TEST_F(DirectorySelection, OkGivesTheShownFolderCancelNothing) {
  uifiles::FakeDialogs fake;
  TDirectorySelectionForm form;
  std::filesystem::create_directories(dir / "samples");
  form.SetDirectory(Path("samples/"));
  EXPECT_EQ(form.Directory(), Path("samples"));
  EXPECT_EQ(form.Label1()->text().toStdString(), Path("samples"));

  fake.onModal = [&](QDialog& d) {
    form.OkButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(), Path("samples"));
  fake.onModal = [&](QDialog& d) {
    form.CancelButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(), std::nullopt);
}

} // namespace
