#pragma once
// One-line numeric entry: a borderless text box, a status mark that shows when
// typed text was rejected or clamped, and a drag button that steps the value
// by one step per pixel of vertical travel.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <QLineEdit>

#include "platform/ui/Control.h"

enum class CXNumberEditScale { nscLinear, nscLogarithmic, nscOctave };

// Status of the typed text.
enum : int {
  kNumberTextValid = 0,
  kNumberTextNotANumber = 1,
  kNumberTextRaisedToMin = 2,
  kNumberTextLoweredToMax = 3,
};

// The automatic step for a range, from a 1-5-10 ladder with its decimals.
// False (nothing to change) for an empty or non-finite range.
bool ComputeAutoIncrement(double min, double max, double& step, int& decimals);
// The number at the start of typed text, when what follows it is the end or
// white space. Only finite decimal numbers count: "nan", "inf" and hex forms
// are not numbers here.
std::optional<double> ParseNumberText(const std::string& text);
// The shown text of a value: whole numbers, or `decimals` decimals unless the
// 15-digit general form is shorter.
std::string FormatNumberEditValue(double value, bool integersOnly, int decimals);
// Decimals to show for a fixed increment: one, or as many as it has.
int DecimalsOfIncrement(double increment);

class CXNumberEdit;

class CXEditUpDownButton : public TCustomControl {
public:
  explicit CXEditUpDownButton(CXNumberEdit* owner);
  bool Pressed() const { return pressed_; }
  bool Dragging() const { return dragging_; }
  std::string Caption = "v";

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  CXNumberEdit* owner_;
  bool pressed_ = false;
  bool dragging_ = false;
  int lastY_ = 0;
};

class CXNumberEdit : public TCustomControl {
public:
  explicit CXNumberEdit(QWidget* parent = nullptr);

  double Value() const { return value_; }
  double Min() const { return min_; }
  double Max() const { return max_; }
  double Increment() const { return increment_; }
  bool AutoIncrement() const { return autoIncrement_; }
  bool IntegersOnly() const { return integersOnly_; }
  CXNumberEditScale Scale() const { return scale_; }
  bool EditTabStop() const;
  double AutoStep() const { return autoStep_; }
  int AutoDecimals() const { return autoDecimals_; }
  int FixedDecimals() const { return fixedDecimals_; }
  int Status() const { return status_; }
  std::string Text() const { return box_->text().toStdString(); }
  QLineEdit* TextBox() const { return box_; }
  CXEditUpDownButton* DragButton() const { return button_; }

  void SetValue(double v);
  void SetMin(double v);
  void SetMax(double v);
  void SetIncrement(double v);
  void SetAutoIncrement(bool on) { autoIncrement_ = on; }
  void SetIntegersOnly(bool on);
  void SetScale(CXNumberEditScale s) { scale_ = s; }
  void SetEditTabStop(bool on);

  // The sunken edge of a single border lies outside the client area.
  static constexpr int kBorder = 2;
  int ClientWidth() const override { return std::max(0, width() - 2 * kBorder); }
  int ClientHeight() const override { return std::max(0, height() - 2 * kBorder); }

  // Rewrites the text from the value and clears the mark.
  void UpdateText();
  // n steps (up when positive); fine steps are a tenth.
  void Step(int n, bool fine);
  void FocusText();

  std::function<void(QWidget* sender, double value)> OnChange;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void Resize() override;
  void EnabledChanged() override;

private:
  friend class NumberEditBox;
  void TextChanged();
  void ArrowKey(int n, bool fine);
  bool CharAllowed(QChar ch) const;
  void ComputeAutoIncrement();
  void AlignControls();
  void DrawStatusMark();
  double Clamp(double v) const;

  double value_ = 0, min_ = 0, max_ = 100, increment_ = 1;
  int fixedDecimals_ = 1;
  bool autoIncrement_ = true;
  double autoStep_ = 1;
  int autoDecimals_ = 1;
  bool integersOnly_ = false;
  CXNumberEditScale scale_ = CXNumberEditScale::nscLinear;
  QLineEdit* box_ = nullptr;
  bool rewriting_ = false;
  CXEditUpDownButton* button_ = nullptr;
  int status_ = kNumberTextValid;
};
