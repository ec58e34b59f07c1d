/*
 * Answers the keyboard and pointer queries from Qt's live state unless a test has set an override,
 * which wins until it is set back to nullopt.
 */
#include "platform/ui/Input.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
std::optional<TShiftState> shiftOverride;
std::optional<QPoint> cursorOverride;
} // namespace

TShiftState KeyboardShiftState() {
  if (shiftOverride) return *shiftOverride;
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  // Only Shift, Control and Alt are mapped, so the result never carries the mouse or double-click
  // bits.
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  return s;
}

QPoint CursorPos() { return cursorOverride ? *cursorOverride : QCursor::pos(); }

void SetKeyboardShiftStateOverride(std::optional<TShiftState> state) { shiftOverride = state; }
void SetCursorPosOverride(std::optional<QPoint> pos) { cursorOverride = pos; }
