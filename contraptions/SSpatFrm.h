// The "SSpat" editor: the path's control points, the trajectory they make
// (dragged to move it, with Ctrl to turn it, with Shift to scale it) and the
// sliders of the motion, distance and send.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "ui/ContraptionForm.h"

class CXQDSlider;
class CXTrigSplineEdit;
class PFSSpat;
class SXTrigSplinePath;

// The pixels the trajectory's outline joins in a w x h view, starting and
// ending at the path's start: none for a path without points.
std::vector<TPoint> TrajectoryOutline(const SXTrigSplinePath& path, int w, int h);

class TSSpatForm : public TContraptionForm {
public:
  enum DragMode { dmNone = 0, dmMove = 1, dmRotate = 2, dmScale = 3 };

  // GUI thread.
  explicit TSSpatForm(PFContraption* contraption, QWidget* parent = nullptr);
  ~TSSpatForm() override;

  void UpdateCustomControls() override;
  void DrawTrajectory();
  const SXTrigSplinePath& DisplayPath() const { return *displayPath; }
  DragMode Mode() const { return mode; }

  CXTrigSplineEdit* CXTrigSplineEdit1;
  TPaintBox* PaintBox1;
  CXQDSlider* RateSlider;
  CXQDSlider* ScaleSlider;
  CXQDSlider* DopplerSlider;
  CXQDSlider* AmpSlider;
  CXQDSlider* SeparationSlider;
  CXQDSlider* ReverbSlider;
  PFSSpat* Processor;

private:
  void CXTrigSplineEdit1Change();
  void PaintBox1MouseDown(TShiftState shift, int x, int y);
  void PaintBox1MouseMove(TShiftState shift, int x, int y);
  void PaintBox1MouseUp();

  std::unique_ptr<SXTrigSplinePath> displayPath;
  int lastX = 0, lastY = 0;
  DragMode mode = dmNone;
};
