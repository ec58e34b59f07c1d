#pragma once
// A native child window inside widgets that have no window of their own (a
// plug-in's editor in a form of the properties pane). Qt places such a
// window only when the child itself changes geometry, so moving an ancestor
// (a splitter drag, a scrolled pane, the layout at start-up) would leave the
// window behind, drawn over its neighbours; the window system clips it only
// to its parent window, not to the widgets that hold it (a scrolled pane's
// viewport), so it would be drawn over the menu bar and toolbars; and it
// stacks it over every widget drawn in that window (another editor over it,
// a toolbar's expanded extension), and among the other native windows only
// as Qt raised them, which is never with an ancestor.
class QWidget;

// Keeps the child's window on the child from now on, also after its
// ancestors are reparented, showing only the part its ancestors leave
// visible and the widgets stacked above it leave uncovered, and raises it
// with any ancestor raised to the top. The keeper lives as long as the child.
void KeepNativeChildPlaced(QWidget* child);
