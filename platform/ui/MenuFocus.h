#pragma once
// Menus take no focus on Windows: the control that had it stays in charge
// while a menu bar is worked from the keyboard, keeps its selection and draws
// as focused. Qt gives the menu bar the focus then (Alt, a menu's Alt key,
// Escape from a menu back to the bar). From KeepControlsInChargeUnderMenus
// on, application-wide:
// - the control the menu bar takes the focus from hears of it as of a menu
//   opened over it (a focus-out for a popup), so a line edit keeps its
//   selection, and it stays in charge (ControlInCharge); so does the control
//   a menu takes the focus from as it pops up;
// - when the focus goes from the menus back to it, nothing more happens; when
//   it goes to another control, the one in charge hears that it lost the
//   focus after all; when it leaves the window with the menus (a dialog, the
//   window inactive), the window gives it back to that control later, never
//   to a menu bar.
// GUI thread.
class QWidget;

void KeepControlsInChargeUnderMenus();

// A menu bar or a menu: no control of its own.
bool IsMenu(const QWidget* w);

// `focused` itself, or while that is a menu, the control the menus took the
// focus from; null when there is none. Menus are never in charge.
QWidget* ControlInCharge(QWidget* focused);
// Of the application's focused widget.
QWidget* ControlInCharge();
