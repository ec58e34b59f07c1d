#include "contraptions/LibraryFrm.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "controls/CXQDKnob.h"
#include "controls/WaveGlyphs.h"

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

QLabel* AddKnobCaption(QWidget* parent, const char* text, int knobX, int y) {
  const int w = QFontMetrics(parent->font()).horizontalAdvance(QString::fromLatin1(text)) + 2;
  return AddCentredLabel(parent, text, knobX + kKnobSize / 2 - w / 2, y, w);
}

void AddBeatMarks(QWidget* parent, int x, int y, int stepWidth, int bars) {
  static const char* const kBeats[] = {"| 1", "| 2", "| 3", "| 4"};
  for (int bar = 0; bar < bars; ++bar)
    for (int beat = 0; beat < 4; ++beat) {
      QLabel* l = AddLabel(parent, kBeats[beat], x + (bar * 4 + beat) * 4 * stepWidth, y);
      if (beat == 0) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
      }
    }
}

QPushButton* AddButton(QWidget* parent, const char* text, int x, int y, int w, int h, char glyph) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setGeometry(x, y, w, h);
  if (glyph) b->setIcon(SymbolGlyphIcon(glyph));
  return b;
}
