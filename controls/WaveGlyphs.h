#pragma once
// Small pictures drawn in code for the editors' buttons: waveforms (sine,
// sawtooth, square) and the symbol-font triangles, on a clear background.
#include <QIcon>

enum class CXWaveGlyph { Sine, Sawtooth, Square };

// Two periods of the wave in w x h pixels, in the button-text colour.
QIcon WaveGlyphIcon(CXWaveGlyph wave, int w = 16, int h = 12);
// A glyph of the symbol font ("3" and "4" are the left and right triangles).
QIcon SymbolGlyphIcon(char glyph, int w = 9, int h = 9);
