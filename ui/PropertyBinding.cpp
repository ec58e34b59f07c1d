/*
 * Connects editor controls to properties of the form's table. Each binding's constructor wires its
 * control's callbacks. ControlChange or ControlClick writes the property, updates the value hint
 * and calls Edited. Refresh calls UpdateControl with updating_ set, so callbacks the control fires
 * while being set are ignored. Right clicks call PointPopupAtThis so that the form's shared
 * parameter menu acts on this binding.
 */
#include "ui/PropertyBinding.h"

#include <cmath>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

#include "controls/CXNumberEdit.h"
#include "controls/CXQDKnob.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Units.h"
#include "ui/ContraptionForm.h"

namespace {
// Sets the flag for the life of the scope.
struct Guard {
  bool& flag;
  bool old;
  // Keeps the earlier value and restores it afterwards, so a nested Refresh does not clear an
  // outer one's flag.
  explicit Guard(bool& f) : flag(f), old(f) { flag = true; }
  ~Guard() { flag = old; }
};

double ValueAsDouble(const SXProperty& p) {
  switch (p.GetTypeId()) {
  // Bool becomes 1 or 0, Int and Double are returned as they are, and any other type (such as
  // Range) gives 0.
  case SXProperty::BoolType: return static_cast<const SXBoolProperty&>(p).GetValue() ? 1.0 : 0.0;
  case SXProperty::IntType: return static_cast<const SXIntProperty&>(p).GetValue();
  case SXProperty::DoubleType: return static_cast<const SXDoubleProperty&>(p).GetValue();
  default: return 0.0;
  }
}

// Hint width: the widest text the property's range can show.
int WidestHintWidth(TContraptionForm* form, const SXPropertyInfo* info) {
  // Sized for the widest text the units produce between the minimum and the maximum, so the hint
  // does not change width while dragging.
  return form->ValueHintTextWidth(info->units->GetWidestText(info->minimum, info->maximum));
}
} // namespace

PFPropertyControlBinding::PFPropertyControlBinding(TContraptionForm* form, int index, int handlerId)
    : HandlerId(handlerId), PropertyIndex(index), Form(form), Property(&form->Table()->GetProperty(unsigned(index))),
      PropertyInfo(form->Table()->GetPropertyInfo(index)) {}

void PFPropertyControlBinding::Refresh() {
  // The flag stays set for all of UpdateControl.
  Guard g(updating_);
  UpdateControl();
}

void PFPropertyControlBinding::Edited() {
  // A HandlerId of 0 means there is no change handler.
  if (HandlerId != 0) Form->CallChangeHandler(HandlerId);
  Form->PropertyEdited();
}

std::string PFPropertyControlBinding::ValueText() const {
  const SXPropertyUnits& units = *PropertyInfo->units;
  if (Property->GetTypeId() == SXProperty::RangeType) {
    const auto r = static_cast<SXRangeProperty*>(Property)->GetValue();
    // High comes first, then low, the same order the range slider's hint uses.
    return units.Format(r.high) + "\r\n" + units.Format(r.low);
  }
  return units.Format(ValueAsDouble(*Property));
}

void PFPropertyControlBinding::ShowHint(QWidget* control, int hintWidth) {
  // The control's rectangle in global coordinates, so the form can place the hint on the screen.
  const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
  Form->ShowValueHint(r, ValueText(), hintWidth);
}

void PFPropertyControlBinding::PointPopupAtThis(bool setValueEnabled) {
  // Points the form's shared menu items at this binding. Every right-click path calls this before
  // the menu opens.
  Form->PointPopupAt([this] { SetValueClick(); }, [this] { SetupModulationClick(); }, [this] { QuickMapMIDIClick(); });
  Form->SetValueItem()->setEnabled(setValueEnabled);
}

void PFPropertyControlBinding::SetValueClick() { Form->RunSetValue(Property, PropertyInfo); }
void PFPropertyControlBinding::SetupModulationClick() { Form->RunModulation(PropertyIndex); }
void PFPropertyControlBinding::QuickMapMIDIClick() { Form->RunQuickMapMIDI(PropertyIndex, PropertyInfo); }

// ------------------------------------------------------------ knob and slider

template <class Control>
PFValueBinding<Control>::PFValueBinding(TContraptionForm* form, int index, int handlerId, Control* control)
    : PFPropertyControlBinding(form, index, handlerId), ControlPtr(control) {
  control->SetMin(PropertyInfo->minimum);
  control->SetMax(PropertyInfo->maximum);
  HintWidth = WidestHintWidth(form, PropertyInfo);
  control->OnChange = [this](QWidget*, double v) { ControlChange(v); };
  control->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int, int) {
    // A left press shows the value hint and the release hides it. A right press prepares the menu,
    // and Set Value is enabled according to the property's type.
    if (b == TMouseButton::mbLeft)
      ShowHint(ControlPtr, HintWidth);
    else if (b == TMouseButton::mbRight)
      PointPopupAtThis(CanSetValueOfType(PropertyInfo->typeId));
  };
  control->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { Form->HideValueHint(); };
  control->PopupMenu = form->ParameterPopupMenu();
}

template <class Control> void PFValueBinding<Control>::UpdateControl() {
  ControlPtr->SetValue(ValueAsDouble(*Property));
}

template <class Control> void PFValueBinding<Control>::ControlChange(double value) {
  if (updating_) return;
  // Properties of any other type ignore the change: nothing is written and Edited is not called.
  if (Property->GetTypeId() == SXProperty::DoubleType)
    static_cast<SXDoubleProperty*>(Property)->SetValue(value);
  else if (Property->GetTypeId() == SXProperty::IntType)
    static_cast<SXIntProperty*>(Property)->SetValue(std::int32_t(std::trunc(value)));
  else
    return;
  // The hint shows the untruncated control value.
  Form->UpdateValueHint(PropertyInfo->units->Format(value));
  Edited();
}

// These explicit instantiations match the extern declarations in the header.
template class PFValueBinding<CXQDKnob>;
template class PFValueBinding<CXQDSlider>;

// --------------------------------------------------------------- range slider

PFRangeSliderBinding::PFRangeSliderBinding(TContraptionForm* form, int index, int handlerId, CXRangeSlider* control)
    : PFPropertyControlBinding(form, index, handlerId), ControlPtr(control) {
  control->SetMin(PropertyInfo->minimum);
  control->SetMax(PropertyInfo->maximum);
  HintWidth = WidestHintWidth(form, PropertyInfo);
  control->OnChange = [this](QWidget*, double v0, double v1) { ControlChange(v0, v1); };
  control->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int, int) {
    if (b == TMouseButton::mbLeft)
      ShowHint(ControlPtr, HintWidth);
    else if (b == TMouseButton::mbRight)
      PointPopupAtThis(true);
  };
  control->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { Form->HideValueHint(); };
  control->PopupMenu = form->ParameterPopupMenu();
}

void PFRangeSliderBinding::UpdateControl() {
  if (Property->GetTypeId() != SXProperty::RangeType) return;
  const auto r = static_cast<SXRangeProperty*>(Property)->GetValue();
  // value0 is the low end and value1 the high end.
  ControlPtr->SetValue0(r.low);
  ControlPtr->SetValue1(r.high);
}

void PFRangeSliderBinding::ControlChange(double value0, double value1) {
  if (updating_ || Property->GetTypeId() != SXProperty::RangeType) return;
  // The values are narrowed to float.
  static_cast<SXRangeProperty*>(Property)->SetValue(float(value0), float(value1));
  const SXPropertyUnits& u = *PropertyInfo->units;
  Form->UpdateValueHint(u.Format(value1) + "\r\n" + u.Format(value0));
  Edited();
}

// ----------------------------------------------------------------- number edit

namespace {
// Right clicks on the edit's text field reach the binding too.
template <class F> void OnRightClick(CXNumberEdit* edit, F f) {
  // The custom policy replaces the text field's own context menu. f points the items at the
  // binding before the menu pops up.
  edit->TextBox()->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(edit->TextBox(), &QWidget::customContextMenuRequested, edit, [edit, f](const QPoint& p) {
    f();
    if (edit->PopupMenu) edit->PopupMenu->popup(edit->TextBox()->mapToGlobal(p));
  });
}
} // namespace

template <class P, class V>
PFNumberEditBinding<P, V>::PFNumberEditBinding(TContraptionForm* form, int index, int handlerId, CXNumberEdit* control)
    : PFPropertyControlBinding(form, index, handlerId), ControlPtr(control) {
  control->SetMin(PropertyInfo->minimum);
  control->SetMax(PropertyInfo->maximum);
  control->OnChange = [this](QWidget*, double v) { ControlChange(v); };
  control->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int, int) {
    // Set Value is disabled for number edits.
    if (b == TMouseButton::mbRight) PointPopupAtThis(false);
  };
  control->PopupMenu = form->ParameterPopupMenu();
  OnRightClick(control, [this] { PointPopupAtThis(false); });
}

template <class P, class V> void PFNumberEditBinding<P, V>::UpdateControl() {
  ControlPtr->SetValue(double(static_cast<P*>(Property)->GetValue()));
}

template <class P, class V> void PFNumberEditBinding<P, V>::ControlChange(double value) {
  if (updating_) return;
  // The int variant truncates toward zero, as the knob binding does.
  if constexpr (std::is_same_v<V, int>)
    static_cast<P*>(Property)->SetValue(std::int32_t(std::trunc(value)));
  else
    static_cast<P*>(Property)->SetValue(value);
  Edited();
}

template class PFNumberEditBinding<SXIntProperty, int>;
template class PFNumberEditBinding<SXDoubleProperty, double>;

// ------------------------------------------------------------------- check box

PFCheckBoxBinding::PFCheckBoxBinding(TContraptionForm* form, int index, int handlerId, QCheckBox* box,
                                     bool checkedValue)
    : PFPropertyControlBinding(form, index, handlerId), CheckBox(box), CheckedValue(checkedValue) {
  // clicked is emitted only by user action, not by setChecked, so UpdateControl does not trigger
  // it.
  QObject::connect(box, &QCheckBox::clicked, box, [this] { ControlClick(); });
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  QMenu* menu = form->ParameterPopupMenu();
  QObject::connect(box, &QWidget::customContextMenuRequested, box, [this, box, menu](const QPoint& p) {
    PointPopupAtThis(false);
    menu->popup(box->mapToGlobal(p));
  });
}

void PFCheckBoxBinding::UpdateControl() {
  if (Property->GetTypeId() != SXProperty::BoolType) return;
  // CheckedValue lets a box show the property inverted. With false, the box is checked while the
  // property is false.
  CheckBox->setChecked(static_cast<SXBoolProperty*>(Property)->GetValue() == CheckedValue);
}

void PFCheckBoxBinding::ControlClick() {
  if (updating_ || Property->GetTypeId() != SXProperty::BoolType) return;
  // Checked writes CheckedValue and unchecked writes its opposite. For example, with CheckedValue
  // false, ticking the box sets the property to false.
  const bool value = CheckBox->isChecked() ? CheckedValue : !CheckedValue;
  static_cast<SXBoolProperty*>(Property)->SetValue(value);
  Edited();
}
