// "Select A Directory...": picks a folder for the sound-file search list.
// GUI thread.
#pragma once

#include <optional>
#include <string>

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TDirectorySelectionForm : public QDialog {
public:
  explicit TDirectorySelectionForm(QWidget* parent = nullptr);

  // The folder shown, a full path without a trailing "/" ("/" for the root).
  const std::string& Directory() const { return current_; }
  void SetDirectory(const std::string& path);

  // Shown modally; the chosen folder on OK, nothing on Cancel. The folder
  // tree exists only meanwhile.
  std::optional<std::string> Execute();

  QComboBox* DriveComboBox1() const { return drives_; }
  QTreeView* DirectoryListBox1() const { return tree_; }
  QLabel* Label1() const { return label_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

private:
  void OpenTree();
  void CloseTree();

  QComboBox* drives_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::string current_;
  bool revealing_ = false;
};

// Made on first use; lives as long as the application.
TDirectorySelectionForm& DirectorySelectionForm();
