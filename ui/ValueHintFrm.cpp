/*
 * Shows the value hint. SplitHintRows cuts the text into at most two short rows, and HintPlacement
 * picks a spot beside the control that stays on the primary screen. PFValueHintWindow takes its
 * width from the caller's text width and its height from its font's line height, then paints the
 * rows itself in the info colours. SetLines keeps the size and line height that the last ShowAt
 * set.
 */
#include "ui/ValueHintFrm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include "platform/ui/SysColors.h"

namespace {
constexpr std::size_t kMaxRowChars = 49;
constexpr std::size_t kMaxRows = 2;

QRect ScreenRect() {
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
  // Without a primary screen, placement assumes a 1024 x 768 screen.
  return QRect(0, 0, 1024, 768);
}
} // namespace

std::vector<std::string> SplitHintRows(const std::string& text) {
  std::vector<std::string> rows(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // A carriage return that would start a third row ends the split: "a\rb\rc" gives "a" and
      // "b".
      if (rows.size() == kMaxRows) return rows;
      rows.emplace_back();
      // Skips the character after the carriage return, taken as its line feed.
      if (i + 1 < text.size()) ++i; // the line feed
      continue;
    }
    // Characters past 49 in a row are dropped, not moved to the next row.
    if (rows.back().size() < kMaxRowChars) rows.back() += c;
  }
  return rows;
}

QPoint HintPlacement(const QRect& control, int w, int h, int screenWidth, int screenHeight) {
  int left = control.left() + control.width(); // the control's right edge
  int top = control.top();
  // Example: a 40 x 20 control at (900, 700) and a 120 x 40 hint on 1024 x 768 give top 728 and,
  // since 940 + 120 passes 1024, left 900 - 120 - 6 = 774.
  if (top + h > screenHeight) top = screenHeight - h;
  if (left + w > screenWidth) left = control.left() - w - 6;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  return {left, top};
}

PFValueHintWindow::PFValueHintWindow(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Mouse events pass through, so the control under the hint keeps receiving its drag.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(clInfoBk));
  p.setColor(QPalette::WindowText, ToQColor(clInfoText));
  setPalette(p);
  hide();
}

int PFValueHintWindow::TextWidth(const std::string& text) const {
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(text));
}

void PFValueHintWindow::ShowAt(const QRect& control, const std::string& text, int textWidth) {
  rows_ = SplitHintRows(text);
  lineHeight_ = QFontMetrics(font()).height();
  // Three pixels of padding each side across, two above and below.
  const int w = textWidth + 6;
  const int h = int(rows_.size()) * lineHeight_ + 4;
  const QRect screen = ScreenRect();
  resize(w, h);
  move(HintPlacement(control, w, h, screen.width(), screen.height()));
  show();
  raise();
  // Painted at once rather than on a later update, so the hint shows the new value straight away.
  repaint();
}

void PFValueHintWindow::SetLines(const std::string& text) {
  rows_ = SplitHintRows(text);
  if (isVisible()) repaint();
}

void PFValueHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(clInfoBk));
  p.setPen(ToQColor(clWindowFrame));
  // The frame is drawn one pixel in on the right and bottom, so it stays inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(ToQColor(clInfoText));
  const QFontMetrics fm(font());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Rows start one pixel below the top and are lineHeight_ apart, drawn on their baseline.
    const int y = 1 + int(i) * lineHeight_;
    p.drawText(QPoint(2, y + fm.ascent()), QString::fromStdString(rows_[i]));
  }
}
