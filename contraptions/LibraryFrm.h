// The pieces the library's editors are built from, each placed where its
// editor's design puts it.
#pragma once

#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"

class CXQDKnob;
class QLabel;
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
// A 35 x 35 knob.
CXQDKnob* AddKnob(QWidget* parent, int x, int y);
