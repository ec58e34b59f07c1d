/*
 * Edits an "SSpat" path in two views: the control points in a spline editor, and beside it the
 * trajectory they trace. The trajectory is drawn from a private copy of the path, which
 * UpdateCustomControls and every edit of the points reload. Mouse drags in the trajectory view
 * move, turn or scale that copy, write the new placement back to the processor's properties and
 * mark the document edited. Placement always goes through the processor's Played functions, so the
 * drawing shows the path where it is heard.
 */
#include "contraptions/SSpatFrm.h"

#include <cmath>

#include <QFrame>

#include "contraptions/LibraryFrm.h"
#include "contraptions/SSpat.h"
#include "controls/CXQDSlider.h"
#include "controls/CXTrigSplineEdit.h"
#include "core/TrigSpline.h"
#include "core/Within.h"
#include "engine/Contraption.h"

namespace {
constexpr int kViewTop = 36, kViewSize = 152;
constexpr int kSliderLabelX = 330, kSliderX = 420, kSliderWidth = 126;

// Far outside the view a point still has a pixel, however far.
TPoint Pixel(int cx, int cy, float x, float y) {
  // Field units -1 ... 1 span the view with y upwards: with cx = 75, x = 1 gives pixel 150 and y =
  // 1 gives pixel 0. The clamp keeps the value within int range before the conversion.
  return {int(SXWithin(cx + cx * double(x), -1e6, 1e6)), int(SXWithin(cy - cy * double(y), -1e6, 1e6))};
}
} // namespace

// The parameter runs from 0 to the point count, as the processor's phase times span does, so one
// lap is traced; with 3 points, step k = 100 is evaluated at 1.5.
std::vector<TPoint> TrajectoryOutline(const SXTrigSplinePath& path, int w, int h) {
  const int n = path.PointCount();
  if (n <= 0) return {};
  const int cx = w / 2, cy = h / 2;
  // 200 steps round the path, counted so the loop always ends.
  constexpr int kSteps = 200;
  std::vector<TPoint> points;
  points.reserve(kSteps + 2);
  float x, y;
  // The start is pushed at both ends, so the polyline closes and front() is the start that
  // DrawTrajectory marks.
  path.Evaluate(0.0f, x, y);
  const TPoint start = Pixel(cx, cy, x, y);
  points.push_back(start);
  for (int k = 0; k <= kSteps; ++k) {
    path.Evaluate(float(n) * float(k) / kSteps, x, y);
    points.push_back(Pixel(cx, cy, x, y));
  }
  points.push_back(start);
  return points;
}

// Processor stays null when there is no contraption or its processor is not a PFSSpat, and the
// handlers that write properties check it first. displayPath is a separate object built with the
// same 2048 as the processor's own path, so drawing never touches the path the audio thread reads.
TSSpatForm::TSSpatForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFSSpat*>(contraption->GetProcessor()) : nullptr),
      displayPath(std::make_unique<SXTrigSplinePath>(2048)) {
  AddLabel(this, "Path:", 5, 20);
  QFrame* pathPanel = AddLoweredPanel(this, 5, kViewTop, kViewSize, kViewSize, clBtnFace);
  CXTrigSplineEdit1 = new CXTrigSplineEdit(pathPanel);
  CXTrigSplineEdit1->SetBounds(1, 1, kViewSize - 2, kViewSize - 2);
  CXTrigSplineEdit1->SetCommaText(PFSSpat::DefaultPath);
  CXTrigSplineEdit1->OnChange = [this](QWidget*) { CXTrigSplineEdit1Change(); };

  AddLabel(this, "Trajectory:", 167, 20);
  QFrame* viewPanel = AddLoweredPanel(this, 167, kViewTop, kViewSize, kViewSize, clBlack);
  PaintBox1 = new TPaintBox(viewPanel);
  PaintBox1->SetBounds(1, 1, kViewSize - 2, kViewSize - 2);
  PaintBox1->Canvas().Font = QFont(QStringLiteral("DejaVu Sans Mono"));
  PaintBox1->Canvas().Font.setPixelSize(12);
  PaintBox1->Canvas().Font.setBold(true);
  PaintBox1->OnPaint = [this] { DrawTrajectory(); };
  PaintBox1->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState s, int x, int y) {
    PaintBox1MouseDown(s, x, y);
  };
  PaintBox1->OnMouseMove = [this](QWidget*, TShiftState s, int x, int y) { PaintBox1MouseMove(s, x, y); };
  PaintBox1->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { PaintBox1MouseUp(); };

  const char* const captions[] = {
      "Velocity:", "Scale:", "Doppler Amount:", "Amp Amount:", "Separation:", "Reverb Scaling:"};
  CXQDSlider** sliders[] = {&RateSlider, &ScaleSlider,      &DopplerSlider,
                            &AmpSlider,  &SeparationSlider, &ReverbSlider};
  for (int k = 0; k < 6; ++k) {
    const int y = 22 + 28 * k;
    AddLabel(this, captions[k], kSliderLabelX, y + 3);
    *sliders[k] = AddSlider(this, kSliderX, y, kSliderWidth);
  }
  RateSlider->SetTickStyle(TTickStyle::tsAuto);
  RateSlider->SetFrequency(3.0);
  RateSlider->SetEndTicks(false);

  BindSlider(RateSlider, "Velocity");
  BindSlider(ScaleSlider, "Scale");
  BindSlider(DopplerSlider, "DopplerAmount");
  BindSlider(AmpSlider, "AmplitudeAmount");
  BindSlider(SeparationSlider, "Separation");
  BindSlider(ReverbSlider, "ReverbScaling");
  SetClientSize(552, 193);
}

TSSpatForm::~TSSpatForm() = default;

void TSSpatForm::UpdateCustomControls() {
  if (!Processor) return;
  // The editor takes the stored path first and the copy takes the editor's text back, so the
  // drawing follows the points as the editor holds them. A NaN or out-of-range stored placement is
  // drawn where Process plays it.
  CXTrigSplineEdit1->SetCommaText(Processor->PathSegments.GetText());
  displayPath->SetPoints(CXTrigSplineEdit1->GetCommaText());
  const PFSSpat& p = *Processor;
  displayPath->SetCentre(PFSSpat::PlayedOrigin(p.PathOriginX.GetValue()),
                         PFSSpat::PlayedOrigin(p.PathOriginY.GetValue()));
  displayPath->SetRotation(PFSSpat::PlayedRotation(p.PathRotation.GetValue()));
  displayPath->SetScale(PFSSpat::PlayedPathScale(p.PathScale.GetValue()));
  DrawTrajectory();
  CXTrigSplineEdit1->Invalidate();
}

// Every mouse release reports a change; only a new path is an edit.
void TSSpatForm::CXTrigSplineEdit1Change() {
  const std::string text = CXTrigSplineEdit1->GetCommaText();
  displayPath->SetPoints(text);
  DrawTrajectory();
  if (!Processor || Processor->PathSegments.GetText() == text) return;
  Processor->PathSegments.SetValue(text);
  PropertyEdited();
}

void TSSpatForm::DrawTrajectory() {
  TCanvas& c = PaintBox1->Canvas();
  const int w = PaintBox1->ClientWidth(), h = PaintBox1->ClientHeight();
  const int cx = w / 2, cy = h / 2;
  c.Brush = {clBlack, TBrushStyle::bsSolid};
  c.Pen = {clTeal, 1, TPenMode::pmCopy, TPenStyle::psSolid};
  c.Rectangle(0, 0, w, h);

  const std::vector<TPoint> outline = TrajectoryOutline(*displayPath, w, h);
  if (outline.empty()) return;
  c.Polyline(outline);

  const TPoint start = outline.front();
  c.Brush.Color = clRed;
  c.Pen.Color = clRed;
  c.Rectangle(start.x - 1, start.y - 1, start.x + 2, start.y + 2);

  // A blue cross marks the path's centre, mapped as Pixel maps points: with cx = 75 and CentreX
  // 0.2 it sits at x = 90.
  const float sx = cx * displayPath->CentreX(), sy = cy * displayPath->CentreY();
  c.Pen.Color = clBlue;
  c.MoveTo(int(cx - 3 + sx), int(cy - sy));
  c.LineTo(int(cx + 4 + sx), int(cy - sy));
  c.MoveTo(int(cx + sx), int(cy - 3 - sy));
  c.LineTo(int(cx + sx), int(cy + 4 - sy));

  c.Brush.Color = clBlue;
  c.FontColor = clWhite;
  // L and R mark the lower corners, which are the listener's side, because the processor measures
  // height from y = -1.
  c.TextOut(4, h - 18, "L");
  c.TextOut(w - 11, h - 18, "R");
}

namespace {
TSSpatForm::DragMode ModeOf(TShiftState shift) {
  if (shift & ssCtrl) return TSSpatForm::dmRotate;
  if (shift & ssShift) return TSSpatForm::dmScale;
  return TSSpatForm::dmMove;
}
} // namespace

void TSSpatForm::PaintBox1MouseDown(TShiftState shift, int x, int y) {
  lastX = x;
  lastY = y;
  mode = ModeOf(shift);
}

// Moves keep the centre inside the field, turns go round within one turn
// either way, and the scale stays within 0.1 to 5.
void TSSpatForm::PaintBox1MouseMove(TShiftState shift, int x, int y) {
  // mode is dmNone outside a press, so hovering does nothing. The mode is read again on each move,
  // so pressing or releasing Ctrl or Shift during a drag switches it, with Ctrl winning over
  // Shift.
  if (mode == dmNone || !Processor) return;
  mode = ModeOf(shift);
  // The view is 2 field units wide and high: in a 150-pixel view, a 15-pixel drag to the right
  // gives dx = 0.2. Screen y is negated, so upward drags are positive.
  float dx = float(x - lastX) * 2.0f / float(PaintBox1->ClientWidth());
  float dy = float(y - lastY) * -2.0f / float(PaintBox1->ClientHeight());
  switch (mode) {
  case dmMove: {
    const float cx = displayPath->CentreX(), cy = displayPath->CentreY();
    // The step is cut so the centre stops at the edge: at cx = 0.9, dx = 0.2 becomes 0.1.
    if (cx + dx > 1.0f)
      dx = 1.0f - cx;
    else if (cx + dx < -1.0f)
      dx = -1.0f - cx;
    if (cy + dy > 1.0f)
      dy = 1.0f - cy;
    else if (cy + dy < -1.0f)
      dy = -1.0f - cy;
    displayPath->SetCentre(cx + dx, cy + dy);
    Processor->PathOriginX.SetValue(displayPath->CentreX());
    Processor->PathOriginY.SetValue(displayPath->CentreY());
    break;
  }
  case dmRotate: {
    // Only vertical motion turns the path: a drag over the full height gives dy = 2, about two
    // turns. fmod keeps the sign of the sum, so the angle stays within one turn either way.
    const double r = std::fmod(displayPath->Rotation() + 6.283 * dy, 6.2831852);
    displayPath->SetRotation(r);
    Processor->PathRotation.SetValue(r);
    break;
  }
  case dmScale: {
    // Vertical motion adds to the scale, and the negated test also sends a NaN to the minimum.
    float s = float(displayPath->Scale() + dy);
    if (s > PFSSpat::MaxPathScale)
      s = float(PFSSpat::MaxPathScale);
    else if (!(s >= PFSSpat::MinPathScale))
      s = float(PFSSpat::MinPathScale);
    displayPath->SetScale(s);
    Processor->PathScale.SetValue(s);
    break;
  }
  case dmNone:
    break;
  }
  DrawTrajectory();
  PropertyEdited();
  // The last position moves only after the edit, so each move applies its own delta.
  lastX = x;
  lastY = y;
}

void TSSpatForm::PaintBox1MouseUp() { mode = dmNone; }
