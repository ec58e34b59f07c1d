/*
 * Parses and formats numbers for a spin-style edit and builds CXNumberEdit from a NumberEditBox
 * text box, a status mark and a CXEditUpDownButton. Typed text goes from the box to TextChanged,
 * which parses it, clamps it into [min_, max_], sets status_ and fires OnChange. Arrow keys and
 * button drags go to Step, which snaps to the current step, clamps and rewrites the text through
 * UpdateText. rewriting_ is set around each setText the control makes itself, so TextChanged skips
 * those echoes. The step and its decimals come either from ComputeAutoIncrement over the range or
 * from the fixed increment, depending on autoIncrement_.
 */
#include "controls/CXNumberEdit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/ui/Glyphs.h"

bool ComputeAutoIncrement(double min, double max, double& step, int& decimals) {
  const double s = (max - min) / 140;
  // Equal or infinite bounds leave step and decimals untouched.
  if (s == 0 || !std::isfinite(s)) return false;
  decimals = 1;
  if (s > 1) {
    // p ends as the first power of ten not below s, so r falls in (0.1, 1]. For example, s = 7.14
    // gives p = 10 and r = 0.714.
    double p = 10;
    while (s / p > 1) p *= 10;
    const double r = s / p;
    step = r < 0.2 ? p / 10 : r < 0.5 ? p / 2 : p;
    return true;
  }
  // Past 22 places the decimal powers stop being exact; no range needs them.
  int j = 0;
  double p = 1;
  // Each factor of ten adds a decimal until s·p reaches 0.1. The 1 and 5 rungs below add one more
  // decimal because they step at a tenth of 1/p.
  while (s * p < 0.1 && j < 22) {
    p *= 10;
    ++j;
    ++decimals;
  }
  const double r = s * p;
  if (r < 0.2) {
    step = 1 / (p * 10);
    ++decimals;
  } else if (r < 0.5) {
    step = 5 / (p * 10);
    ++decimals;
  } else {
    step = 1 / p;
  }
  return true;
}

std::optional<double> ParseNumberText(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (p < end && space(*p)) ++p;
  // from_chars does not accept a leading '+', so one is skipped by hand. A sign straight after it
  // would be read as the number's own sign ("+-5" as -5), so it is rejected.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) return std::nullopt;
  }
  double v = 0;
  // The general format reads decimal and exponent forms but not hex, and out-of-range input gives
  // an error code. "inf" and "nan" are dropped by the finite check. Only the character after the
  // number is checked, so "12 x" gives 12 while "12.5x" fails.
  const auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec != std::errc() || next == p) return std::nullopt;
  if (next < end && !space(*next)) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::string FormatNumberEditValue(double value, bool integersOnly, int decimals) {
  char buf[512];
  // Whole-number mode truncates toward zero, so -2.7 shows as "-2".
  if (integersOnly) {
    const double t = std::trunc(value) + 0.0; // no "-0"
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // Clamping to 30 decimals keeps even the widest finite double's fixed form inside buf.
  decimals = std::clamp(decimals, 0, 30);
  const auto f = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string fixed(buf, f.ptr);
  const auto g = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string general(buf, g.ptr);
  // The longer text is kept, so digits the fixed form would round away still show. At 1 decimal,
  // 0.000123 gives "0.0" fixed and "0.000123" general, and general wins; 2.5 gives "2.5" both
  // ways, and the fixed form is kept.
  return general.size() > fixed.size() ? general : fixed;
}

int DecimalsOfIncrement(double increment) {
  // The shortest round-trip fixed text decides the count: 0.25 gives 2, 0.1 gives 1, and 1e-20
  // gives 20, clamped to 15. Whole and non-finite increments give 1.
  if (!std::isfinite(increment) || increment == std::floor(increment)) return 1;
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(increment), std::chars_format::fixed);
  const std::string s(buf, r.ptr);
  const auto dot = s.find('.');
  if (dot == std::string::npos) return 1;
  return std::clamp(int(s.size() - dot - 1), 1, 15);
}

// ---------------------------------------------------------------------------

class NumberEditBox : public QLineEdit {
public:
  explicit NumberEditBox(CXNumberEdit* owner) : QLineEdit(owner), owner_(owner) {
    setFrame(false);
    // Qt keeps 2 pixels free on each side of a line edit's text; the box is
    // laid out for an edit that keeps next to none, so a narrow one (13
    // pixels in a 40-pixel edit) would scroll a two-digit value half away.
    setTextMargins(-1, 0, -2, 0);
    // textChanged also fires for the owner's own setText calls; rewriting_ filters those out.
    connect(this, &QLineEdit::textChanged, this, [this] { owner_->TextChanged(); });
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Up and Down never reach QLineEdit; they step by one, or by a tenth with Ctrl, through
    // ArrowKey.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
      owner_->ArrowKey(e->key() == Qt::Key_Up ? 1 : -1, (KeyboardShiftState() & ssCtrl) != 0);
      return;
    }
    const QString t = e->text();
    // Ctrl combinations skip CharAllowed so shortcuts still reach QLineEdit; any text they insert
    // is judged only by ParseNumberText.
    if (!t.isEmpty() && !(e->modifiers() & Qt::ControlModifier) && !owner_->CharAllowed(t[0])) return;
    QLineEdit::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // QLineEdit handles the press first, so caret placement happens before the owner's callback.
    QLineEdit::mousePressEvent(e);
    Forward(e, owner_->OnMouseDown);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLineEdit::mouseReleaseEvent(e);
    Forward(e, owner_->OnMouseUp);
  }

private:
  void Forward(QMouseEvent* e, const TMouseEvent& ev) {
    if (!ev) return;
    // Only right and middle are told apart, and every other button is reported as left. The
    // coordinates are the box's own, and the box is the sender.
    const TMouseButton b = e->button() == Qt::RightButton    ? TMouseButton::mbRight
                           : e->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                             : TMouseButton::mbLeft;
    const QPoint p = e->position().toPoint();
    ev(this, b, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
  }
  CXNumberEdit* owner_;
};

CXNumberEdit::CXNumberEdit(QWidget* parent) : TCustomControl(parent) {
  ::ComputeAutoIncrement(min_, max_, autoStep_, autoDecimals_);
  box_ = new NumberEditBox(this);
  // rewriting_ keeps TextChanged from parsing the first text, which is the whole-number form "0".
  rewriting_ = true;
  box_->setText(QString::fromStdString(FormatNumberEditValue(value_, true, 0)));
  rewriting_ = false;
  // Click focus keeps the box out of the tab order until SetEditTabStop(true), and the focus proxy
  // passes focus given to the frame on to the box.
  box_->setFocusPolicy(Qt::ClickFocus);
  setFocusProxy(box_);
  button_ = new CXEditUpDownButton(this);
  // The button's mouse events are raised again through the edit's own OnMouseDown and OnMouseUp,
  // with the button as sender.
  button_->OnMouseDown = [this](QWidget* s, TMouseButton b, TShiftState sh, int x, int y) {
    if (OnMouseDown) OnMouseDown(s, b, sh, x, y);
  };
  button_->OnMouseUp = [this](QWidget* s, TMouseButton b, TShiftState sh, int x, int y) {
    if (OnMouseUp) OnMouseUp(s, b, sh, x, y);
  };
  SetBounds(0, 0, 64, 21);
  AlignControls();
}

// The tab-stop setting is the box's focus policy itself, with no separate flag.
bool CXNumberEdit::EditTabStop() const { return box_->focusPolicy() == Qt::StrongFocus; }
void CXNumberEdit::SetEditTabStop(bool on) { box_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

double CXNumberEdit::Clamp(double v) const {
  if (v > max_) return max_;
  // The negated test also sends NaN to min_.
  if (!(v >= min_)) return min_;
  return v;
}

void CXNumberEdit::SetValue(double v) {
  const double old = value_;
  value_ = v;
  // The value is stored unclamped and without OnChange. The text is rewritten when the value
  // changes or lies out of range, which also resets the status mark.
  if (v != old || v < min_ || v > max_) UpdateText();
}

void CXNumberEdit::SetMin(double v) {
  if (v == min_ || std::isnan(v)) return;
  // max_ follows a higher min_, so min_ ≤ max_ holds. The value is pulled into range before min_
  // is stored, and the auto step is recomputed for the new span.
  if (v > max_) max_ = v;
  if (value_ < v) {
    value_ = v;
    UpdateText();
  }
  min_ = v;
  ComputeAutoIncrement();
}

void CXNumberEdit::SetMax(double v) {
  if (v == max_ || std::isnan(v)) return;
  // Mirror of SetMin: min_ follows a lower max_, and the value is pulled down.
  if (v < min_) min_ = v;
  if (value_ > v) {
    value_ = v;
    UpdateText();
  }
  max_ = v;
  ComputeAutoIncrement();
}

void CXNumberEdit::SetIncrement(double v) {
  if (v == increment_) return;
  increment_ = v;
  // Only fixedDecimals_ changes; the shown text keeps its decimals until the next rewrite.
  fixedDecimals_ = DecimalsOfIncrement(v);
}

void CXNumberEdit::SetIntegersOnly(bool on) {
  if (on == integersOnly_) return;
  integersOnly_ = on;
  // Whole-number mode floors the value (-2.5 becomes -3), while the display truncates; either
  // switch rewrites the text.
  if (on) value_ = std::floor(value_);
  UpdateText();
}

void CXNumberEdit::ComputeAutoIncrement() { ::ComputeAutoIncrement(min_, max_, autoStep_, autoDecimals_); }

void CXNumberEdit::UpdateText() {
  rewriting_ = true;
  // The decimals come from the same source Step uses for its step.
  box_->setText(QString::fromStdString(
      FormatNumberEditValue(value_, integersOnly_, autoIncrement_ ? autoDecimals_ : fixedDecimals_)));
  rewriting_ = false;
  status_ = kNumberTextValid;
  DrawStatusMark();
}

void CXNumberEdit::Step(int n, bool fine) {
  double step = autoIncrement_ ? autoStep_ : increment_;
  if (fine) step *= 0.1;
  if (integersOnly_) {
    // In whole-number mode any step under one in size becomes ±1 with its sign kept, so fine steps
    // and 0.5 increments still move.
    if (step >= -1 && step < 0)
      step = -1;
    else if (step >= 0 && step < 1)
      step = 1;
  }
  const double a = std::fabs(step);
  // A step of zero has no multiples to snap to: the value stays.
  if (!(a > 0) || !std::isfinite(a)) return;
  // The value first snaps to the nearest multiple of the step (a halfway value rounds down), then
  // n steps are added. With step 1, 7.3 snaps to 7 and n = 2 gives 9; 7.6 snaps to 8 and n = 1
  // gives 9.
  double base = std::floor(value_ / a) * a;
  if (value_ - base > a / 2) base += a;
  double next = n * step + base;
  if (integersOnly_) next = std::floor(next);
  next = Clamp(next);
  // A result that is clamped back to the current value ends here, with no rewrite and no OnChange.
  if (next == value_) return;
  value_ = next;
  UpdateText();
  // Selecting all lets the next typed digit replace the stepped value.
  box_->selectAll();
  if (OnChange) OnChange(this, value_);
}

void CXNumberEdit::TextChanged() {
  if (rewriting_) return;
  const int old = status_;
  if (const std::optional<double> v = ParseNumberText(box_->text().toStdString())) {
    double x = *v;
    // Out-of-range text sets the value to the bound but leaves the typed text as it is. Typing 150
    // with max 100 gives value 100 and the lowered-to-max mark.
    if (x > max_) {
      x = max_;
      status_ = kNumberTextLoweredToMax;
    } else if (x < min_) {
      x = min_;
      status_ = kNumberTextRaisedToMin;
    } else {
      status_ = kNumberTextValid;
    }
    if (x != value_) {
      value_ = x;
      if (OnChange) OnChange(this, value_);
    }
  } else {
    // Unparseable text keeps the previous value.
    status_ = kNumberTextNotANumber;
  }
  if (status_ != old) DrawStatusMark();
}

void CXNumberEdit::ArrowKey(int n, bool fine) {
  // With valid text the key steps. Otherwise the first press only restores the text from the held
  // value and clears the mark, and a later press steps.
  if (status_ == kNumberTextValid)
    Step(n, fine);
  else
    UpdateText();
}

bool CXNumberEdit::CharAllowed(QChar ch) const {
  const char16_t c = ch.unicode();
  // Backspace passes through to QLineEdit for editing.
  if (c == 0x08) return true;
  if (c < 0x20 || c == 0x7F) return true; // not a typed character
  if (c >= '0' && c <= '9') return true;
  // Signs are allowed only when the range reaches below zero, and the point only outside
  // whole-number mode. 'e' is not allowed, so exponents cannot be typed even though
  // ParseNumberText reads them.
  if ((c == '+' || c == '-') && min_ < 0) return true;
  return c == '.' && !integersOnly_;
}

void CXNumberEdit::FocusText() { box_->setFocus(); }

void CXNumberEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (isEnabled()) {
    // Clicking the frame restores the text from the value before focusing the box.
    UpdateText();
    FocusText();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXNumberEdit::Resize() {
  // The height is fixed at 21: any other height is replaced, and layout is skipped in that call.
  if (height() != 21) {
    SetBounds(x(), y(), width(), 21);
    return;
  }
  AlignControls();
}

void CXNumberEdit::AlignControls() {
  const int cw = ClientWidth(), ch = ClientHeight(), b = kBorder;
  // The layout runs left to right: text box, a 10-pixel mark slot, then a 13-pixel button. At
  // width 64 the client width is 60, so the box is 37 wide at x = 3, the mark spans x 39–49 and
  // the button sits at x = 49.
  box_->setGeometry(b + 1, b + 1, std::max(0, cw - 23), std::max(0, ch - 1));
  button_->SetBounds(b + std::max(0, cw - 13), b, 13, ch);
  Repaint();
}

void CXNumberEdit::EnabledChanged() { Repaint(); }

void CXNumberEdit::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Color = clWindow;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect({0, 0, width(), height()});
  c.DrawEdge({0, 0, width(), height()}, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT);
  // The fill above covers the mark, so it is drawn again.
  DrawStatusMark();
}

void CXNumberEdit::DrawStatusMark() {
  TCanvas& c = Canvas();
  const int cw = ClientWidth(), ch = ClientHeight(), b = kBorder;
  const TRect area{b + cw - 23, b, b + cw - 13, b + ch};
  // The pen is saved and restored so the mark's colour, width and mode do not carry into later
  // drawing.
  const TPen pen = c.Pen;
  c.Brush.Color = clWindow;
  // The slot is cleared on every call, and that blank slot is all a valid status shows.
  c.FillRect(area);
  c.Pen.Color = isEnabled() ? clRed : clGrayText;
  c.Pen.Mode = TPenMode::pmCopy;
  const int cx = area.Left + 5, cy = b + ch / 2;
  auto line = [&](int x0, int y0, int x1, int y1) {
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  switch (status_) {
  case kNumberTextNotANumber:
    c.Pen.Width = 1;
    // Paired neighbouring diagonals give a two-pixel-wide cross for text that is not a number.
    line(cx - 3, cy - 2, cx + 2, cy + 3);
    line(cx - 2, cy - 2, cx + 3, cy + 3);
    line(cx - 3, cy + 2, cx + 2, cy - 3);
    line(cx - 2, cy + 2, cx + 3, cy - 3);
    break;
  case kNumberTextRaisedToMin:
    // A minus marks text raised to min, and a plus marks text lowered to max.
    c.Pen.Width = 2;
    line(cx - 2, cy, cx + 2, cy);
    break;
  case kNumberTextLoweredToMax:
    c.Pen.Width = 2;
    line(cx - 2, cy, cx + 2, cy);
    line(cx, cy - 2, cx, cy + 2);
    break;
  default:
    break;
  }
  c.Pen = pen;
}

// ---------------------------------------------------------------------------

CXEditUpDownButton::CXEditUpDownButton(CXNumberEdit* owner) : TCustomControl(owner), owner_(owner) {
  // The caption glyph is drawn in the symbol font at 11 pixels; the 25×25 bounds are replaced when
  // the edit lays the button out.
  QFont f(QString::fromLatin1(kSymbolFontFamily));
  f.setPixelSize(11);
  Canvas().Font = f;
  SetBounds(0, 0, 25, 25);
}

void CXEditUpDownButton::Paint() {
  TCanvas& c = Canvas();
  const TRect r{0, 0, width(), height()};
  c.Brush.Color = clBtnFace;
  c.Brush.Style = TBrushStyle::bsSolid;
  const TRect inner{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  // The pressed look is a sunken outer edge with the glyph shifted one pixel right and down.
  if (pressed_) {
    c.DrawEdge(r, BDR_SUNKENOUTER, BF_TOPLEFT | BF_MIDDLE);
    c.DrawEdge(inner, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
  } else {
    c.DrawEdge(r, BDR_RAISEDOUTER, BF_BOTTOMRIGHT | BF_MIDDLE);
    c.DrawEdge(inner, BDR_RAISEDINNER, BF_RECT);
  }
  const int shift = pressed_ ? 1 : 0;
  const TRect text{2 + shift, 2 + shift, r.Right - 2 + shift, r.Bottom - 2 + shift};
  const char glyph = Caption.empty() ? ' ' : Caption[0];
  if (isEnabled()) {
    DrawSymbolGlyph(c, text, glyph, clBtnText);
  } else {
    // A disabled glyph is embossed: a highlight copy one pixel down-right sits under a shadow
    // copy.
    DrawSymbolGlyph(c, {text.Left + 1, text.Top + 1, text.Right + 1, text.Bottom + 1}, glyph, clBtnHighlight);
    DrawSymbolGlyph(c, text, glyph, clBtnShadow);
  }
}

void CXEditUpDownButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A left press starts the drag from this y and restores the owner's text, so the steps begin
  // from the held value.
  if (button == TMouseButton::mbLeft && isEnabled()) {
    dragging_ = true;
    lastY_ = y;
    pressed_ = true;
    Repaint();
    setCursor(Qt::SizeVerCursor);
    owner_->UpdateText();
    owner_->FocusText();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXEditUpDownButton::MouseMove(TShiftState shift, int x, int y) {
  if (dragging_) {
    // Upward motion gives a positive dy and steps up, one step per pixel since the last event, so
    // moving 3 pixels up gives Step(3); Ctrl makes the steps fine.
    const int dy = lastY_ - y;
    if (dy != 0) owner_->Step(dy, (KeyboardShiftState() & ssCtrl) != 0);
    // lastY_ advances even when Step stopped at a limit, so reversing direction moves the value at
    // once.
    lastY_ = y;
  }
  TCustomControl::MouseMove(shift, x, y);
}

void CXEditUpDownButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // A release of any button while enabled ends the drag, not only the left one.
  if (isEnabled()) {
    dragging_ = false;
    pressed_ = false;
    Repaint();
    unsetCursor();
    owner_->FocusText();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}
