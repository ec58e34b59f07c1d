// The notice that a document used contraption types this installation does
// not have, with how often each occurred. GUI thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QDialog>

class QPushButton;
class QTreeWidget;

class TUnknownContraptionsForm : public QDialog {
public:
  explicit TUnknownContraptionsForm(QWidget* parent = nullptr);

  // One row per distinct name (compared with case) with its count, sorted
  // by name; shown modally. Returns the dialog's result.
  int ShowTypes(const std::vector<std::string>& typeNames);

  // The rows as shown: name and "Times Used".
  std::vector<std::pair<std::string, int>> Rows() const;
  QTreeWidget* ListView1() const { return list_; }
  QPushButton* Button1() const { return button1_; }

private:
  void Fill(const std::vector<std::string>& typeNames);

  QTreeWidget* list_ = nullptr;
  QPushButton* button1_ = nullptr;
};

// Made on first use; lives as long as the application.
TUnknownContraptionsForm& UnknownContraptionsForm();
