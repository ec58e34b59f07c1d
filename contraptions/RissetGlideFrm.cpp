#include "contraptions/RissetGlideFrm.h"

#include <QLabel>

#include "contraptions/RissetGlide.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "engine/Contraption.h"

namespace {
constexpr int kControlX = 64, kRowStep = 26, kFirstRowY = 22;
constexpr int kFiltersWidth = 202, kTonesWidth = 200;
} // namespace

QLabel* TRissetGlideForm::RowLabel(const char* text, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), this);
  l->move(5, y + 3);
  return l;
}

CXQDSlider* TRissetGlideForm::RowSlider(int y) {
  auto* s = new CXQDSlider(this);
  s->SetOrientation(CXQDSliderOrientation::soHorizontal);
  s->setGeometry(kControlX, y, controlWidth, 22);
  return s;
}

TRissetGlideForm::TRissetGlideForm(PFContraption* contraption, QWidget* parent, const char* maxCountName,
                                   const char* maxCountCaption, int clientWidth)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFRissetGlide*>(contraption->GetProcessor()) : nullptr),
      controlWidth(clientWidth - kControlX - 6) {
  RowLabel("Rate:", kFirstRowY);
  RowLabel("Spacing:", kFirstRowY + kRowStep);
  RowLabel("Range:", kFirstRowY + 2 * kRowStep);
  RowLabel(maxCountCaption, kFirstRowY + 3 * kRowStep);

  RateSlider = RowSlider(kFirstRowY);
  RateSlider->SetTickStyle(TTickStyle::tsManual);
  RateSlider->SetEndTicks(false);
  // The glide stands still there.
  RateSlider->AddTick(0.0);
  SpacingSlider = RowSlider(kFirstRowY + kRowStep);
  SpacingSlider->SetScale(CXQDSliderScale::scOctave);
  RangeRangeSlider = new CXRangeSlider(this);
  RangeRangeSlider->SetOrientation(CXRangeSliderOrientation::rsHorizontal);
  RangeRangeSlider->SetScale(CXRangeSliderScale::rscLogarithmic);
  RangeRangeSlider->setGeometry(kControlX, kFirstRowY + 2 * kRowStep, controlWidth, 22);

  MaxCountEdit = new CXNumberEdit(this);
  MaxCountEdit->setGeometry(kControlX, kFirstRowY + 3 * kRowStep, 48, 21);
  MaxCountEdit->SetIntegersOnly(true);
  MaxCountEdit->SetAutoIncrement(false);
  MaxCountEdit->SetIncrement(1.0);
  RequiredCountLabel = new QLabel(QStringLiteral("( 99 required )"), this);
  RequiredCountLabel->move(kControlX + 54, kFirstRowY + 3 * kRowStep + 3);

  BindSlider(RateSlider, "Rate");
  BindSlider(SpacingSlider, "Spacing", 1);
  BindRangeSlider(RangeRangeSlider, "Range", 1);
  SetChangeHandler([this](TContraptionForm*) { SpacingOrRangeChanged(); }, 1);
  BindNumberEdit(MaxCountEdit, maxCountName);
}

void TRissetGlideForm::SpacingOrRangeChanged() {
  if (!Processor) return;
  const int n = PFRissetGlide::RequiredCount(Processor->Range.GetValue(), Processor->Spacing.GetValue());
  RequiredCountLabel->setText(QStringLiteral("( %1 required )").arg(n));
  RequiredCountLabel->adjustSize();
}

TRissetFiltersForm::TRissetFiltersForm(PFContraption* contraption, QWidget* parent)
    : TRissetGlideForm(contraption, parent, "MaxFilters", "Max Filts:", kFiltersWidth) {
  RowLabel("Q:", kFirstRowY + 4 * kRowStep);
  QSlider = RowSlider(kFirstRowY + 4 * kRowStep);
  BindSlider(QSlider, "FilterQ");
  SetClientSize(kFiltersWidth, 149);
}

TRissetTonesForm::TRissetTonesForm(PFContraption* contraption, QWidget* parent)
    : TRissetGlideForm(contraption, parent, "MaxOscillators", "Max Oscs:", kTonesWidth) {
  SetClientSize(kTonesWidth, 123);
}
