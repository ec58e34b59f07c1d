/*
 * Builds the Drums editor and keeps it in step with the processor. Knobs and check boxes are bound
 * to properties by name. The file buttons and the step grid are drawn straight from the processor,
 * and notify bindings on each voice's File and Gates properties redraw them when those change
 * elsewhere. A grid click or the space key toggles one step bit in a voice's Gates value, and the
 * reframe buttons rotate every voice's pattern together. Each edit ends with PropertyEdited.
 */
#include "contraptions/DrumsFrm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "contraptions/Drums.h"
#include "contraptions/LibraryFrm.h"
#include "contraptions/SampleFileFrm.h"
#include "controls/CXQDKnob.h"
#include "controls/CXStepGrid.h"
#include "engine/Contraption.h"
#include "ui/FileLocations.h"

namespace {
// These are the panel tops, one per voice, for the number labels and file buttons. kMuteTops holds
// the matching tops of the on/off boxes.
constexpr int kRowTops[] = {16, 33, 50, 67, 84};
constexpr int kMuteTops[] = {14, 31, 48, 65, 83};
} // namespace

TDrumsForm::TDrumsForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFDrums*>(contraption->GetProcessor()) : nullptr) {
  setWindowTitle(QStringLiteral("Drums"));

  AddLabel(this, "Volume:", 5, 21);
  MasterVolumeKnob = AddKnob(this, 50, 21);
  // Five pixels higher than its place in the design, which ran it into the
  // rows beneath.
  MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
  MuteCheckBox->setGeometry(5, 40, 46, 16);
  for (int k = 0; k < Voices; ++k) {
    const std::string number = std::to_string(k + 1);
    // Voices are shown numbered 1 to 5 while the properties number them 0 to 4. Each knob sits 55
    // pixels right of the one before.
    AddCentredLabel(this, number.c_str(), 95 + 55 * k, 21, 10);
    VolumeKnobs[k] = AddKnob(this, 105 + 55 * k, 21);
  }
  Gate12Checkbox = new QCheckBox(QStringLiteral("Gate 1 && 2"), this);
  Gate12Checkbox->setGeometry(370, 35, 76, 16);
  AddLabel(this, "Reframe:", 452, 36);
  ReframeLeftButton = AddButton(this, "", 498, 35, 21, 16, '3');
  ReframeRightButton = AddButton(this, "", 519, 35, 21, 16, '4');
  QObject::connect(ReframeLeftButton, &QPushButton::clicked, this, [this] { ReframeLeftButtonClick(); });
  QObject::connect(ReframeRightButton, &QPushButton::clicked, this, [this] { ReframeRightButtonClick(); });

  Panel1 = new QWidget(this);
  Panel1->setGeometry(3, 56, 540, 106);
  for (int k = 0; k < Voices; ++k) {
    const std::string number = std::to_string(k + 1);
    AddCentredLabel(Panel1, number.c_str(), 0, kRowTops[k], 12);
    MuteCheckBoxes[k] = new QCheckBox(Panel1);
    MuteCheckBoxes[k]->setGeometry(15, kMuteTops[k], 17, 17);
    FileButtons[k] = AddButton(Panel1, "[ empty ]", 32, kRowTops[k], 116, 17);
    QObject::connect(FileButtons[k], &QPushButton::clicked, this, [this, k] { FileButtonClick(k); });
  }
  AddBeatMarks(Panel1, 151, 1, 12, 2);
  SequenceDrawGrid = new CXStepGrid(Panel1);
  SequenceDrawGrid->setGeometry(151, 14, 387, 88);
  // There is one column per step and one row per voice, so cell (col, row) is bit col of
  // Gates[row].
  SequenceDrawGrid->SetGrid(PFDrums::StepCount, 11, Voices, 16);
  SequenceDrawGrid->OnDrawCell = [this](QWidget*, int col, int row, const TRect& r) {
    DrawCell(col, row, r);
  };
  SequenceDrawGrid->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int x, int y) {
    SequenceDrawGridMouseDown(x, y);
  };
  SequenceDrawGrid->OnKeyDown = [this](QWidget*, int& key, TShiftState) { SequenceDrawGridKeyDown(key); };

  BindKnob(MasterVolumeKnob, "Volume");
  for (int k = 0; k < Voices; ++k) BindKnob(VolumeKnobs[k], "Volume_" + std::to_string(k));
  BindCheckBox(Gate12Checkbox, "Gate0And1", true);
  BindCheckBox(MuteCheckBox, "Mute", true);
  // A ticked box means the voice plays.
  for (int k = 0; k < Voices; ++k) BindCheckBox(MuteCheckBoxes[k], "Mutes_" + std::to_string(k), false);
  // The files and the pattern are shown from the processor; these only track
  // changes made elsewhere.
  for (int k = 0; k < Voices; ++k) {
    // A changed file name updates every button caption, not only that voice's.
    BindNotifyEvent([this](int) { UpdateCustomControls(); }, "File_" + std::to_string(k));
    BindNotifyEvent([this](int) { SequenceDrawGrid->Invalidate(); }, "Gates_" + std::to_string(k));
  }
  SetClientSize(542, 164);
}

// Examples: "kick.wav" gives "kick" and "abc" gives "a". A 30-character name has a 26-character
// stem, so it gives "..." plus substr(10, 16), the stem's last sixteen characters.
std::string TDrumsForm::FileLabel(const std::string& name) {
  const std::size_t n = name.size();
  if (n == 0) return "[ empty ]";
  if (n <= 4) return name.substr(0, 1);
  if (n - 4 > 16) return "..." + name.substr(n - 20, 16);
  return name.substr(0, n - 4);
}

void TDrumsForm::UpdateCustomControls() {
  if (!Processor) return;
  for (int k = 0; k < Voices; ++k) {
    const std::string name = Processor->File[k].GetText();
    std::string why;
    // A file that is there may still be one the drums cannot hold.
    const bool failed = SampleLoadFailed(Processor->File[k], Processor->Sample(k), &why);
    // The caption gets " !" when the file is missing or did not load. The tooltip carries the
    // reason SampleLoadFailed gave.
    const bool missing = !SoundfileExists(name) || failed;
    FileButtons[k]->setText(QString::fromStdString(FileLabel(name) + (missing ? " !" : "")));
    FileButtons[k]->setToolTip(QString::fromStdString(why));
  }
  SequenceDrawGrid->Invalidate();
}

void TDrumsForm::FileButtonClick(int voice) {
  if (Processor) ChooseSampleFile(*this, Processor->File[voice], Processor->Sample(voice));
}

void TDrumsForm::DrawCell(int col, int row, const TRect& rect) {
  // Each cell shows whether step col is set in voice row's gate bits.
  if (Processor)
    CXStepGrid::DrawStepCell(SequenceDrawGrid->Canvas(), rect,
                             SXStepSet(Processor->Gates[row].GetValue(), col));
}

void TDrumsForm::ToggleCell(int col, int row) {
  if (!Processor) return;
  SXIntProperty& gates = Processor->Gates[row];
  // The whole Gates value is written back, and the processor reads it at its next step start.
  gates.SetValue(SXToggleStep(gates.GetValue(), col));
  SequenceDrawGrid->InvalidateCell(col, row);
}

void TDrumsForm::SequenceDrawGridMouseDown(int x, int y) {
  int col = 0, row = 0;
  // A click outside every cell toggles nothing but still reports an edit.
  if (SequenceDrawGrid->MouseToCell(x, y, col, row)) ToggleCell(col, row);
  PropertyEdited();
}

void TDrumsForm::SequenceDrawGridKeyDown(int& key) {
  if (key != VK_SPACE) return;
  key = 0;
  // This toggles the grid's current cell, the one the keyboard has selected.
  ToggleCell(SequenceDrawGrid->Col(), SequenceDrawGrid->Row());
  PropertyEdited();
}

// Rotated as unsigned 32-bit patterns: -1 plays the pattern a step earlier.
void TDrumsForm::Reframe(int direction) {
  if (!Processor) return;
  // Every voice rotates by the same step, so the voices keep their alignment with each other.
  for (SXIntProperty& gates : Processor->Gates)
    gates.SetValue(SXRotateSteps(gates.GetValue(), PFDrums::StepCount, direction));
  SequenceDrawGrid->Invalidate();
  PropertyEdited();
}

void TDrumsForm::ReframeLeftButtonClick() { Reframe(-1); }
void TDrumsForm::ReframeRightButtonClick() { Reframe(+1); }
