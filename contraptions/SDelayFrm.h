// The "SDelay" editor: the delay units, the left and right times, feedback
// and wet/dry mix.
#pragma once

#include "ui/ContraptionForm.h"

class CXNumberEdit;
class CXQDKnob;
class PFSDelay;
class QComboBox;
class QLabel;

class TSDelayForm : public TContraptionForm {
public:
  // GUI thread.
  explicit TSDelayForm(PFContraption* contraption, QWidget* parent = nullptr);

  // "DelayUnits" changed: the list and the times' limits follow it.
  void UnitsChanged();
  // The user chose other units: both times are converted at the song's tempo.
  void UnitsComboBoxChange();

  QLabel* Label6;
  QComboBox* UnitsComboBox;
  QLabel* Label1;
  QLabel* Label4;
  CXNumberEdit* LeftDelayNumberEdit;
  QLabel* Label3;
  CXNumberEdit* RightDelayNumberEdit;
  QLabel* Label2;
  CXQDKnob* FeedbackKnob;
  QLabel* Label5;
  CXQDKnob* WetDryMixKnob;
  PFSDelay* Processor;

private:
  // Both times take the limits of milliseconds or of semiquavers.
  void SetTimeLimits(bool semiquavers);
};
