// The progress window of long jobs on the GUI thread (the wave export): an
// animation, two lines of text, a bar of cells and Cancel, which only asks.
// Shown without a loop of its own, yet blocking input to every other window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TAnimate;

// Cells of the bar filled for a fraction: width / 8 cells, rounded up.
int ProgressCellCount(int paintWidth, float progress);

class TProgressForm : public QDialog {
public:
  explicit TProgressForm(QWidget* parent = nullptr);

  void Start();
  void SetProgress(float p);
  void Finish();
  // Close requests (window close, Esc, Cancel) only set Cancelled.
  void reject() override { Cancelled = true; }

  TAnimate* Animate1;
  QLabel* Label1;
  QLabel* Label2;
  QWidget* PaintBox1;
  QPushButton* Button1;
  float Progress = 0.0f;
  bool Cancelled = false;

protected:
  void closeEvent(QCloseEvent* e) override;
};

// The shared instance, made on first use. GUI thread.
TProgressForm& ProgressForm();
