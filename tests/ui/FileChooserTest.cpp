// The file choosers' detail list: sizes, kinds and dates shown whole once a
// folder has loaded, the name column given the rest of the list.
#include "ui/FileChooser.h"

#include <functional>

#include <QApplication>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include "EngineDialogsKit.h"
#include "UiFilesKit.h"
#include "ui/SoundFileDlg.h"

namespace {

class FileChooser : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    // Sizes in KiB, the files' types and today's date.
    enginedialogs::WriteWave(Path("a loop with a name of some length.wav"), 44100, 16, 2, 33000);
    std::ofstream(dir / "a song of some length.pfg") << std::string(50000, '\n');
    std::filesystem::create_directories(dir / "takes");
  }

  // Whether every detail column shows its title and each cell's text whole,
  // with the margins the style keeps around a cell's text.
  static bool DetailsWhole(QTreeView& list) {
    QHeaderView* header = list.header();
    const QAbstractItemModel& model = *list.model();
    const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    for (int c = 1; c < header->count(); ++c) {
      int need = header->sectionSizeHint(c);
      for (int r = 0; r < model.rowCount(list.rootIndex()); ++r) {
        const QString text = model.index(r, c, list.rootIndex()).data().toString();
        need = std::max(need, list.fontMetrics().horizontalAdvance(text) + margins);
      }
      if (header->sectionSize(c) < need) return false;
    }
    return true;
  }

  // Waits until the list shows the folder's entries with every detail whole
  // and the name column taking the rest of the list's width, or its least
  // width where the rest is narrower, and says what is wrong when that does
  // not come.
  static void ExpectFitted(QTreeView& list, const std::string& what) {
    QHeaderView* header = list.header();
    auto others = [&] {
      int sum = 0;
      for (int c = 1; c < header->count(); ++c) sum += header->sectionSize(c);
      return sum;
    };
    auto nameWidth = [&] { return std::max(list.viewport()->width() - others(), FileListNameMinimum(list)); };
    if (QTest::qWaitFor(
            [&] {
              return list.model()->rowCount(list.rootIndex()) >= 2 && DetailsWhole(list) &&
                     header->sectionSize(0) == nameWidth();
            },
            20000))
      return;
    EXPECT_GE(list.model()->rowCount(list.rootIndex()), 2) << what << ": the folder's entries are missing";
    EXPECT_TRUE(DetailsWhole(list)) << what << ": a detail column is cut";
    EXPECT_EQ(header->sectionSize(0), nameWidth())
        << what << ": the name column takes neither the rest of the list's " << list.viewport()->width()
        << " px beside the details' " << others() << " px nor its least width";
  }

  void Check(QFileDialog& dialog, const std::string& what, QSize size) {
    dialog.setDirectory(QString::fromStdString(dir.string()));
    dialog.resize(size);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr) << what;
    ASSERT_TRUE(list->isVisible()) << what << ": no detail list";
    ExpectFitted(*list, what);
    // The list grows with the dialog; the name column follows it.
    dialog.resize(size + QSize(80, 0));
    ExpectFitted(*list, what + ", widened");
    dialog.resize(size);
    ExpectFitted(*list, what + ", narrowed again");
    // An empty folder narrows the columns to their titles; a folder seen
    // before is not loaded again, yet its list is fitted anew.
    dialog.setDirectory(QString::fromStdString((dir / "takes").string()));
    QHeaderView* header = list->header();
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(3) == header->sectionSizeHint(3); }, 20000))
        << what << ": the empty folder's list keeps the widths of the last";
    // Back by typing its path, as the name completer reads it meanwhile.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << what;
    QTest::keyClicks(name, QString::fromStdString(dir.string() + "/"));
    ASSERT_NE(name->completer(), nullptr) << what;
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->completer()->completionCount() >= 2; }, 20000))
        << what << ": the completer does not list the folder";
    QTest::keyClick(name, Qt::Key_Return);
    ExpectFitted(*list, what + ", back in its folder");
    dialog.hide();
  }
};

TEST_F(FileChooser, DetailColumnsShowTheirContentsWholeAndTheNameTakesTheRest) {
  QTreeView probe;
  EXPECT_GE(FileListNameMinimum(probe), probe.fontMetrics().averageCharWidth() * 20)
      << "the name column may become too narrow to use";
  // At 900 px the name column takes the rest; at 440 px the details leave it
  // less than its least width, whatever the date's width, until widened.
  for (QSize size : {QSize(900, 520), QSize(440, 420)}) {
    const std::string at = " at " + std::to_string(size.width()) + " px";
    for (bool save : {false, true}) {
      PFSoundfileDialog owner(save);
      TSoundfileChooser chooser(owner);
      Check(chooser, std::string(save ? "sound save" : "sound open") + at, size);
      Check(*MakeFileChooser(nullptr, "Open", "Patchforge document (*.pfg)|*.pfg|All files (*.*)|*.*",
                             dir.string(), save, ".pfg"),
            std::string(save ? "document save" : "document open") + at, size);
    }
  }
}

} // namespace
