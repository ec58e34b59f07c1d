/*
 * Builds the dialog that chooses which of the sixteen level meters are shown. Execute stores the
 * caller's two callbacks, ticks each box from isVisible, runs the dialog modally and clears the
 * callbacks again. OK writes every box back through setVisible, and Cancel only rejects. Box i is
 * meter i: 0-7 are inputs and 8-15 are outputs.
 */
#include "ui/LevelMetersFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/App.h"

namespace {

// `boxes` must have room for eight pointers. Box k goes to row k % 4 and column k / 4, so AuxIn5
// (k = 5) sits in row 1 of the second column.
QGroupBox* MeterGroup(QWidget* parent, const char* title, const char* first, const char* aux,
                      QCheckBox** boxes) {
  auto* group = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(group);
  for (int k = 0; k < 8; ++k) {
    // Box 0 takes the first name, and box k takes the aux name plus k, so k = 3 gives "AuxIn3" and
    // the object name "AuxIn3CheckBox".
    const QString caption = k == 0 ? QString(first) : QString(aux) + QString::number(k);
    boxes[k] = new QCheckBox(caption, group);
    boxes[k]->setObjectName(caption + "CheckBox");
    grid->addWidget(boxes[k], k % 4, k / 4);
  }
  return group;
}

} // namespace

TConfigLevelMetersForm::TConfigLevelMetersForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ConfigLevelMetersForm");
  setWindowTitle("Level Meters");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* inputs = MeterGroup(this, "Input Meters", "SoundIn", "AuxIn", boxes_.data());
  auto* outputs = MeterGroup(this, "Output Meters", "SoundOut", "AuxOut", boxes_.data() + 8);

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  connect(ok_, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* groups = new QHBoxLayout;
  groups->addWidget(inputs);
  groups->addWidget(outputs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(buttons);
}

void TConfigLevelMetersForm::FormShow() {
  // Without an isVisible callback, every box starts unticked.
  for (int i = 0; i < kMeterCount; ++i) boxes_[std::size_t(i)]->setChecked(isVisible_ && isVisible_(i));
}

void TConfigLevelMetersForm::OKButtonClick() {
  if (setVisible_)
    for (int i = 0; i < kMeterCount; ++i) setVisible_(i, boxes_[std::size_t(i)]->isChecked());
  accept();
}

int TConfigLevelMetersForm::Execute(const std::function<bool(int)>& isVisible,
                                    const std::function<void(int, bool)>& setVisible) {
  isVisible_ = isVisible;
  setVisible_ = setVisible;
  FormShow();
  const int result = Dialogs().ShowModal(*this);
  // The callbacks are cleared once the dialog has closed, so a later FormShow or OK cannot call
  // into what they captured.
  isVisible_ = nullptr;
  setVisible_ = nullptr;
  return result;
}

TConfigLevelMetersForm& ConfigLevelMetersForm() {
  static TConfigLevelMetersForm* form = new TConfigLevelMetersForm;
  return *form;
}
