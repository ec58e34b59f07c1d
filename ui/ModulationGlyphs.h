// Pictures of the modulation dialog and the automation pane, drawn in code:
// the eight state icons of the parameter tree, the learn button's MIDI plug
// and the pane's zoom buttons.
#pragma once

#include <array>

#include <QIcon>
#include <QImage>

// The 128 x 16 strip of eight 16 x 16 state pictures: a grey box for a
// contraption (0 to 3) and a blue ball for a parameter (4 to 7), each plain,
// with a MIDI plug, with an automation zig-zag, and with both. Pure red is
// the transparent colour.
QImage ModulationSourcesBitmap();
// The strip cut into its eight icons.
std::array<QIcon, 8> StatesImageList();

// A five-pin MIDI plug: the glyph of the learn buttons.
QIcon MidiPlugGlyph();

// The red dot of an automation channel's header strip.
QIcon RedDotGlyph();

enum class TZoomGlyph { In, Out, Whole };
QIcon ZoomGlyph(TZoomGlyph kind);
