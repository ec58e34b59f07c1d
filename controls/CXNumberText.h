#pragma once
// A one-line text field for a number, typed in full: the text greys while the
// number it holds lies outside Min ... Max, and only a number inside the range
// is passed on. Editors put it beside a slider that shows the same value.
#include <functional>
#include <optional>
#include <string>

#include <QLineEdit>

#include "platform/ui/SysColors.h"

// The number a whole text stands for: a finite decimal number with nothing
// but white space around it.
std::optional<double> ParseWholeNumberText(const std::string& text);

class CXNumberText : public QLineEdit {
public:
  explicit CXNumberText(QWidget* parent = nullptr);

  double Min() const { return min_; }
  double Max() const { return max_; }
  void SetMin(double v) { min_ = v; }
  void SetMax(double v) { max_ = v; }

  // Shows a text from code, in the window text colour; raises no event.
  void SetText(const std::string& text);
  std::string Text() const { return text().toStdString(); }
  // clWindowText, or clGrayText while the typed number is out of range.
  TColor FontColor() const { return color_; }

  // Typing that leaves a number inside the range, after the text turned back
  // to the window text colour.
  std::function<void(QWidget* sender, double value)> OnChange;
  // Typing that leaves a text which is no number (an empty text is neither).
  std::function<void(QWidget* sender, const std::string& text)> OnNotANumber;

private:
  void Edited();
  void SetFontColor(TColor c);

  double min_ = 0.0;
  double max_ = 100.0;
  TColor color_ = clWindowText;
};
