/*
 * Builds the bassline editor and connects its controls to the processor's properties. Knobs and
 * the mute box are bound by property name. The waveform buttons, the step grid and the pattern
 * buttons write to the processor directly and then call PropertyEdited. The grid keeps no copy of
 * the pattern: every cell is drawn from the processor's masks and notes, and notify events repaint
 * it when those properties change elsewhere. Processor is null when the contraption is missing or
 * is not a bassline, and every handler then does nothing.
 */
#include "contraptions/BasslineFrm.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "contraptions/Bassline.h"
#include "contraptions/LibraryFrm.h"
#include "controls/CXQDKnob.h"
#include "controls/CXStepGrid.h"
#include "controls/WaveGlyphs.h"
#include "core/Noise.h"
#include "engine/Contraption.h"
#include "ui/NotePickerFrm.h"
#include "ui/TextUtils.h"

namespace {
constexpr int kSteps = PFBassline::StepCount;
// Tops of the four row names in form coordinates; paintEvent joins each name to its grid row.
constexpr int kRowLabelTops[] = {67, 83, 99, 114};
constexpr int kGridLeft = 54, kGridTop = 83;

// One pattern randomiser for every bass line editor.
SXNoiseSource& Randomiser() {
  // Built and seeded on first use; the constructor also reseeds it each time a form opens.
  static SXNoiseSource noise = [] {
    SXNoiseSource n;
    n.SeedFromClock();
    return n;
  }();
  return noise;
}

// Any row other than gates or accents maps to Ties, including NotesRow, so callers must exclude
// the notes row first.
SXIntProperty& MaskOf(PFBassline& p, int row) {
  return row == TBasslineForm::GatesRow ? p.Gates : row == TBasslineForm::AccentsRow ? p.Accents : p.Ties;
}

} // namespace

TBasslineForm::TBasslineForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFBassline*>(contraption->GetProcessor()) : nullptr) {
  setWindowTitle(QStringLiteral("vi303"));
  Randomiser().SeedFromClock();

  MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
  MuteCheckBox->setGeometry(5, 20, 46, 16);

  // The group makes the two buttons exclusive. The event filter lets a right press on either one
  // open the Waveform property menu.
  auto* waves = new QButtonGroup(this);
  auto waveButton = [&](CXWaveGlyph glyph, int x) {
    auto* b = new QToolButton(this);
    b->setGeometry(x, 40, 22, 22);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setIcon(WaveGlyphIcon(glyph));
    b->setIconSize(QSize(16, 12));
    b->installEventFilter(this);
    waves->addButton(b);
    return b;
  };
  SawSpeedButton = waveButton(CXWaveGlyph::Sawtooth, 14);
  SawSpeedButton->setChecked(true);
  SquareSpeedButton = waveButton(CXWaveGlyph::Square, 36);
  QObject::connect(SawSpeedButton, &QToolButton::clicked, this, [this] { SawSpeedButtonClick(); });
  QObject::connect(SquareSpeedButton, &QToolButton::clicked, this, [this] { SquareSpeedButtonClick(); });

  VolumeKnob = AddKnob(this, 75, 35);
  CutoffKnob = AddKnob(this, 135, 35);
  ResonanceKnob = AddKnob(this, 195, 35);
  EnvModKnob = AddKnob(this, 255, 35);
  AccentKnob = AddKnob(this, 315, 35);
  DecayKnob = AddKnob(this, 375, 35);
  OverdriveKnob = AddKnob(this, 435, 35);
  LFORateKnob = AddKnob(this, 495, 35);
  LFODepthKnob = AddKnob(this, 495, 90);
  const struct {
    const char* text;
    int x, y;
  } knobLabels[] = {{"Volume", 75, 21},     {"Cutoff", 135, 21},   {"Resonance", 195, 21},
                    {"Env mod", 255, 21},   {"Accent", 315, 21},   {"Decay", 375, 21},
                    {"Overdrive", 435, 21}, {"LFO Rate", 495, 21}, {"LFO Depth", 495, 76}};
  for (const auto& k : knobLabels) AddKnobCaption(this, k.text, k.x, k.y);

  const char* const rowNames[] = {"On/Off", "Accent", "Ties", "Notes"};
  for (int r = 0; r < 4; ++r) rowLabels_[r] = AddLabel(this, rowNames[r], 6, kRowLabelTops[r]);
  AddBeatMarks(this, kGridLeft, 70, 23, 1);

  SequenceDrawGrid = new CXStepGrid(this);
  SequenceDrawGrid->setGeometry(kGridLeft, kGridTop, 372, 49);
  SequenceDrawGrid->SetGrid(kSteps, 22, 4, 8);
  SequenceDrawGrid->SetRowHeight(NotesRow, 17);
  SequenceDrawGrid->OnDrawCell = [this](QWidget*, int col, int row, const TRect& r) {
    DrawCell(col, row, r);
  };
  SequenceDrawGrid->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int x, int y) {
    SequenceDrawGridMouseDown(x, y);
  };
  // The grid's x and y are taken as client-area coordinates, so the inset is added before mapping
  // to the screen point for the note picker.
  SequenceDrawGrid->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int x, int y) {
    const int inset = SequenceDrawGrid->ClientInset();
    SequenceDrawGridMouseUp(x, y, SequenceDrawGrid->mapToGlobal(QPoint(x + inset, y + inset)));
  };
  SequenceDrawGrid->OnKeyDown = [this](QWidget*, int& key, TShiftState) { SequenceDrawGridKeyDown(key); };

  Label16 = AddLabel(this, "Reframe:", 428, 80);
  ReframeLeftButton = AddButton(this, "", 428, 95, 21, 16, '3');
  ReframeRightButton = AddButton(this, "", 449, 95, 21, 16, '4');
  TransposeButton = AddButton(this, "+/-", 428, 115, 21, 16);
  RandomizeNotesButton = AddButton(this, "Rand", 455, 115, 37, 16);
  QObject::connect(ReframeLeftButton, &QPushButton::clicked, this, [this] { ReframeLeftButtonClick(); });
  QObject::connect(ReframeRightButton, &QPushButton::clicked, this, [this] { ReframeRightButtonClick(); });
  QObject::connect(RandomizeNotesButton, &QPushButton::clicked, this,
                   [this] { RandomizeNotesButtonClick(); });

  TransposePopup = new QMenu(this);
  // Captions read "+5" for positive shifts and "-3" for negative ones; each action calls Transpose
  // with its own shift.
  auto addItem = [this](int semitones) {
    const QString caption = semitones > 0 ? QStringLiteral("+%1").arg(semitones) : QString::number(semitones);
    QObject::connect(TransposePopup->addAction(caption), &QAction::triggered, this,
                     [this, semitones] { Transpose(semitones); });
  };
  // The menu lists -1 to -12, then a separator, then +12 down to +1.
  for (int a = -1; a >= -12; --a) addItem(a);
  TransposePopup->addSeparator();
  for (int a = 12; a >= 1; --a) addItem(a);
  // TransposeButton has no clicked handler; eventFilter opens the menu on press.
  TransposeButton->installEventFilter(this);

  BindKnob(VolumeKnob, "Volume");
  BindKnob(CutoffKnob, "CutoffFreq");
  BindKnob(ResonanceKnob, "Resonance");
  BindKnob(EnvModKnob, "EnvMod");
  BindKnob(AccentKnob, "Accent");
  BindKnob(DecayKnob, "Decay");
  BindKnob(OverdriveKnob, "Overdrive");
  BindKnob(LFORateKnob, "LFORate");
  BindKnob(LFODepthKnob, "LFODepth");
  BindCheckBox(MuteCheckBox, "Mute", true);
  BindNotifyEvent([this](int) { WaveformChanged(); }, "Waveform");
  // The pattern is drawn from the processor; these only track outside changes.
  for (const char* name : {"Gates", "Accents", "Ties", "Notes_0", "Notes_1"})
    BindNotifyEvent([this](int) { SequenceDrawGrid->Invalidate(); }, name);
  SetClientSize(542, 133);
}

void TBasslineForm::UpdateCustomControls() { SequenceDrawGrid->Invalidate(); }

void TBasslineForm::WaveformChanged() {
  if (!Processor) return;
  // 0 means sawtooth and any other value means square, as in the processor.
  const bool saw = Processor->Waveform.GetValue() == 0;
  SawSpeedButton->setChecked(saw);
  SquareSpeedButton->setChecked(!saw);
}

void TBasslineForm::SawSpeedButtonClick() {
  if (!Processor) return;
  Processor->Waveform.SetValue(0);
  PropertyEdited();
}

void TBasslineForm::SquareSpeedButtonClick() {
  if (!Processor) return;
  Processor->Waveform.SetValue(1);
  PropertyEdited();
}

// Bit rows draw the mask's bit for the column. The notes row draws a white cell with the note's
// name, or "off" for note 0.
void TBasslineForm::DrawCell(int col, int row, const TRect& rect) {
  if (!Processor) return;
  TCanvas& c = SequenceDrawGrid->Canvas();
  if (row != NotesRow) {
    CXStepGrid::DrawStepCell(c, rect, SXStepSet(MaskOf(*Processor, row).GetValue(), col));
    return;
  }
  const int note = Processor->NoteOf(col);
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clWhite;
  c.FillRect(rect);
  c.FontColor = clWindowText;
  c.TextCentered(rect, note != 0 ? NoteNameText(note) : std::string("off"));
}

// Repaints the whole grid, because a pattern-wide edit can change any cell.
void TBasslineForm::PatternEdited() {
  SequenceDrawGrid->Invalidate();
  PropertyEdited();
}

// Flips one bit of the row's mask and repaints only that cell; notes-row clicks are left to the
// mouse-up handler.
void TBasslineForm::ToggleCell(int col, int row) {
  if (!Processor || row == NotesRow) return;
  SXIntProperty& mask = MaskOf(*Processor, row);
  mask.SetValue(SXToggleStep(mask.GetValue(), col));
  SequenceDrawGrid->InvalidateCell(col, row);
  PropertyEdited();
}

void TBasslineForm::SequenceDrawGridMouseDown(int x, int y) {
  int col = 0, row = 0;
  if (SequenceDrawGrid->MouseToCell(x, y, col, row)) ToggleCell(col, row);
}

void TBasslineForm::SequenceDrawGridMouseUp(int x, int y, QPoint screenPoint) {
  int col = 0, row = 0;
  if (!Processor || !SequenceDrawGrid->MouseToCell(x, y, col, row) || row != NotesRow) return;
  const int note = PickNote(screenPoint.x(), screenPoint.y(), Processor->NoteOf(col), 12, 65);
  // Results outside 1 .. 127 leave the step unchanged, so the picker can never set a step to 0
  // ("off").
  if (note < 1 || note > 127) return;
  Processor->SetNoteQuiet(col, static_cast<std::int8_t>(note));
  SequenceDrawGrid->InvalidateCell(col, row);
  PropertyEdited();
}

void TBasslineForm::SequenceDrawGridKeyDown(int& key) {
  // Only the space key toggles the focused cell; setting key to 0 consumes it.
  if (key != VK_SPACE) return;
  key = 0;
  ToggleCell(SequenceDrawGrid->Col(), SequenceDrawGrid->Row());
}

void TBasslineForm::Reframe(int direction) {
  if (!Processor) return;
  for (int row : {GatesRow, AccentsRow, TiesRow}) {
    SXIntProperty& mask = MaskOf(*Processor, row);
    mask.SetValue(SXRotateSteps(mask.GetValue(), kSteps, direction));
  }
  // The notes are copied first so that moving them does not overwrite notes not yet moved. For
  // example, with direction +1, step 15 goes to (15 + 1 + 16) % 16 = 0; with -1, step 0 goes to
  // 15.
  std::int8_t notes[kSteps];
  for (int s = 0; s < kSteps; ++s) notes[s] = Processor->NoteOf(s);
  for (int s = 0; s < kSteps; ++s) Processor->SetNoteQuiet((s + direction + kSteps) % kSteps, notes[s]);
  PatternEdited();
}

void TBasslineForm::ReframeLeftButtonClick() { Reframe(-1); }
void TBasslineForm::ReframeRightButtonClick() { Reframe(+1); }

void TBasslineForm::Transpose(int semitones) {
  if (!Processor) return;
  for (int s = 0; s < kSteps; ++s) {
    // Each note is checked on its own. For example, +12 leaves a note of 120 where it is while the
    // others move.
    const int n = Processor->NoteOf(s) + semitones;
    if (n >= 0 && n <= 127) Processor->SetNoteQuiet(s, static_cast<std::int8_t>(n));
  }
  PatternEdited();
}

void TBasslineForm::RandomizeNotesButtonClick() {
  if (!Processor) return;
  SXNoiseSource& u = Randomiser();
  auto gates = static_cast<std::uint32_t>(Processor->Gates.GetValue());
  auto accents = static_cast<std::uint32_t>(Processor->Accents.GetValue());
  auto ties = static_cast<std::uint32_t>(Processor->Ties.GetValue());
  // Only bits 0 to 15 are rewritten; higher bits of each mask keep their values.
  auto setBit = [](std::uint32_t& mask, int bit, bool on) {
    mask = on ? mask | (1u << bit) : mask & ~(1u << bit);
  };
  for (int s = 0; s < kSteps; ++s) {
    // The note is 20 + 24·Next(), truncated. A gate is set when Next() < 2/3, an accent when
    // Next() < 1/5, and a tie when Next() < 1/3.
    Processor->SetNoteQuiet(s, static_cast<std::int8_t>(20.0 + double(u.Next()) * 24.0));
    setBit(gates, s, double(u.Next()) * 15.0 < 10.0);
    setBit(accents, s, double(u.Next()) * 15.0 < 3.0);
    setBit(ties, s, double(u.Next()) * 15.0 < 5.0);
  }
  // Each mask is written once, after the loop, so each property changes once per click.
  Processor->Gates.SetValue(static_cast<std::int32_t>(gates));
  Processor->Accents.SetValue(static_cast<std::int32_t>(accents));
  Processor->Ties.SetValue(static_cast<std::int32_t>(ties));
  PatternEdited();
}

// Lines from each row's name to its row of the grid, on the form beneath its
// controls. They bend right of the widest name, so no name is crossed.
void TBasslineForm::paintEvent(QPaintEvent* e) {
  TContraptionForm::paintEvent(e);
  QPainter p(this);
  p.setPen(ToQColor(clBtnShadow));
  auto nameEnd = [this](int r) { return rowLabels_[r]->x() + rowLabels_[r]->sizeHint().width(); };
  int names = 0;
  for (int r = 0; r < 4; ++r) names = std::max(names, nameEnd(r));
  // bend sits 3 pixels right of the widest name, but never right of turn, even when a name reaches
  // past the grid's edge.
  const int turn = kGridLeft - 3, bend = std::min(names + 3, turn);
  for (int r = 0; r < 4; ++r) {
    const TRect cell = SequenceDrawGrid->CellRect(0, r);
    // The row's vertical centre in form coordinates: the grid's top plus its inset plus the cell's
    // middle.
    const int rowY = kGridTop + SequenceDrawGrid->ClientInset() + (cell.Top + cell.Bottom) / 2;
    const int labelY = kRowLabelTops[r] + rowLabels_[r]->sizeHint().height() / 2;
    p.drawLine(std::min(nameEnd(r) + 2, bend), labelY, bend, labelY);
    p.drawLine(bend, labelY, turn, rowY);
    p.drawLine(turn, rowY, kGridLeft - 1, rowY);
  }
}

bool TBasslineForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    // A right press on a waveform button opens the Waveform property menu and is consumed; a left
    // press falls through to the base class.
    if ((watched == SawSpeedButton || watched == SquareSpeedButton) && e->button() == Qt::RightButton) {
      const QPoint at = e->globalPosition().toPoint();
      PopupPropertyMenu(at.x(), at.y(), "Waveform");
      return true;
    }
    // Any mouse button pressed on the transpose button opens the shift menu at the button's
    // top-left corner.
    if (watched == TransposeButton) {
      TransposePopup->popup(TransposeButton->mapToGlobal(QPoint(0, 0)));
      return true;
    }
  }
  return TContraptionForm::eventFilter(watched, event);
}
