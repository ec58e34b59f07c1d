/*
 * Tests the form that lists contraption types the program does not know. Through the fake dialog
 * service, the first test reads the rows while the form is modal and then clicks OK. The second
 * test shows the form and checks that each of the notice memo's seven lines lays out on one line
 * with nothing to scroll.
 */
#include "ui/UnknownContraptionsFrm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>

#include "UiFilesKit.h"

namespace {

TEST(UnknownContraptionsForm, TwoMissingTypesShowTheirCountsSortedAndOkCloses) {
  uifiles::FakeDialogs fake;
  TUnknownContraptionsForm form;
  std::vector<std::pair<std::string, int>> rows;
  // Runs inside ShowModal while the dialog is open, and its return becomes ShowTypes' result.
  fake.onModal = [&](QDialog& d) {
    rows = form.Rows();
    form.Button1()->click();
    return d.result();
  };
  // One type missing in two records, another in one.
  EXPECT_EQ(form.ShowTypes({"VstSynth", "Chorus", "VstSynth"}), int(QDialog::Accepted));
  // Repeated types are counted once with their total, and the rows are sorted by name.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Chorus", 1}, {"VstSynth", 2}}));
  EXPECT_EQ(form.ListView1()->headerItem()->text(0).toStdString(), "Contraption ");
  EXPECT_EQ(form.ListView1()->headerItem()->text(1).toStdString(), "Times Used");
}

// The notice's lines are the memo's lines: none is broken again, and all
// are in view.
TEST(UnknownContraptionsForm, TheNoticeKeepsItsLinesWhole) {
  TUnknownContraptionsForm form;
  form.show();
  // Lets layout run so each text block has a line count.
  QApplication::processEvents();
  auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
  ASSERT_NE(memo, nullptr);
  int lines = 0;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next(), ++lines) {
    ASSERT_NE(b.layout(), nullptr);
    EXPECT_EQ(b.layout()->lineCount(), 1) << '"' << b.text().toStdString() << "\" is broken";
  }
  EXPECT_EQ(lines, 7);
  // A maximum of 0 means the scroll bar has no range, so all lines are in view.
  EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << "the memo scrolls";
  form.hide();
}

} // namespace
