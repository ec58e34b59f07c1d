// The small window beside a knob or slider that shows the property's value in
// its display units while the left button is held on the control.
#pragma once

#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

// At most two rows of at most 49 characters: a carriage return ends a row and
// the line feed after it is skipped.
std::vector<std::string> SplitHintRows(const std::string& text);
// Top left of a hint of w x h beside the control rectangle (screen
// coordinates): to its right, or to its left when it would leave the screen,
// moved up to meet the screen's bottom, never above or left of 0.
QPoint HintPlacement(const QRect& control, int w, int h, int screenWidth, int screenHeight);

class PFValueHintWindow : public QWidget {
public:
  explicit PFValueHintWindow(QWidget* owner = nullptr);

  // Splits, sizes (textWidth + 6 wide), places and shows without taking focus.
  void ShowAt(const QRect& control, const std::string& text, int textWidth);
  // New text, same size and place.
  void SetLines(const std::string& text);
  int TextWidth(const std::string& text) const;
  int LineHeight() const { return lineHeight_; }
  const std::vector<std::string>& Rows() const { return rows_; }
  void Release() { hide(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  std::vector<std::string> rows_;
  int lineHeight_ = 0;
};
