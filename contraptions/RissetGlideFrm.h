// What the "RissetFilters" and "RissetTones" editors share: the glide's rate,
// spacing, range and maximum count, and beside the count how many components
// the range needs at that spacing.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberEdit;
class CXQDSlider;
class CXRangeSlider;
class PFRissetGlide;
class QLabel;

class TRissetGlideForm : public TContraptionForm {
public:
  CXQDSlider* RateSlider;
  CXQDSlider* SpacingSlider;
  CXRangeSlider* RangeRangeSlider;
  CXNumberEdit* MaxCountEdit; // "MaxFilters" or "MaxOscillators"
  QLabel* RequiredCountLabel; // "( N required )"
  PFRissetGlide* Processor;

  // After an edit of the spacing or the range, and at every full refresh.
  void SpacingOrRangeChanged();

protected:
  // GUI thread. `maxCountName` is the count's property, `maxCountCaption` its
  // label; the controls reach across `clientWidth`.
  TRissetGlideForm(PFContraption* contraption, QWidget* parent, const char* maxCountName,
                   const char* maxCountCaption, int clientWidth);
  // The caption of the next row, at its left edge.
  void RowLabel(const char* caption);

  int controlWidth;

private:
  int rows = 0;
};

class TRissetFiltersForm final : public TRissetGlideForm {
public:
  // GUI thread.
  explicit TRissetFiltersForm(PFContraption* contraption, QWidget* parent = nullptr);

  CXQDSlider* QSlider;
};

class TRissetTonesForm final : public TRissetGlideForm {
public:
  // GUI thread.
  explicit TRissetTonesForm(PFContraption* contraption, QWidget* parent = nullptr);
};
