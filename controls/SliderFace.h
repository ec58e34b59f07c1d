#pragma once
// Drawing the slider and the range slider share: a sunken groove, bevelled
// thumbs cut from a pre-rendered strip, and tick marks on both long sides.
// Only the thumb's length and where a tick sits differ between the two.
#include <memory>
#include <vector>

#include "controls/ValueScales.h"
#include "platform/ui/Canvas.h"

struct SliderFace {
  int W = 0, H = 0; // the control
  int Margin = 0;   // tick room on each long side
  bool Vertical = true;
  int Thumb = 9; // a thumb's length along the travel

  // The strip is the groove over twice the control's length, the thumb in
  // its middle, so a window into it places the thumb anywhere.
  int StripWidth() const { return Vertical ? W - 2 * Margin : 2 * W - Thumb; }
  int StripHeight() const { return Vertical ? 2 * H - Thumb : H - 2 * Margin; }
};

// Renders the strip and its pressed copy (the thumb's face lit).
void BuildSliderStrips(const SliderFace& f, std::unique_ptr<TBitmap>& strip,
                       std::unique_ptr<TBitmap>& pressed);
// Fills the control and draws the groove's sunken frame.
void DrawSliderGroove(TCanvas& c, const SliderFace& f);
// The groove's cap at the top (left) end, drawn before the windows.
void DrawSliderStartCap(TCanvas& c, const SliderFace& f);
// Clears the frame's corner at the far end where no thumb covers it.
void ClearSliderEndCorner(TCanvas& c, const SliderFace& f);
// A tick pair across the groove at coordinate p (y when vertical, else x).
void DrawSliderTick(TCanvas& c, const SliderFace& f, int p, bool longTick);
// Pixel offsets from the Min end of the intermediate ticks, a pixel drawn once.
std::vector<int> IntermediateTickOffsets(const TickValueSet& ticks, int travel, double min, double max,
                                         ValueScaleKind kind);
