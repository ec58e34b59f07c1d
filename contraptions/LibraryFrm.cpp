#include "contraptions/LibraryFrm.h"

#include <QLabel>

#include "controls/CXQDKnob.h"

namespace {
constexpr int kSliderHeight = 20;
constexpr int kKnobSize = 35;
} // namespace

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  return l;
}

QLabel* AddCentredLabel(QWidget* parent, const char* text, int x, int y, int width) {
  QLabel* l = AddLabel(parent, text, x, y);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  l->resize(width, l->sizeHint().height());
  return l;
}

CXQDSlider* AddSlider(QWidget* parent, int x, int y, int width, CXQDSliderScale scale) {
  auto* s = new CXQDSlider(parent);
  s->SetOrientation(CXQDSliderOrientation::soHorizontal);
  s->SetScale(scale);
  s->setGeometry(x, y, width, kSliderHeight);
  return s;
}

CXRangeSlider* AddRangeSlider(QWidget* parent, int x, int y, int width, CXRangeSliderScale scale) {
  auto* s = new CXRangeSlider(parent);
  s->SetOrientation(CXRangeSliderOrientation::rsHorizontal);
  s->SetScale(scale);
  s->setGeometry(x, y, width, kSliderHeight);
  return s;
}

CXQDKnob* AddKnob(QWidget* parent, int x, int y) {
  auto* k = new CXQDKnob(parent);
  k->setGeometry(x, y, kKnobSize, kKnobSize);
  return k;
}
