#pragma once
// Editor of the automation of one range-valued parameter: the caller's list
// of (time, low, high) breakpoints drawn as a band with a handle on each edge.
// Shift and Alt, read at every move, choose how the two edges move together.
#include <memory>
#include <string>
#include <vector>

#include "controls/CXBreakpointEdit.h"

class CXRangeBreakpointEdit : public CXScrollingCanvas {
public:
  enum TEdge { edLow = 0, edHigh = 1 };

  explicit CXRangeBreakpointEdit(QWidget* parent = nullptr);
  ~CXRangeBreakpointEdit() override;

  std::string Caption;

  void SetBreakpoints(PFRangeBreakpointList* list) { list_ = list; }
  virtual void SetViewRanges(double t0, double t1, double lowest, double highest);
  virtual void SetLimitRanges(double t0, double t1, double lowest, double highest);
  void ShowCursor(double time);
  void HideCursor();

  BreakpointMapping Mapping() const;
  int DragIndex() const { return drag_; }
  TEdge GrabbedEdge() const { return edge_; }
  bool Removing() const { return removing_; }
  int CursorX() const { return cursorX_; }
  TColor BandColor() const { return bandColor_; }
  TColor CaptionColor() const { return captionColor_; }
  TColor InBandCaptionColor() const { return inBandColor_; }

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  int Count() const { return list_ ? int(list_->size()) : 0; }
  bool Drawn(int i) const { return !(removing_ && i == drag_); }
  void Render();
  void Copy(const TRect& r);
  void RenderAndCopy();
  void XorCursor();

  PFRangeBreakpointList* list_ = nullptr;
  TEdge edge_ = edLow;
  int drag_ = -1;
  double grabValue_ = 0;
  double prevTime_ = 0, nextTime_ = 0;
  bool removing_ = false;
  double limT0_ = 0, limT1_ = 1, limV0_ = 0, limV1_ = 1;
  double viewT0_ = 0, viewT1_ = 1, viewV0_ = 0, viewV1_ = 1;
  std::unique_ptr<TBitmap> back_;
  int cursorX_ = -100;
  TColor captionColor_ = clBlack, inBandColor_ = clBlack, bandColor_ = clBlack;
};

// How far each edge of a range moves for a pointer change of `delta` on the
// grabbed edge, with Shift (both) and Alt (the other edge), held within the
// limits [lo, hi] and never crossing. Returns the new (low, high).
void MoveRangeEdges(CXRangeBreakpointEdit::TEdge grabbed, bool shift, bool alt, double delta, float& low,
                    float& high, double lo, double hi);
