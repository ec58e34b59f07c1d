/*
 * Checks that the level meters dialog ticks its sixteen boxes from the visibility callback each
 * time it opens, and writes them back through the setter only when OK closes it. A cancelled
 * change reaches neither the meters nor the next opening.
 */
#include "ui/LevelMetersFrm.h"

#include <QCheckBox>
#include <QPushButton>

#include "UiFilesKit.h"

namespace {

TEST(LevelMetersForm, BoxesStartFromTheMetersAndOnlyOkAppliesThem) {
  uifiles::FakeDialogs fake;
  TConfigLevelMetersForm form;
  std::array<bool, 16> visible{};
  visible.fill(true);
  visible[12] = false; // AuxOut4
  auto isVisible = [&](int i) { return visible[std::size_t(i)]; };
  auto setVisible = [&](int i, bool v) { visible[std::size_t(i)] = v; };

  // The fake runs this inside Execute's modal loop, so the boxes are read and changed while the
  // dialog is up.
  fake.onModal = [&](QDialog& d) {
    EXPECT_TRUE(form.CheckBox(3)->isChecked());
    EXPECT_FALSE(form.CheckBox(12)->isChecked());
    EXPECT_EQ(form.CheckBox(3)->text().toStdString(), "AuxIn3");
    EXPECT_EQ(form.CheckBox(8)->text().toStdString(), "SoundOut");
    form.CheckBox(3)->setChecked(false);
    form.CancelButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(isVisible, setVisible), int(QDialog::Rejected));
  EXPECT_TRUE(visible[3]);

  fake.onModal = [&](QDialog& d) {
    EXPECT_TRUE(form.CheckBox(3)->isChecked()); // the cancelled tick is gone
    form.CheckBox(3)->setChecked(false);
    form.OKButton()->click();
    return d.result();
  };
  EXPECT_EQ(form.Execute(isVisible, setVisible), int(QDialog::Accepted));
  EXPECT_FALSE(visible[3]);
  EXPECT_FALSE(visible[12]);
  EXPECT_TRUE(visible[0]);
}

} // namespace
