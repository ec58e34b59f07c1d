// Help > About: the product, its version and notices. GUI thread.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

inline constexpr const char* kVersionText = "Version 0.8b4";

class TAboutForm : public QDialog {
public:
  explicit TAboutForm(QWidget* parent = nullptr);
  QPlainTextEdit* Memo1() const { return memo_; }
  QPushButton* Button1() const { return button1_; }

private:
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* button1_ = nullptr;
};

// Made on first use; lives as long as the application.
TAboutForm& AboutForm();
// Shows it modally.
void ShowAboutForm();
