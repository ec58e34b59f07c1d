// The welcome prompt offered at start until the user asks not to see it
// again: it offers the help file's introduction. GUI thread.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

inline constexpr const char* kDontRequestInitialHelpKey =
    "\\Software\\Tallowcrest\\Patchforge\\0.8\\Don't Request Initial Help";

class TInitialHelpForm : public QDialog {
public:
  explicit TInitialHelpForm(QWidget* parent = nullptr);
  QCheckBox* NoFutureCheckBox() const { return noFuture_; }
  QPushButton* Button1() const { return button1_; } // "&Yes": opens the introduction
  QPushButton* Button2() const { return button2_; } // "&No"

private:
  QCheckBox* noFuture_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
};

// Made on first use; lives as long as the application.
TInitialHelpForm& InitialHelpForm();

// Unless the settings key exists: shows the prompt modally and, when its
// check box was ticked (whichever button closed it), creates the key.
// Call it from the event loop, not from inside another handler's teardown.
void ShowWelcomePrompt();
