#pragma once
// The base of the custom controls: a widget whose canvas is a persistent image.
// Drawing on the canvas at any time, inside Paint or outside it, lands on that
// image and is then shown, which is what the controls' drawing code expects.
// Mouse, key and focus input arrive through virtual handlers that raise the
// closure events after the control's own handling, as the controls expect.
#include <algorithm>
#include <functional>
#include <string>

#include <QImage>
#include <QWidget>

#include "platform/ui/Canvas.h"
#include "platform/ui/Input.h"

class QMenu;
class TCustomControl;

using TNotifyEvent = std::function<void(QWidget* sender)>;
using TMouseEvent = std::function<void(QWidget* sender, TMouseButton, TShiftState, int x, int y)>;
using TMouseMoveEvent = std::function<void(QWidget* sender, TShiftState, int x, int y)>;
using TKeyEvent = std::function<void(QWidget* sender, int& key, TShiftState)>;

enum class TTickStyle { tsNone, tsAuto, tsManual };

// Shift state of a Qt input event: modifiers and the buttons held.
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
// Key code of a Qt key (letters and digits as their upper-case characters).
int KeyCodeOf(int qtKey);

class TCustomControl : public QWidget {
public:
  explicit TCustomControl(QWidget* parent = nullptr);
  ~TCustomControl() override;

  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }
  // The persistent picture (sized to the control once it has been drawn on).
  const QImage& CanvasImage() const { return image_; }

  // The drawable area; controls with scroll bars leave them out.
  virtual int ClientWidth() const { return ClientArea().width(); }
  virtual int ClientHeight() const { return ClientArea().height(); }
  // The client area inside a border, in widget pixels; client coordinates
  // (canvas, mouse) count from its top left.
  QSize ClientArea() const {
    return QSize(std::max(0, width() - 2 * inset_), std::max(0, height() - 2 * inset_));
  }
  int ClientInset() const { return inset_; }
  virtual void SetBounds(int left, int top, int w, int h);
  // Paint runs again at the next paint event. Without it a paint event only
  // shows the persistent image, so transient drawing (XOR bands, drags)
  // survives exposes and the updates that drawing itself causes.
  void Invalidate() {
    paintPending_ = true;
    update();
  }
  // Paints into the canvas now, not at the next paint event.
  void Repaint();

  bool MouseCapture() const { return capture_; }
  void SetMouseCapture(bool on);
  // The system took the mouse away (a modal window opened over the control's
  // window): the capture ends and a pending click is dropped. Controls that
  // draw a pressed or hovered state redraw as released.
  virtual void CancelMode();
  // Whether the native window exists (the control has been shown once).
  bool HandleAllocated() const;

  // While a form loads its controls, setters that would raise events or draw
  // keep quiet; Loaded runs when the outermost bracket closes.
  void BeginLoading() { ++loading_; }
  void EndLoading();
  bool IsLoading() const { return loading_ > 0; }

  // It has the focus, or a menu worked from the keyboard took it from it
  // (a control stays in charge under menus, as on Windows).
  bool Focused() const;
  void SetHint(const std::string& hint);
  std::string Hint() const;

  int Tag = 0;
  // Shown on a right click; without one the parent's menu is.
  QMenu* PopupMenu = nullptr;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TKeyEvent OnKeyDown;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

protected:
  virtual void Paint() {}
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void KeyDown(int& key, TShiftState shift);
  virtual void Click();
  virtual void DblClick();
  virtual void DoEnter();
  virtual void DoExit();
  // After the client size changed.
  virtual void Resize() {}
  virtual void Loaded() {}
  virtual void EnabledChanged() { Invalidate(); }
  // Whether a left press captures the mouse until its release.
  void SetCaptureOnPress(bool on) { captureOnPress_ = on; }
  // A sunken two-pixel edge (inset 2) around the client area, or none (0).
  void SetClientInset(int inset);

  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

private:
  void EnsureImage();
  void SizeMaybeChanged();

  QImage image_;
  TCanvas canvas_;
  QSize knownSize_;
  bool capture_ = false;
  bool grabbed_ = false;
  bool captureOnPress_ = true;
  bool clickPending_ = false;
  bool painting_ = false;
  bool paintPending_ = true;
  int loading_ = 0;
  int inset_ = 0;
};

// A control that draws what its owner paints: OnPaint runs whenever the
// control's picture is (re)drawn, onto Canvas().
class TPaintBox : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::function<void()> OnPaint;

protected:
  void Paint() override {
    if (OnPaint) OnPaint();
  }
};
