#pragma once
// A small caption button that looks flat until the pointer is over it. It
// tracks the pointer by holding the mouse capture while hovered, and can be
// latched down from code.
#include <string>

#include <QFont>

#include "platform/ui/Control.h"

class CXFlatButton : public TCustomControl {
public:
  enum State : int { Normal = 0, Hovered = 1, PressedInside = 2, PressedOutside = 3 };

  explicit CXFlatButton(QWidget* parent = nullptr);

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  QFont Font() const { return Canvas().Font; }
  void SetFont(const QFont& f);
  bool Down() const { return down_; }
  void SetDown(bool down);
  int State() const { return state_; }
  // The system cancelled the mode (a menu or dialog took over).
  void CancelMode() override;

  // Inside by the button's own rule: 0 < x <= width and 0 < y <= height.
  bool Inside(int x, int y) const { return x > 0 && x <= width() && y > 0 && y <= height(); }
  // Where the caption is centred.
  TRect TextRect() const;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void TrackPointer(int x, int y);

  int state_ = Normal;
  bool down_ = false;
  std::string caption_;
};
