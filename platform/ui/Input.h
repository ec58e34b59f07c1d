#pragma once
// Mouse buttons, shift states and key codes of the controls, and the keyboard
// and pointer state read "at the moment": tests set it through the override.
#include <optional>

#include <QPoint>

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = unsigned;
enum : unsigned {
  ssShift = 0x1,
  ssAlt = 0x2,
  ssCtrl = 0x4,
  ssLeft = 0x8,
  ssRight = 0x10,
  ssMiddle = 0x20,
  ssDouble = 0x40,
};

// Key codes handed to key handlers.
enum : int {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
};

// The modifier keys held now.
TShiftState KeyboardShiftState();
// The pointer position in global (screen) coordinates now.
QPoint CursorPos();

// Test seams: while set, these replace the real keyboard and pointer.
void SetKeyboardShiftStateOverride(std::optional<TShiftState> state);
void SetCursorPosOverride(std::optional<QPoint> pos);
