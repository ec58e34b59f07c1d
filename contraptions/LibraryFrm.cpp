/*
 * Free helpers the contraption editors use to create and place standard widgets. They cover
 * labels, centred captions, horizontal sliders and range sliders, integer edits, knobs, beat
 * marks, buttons with glyph icons and sunken coloured panels. Each widget is made as a child of
 * the given parent, which owns it from then on. OfferPropertyMenu adds one event filter to several
 * buttons, so a right press on any of them opens one property's menu.
 */
#include "contraptions/LibraryFrm.h"

#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "controls/CXNumberEdit.h"
#include "controls/CXQDKnob.h"
#include "controls/WaveGlyphs.h"
#include "ui/ContraptionForm.h"

namespace {
constexpr int kSliderHeight = 20;
constexpr int kKnobSize = 35;

// Parented to the form, so the filter lives as long as the form and is shared by every button it
// watches.
class PropertyMenuOnRightPress : public QObject {
public:
  PropertyMenuOnRightPress(TContraptionForm* form, const char* property)
      : QObject(form), form_(form), property_(property) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events other than presses go to the default handling. Left presses return false, so the
    // button still gets them. Right presses return true, so the button never sees them.
    if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::RightButton) return false;
    const QPoint at = e->globalPosition().toPoint();
    form_->PopupPropertyMenu(at.x(), at.y(), property_);
    // After the menu opened, which offers Set Value for any int.
    form_->SetValueItem()->setEnabled(false);
    return true;
  }

private:
  TContraptionForm* form_;
  // A copy, so the text passed in need not outlive the call.
  std::string property_;
};
} // namespace

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  return l;
}

QLabel* AddCentredLabel(QWidget* parent, const char* text, int x, int y, int width) {
  QLabel* l = AddLabel(parent, text, x, y);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The width is fixed and the height comes from the size hint, so the text is centred within the
  // given width.
  l->resize(width, l->sizeHint().height());
  return l;
}

CXQDSlider* AddSlider(QWidget* parent, int x, int y, int width, CXQDSliderScale scale) {
  auto* s = new CXQDSlider(parent);
  s->SetOrientation(CXQDSliderOrientation::soHorizontal);
  s->SetScale(scale);
  // Horizontal sliders are always 20 pixels high; only the width varies.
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

CXNumberEdit* AddIntegerEdit(QWidget* parent, int x, int y, int width) {
  auto* e = new CXNumberEdit(parent);
  e->setGeometry(x, y, width, 21);
  // Whole numbers only, stepped by 1, with no automatic repeat.
  e->SetIntegersOnly(true);
  e->SetIncrement(1.0);
  e->SetAutoIncrement(false);
  return e;
}

CXQDKnob* AddKnob(QWidget* parent, int x, int y) {
  auto* k = new CXQDKnob(parent);
  k->setGeometry(x, y, kKnobSize, kKnobSize);
  return k;
}

QLabel* AddCaption(QWidget* parent, const char* text, int centre, int y) {
  // The label is the text's advance plus 2 wide, centred on the given x: text 40 wide at centre
  // 100 starts at 79 and is 42 wide.
  const int w = QFontMetrics(parent->font()).horizontalAdvance(QString::fromLatin1(text)) + 2;
  return AddCentredLabel(parent, text, centre - w / 2, y, w);
}

QLabel* AddKnobCaption(QWidget* parent, const char* text, int knobX, int y) {
  // The centre of a 35-pixel knob is knobX + 17.
  return AddCaption(parent, text, knobX + kKnobSize / 2, y);
}

void AddBeatMarks(QWidget* parent, int x, int y, int stepWidth, int bars) {
  static const char* const kBeats[] = {"| 1", "| 2", "| 3", "| 4"};
  for (int bar = 0; bar < bars; ++bar)
    for (int beat = 0; beat < 4; ++beat) {
      // Each beat spans four steps. With a step width of 10, beat 3 of bar 2 (bar 1, beat 2
      // counting from 0) sits at x + (4 + 2) * 40 = x + 240. Each bar's first mark is bold.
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
  // A glyph of 0 means no icon.
  if (glyph) b->setIcon(SymbolGlyphIcon(glyph));
  return b;
}

void OfferPropertyMenu(TContraptionForm* form, std::initializer_list<QWidget*> buttons,
                       const char* property) {
  // One filter for all the buttons, all naming the same property.
  auto* filter = new PropertyMenuOnRightPress(form, property);
  for (QWidget* b : buttons) b->installEventFilter(filter);
}

QFrame* AddLoweredPanel(QWidget* parent, int x, int y, int w, int h, TColor colour, int border) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(border);
  panel->setGeometry(x, y, w, h);
  // Auto-fill makes the palette's Window colour paint the panel's background.
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, ToQColor(colour));
  panel->setPalette(pal);
  return panel;
}
