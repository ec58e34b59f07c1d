#pragma once
// Keys and clicks for a foreign window inside a native child (a plug-in's own editor).
// X11 gives a key to the window under the pointer whenever the focus is on
// one of its ancestors, so such a window would swallow the program's
// shortcuts while the pointer merely rests on it, and nothing of what it
// does not use would come back.
#include <cstdint>
#include <functional>

class QWidget;

struct TForeignKey {
  bool down = true;         // pressed, or released
  std::uint32_t keysym = 0; // the X key symbol at the level Shift selects
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// True when the foreign window used the key; false lets the program have it.
using TForeignKeyOffer = std::function<bool(const TForeignKey&)>;

// From now on the keys pressed while the pointer is over `container` come to
// the program, each offered first to `offer`; what that does not use goes to
// the program's focused window and its shortcuts as usual. A foreign window
// that takes the input focus itself (for a text field, say) gets its keys
// directly instead, until the pointer leaves the container: the focus then
// returns to the program's window. Only on X11; lasts as long as the
// container. GUI thread.
void ShareKeysWithForeignChild(QWidget* container, TForeignKeyOffer offer);

// From now on `pressed` hears of every mouse button pressed in the foreign
// window inside `container`, which X11 gives to that window alone (its editor
// is raised by it, as by a press on any of its controls); the press itself
// reaches the foreign window untouched, never waiting for the GUI thread,
// and `pressed` runs on that thread once it is free. The wheel is no press
// here. Not while a modal window blocks the container's. Only on X11; lasts
// as long as the container. GUI thread.
void HearPressesInForeignChild(QWidget* container, std::function<void()> pressed);

// While a modal window blocks the container's window (an export renders, a
// dialog is open), the foreign window inside takes no mouse input: X11 gives
// a click to the window under the pointer, which Qt's blocking never sees,
// so an input-only window is laid over it for that time. Only on X11; lasts
// as long as the container. GUI thread.
void ShieldForeignChildWhileBlocked(QWidget* container);
