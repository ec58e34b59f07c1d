// The pieces the library's editors are built from, each placed where its
// editor's design puts it.
#pragma once

#include <initializer_list>

#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"

#include "platform/ui/SysColors.h"

class CXNumberEdit;
class CXQDKnob;
class QFrame;
class QLabel;
class TContraptionForm;
class QPushButton;
class QWidget;

// A label at its top left, as wide as its text.
QLabel* AddLabel(QWidget* parent, const char* text, int x, int y);
// A label of a fixed width with its text centred in it (a knob's caption).
QLabel* AddCentredLabel(QWidget* parent, const char* text, int x, int y, int width);
// A horizontal slider.
CXQDSlider* AddSlider(QWidget* parent, int x, int y, int width,
                      CXQDSliderScale scale = CXQDSliderScale::scLinear);
// A horizontal range slider.
CXRangeSlider* AddRangeSlider(QWidget* parent, int x, int y, int width,
                              CXRangeSliderScale scale = CXRangeSliderScale::rscLinear);
// An edit of whole numbers, 21 pixels high, stepped by one.
CXNumberEdit* AddIntegerEdit(QWidget* parent, int x, int y, int width);
// A 35 x 35 knob.
CXQDKnob* AddKnob(QWidget* parent, int x, int y);
// A caption as wide as its text, centred on x = centre.
QLabel* AddCaption(QWidget* parent, const char* text, int centre, int y);
// A knob's caption, centred over the knob at knobX.
QLabel* AddKnobCaption(QWidget* parent, const char* text, int knobX, int y);
// The beat marks over a step grid: "| 1" (bold), "| 2", "| 3", "| 4" for each
// bar, one every four steps of stepWidth pixels from x.
void AddBeatMarks(QWidget* parent, int x, int y, int stepWidth, int bars);
// A lowered panel of a colour, for one control that fills it; a border two
// pixels wide lowers both bevels.
QFrame* AddLoweredPanel(QWidget* parent, int x, int y, int w, int h, TColor colour, int border = 1);
// A push button; with an empty text, one of the symbol glyphs instead.
QPushButton* AddButton(QWidget* parent, const char* text, int x, int y, int w, int h, char glyph = 0);
// Buttons that stand for the values of one property (a waveform, a mode): a
// right press on any of them opens the editor's parameter menu for that
// property, without "Set Value...", since the buttons are the way to choose.
void OfferPropertyMenu(TContraptionForm* form, std::initializer_list<QWidget*> buttons, const char* property);
