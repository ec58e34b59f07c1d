/*
 * Turns a whole typed text into a number, and each user edit into a colour change and at most one
 * callback. Parsing trims surrounding white space and refuses inner spaces before calling
 * ParseNumberText. SetText from code resets the colour and fires nothing.
 */
#include "controls/CXNumberText.h"

#include <algorithm>

#include "controls/CXNumberEdit.h"

namespace {
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
} // namespace

std::optional<double> ParseWholeNumberText(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), Space);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), Space).base();
  // An all-space text leaves last before first. A text such as " 1 2 " is refused because of its
  // inner space.
  if (first >= last || std::any_of(first, last, Space)) return std::nullopt;
  return ParseNumberText(std::string(first, last));
}

CXNumberText::CXNumberText(QWidget* parent) : QLineEdit(parent) {
  SetFontColor(clWindowText);
  // textEdited comes from typing only, never from setText.
  connect(this, &QLineEdit::textEdited, this, [this] { Edited(); });
}

void CXNumberText::SetText(const std::string& text) {
  setText(QString::fromStdString(text));
  SetFontColor(clWindowText);
}

void CXNumberText::Edited() {
  const std::string typed = Text();
  if (typed.empty()) return;
  const std::optional<double> v = ParseWholeNumberText(typed);
  if (!v) {
    if (OnNotANumber) OnNotANumber(this, typed);
    return;
  }
  // Out of range, for example 150 against the default 0 … 100, only greys the text and raises no
  // event.
  if (*v < min_ || *v > max_) {
    SetFontColor(clGrayText);
    return;
  }
  SetFontColor(clWindowText);
  if (OnChange) OnChange(this, *v);
}

void CXNumberText::SetFontColor(TColor c) {
  color_ = c;
  QPalette p = palette();
  p.setColor(QPalette::Text, ToQColor(c));
  setPalette(p);
}
