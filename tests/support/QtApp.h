/*
 * A GoogleTest global environment creates the application before any test runs and deletes it
 * after the last. It also forces C number formatting and registers the fonts every test draws
 * with. The free functions build mouse and key events in widget coordinates and hand them to the
 * widget at once through sendEvent, bypassing the event queue and any window system.
 */
#pragma once
// One QApplication for a test program, on the offscreen platform with a pinned
// font, plus helpers that send synthetic input straight to a widget.
#include <clocale>
#include <cstdlib>
#include <locale>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/ui/Canvas.h"

namespace testsupport {

class QtAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Set before the QApplication is built, since the platform plug-in is chosen at construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, since QApplication keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "pf_tests";
    static char* argv[] = {name, nullptr};
    // When an application already exists, app_ stays null and TearDown deletes nothing.
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
    // Done after the application is built, because Qt takes the locale from the environment then;
    // this keeps "0.5" from being written or read as "0,5".
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale::classic());
    QLocale::setDefault(QLocale::c());
    QFontDatabase::addApplicationFont(QString::fromLatin1(kDialogFontFile));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QApplication::setFont(DefaultControlFont());
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

private:
  QApplication* app_ = nullptr;
};

// Registered during static initialisation, before main runs the tests; GoogleTest owns the
// environment.
inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

inline Qt::MouseButtons Held(Qt::MouseButton b) {
  // A press carries its own button among those held; NoButton yields the empty set.
  return b == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(b);
}

inline void Press(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), b, Held(b), mods);
  QApplication::sendEvent(w, &e);
}

inline void Move(QWidget* w, int x, int y, Qt::MouseButtons held = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, held, mods);
  QApplication::sendEvent(w, &e);
}

inline void Release(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // After the release no button is held.
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), b, Qt::NoButton,
                mods);
  QApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Press(w, x, y, b, mods);
  Release(w, x, y, b, mods);
}

inline void Key(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier,
                const QString& text = {}) {
  // Only a KeyPress is sent, never a release; text() stays empty unless a test passes text.
  QKeyEvent e(QEvent::KeyPress, qtKey, mods, text);
  QApplication::sendEvent(w, &e);
}

} // namespace testsupport
