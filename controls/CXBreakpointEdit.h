#pragma once
// Editor of the automation of one double-valued parameter: the caller's list
// of breakpoints drawn as a line graph with a raised handle on each. Drag a
// handle, press on the line to insert, drag out above or below to delete.
#include <memory>
#include <mutex>
#include <string>

#include "controls/CXPatcherPanel.h"
#include "core/SigGraph.h"
#include "engine/Automation.h"
#include "platform/ui/Canvas.h"

// Times and values against client pixels, with 5-pixel margins on every side.
// Degenerate ranges or sizes map to the near margin instead of dividing by 0.
struct BreakpointMapping {
  int W = 0, H = 0;
  double ta = 0, tb = 1, va = 0, vb = 1;
  int X(double t) const;
  int Y(double v) const;
  double T(int x) const;
  double V(int y) const;
};

// The editors' shared look: the caption colour (a system colour moved
// halfway to white by its smallest headroom) and the caption font.
TColor BrightenedColor(TColor c);
QFont BreakpointCaptionFont();

// A raised square of about 7 x 7 pixels centred on the point; leaves the
// pen's position and colour as it found them.
void DrawBreakpointHandle(TCanvas& c, int x, int y);

// A polyline through the points that leaves out segments lying wholly left
// or right of a client `width` wide, so long lists cost only what shows.
void VisiblePolyline(TCanvas& c, const std::vector<TPoint>& points, int width);
inline bool HandleVisible(const TPoint& p, int width) { return p.x >= -8 && p.x <= width + 8; }

// The latest time a dragged last breakpoint may take.
constexpr double kLatestBreakpointTime = 1.7976931348623157e308;

// What both automation editors share: the caller's list drawn into a back
// bitmap that persists between paints, view and limit ranges, the XOR play
// cursor, and the drag that deletes a breakpoint dropped outside.
class CXBreakpointEditBase : public CXScrollingCanvas {
public:
  std::string Caption;
  // Held around every change of the list: the lock of whoever else reads it
  // (the graph lock, while the automation plays it). None by default.
  SXMutex* ListLock = nullptr;

  virtual void SetViewRanges(double t0, double t1, double lowest, double highest);
  virtual void SetLimitRanges(double t0, double t1, double lowest, double highest);
  void ShowCursor(double time);
  void HideCursor();

  BreakpointMapping Mapping() const;
  int DragIndex() const { return drag_; }
  bool Removing() const { return removing_; }
  int CursorX() const { return cursorX_; }

protected:
  explicit CXBreakpointEditBase(QWidget* parent);
  ~CXBreakpointEditBase() override;

  void Paint() override;
  void Resize() override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  virtual int Count() const = 0;
  virtual double TimeAt(int index) const = 0;
  virtual void EraseAt(int index) = 0;
  // Draws the whole picture into back_.
  virtual void Render() = 0;

  bool Drawn(int i) const { return !(removing_ && i == drag_); }
  std::unique_lock<SXMutex> LockList() const {
    return ListLock ? std::unique_lock<SXMutex>(*ListLock) : std::unique_lock<SXMutex>();
  }
  // A new back bitmap, with the caption font, when the client has outgrown
  // the old one; true when made.
  bool EnsureBack();
  // The times the breakpoint just grabbed may move between.
  void BeginDrag();
  void Copy(const TRect& r);
  void RenderAndCopy();

  int drag_ = -1;
  double prevTime_ = 0, nextTime_ = 0;
  bool removing_ = false;
  double limT0_ = 0, limT1_ = 1, limV0_ = 0, limV1_ = 1;
  double viewT0_ = 0, viewT1_ = 1, viewV0_ = 0, viewV1_ = 1;
  std::unique_ptr<TBitmap> back_;
  int cursorX_ = -100;

private:
  void XorCursor();
};

// The editors' hold on the caller's list.
template <class List> class CXBreakpointListEdit : public CXBreakpointEditBase {
public:
  // Edits the caller's list in place; draws nothing.
  void SetBreakpoints(List* list) { list_ = list; }

protected:
  using CXBreakpointEditBase::CXBreakpointEditBase;

  int Count() const override { return list_ ? int(list_->size()) : 0; }
  double TimeAt(int index) const override { return (*list_)[index].time; }
  void EraseAt(int index) override { list_->erase(list_->begin() + index); }

  List* list_ = nullptr;
};

class CXBreakpointEdit : public CXBreakpointListEdit<PFDoubleBreakpointList> {
public:
  explicit CXBreakpointEdit(QWidget* parent = nullptr);
  ~CXBreakpointEdit() override;

  // A breakpoint's pixel, brought within +-5000 along its segment.
  TPoint HandlePoint(int index) const;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void Render() override;

private:
  std::vector<TPoint> DrawnPoints(std::vector<int>* indices) const;
};
