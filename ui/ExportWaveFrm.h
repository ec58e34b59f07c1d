// "Export as Wave File...": asks what to render (bars of the clock, a timed
// segment or the processed SoundIn file), the pre-roll and the length, asks
// for the file and runs the render with the progress window. The render goes
// to a temporary file beside the chosen one and replaces it only once
// complete, so a cancel or a failure leaves a file being overwritten as it
// was. GUI thread, audio stopped (the main window stops it around us).
#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "engine/ExportWave.h"

class CXNumberEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class PFDocument;

class TExportAsWaveForm : public QDialog {
public:
  explicit TExportAsWaveForm(QWidget* parent = nullptr);

  // Shows the form modally for the document. It stays up through the file
  // choice (and after an export refused for its length or the free space)
  // until the progress window takes its place.
  void Execute(PFDocument& document);

  // Handlers, also driven by tests; the document is the one Execute was
  // given, else the current one.
  void FormShow();
  void PatternRadioButtonClick();
  void ExportButtonClick();
  void CancelButtonClick();
  void HelpButtonClick();

  bool PatternMode() const { return patternMode_; }
  // What the last export came to; nothing when none ran (cancelled choice).
  std::optional<PFExportResult> LastResult() const { return lastResult_; }
  // The progress the render reports to; null gives the progress window.
  void SetProgress(PFExportProgress* progress) { progress_ = progress; }

  QRadioButton* PatternRadioButton() const { return pattern_; }
  QRadioButton* TimedSegmentRadioButton() const { return timed_; }
  QRadioButton* InputFileRadioButton() const { return inputFile_; }
  QLabel* SoundInDurationLabel() const { return soundInDuration_; }
  CXNumberEdit* PreRollNumberEdit() const { return preRoll_; }
  CXNumberEdit* RecordNumberEdit() const { return record_; }
  QLabel* PreRollUnitsLabel() const { return preRollUnits_; }
  QLabel* RecordUnitsLabel() const { return recordUnits_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* HelpButton() const { return help_; }

private:
  PFDocument* Document() const;
  void BringMainWindowToFront();

  PFDocument* document_ = nullptr;
  PFExportProgress* progress_ = nullptr;
  bool patternMode_ = true;
  std::optional<PFExportResult> lastResult_;

  QRadioButton* pattern_ = nullptr;
  QRadioButton* timed_ = nullptr;
  QRadioButton* inputFile_ = nullptr;
  QLabel* soundInDuration_ = nullptr;
  CXNumberEdit* preRoll_ = nullptr;
  CXNumberEdit* record_ = nullptr;
  QLabel* preRollUnits_ = nullptr;
  QLabel* recordUnits_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* help_ = nullptr;
};
