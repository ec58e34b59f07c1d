// "Set Value": types an exact value for a property in its display units, or
// both ends of a range. Writes the property itself on OK.
#pragma once

#include <QDialog>

class CXNumberEdit;
class PFContraption;
class QLabel;
class QPushButton;
class SXProperty;
class SXPropertyInfo;

class TSetValueForm : public QDialog {
public:
  static constexpr int mrOK = 1;
  static constexpr int mrCancel = 2;

  explicit TSetValueForm(QWidget* parent = nullptr);

  // Fills the dialog and runs it modally: mrOK when the property was written.
  // Properties it cannot write (neither a number nor a range) open nothing.
  int ShowForProperty(PFContraption* contraption, const SXPropertyInfo* info, SXProperty* property);
  // Writes the property by its kind and closes with OK.
  void OKButtonClick();

  QLabel* ParameterNameLabel;
  QLabel* TotalRangeLabel;
  QLabel* PrimaryValueLabel;
  CXNumberEdit* PrimaryValueEdit;
  QLabel* PrimaryUnitsLabel;
  QLabel* SecondaryValueLabel;
  CXNumberEdit* SecondaryValueEdit;
  QLabel* SecondaryUnitsLabel;
  QPushButton* OKButton;
  QPushButton* CancelButton;

private:
  const SXPropertyInfo* info_ = nullptr;
  SXProperty* property_ = nullptr;
};

// The shared instance, made on first use. GUI thread.
TSetValueForm& SetValueForm();
