// Bindings of editor controls to processor properties: a user edit writes the
// property and tells the editor; an outside change reaches the control through
// the editor's refresh (UpdateControl). All GUI thread, except Changed, which
// the audio thread may set.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class CXNumberEdit;
class CXQDKnob;
class CXQDSlider;
class CXRangeSlider;
class QCheckBox;
class QWidget;
class SXIntProperty;
class SXDoubleProperty;
class SXProperty;
class SXPropertyInfo;
class TContraptionForm;

class PFPropertyControlBinding {
public:
  // The property of `index` in the form's processor table; index must be valid.
  PFPropertyControlBinding(TContraptionForm* form, int index, int handlerId);
  virtual ~PFPropertyControlBinding() = default;
  PFPropertyControlBinding(const PFPropertyControlBinding&) = delete;
  PFPropertyControlBinding& operator=(const PFPropertyControlBinding&) = delete;

  // Shows the property's present value; events the control raises meanwhile
  // are not edits.
  void Refresh();
  virtual void UpdateControl() = 0;

  std::atomic<bool> Changed{false};
  int HandlerId;
  int PropertyIndex;
  TContraptionForm* Form;
  SXProperty* Property;
  const SXPropertyInfo* PropertyInfo;

  // The parameter pop-up menu's items for this binding.
  void SetValueClick();
  void SetupModulationClick();
  void QuickMapMIDIClick();

protected:
  // Right button: the pop-up items act on this binding.
  void PointPopupAtThis(bool setValueEnabled);
  // After a user edit: the change handler, then the form's PropertyEdited.
  void Edited();
  // Display text of the present value (a range: high, CR LF, low).
  std::string ValueText() const;
  void ShowHint(QWidget* control, int hintWidth);

  bool updating_ = false;
};

// A knob or slider on a double property.
template <class Control> class PFValueBinding final : public PFPropertyControlBinding {
public:
  PFValueBinding(TContraptionForm* form, int index, int handlerId, Control* control);
  void UpdateControl() override;
  Control* ControlPtr;
  int HintWidth = 0;

private:
  void ControlChange(double value);
};
extern template class PFValueBinding<CXQDKnob>;
extern template class PFValueBinding<CXQDSlider>;

class PFRangeSliderBinding final : public PFPropertyControlBinding {
public:
  PFRangeSliderBinding(TContraptionForm* form, int index, int handlerId, CXRangeSlider* control);
  void UpdateControl() override;
  CXRangeSlider* ControlPtr;
  int HintWidth = 0;

private:
  void ControlChange(double value0, double value1);
};

// A number edit on an int (values truncated toward zero) or double property.
template <class Property, class Value> class PFNumberEditBinding final : public PFPropertyControlBinding {
public:
  PFNumberEditBinding(TContraptionForm* form, int index, int handlerId, CXNumberEdit* control);
  void UpdateControl() override;
  CXNumberEdit* ControlPtr;

private:
  void ControlChange(double value);
};
extern template class PFNumberEditBinding<SXIntProperty, int>;
extern template class PFNumberEditBinding<SXDoubleProperty, double>;

class PFCheckBoxBinding final : public PFPropertyControlBinding {
public:
  PFCheckBoxBinding(TContraptionForm* form, int index, int handlerId, QCheckBox* box, bool checkedValue);
  void UpdateControl() override;
  QCheckBox* CheckBox;
  bool CheckedValue;

private:
  void ControlClick();
};

// Calls its event with the property index at each refresh.
class PFNotifyEventBinding final : public PFPropertyControlBinding {
public:
  using Event = std::function<void(int propertyIndex)>;
  PFNotifyEventBinding(TContraptionForm* form, int index, int handlerId, Event event)
      : PFPropertyControlBinding(form, index, handlerId), EventFn(std::move(event)) {}
  void UpdateControl() override {
    if (EventFn) EventFn(PropertyIndex);
  }
  Event EventFn;
};

class PFNullBinding final : public PFPropertyControlBinding {
public:
  using PFPropertyControlBinding::PFPropertyControlBinding;
  void UpdateControl() override {}
};
