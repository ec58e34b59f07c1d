/*
 * Builds the SDelay editor: a units combo box, integer edits for the two delays, and knobs for
 * feedback and wet/dry mix. The edits' limits follow the units: 20 to 2000 milliseconds, or 1 to
 * 32 semiquavers. When the user picks units in the combo box, both stored delays are converted at
 * the song clock's tempo, and units and times are written together under the graph lock. A
 * "DelayUnits" notice from elsewhere only resets the combo box and the limits.
 */
#include "contraptions/SDelayFrm.h"

#include <algorithm>

#include <QComboBox>

#include "contraptions/LibraryFrm.h"
#include "contraptions/SDelay.h"
#include "controls/CXNumberEdit.h"
#include "core/SXOpt.h"
#include "core/SigGraph.h"
#include "core/SongClock.h"
#include "engine/Contraption.h"
#include "platform/ui/ComboBox.h"

TSDelayForm::TSDelayForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFSDelay*>(contraption->GetProcessor()) : nullptr) {
  Label6 = AddLabel(this, "Delay units:", 5, 21);
  UnitsComboBox = new TComboBox(this);
  UnitsComboBox->addItems({QStringLiteral("Milliseconds"), QStringLiteral("Semiquavers")});
  UnitsComboBox->setGeometry(5, 35, 86, 21);
  // The style's usual left padding would cut "Semiquavers" at this width.
  UnitsComboBox->setStyleSheet(QStringLiteral("QComboBox { padding-left: 2px; }"));
  // activated comes from the user only, never from setting the index.
  QObject::connect(UnitsComboBox, &QComboBox::activated, this, [this] { UnitsComboBoxChange(); });
  Label1 = AddLabel(this, "Delay times:", 5, 61);
  Label4 = AddLabel(this, "Left:", 5, 80);
  LeftDelayNumberEdit = AddIntegerEdit(this, 36, 77, 55);
  Label3 = AddLabel(this, "Right:", 5, 105);
  RightDelayNumberEdit = AddIntegerEdit(this, 36, 102, 55);
  Label2 = AddCentredLabel(this, "Feedback", 105, 21, 53);
  FeedbackKnob = AddKnob(this, 113, 35);
  Label5 = AddCentredLabel(this, "Wet/Dry mix", 100, 76, 61);
  WetDryMixKnob = AddKnob(this, 113, 90);

  BindNotifyEvent([this](int) { UnitsChanged(); }, "DelayUnits");
  BindNumberEdit(LeftDelayNumberEdit, "LeftDelay");
  BindNumberEdit(RightDelayNumberEdit, "RightDelay");
  BindKnob(FeedbackKnob, "Feedback");
  BindKnob(WetDryMixKnob, "WetDryMix");
  // Millisecond limits apply until UnitsChanged sets them from the stored units.
  SetTimeLimits(false);
  SetClientSize(162, 133);
}

void TSDelayForm::SetTimeLimits(bool semiquavers) {
  // In semiquavers the floor is 1, which matches the conversion below that never yields fewer than
  // one semiquaver.
  const double lo = semiquavers ? 1.0 : PFSDelay::MinMilliseconds;
  const double hi = semiquavers ? PFSDelay::MaxSemiquavers : PFSDelay::MaxMilliseconds;
  for (CXNumberEdit* e : {LeftDelayNumberEdit, RightDelayNumberEdit}) {
    e->SetMin(lo);
    e->SetMax(hi);
  }
}

void TSDelayForm::UnitsChanged() {
  if (!Processor) return;
  const int units = Processor->DelayUnits.GetValue();
  // Anything but semiquavers plays as milliseconds, so that is what shows.
  UnitsComboBox->setCurrentIndex(units == PFSDelay::Semiquavers ? 1 : 0);
  SetTimeLimits(units == PFSDelay::Semiquavers);
}

void TSDelayForm::UnitsComboBoxChange() {
  if (!Processor) return;
  // Index 1 is "Semiquavers", in the order the items were added.
  const bool toSemiquavers = UnitsComboBox->currentIndex() == 1;
  // Choosing the units already stored returns here, so a time already in those units is not
  // converted again.
  if (toSemiquavers == (Processor->DelayUnits.GetValue() == PFSDelay::Semiquavers)) return;
  const double perSemiquaver =
      PFSDelay::MillisecondsPerSemiquaver(SXClockState::Of(Processor->Context()).samplesPerTick);
  // With 125 milliseconds per semiquaver, a stored 200 ms becomes truncate(201 / 125) = 1
  // semiquaver, and going back, 1 semiquaver becomes truncate(1 × 125) = 125 ms.
  const double storedLeft = Processor->LeftDelay.GetValue(), storedRight = Processor->RightDelay.GetValue();
  // The next semiquaver count at or below each time, one at least.
  const std::int32_t left = toSemiquavers
                                ? std::max(SXTruncateDouble((storedLeft + 1.0) / perSemiquaver), 1)
                                : SXTruncateDouble(storedLeft * perSemiquaver);
  const std::int32_t right = toSemiquavers
                                 ? std::max(SXTruncateDouble((storedRight + 1.0) / perSemiquaver), 1)
                                 : SXTruncateDouble(storedRight * perSemiquaver);
  {
    // Units and times change in one step: a block between them would play a
    // time in the wrong units.
    const auto graph = SXHoldLock(GraphLock());
    Processor->DelayUnits.SetValue(toSemiquavers ? PFSDelay::Semiquavers : PFSDelay::Milliseconds);
    Processor->LeftDelay.SetValue(left);
    Processor->RightDelay.SetValue(right);
  }
  SetTimeLimits(toSemiquavers);
  LeftDelayNumberEdit->SetValue(left);
  RightDelayNumberEdit->SetValue(right);
  PropertyEdited();
}
