/*
 * Builds the 10Harmonics editor and keeps it in step with a PFAdditive10: a frequency slider with
 * a typed number, a gain slider, ten amplitude sliders and a panel drawing one period of the
 * harmonic sum. Sliders are bound to properties by name, and change handlers refresh the typed
 * number when the frequency changes and redraw the wave when an amplitude changes. A typed number
 * moves the slider and writes Frequency. Every handler returns at once when the contraption gives
 * no PFAdditive10.
 */
#include "contraptions/Additive10Frm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include "contraptions/Additive10.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXNumberText.h"
#include "core/Within.h"
#include "engine/Contraption.h"
#include "ui/App.h"

namespace {
// The typed number's range, within the 20 to 2000 Hz the slider and the
// property allow.
constexpr double kTypedMin = 20.0, kTypedMax = 1000.0;

CXQDSlider* VerticalSlider(QWidget* parent, int x, int y, int w, int h) {
  auto* s = new CXQDSlider(parent);
  s->SetOrientation(CXQDSliderOrientation::soVertical);
  s->SetFrequency(1.0);
  s->setGeometry(x, y, w, h);
  return s;
}

// Up to 15 significant digits with no trailing zeros: 440.0 shows as "440" and 27.5 as "27.5".
std::string FloatText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}
} // namespace

// Processor is null without a contraption or when its processor is another type; each handler
// checks it.
TAdditive10Form::TAdditive10Form(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFAdditive10*>(contraption->GetProcessor()) : nullptr) {
  setWindowTitle(QStringLiteral("10Harmonics"));

  Label1 = AddCaption(this, "Frequency", 27, 24);
  FrequencyEdit = new CXNumberText(this);
  FrequencyEdit->setGeometry(7, 39, 40, 21);
  FrequencyEdit->SetMin(kTypedMin);
  FrequencyEdit->SetMax(kTypedMax);
  FrequencyEdit->OnChange = [this](QWidget*, double v) { FrequencyEditChange(v); };
  FrequencyEdit->OnNotANumber = [](QWidget*, const std::string& text) { ShowNotANumber(text); };
  FrequencySlider = VerticalSlider(this, 7, 62, 40, 106);
  Label13 = AddCaption(this, "Gain", 64, 45);
  GainSlider = VerticalSlider(this, 54, 62, 20, 106);

  GroupBox1 = new QGroupBox(QStringLiteral("Harmonic Amplitudes"), this);
  GroupBox1->setGeometry(83, 24, 242, 145);
  char name[16];
  for (int k = 0; k < 10; ++k) {
    std::snprintf(name, sizeof name, "f%d", k + 1);
    AddCaption(GroupBox1, name, 21 + 22 * k, 16);
    AmpSliders[k] = VerticalSlider(GroupBox1, 11 + 22 * k, 32, 20, 105);
    AmpSliders[k]->Tag = k;
  }

  Label12 = AddCaption(this, "Waveform", 394, 23);
  WaveformPanel = AddLoweredPanel(this, 334, 39, 121, 129, clBlack, 2);
  bitmap_.SetSize(117, 125);
  buffer_.assign(117, 0.0f);
  WaveformPaintBox = new TPaintBox(WaveformPanel);
  WaveformPaintBox->setGeometry(2, 2, 117, 125);
  WaveformPaintBox->OnPaint = [this] { WaveformPaintBox->Canvas().Draw(0, 0, bitmap_.Image()); };

  BindSlider(GainSlider, "Gain", 0);
  BindSlider(FrequencySlider, "Frequency", 1);
  SetChangeHandler([this](TContraptionForm*) { FrequencyTextChanged(); }, 1);
  for (int k = 0; k < 10; ++k) {
    std::snprintf(name, sizeof name, "Amp_%d", k);
    BindSlider(AmpSliders[k], name, 2);
  }
  SetChangeHandler([this](TContraptionForm*) { WaveformChanged(); }, 2);
  SetClientSize(462, 173);
}

void TAdditive10Form::FrequencyTextChanged() {
  if (!Processor) return;
  // While the text is written, updating_ makes FrequencyEditChange ignore any OnChange it raises,
  // so a refresh is not taken for an edit.
  updating_ = true;
  FrequencyEdit->SetText(FloatText(Processor->Frequency.GetValue()));
  updating_ = false;
}

void TAdditive10Form::FrequencyEditChange(double value) {
  if (updating_ || !Processor) return;
  FrequencySlider->SetValue(value);
  Processor->Frequency.SetValue(value);
  PropertyEdited();
}

void TAdditive10Form::WaveformChanged() {
  if (!Processor) return;
  const int w = bitmap_.Width(), h = bitmap_.Height();
  // The sum is built up harmonic by harmonic, so it starts from zero on each redraw.
  std::fill(buffer_.begin(), buffer_.end(), 0.0f);
  for (int harmonic = 1; harmonic <= 10; ++harmonic) {
    // What plays: a stored value may be anything, NaN included.
    const double amp = SXWithin(Processor->Amp[harmonic - 1].GetValue(), 0.0, 1.0);
    // Column j adds amp × sin(2π·harmonic·j/w): with w = 117, column 29 is about a quarter period
    // of the fundamental.
    for (int j = 0; j < w; ++j)
      buffer_[std::size_t(j)] =
          static_cast<float>(buffer_[std::size_t(j)] + std::sin(double(j) / w * 2.0 * M_PI * harmonic) * amp);
  }
  float peak = 0.0f;
  for (float v : buffer_) peak = std::max(peak, v);

  TCanvas& c = bitmap_.Canvas();
  c.Brush.Color = clBlack;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Pen.Color = clTeal;
  c.Rectangle(-1, -1, w + 1, h + 1);
  // With every amplitude zero the peak is 0; dividing by 10000 instead keeps the scale finite and
  // draws a flat line at mid-height.
  const double d = peak != 0.0f ? peak : 10000.0;
  // The peak maps to h/2 − 2 pixels, which is 60.5 for h = 125, leaving a margin at the edges.
  const auto scale = static_cast<float>((h * 0.5 - 2.0) / d);
  c.MoveTo(0, h / 2);
  // Screen y grows downward, so positive values are subtracted from the middle line.
  for (int j = 0; j < w; ++j) c.LineTo(j, static_cast<int>(h * 0.5 - buffer_[std::size_t(j)] * scale));
  WaveformPaintBox->Invalidate();
}
