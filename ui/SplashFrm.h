// The splash window shown while the program starts, and the welcome prompt
// that follows it.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

class TSplashForm : public QWidget {
public:
  // Borderless, on top, centred; hides itself 2000 ms after it appeared.
  explicit TSplashForm(QWidget* parent = nullptr);

  QLabel* VersionLabel() const { return versionLabel_; }
  QTimer* HideSplashTimer() const { return timer_; }
  void HideSplashTimerTimer();

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QLabel* versionLabel_ = nullptr;
  QTimer* timer_ = nullptr;
};

// The splash window while it exists, else null.
extern TSplashForm* SplashForm;

// Creates, shows and paints the splash window at once.
void ShowSplash();
// Nothing without a splash window. Otherwise hides it, lets it be deleted
// once control is back in the event loop and queues the welcome prompt, so
// no modal prompt runs inside the splash's own timer.
void HideSplash();
