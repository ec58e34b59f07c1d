/*
 * Shows a fixed-layout dialog for typing an exact property value in display units. ShowForProperty
 * rejects unsupported kinds, fills the labels, limits and current values, and runs the dialog
 * modally. OKButtonClick converts the edits back to stored units and writes the property. The info
 * and property pointers are kept between those two calls, so OK writes the property given to the
 * most recent ShowForProperty. A range uses both edits (maximum above, minimum below), while an
 * int or a double uses only the first.
 */
#include "ui/SetValueFrm.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPushButton>

#include "controls/CXNumberEdit.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Units.h"
#include "engine/Contraption.h"
#include "ui/App.h"

namespace {
// A minimum width of 150 keeps texts that are set later from being clipped to the empty label's
// initial size.
QLabel* MakeLabel(QWidget* parent, int x, int y, const char* text = "") {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  l->setMinimumWidth(150);
  return l;
}
// Edits step by 1 and do not auto-increment. Their limits and integer mode are set per property
// when the dialog is shown.
CXNumberEdit* MakeEdit(QWidget* parent, int x, int y) {
  auto* e = new CXNumberEdit(parent);
  e->setGeometry(x, y, 149, 21);
  e->SetEditTabStop(true);
  e->SetAutoIncrement(false);
  e->SetIncrement(1);
  return e;
}
} // namespace

TSetValueForm::TSetValueForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Set Value"));
  setFixedSize(383, 131);
  MakeLabel(this, 8, 9, "Parameter:");
  ParameterNameLabel = MakeLabel(this, 114, 9);
  MakeLabel(this, 8, 31, "Total Range:");
  TotalRangeLabel = MakeLabel(this, 114, 31);
  PrimaryValueLabel = MakeLabel(this, 8, 71);
  PrimaryValueLabel->setMinimumWidth(100);
  PrimaryValueEdit = MakeEdit(this, 111, 68);
  PrimaryUnitsLabel = MakeLabel(this, 273, 71);
  PrimaryUnitsLabel->setMinimumWidth(28);
  SecondaryValueLabel = MakeLabel(this, 8, 98);
  SecondaryValueLabel->setMinimumWidth(100);
  SecondaryValueEdit = MakeEdit(this, 111, 95);
  SecondaryUnitsLabel = MakeLabel(this, 273, 98);
  SecondaryUnitsLabel->setMinimumWidth(28);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(304, 6, 75, 25);
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setGeometry(304, 35, 75, 25);
  QObject::connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  QObject::connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

int TSetValueForm::ShowForProperty(PFContraption* contraption, const SXPropertyInfo* info, SXProperty* property) {
  // Null input returns Cancel without showing anything and without touching the stored pointers.
  if (!info || !property) return mrCancel;
  const int kind = info->typeId;
  if (kind != SXProperty::DoubleType && kind != SXProperty::RangeType && kind != SXProperty::IntType)
    return mrCancel;
  info_ = info;
  property_ = property;
  const SXPropertyUnits& u = *info->units;
  ParameterNameLabel->setText(QString::fromStdString((contraption ? contraption->GetName() : "") + "." + info->name));
  // Panning is recognised by comparing addresses with its single units instance, and it gets a
  // fixed left/right description.
  if (&u == &SXPanningUnits::Instance)
    TotalRangeLabel->setText(QStringLiteral("-100% (left) to 100% (right)"));
  else
    TotalRangeLabel->setText(QString::fromStdString(u.Format(info->minimum) + " to " + u.Format(info->maximum)));
  // Display conversion can reverse the order of the limits, so each edit takes the smaller value
  // as its minimum and the larger as its maximum.
  const double lo = u.ToDisplay(info->minimum), hi = u.ToDisplay(info->maximum);
  // The unit name is converted with an explicit length, so the text returned by GetName does not
  // need a terminator.
  const QString unitName = QString::fromUtf8(u.GetName().data(), int(u.GetName().size()));
  PrimaryValueEdit->SetIntegersOnly(kind == SXProperty::IntType);
  PrimaryValueEdit->SetMin(std::min(lo, hi));
  PrimaryValueEdit->SetMax(std::max(lo, hi));
  PrimaryUnitsLabel->setText(unitName);
  const bool range = kind == SXProperty::RangeType;
  // The second row shows only for ranges.
  SecondaryUnitsLabel->setVisible(range);
  SecondaryValueEdit->setVisible(range);
  SecondaryValueLabel->setVisible(range);
  if (range) {
    PrimaryValueLabel->setText(QStringLiteral("Maximum Value:"));
    SecondaryValueLabel->setText(QStringLiteral("Minimum Value:"));
    SecondaryValueEdit->SetMin(std::min(lo, hi));
    SecondaryValueEdit->SetMax(std::max(lo, hi));
    const auto r = static_cast<SXRangeProperty*>(property)->GetValue();
    // The first edit holds the range's high end and the second holds the low end, matching the
    // labels set above.
    PrimaryValueEdit->SetValue(u.ToDisplay(r.high));
    SecondaryValueEdit->SetValue(u.ToDisplay(r.low));
    SecondaryUnitsLabel->setText(unitName);
  } else {
    PrimaryValueLabel->setText(QStringLiteral("Value:"));
    const double v = kind == SXProperty::IntType ? double(static_cast<SXIntProperty*>(property)->GetValue())
                                                 : static_cast<SXDoubleProperty*>(property)->GetValue();
    PrimaryValueEdit->SetValue(u.ToDisplay(v));
  }
  PrimaryValueEdit->FocusText();
  const int result = Dialogs().ShowModal(*this);
  // Any result other than OK, including closing the window, is reported as Cancel.
  return result == mrOK ? mrOK : mrCancel;
}

void TSetValueForm::OKButtonClick() {
  if (!info_ || !property_) return;
  const SXPropertyUnits& u = *info_->units;
  switch (info_->typeId) {
  case SXProperty::RangeType: {
    float high = float(u.FromDisplay(PrimaryValueEdit->Value()));
    float low = float(u.FromDisplay(SecondaryValueEdit->Value()));
    // Ends typed in the wrong order are swapped. For example, a maximum of 2 and a minimum of 5
    // store low 2 and high 5.
    if (low > high) std::swap(low, high);
    static_cast<SXRangeProperty*>(property_)->SetValue(low, high);
    break;
  }
  case SXProperty::IntType: {
    // An int takes the nearest whole number within its limits, never raw bits.
    double v = std::round(u.FromDisplay(PrimaryValueEdit->Value()));
    // Clamping applies only when the limits form a proper interval, because std::clamp needs its
    // low bound no higher than its high bound. Example: 3.6 rounds to 4 and is clamped to 3 when
    // the maximum is 3.
    if (info_->minimum < info_->maximum) v = std::clamp(v, info_->minimum, info_->maximum);
    static_cast<SXIntProperty*>(property_)->SetValue(std::int32_t(v));
    break;
  }
  // A double is written exactly as converted, with no rounding or clamping here.
  default: static_cast<SXDoubleProperty*>(property_)->SetValue(u.FromDisplay(PrimaryValueEdit->Value())); break;
  }
  done(mrOK);
}

TSetValueForm& SetValueForm() {
  // The instance is created on the first call and never deleted.
  static TSetValueForm* form = new TSetValueForm;
  return *form;
}
