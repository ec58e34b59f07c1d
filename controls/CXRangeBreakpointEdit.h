#pragma once
// Editor of the automation of one range-valued parameter: the caller's list
// of (time, low, high) breakpoints drawn as a band with a handle on each edge.
// Shift and Alt, read at every move, choose how the two edges move together.
#include <memory>
#include <string>
#include <vector>

#include "controls/CXBreakpointEdit.h"

class CXRangeBreakpointEdit : public CXBreakpointListEdit<PFRangeBreakpointList> {
public:
  enum TEdge { edLow = 0, edHigh = 1 };

  explicit CXRangeBreakpointEdit(QWidget* parent = nullptr);
  ~CXRangeBreakpointEdit() override;

  TEdge GrabbedEdge() const { return edge_; }
  TColor BandColor() const { return bandColor_; }
  TColor CaptionColor() const { return captionColor_; }
  TColor InBandCaptionColor() const { return inBandColor_; }

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void Render() override;

private:
  TEdge edge_ = edLow;
  double grabValue_ = 0;
  TColor captionColor_ = clBlack, inBandColor_ = clBlack, bandColor_ = clBlack;
};

// How far each edge of a range moves for a pointer change of `delta` on the
// grabbed edge, with Shift (both) and Alt (the other edge), held within the
// limits [lo, hi] and never crossing. Returns the new (low, high).
void MoveRangeEdges(CXRangeBreakpointEdit::TEdge grabbed, bool shift, bool alt, double delta, float& low,
                    float& high, double lo, double hi);
