/*
 * Runs the folder picker through fake modal dialogs. A folder set with a trailing slash is stored
 * and labelled without it. Ok returns the shown folder and Cancel returns nullopt. The count of
 * folder watches is the same before the picker runs and after it closes.
 */
#include "ui/DirectorySelectionFrm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "UiFilesKit.h"

namespace {

using DirectorySelection = uifiles::TempSettings;

TEST_F(DirectorySelection, OkGivesTheShownFolderCancelNothing) {
  uifiles::FakeDialogs fake;
  // Folders are read, and watched for changes, only while the tree shows.
  const int watchesBefore = uifiles::FolderWatches();
  TDirectorySelectionForm form;
  std::filesystem::create_directories(dir / "samples");
  form.SetDirectory(Path("samples/"));
  EXPECT_EQ(form.Directory(), Path("samples"));
  EXPECT_EQ(form.Label1()->text().toStdString(), Path("samples"));
  QApplication::processEvents();
  EXPECT_EQ(uifiles::FolderWatches(), watchesBefore);

  // During the modal run, the tree has the samples folder selected.
  fake.onModal = [&](QDialog& d) {
    EXPECT_EQ(form.DirectoryListBox1()->currentIndex().data().toString(), "samples");
    form.OkButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(), Path("samples"));
  fake.onModal = [&](QDialog& d) {
    form.CancelButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(), std::nullopt);
  EXPECT_EQ(uifiles::FolderWatches(), watchesBefore);
}

} // namespace
