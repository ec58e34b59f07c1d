/*
 * Shows a borderless, always-on-top splash window, painting its own background, title and a few
 * lines, and closes it after a single-shot 2000 ms timer. The global SplashForm pointer is
 * non-null only while the window exists; ShowSplash checks it so a second window is never made,
 * and HideSplash checks it so hiding happens once. HideSplash then queues the welcome prompt for
 * the event loop.
 */
#include "ui/SplashFrm.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/ui/Canvas.h"
#include "ui/App.h"
#include "ui/InitialHelpFrm.h"

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("SplashForm");
  setFixedSize(550, 280);
  setAutoFillBackground(false);
  versionLabel_ = new QLabel(this);
  versionLabel_->setObjectName("VersionLabel");
  versionLabel_->setText("Version 0.8b4");
  versionLabel_->setGeometry(24, 200, 300, 20);
  auto* notice = new QLabel(this);
  notice->setText("A modular real-time audio workstation.");
  notice->setGeometry(24, 226, 500, 20);
  // Centres on the primary screen when one is reported; otherwise the window keeps its default
  // spot.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  timer_ = new QTimer(this);
  timer_->setObjectName("HideSplashTimer");
  timer_->setSingleShot(true);
  timer_->setInterval(2000);
  connect(timer_, &QTimer::timeout, this, [this] { Guarded([this] { HideSplashTimerTimer(); }); });
  timer_->start();
}

void TSplashForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(ToQColor(clBtnShadow));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  QFont f = font();
  f.setPointSize(30);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(40, 60, 110));
  p.drawText(QRect(24, 60, 500, 80), Qt::AlignLeft | Qt::AlignVCenter, "Patchforge");
  // A few patch cords under the name.
  p.setPen(QPen(QColor(40, 60, 110), 2));
  // Four strokes that step 60 px right and alternate their end height: i = 0 runs (30,160) to
  // (90,180), i = 1 runs (90,160) to (150,170).
  for (int i = 0; i < 4; ++i) p.drawLine(30 + 60 * i, 160, 90 + 60 * i, 180 - 10 * (i % 2));
}

void TSplashForm::HideSplashTimerTimer() {
  timer_->stop();
  HideSplash();
}

void ShowSplash() {
  if (SplashForm) return;
  SplashForm = new TSplashForm;
  SplashForm->show();
  // repaint paints at once rather than queuing an update, so the window has content before control
  // returns to the event loop.
  SplashForm->repaint();
}

void HideSplash() {
  if (!SplashForm) return;
  TSplashForm* splash = SplashForm;
  // The pointer is cleared before hiding, so a call made while this one runs finds no splash and
  // returns.
  SplashForm = nullptr;
  splash->hide();
  splash->deleteLater();
  QTimer::singleShot(0, qApp, [] { Guarded([] { ShowWelcomePrompt(); }); });
}
