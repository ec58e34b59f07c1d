/*
 * Lays out the shared glide editor in rows kRowStep apart, starting at kFirstRowY, with captions
 * at the left and controls from kControlX across controlWidth. The base constructor fills four
 * rows and binds rate, spacing, range and the count property named by the subclass. The filters
 * form adds a fifth row for "FilterQ". Edits of spacing or range refresh the label that shows how
 * many components the range needs.
 */
#include "contraptions/RissetGlideFrm.h"

#include <QLabel>

#include "contraptions/LibraryFrm.h"
#include "contraptions/RissetGlide.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "engine/Contraption.h"

namespace {
constexpr int kControlX = 64, kRowStep = 26, kFirstRowY = 22;
constexpr int kFiltersWidth = 202, kTonesWidth = 200;
} // namespace

void TRissetGlideForm::RowLabel(const char* caption) {
  // rows is post-incremented, so each call puts its caption one row lower, 3 pixels below the
  // row's top: the first at y 25, the fifth at 22 + 4 × 26 + 3 = 129.
  AddLabel(this, caption, 5, kFirstRowY + kRowStep * rows++ + 3);
}

TRissetGlideForm::TRissetGlideForm(PFContraption* contraption, QWidget* parent, const char* maxCountName,
                                   const char* maxCountCaption, int clientWidth)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFRissetGlide*>(contraption->GetProcessor()) : nullptr),
      controlWidth(clientWidth - kControlX - 6) {
  // These four captions take rows 0 to 3, so the "Q:" added later by the filters form lands in row
  // 4, beside its slider at kFirstRowY + 4 * kRowStep.
  for (const char* caption : {"Rate:", "Spacing:", "Range:", maxCountCaption}) RowLabel(caption);

  RateSlider = AddSlider(this, kControlX, kFirstRowY, controlWidth);
  RateSlider->SetTickStyle(TTickStyle::tsManual);
  RateSlider->SetEndTicks(false);
  // The glide stands still there.
  RateSlider->AddTick(0.0);
  SpacingSlider = AddSlider(this, kControlX, kFirstRowY + kRowStep, controlWidth, CXQDSliderScale::scOctave);
  RangeRangeSlider = AddRangeSlider(this, kControlX, kFirstRowY + 2 * kRowStep, controlWidth,
                                    CXRangeSliderScale::rscLogarithmic);

  MaxCountEdit = AddIntegerEdit(this, kControlX, kFirstRowY + 3 * kRowStep, 48);
  RequiredCountLabel = AddLabel(this, "( 99 required )", kControlX + 54, kFirstRowY + 3 * kRowStep + 3);

  BindSlider(RateSlider, "Rate");
  BindSlider(SpacingSlider, "Spacing", 1);
  BindRangeSlider(RangeRangeSlider, "Range", 1);
  // The handler gets the tag 1, the same tag given to the spacing and range bindings above.
  SetChangeHandler([this](TContraptionForm*) { SpacingOrRangeChanged(); }, 1);
  BindNumberEdit(MaxCountEdit, maxCountName);
}

void TRissetGlideForm::SpacingOrRangeChanged() {
  if (!Processor) return;
  // RequiredCount clamps the stored values as the glide plays them; for a range of 80 to 4000 at
  // spacing 1.5 it gives ceil(ln 50 / ln 1.5) = ceil(9.65) = 10.
  const int n = PFRissetGlide::RequiredCount(Processor->Range.GetValue(), Processor->Spacing.GetValue());
  RequiredCountLabel->setText(QStringLiteral("( %1 required )").arg(n));
  RequiredCountLabel->adjustSize();
}

TRissetFiltersForm::TRissetFiltersForm(PFContraption* contraption, QWidget* parent)
    : TRissetGlideForm(contraption, parent, "MaxFilters", "Max Filts:", kFiltersWidth) {
  RowLabel("Q:");
  QSlider = AddSlider(this, kControlX, kFirstRowY + 4 * kRowStep, controlWidth);
  BindSlider(QSlider, "FilterQ");
  SetClientSize(kFiltersWidth, 149);
}

TRissetTonesForm::TRissetTonesForm(PFContraption* contraption, QWidget* parent)
    : TRissetGlideForm(contraption, parent, "MaxOscillators", "Max Oscs:", kTonesWidth) {
  SetClientSize(kTonesWidth, 123);
}
