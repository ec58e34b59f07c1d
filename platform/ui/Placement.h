#pragma once
// Where dialog windows open: centred on their screen, frame included, at
// every showing.
#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner of a window frame of the given size centred in area;
// a frame larger than the area keeps its top-left corner (and so its title
// bar) inside it.
QPoint CentredFrameTopLeft(const QRect& area, const QSize& frame);

// From now on every dialog window that its own code does not place opens
// centred on the screen of its owner each time it is shown. Qt centres a
// dialog when it shows, but the window manager places a window that is
// shown again after it was hidden by rules of its own: openbox put each
// reused dialog a title bar lower and a border further right at every
// opening after the first. Here the position is given for the window
// itself, from the frame the window manager drew around it before (before
// the first showing, around the window it belongs to), and put right when
// the window manager tells the frame it drew, so every opening ends in the
// same place. Calling it again does nothing.
void CentreDialogsWhenShown();
