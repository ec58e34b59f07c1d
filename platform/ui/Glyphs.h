#pragma once
// The few symbol-font glyphs the controls show, drawn as shapes so they look
// the same without the font: "r" close cross, "s" question mark, "v" up/down
// arrows, "5"/"6" up/down triangles, "3"/"4" left/right triangles.
#include <QFont>

#include "platform/ui/Canvas.h"

// The family name that selects these glyphs in place of text.
inline const char* const kSymbolFontFamily = "Marlett";
inline bool IsSymbolFont(const QFont& f) { return f.family() == QLatin1String(kSymbolFontFamily); }

// Draws the glyph centred in r, one line, in the given colour. Unknown glyphs
// are drawn as text in the canvas font.
void DrawSymbolGlyph(TCanvas& c, const TRect& r, char glyph, TColor color);
