// "Level Meters": which of the sixteen meters the toolbars show. GUI thread.
#pragma once

#include <array>
#include <functional>

#include <QDialog>

class QCheckBox;
class QPushButton;

class TConfigLevelMetersForm : public QDialog {
public:
  static constexpr int kMeterCount = 16; // 0-7 SoundIn, AuxIn1-7; 8-15 SoundOut, AuxOut1-7

  explicit TConfigLevelMetersForm(QWidget* parent = nullptr);

  // Shown modally: the boxes start from `isVisible`; "OK" hands each box's
  // state to `setVisible`, "Cancel" changes nothing. Returns the result.
  int Execute(const std::function<bool(int)>& isVisible, const std::function<void(int, bool)>& setVisible);

  // The boxes take the meters' visibility.
  void FormShow();
  // Each meter takes its box's state; the dialog closes.
  void OKButtonClick();

  QCheckBox* CheckBox(int meter) const { return boxes_[std::size_t(meter)]; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

private:
  std::array<QCheckBox*, kMeterCount> boxes_{};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::function<bool(int)> isVisible_;
  std::function<void(int, bool)> setVisible_;
};

// Made on first use; lives as long as the application.
TConfigLevelMetersForm& ConfigLevelMetersForm();
