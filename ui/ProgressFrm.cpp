/*
 * Runs a progress dialog that does not block the caller: Start shows it and starts the animation,
 * and returns at once. The caller then does its work, calling SetProgress and checking Cancelled
 * between steps, and calls Finish at the end. The private ProgressBar reads the form's Progress
 * each time it paints. Cancel, closing the window and Esc only set Cancelled.
 */
#include "ui/ProgressFrm.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "controls/Animate.h"
#include "platform/ui/SysColors.h"

int ProgressCellCount(int paintWidth, float progress) {
  const int n = paintWidth / 8;
  int count = 0;
  while (count < n && float(count) < float(n) * progress) ++count;
  return count;
}

namespace {
class ProgressBar : public QWidget {
public:
  ProgressBar(TProgressForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int cells = ProgressCellCount(width(), form_->Progress);
    for (int i = 0; i < cells; ++i)
      p.fillRect(QRect(QPoint(1 + 8 * i, 1), QPoint(6 + 8 * i, height() - 2)), ToQColor(clHighlight));
  }

private:
  TProgressForm* form_;
};
} // namespace

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setFixedSize(374, 136);
  // Start returns at once and its user works between the steps, processing
  // events; while the window is up it is the only one that takes input, so
  // nothing but Cancel reaches the program: no window, editor, menu, toolbar
  // or shortcut.
  setWindowModality(Qt::ApplicationModal);
  Animate1 = new TAnimate(this);
  Animate1->Color = FromQRgb(palette().color(QPalette::Window).rgb()); // the clip on the window's face
  Animate1->move(15, 15);
  Animate1->SetRepetitions(-1);
  Animate1->SetStopFrame(27);
  Label1 = new QLabel(this);
  Label1->setGeometry(12, 62, 280, 14);
  Label2 = new QLabel(this);
  Label2->setGeometry(11, 78, 280, 14);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(11, 102, 285, 13);
  PaintBox1 = new ProgressBar(this, panel);
  PaintBox1->setGeometry(1, 1, 283, 11);
  Button1 = new QPushButton(QStringLiteral("Cancel"), this);
  Button1->setGeometry(303, 102, 61, 23);
  Button1->setDefault(true);
  // Only raises the flag; the running job must check it and stop.
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { Cancelled = true; });
}

void TProgressForm::closeEvent(QCloseEvent* e) {
  Cancelled = true;
  // Ignoring the close keeps the window up; only Finish hides it.
  e->ignore();
}

void TProgressForm::Start() {
  Progress = 0.0f;
  Cancelled = false;
  show();
  raise();
  // Paints at once because the caller's work may keep the event loop from running.
  repaint();
  Animate1->SetResName("FileGenerationAvi");
  Animate1->SetActive(true);
}

void TProgressForm::SetProgress(float p) {
  Progress = p;
  if (!isVisible()) return;
  // repaint rather than update, so the bar is drawn synchronously without waiting for the event
  // loop.
  PaintBox1->repaint();
  // Stops the animation once the job is complete.
  if (p >= 1.0f) Animate1->SetActive(false);
}

void TProgressForm::Finish() {
  Animate1->SetActive(false);
  hide();
}

TProgressForm& ProgressForm() {
  static TProgressForm* form = new TProgressForm;
  return *form;
}
