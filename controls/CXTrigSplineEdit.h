#pragma once
// Editor of a closed path: an ordered, cyclic list of control points through
// which the same trigonometric spline is drawn that the audio side evaluates.
// Drag a point, press on the curve to insert one, Ctrl-press to delete one,
// Shift-press to mark the start point, or press elsewhere to drag the path.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"

struct TFloatPoint {
  float x = 0.0f;
  float y = 0.0f;
};

enum class CXTrigSplineEditMode { emEdit, emMove };

class CXTrigSplineEdit : public TCustomControl {
public:
  explicit CXTrigSplineEdit(QWidget* parent = nullptr);
  ~CXTrigSplineEdit() override;

  CXTrigSplineEditMode EditMode() const { return mode_; }
  void SetEditMode(CXTrigSplineEditMode mode);
  int SegmentCount() const { return int(points_.size()); }
  const std::vector<TFloatPoint>& Points() const { return points_; }
  int StartIndex() const { return start_; }

  // "x,y, x,y, ..." from the start point on, wrapping; six significant digits.
  std::string GetCommaText() const;
  // Takes the text only when every field is a number and it holds at least
  // three whole pairs; otherwise the path stays as it was and false is returned.
  bool SetCommaText(const std::string& text);

  // Client pixel of a point, and the point of a client pixel.
  TPoint PointToPixel(const TFloatPoint& p) const;
  TFloatPoint PixelToPoint(int px, int py) const;
  // The pixel rectangle of all points enlarged by 5, as last computed.
  TRect BoundingBox() const { return box_; }

  TNotifyEvent OnChange;

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  TFloatPoint Sample(int j, int i) const;
  bool CurveHit(int j, int x, int y) const;
  void ComputeScales();
  void ComputeBox();
  void Render();
  void RenderAndCopy();

  std::unique_ptr<TBitmap> back_;
  CXTrigSplineEditMode mode_ = CXTrigSplineEditMode::emEdit;
  std::vector<TFloatPoint> points_;
  int start_ = 0;
  float xScale_ = 0.0f;
  float yScale_ = 0.0f;
  int cx_ = 0;
  int cy_ = 0;
  int dragged_ = -1;
  TPoint last_;
  TRect box_;
  bool held_ = false;
  std::array<std::array<float, 256>, 4> basis_{};
};
