#include "ui/UnknownContraptionsFrm.h"

#include <QPushButton>
#include <QTreeWidget>

#include "UiFilesKit.h"

namespace {

TEST(UnknownContraptionsForm, TwoMissingTypesShowTheirCountsSortedAndOkCloses) {
  uifiles::FakeDialogs fake;
  TUnknownContraptionsForm form;
  std::vector<std::pair<std::string, int>> rows;
  fake.onModal = [&](QDialog& d) {
    rows = form.Rows();
    form.Button1()->click();
    return d.result();
  };
  // One type missing in two records, another in one.
  EXPECT_EQ(form.ShowTypes({"VstSynth", "Chorus", "VstSynth"}), int(QDialog::Accepted));
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Chorus", 1}, {"VstSynth", 2}}));
  EXPECT_EQ(form.ListView1()->headerItem()->text(0).toStdString(), "Contraption ");
  EXPECT_EQ(form.ListView1()->headerItem()->text(1).toStdString(), "Times Used");
}

} // namespace
