#pragma once
// A native child window inside widgets that have no window of their own (a
// plug-in's editor in a form of the properties pane). Qt places such a
// window only when the child itself changes geometry, so moving an ancestor
// (a splitter drag, a scrolled pane, the layout at start-up) would leave the
// window behind, drawn over its neighbours.
class QWidget;

// Keeps the child's window on the child from now on, also after its
// ancestors are reparented. The keeper lives as long as the child.
void KeepNativeChildPlaced(QWidget* child);
