/*
 * Base of the three granulator editors. Helpers place vertical sliders with captions centred over
 * them. MakeShared builds the common sliders, the max-grains edit and the quantise box. The
 * constructor finds the "QuantizeClocks" property by name. ShowQuantizeClocks copies it into the
 * box without signals, and QuantComboBoxChange writes the user's choice back. FormCreate uses the
 * pitch and skew sliders, so it needs MakeShared to have run first.
 */
#include "contraptions/GranulatorFrm.h"

#include <iterator>

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include "contraptions/Grains.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "platform/ui/ComboBox.h"

namespace {
constexpr int kSliderHeight = 111;
constexpr const char* kQuantizeNames[] = {"[none]", "1",    "1/2",  "1/2t",  "1/4",  "1/4t",
                                          "1/8",    "1/8t", "1/16", "1/16t", "1/32", "1/32t"};
// Names and clock values pair by index, so any index of the box is valid in the value table.
static_assert(std::size(kQuantizeNames) == std::size(PFQuantizeClockValues));

// Centred over a slider at x of the given width; as wide as its text, which
// may reach past the slider's edges.
QLabel* Caption(QWidget* parent, const char* text, int x, int top, int width) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  // Sizing to the text first makes the centring use the text's width: a caption 50 pixels wide
  // over a 35-pixel slider starts 7 pixels left of the slider.
  l->adjustSize();
  l->move(x + (width - l->width()) / 2, top);
  return l;
}
} // namespace

TGranulatorForm::TGranulatorForm(PFContraption* contraption, QWidget* parent, bool choiceIsAnEdit)
    : TContraptionForm(contraption, parent), choiceIsAnEdit_(choiceIsAnEdit) {
  // With no contraption, or no int "QuantizeClocks", quantizeClocks_ stays null and both box
  // methods do nothing.
  if (contraption) {
    SXPropertyTable* table = Table();
    if (const int i = table->IndexOf("QuantizeClocks"); i >= 0)
      quantizeClocks_ = dynamic_cast<SXIntProperty*>(&table->GetProperty(unsigned(i)));
  }
}

CXRangeSlider* TGranulatorForm::RangeSlider(int x, int top, int width, int captionTop, const char* caption) {
  Caption(this, caption, x, captionTop, width);
  auto* s = new CXRangeSlider(this);
  s->SetOrientation(CXRangeSliderOrientation::rsVertical);
  s->setGeometry(x, top, width, kSliderHeight);
  return s;
}

CXQDSlider* TGranulatorForm::Slider(int x, int top, int width, int captionTop, const char* caption) {
  Caption(this, caption, x, captionTop, width);
  auto* s = new CXQDSlider(this);
  s->SetOrientation(CXQDSliderOrientation::soVertical);
  s->setGeometry(x, top, width, kSliderHeight);
  return s;
}

void TGranulatorForm::MakeShared(int ampX, int panX, int pitchX, int quantX, int gdurX, int shapeX, int skewX,
                                 int top, int captionTop, int rowTop, int maxGrainsLabelX, int maxGrainsX,
                                 int quantBoxX) {
  AmpSlider = RangeSlider(ampX, top, 35, captionTop, "Amp");
  PanSlider = RangeSlider(panX, top, 35, captionTop, "Pan");
  PitchSlider = RangeSlider(pitchX, top, 45, captionTop, "Trans");
  // The transposition slider uses an octave scale with ticks placed by hand; its 1.0 tick is added
  // in FormCreate.
  PitchSlider->SetScale(CXRangeSliderScale::rscOctave);
  PitchSlider->SetTickStyle(TTickStyle::tsManual);
  PitchSlider->SetEndTicks(false);
  PitchSlider->SetFrequency(0.5);
  QuantSlider = Slider(quantX, top, 35, captionTop, "Quant");
  GDurSlider = RangeSlider(gdurX, top, 35, captionTop, "GDur");
  // Durations span 5 to 500 ms in the parameters, so a logarithmic scale is used.
  GDurSlider->SetScale(CXRangeSliderScale::rscLogarithmic);
  TrapFactSlider = RangeSlider(shapeX, top, 35, captionTop, "Shape");
  SkewSlider = RangeSlider(skewX, top, 45, captionTop, "Skew");
  SkewSlider->SetTickStyle(TTickStyle::tsManual);
  SkewSlider->SetEndTicks(false);

  MaxGrainsLabel = new QLabel(QStringLiteral("Max Grains:"), this);
  MaxGrainsLabel->move(maxGrainsLabelX, rowTop + 3);
  MaxGrainsNumberEdit = AddIntegerEdit(this, maxGrainsX, rowTop, 40);
  MaxGrainsNumberEdit->SetMin(1.0);
  // The same 1..20 that GrainLimit enforces.
  MaxGrainsNumberEdit->SetMax(PFGrainPoolSize);
  MaxGrainsNumberEdit->SetValue(PFGrainPoolSize);

  QuantComboBox = new TComboBox(this);
  QuantComboBox->setGeometry(quantBoxX, rowTop, 49, 21);
  // The items are added in table order, so the box's index is the index into
  // PFQuantizeClockValues.
  for (const char* name : kQuantizeNames) QuantComboBox->addItem(QString::fromLatin1(name));
  // Only the user's choices: showing the property sets the box quietly.
  QObject::connect(QuantComboBox, &QComboBox::activated, this, [this] { QuantComboBoxChange(); });
}

void TGranulatorForm::ShowQuantizeClocks() {
  if (!quantizeClocks_ || !QuantComboBox) return;
  const int clocks = quantizeClocks_->GetValue();
  // This is a linear search; a stored value missing from the table selects nothing.
  for (int i = 0; i < int(std::size(PFQuantizeClockValues)); ++i)
    if (PFQuantizeClockValues[i] == clocks) {
      // The blocker holds the box's signals only until this return.
      const QSignalBlocker quiet(QuantComboBox);
      QuantComboBox->setCurrentIndex(i);
      return;
    }
}

void TGranulatorForm::QuantComboBoxChange() {
  const int i = QuantComboBox->currentIndex();
  // currentIndex is -1 when nothing is selected, and that is rejected.
  if (!quantizeClocks_ || i < 0 || i >= int(std::size(PFQuantizeClockValues))) return;
  // Example: choosing "1/4t", index 5, stores 16 ticks.
  quantizeClocks_->SetValue(PFQuantizeClockValues[i]);
  // Editors built with choiceIsAnEdit false store the choice without reporting an edit.
  if (choiceIsAnEdit_) PropertyEdited();
}

void TGranulatorForm::FormCreate() {
  PitchSlider->AddTick(1.0);
  SkewSlider->AddTick(0.5);
}
