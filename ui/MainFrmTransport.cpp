// The Control commands, the transport, the level meters and the two timers.
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "controls/CXMeter.h"
#include "controls/CXNumberEdit.h"
#include "engine/Document.h"
#include "engine/RealTimeEng.h"
#include "ui/App.h"
#include "ui/AutomationFrm.h"
#include "ui/ConfigAutomationFrm.h"
#include "ui/ContraptionForm.h"
#include "ui/LevelMetersFrm.h"
#include "ui/MainFrm.h"

// 24 ticks make a beat and 4 beats a bar, with bars counted from 0 and beats from 1: 100 ticks are
// 4 beats, shown as bar 1, beat 1.
std::string TimecodeText(int ticks) {
  const int beats = ticks / 24;
  const int bar = beats / 4;
  const int beat = beats % 4 + 1;
  return std::to_string(bar) + " \u00b7 " + std::to_string(beat);
}

// The ticks are kept so ShowStandingClock redraws only when the position has moved.
void TMainForm::ShowTimecode(std::int32_t ticks) {
  timecode_->setText(QString::fromStdString(TimecodeText(ticks)));
  timecodeTicks_ = ticks;
}

// While the clock runs, the time code follows what is heard (the meter
// timer). A clock that stands can still be moved, by an export that rewinds
// it or a sequencer's song position: the time code shows where it stands.
void TMainForm::ShowStandingClock() {
  if (!document_ || document_->IsClockRunning()) return;
  const std::int32_t ticks = ClockTicks(document_->GetClockPosition());
  if (ticks != timecodeTicks_) ShowTimecode(ticks);
}

// Matches the toolbar and menu to the clock and engine. The meter timer runs with audio or with
// MIDI controllers, whose forms still need refreshing; the CPU timer runs only with audio, and
// without audio the meters and CPU text are cleared.
void TMainForm::UpdateTransportState() {
  if (!document_) return;
  ShowStandingClock();
  const bool playing = document_->IsClockRunning();
  Action("PlayButton")->setChecked(playing);
  Action("PlayItem")->setChecked(playing);
  if (engine_.IsActive()) {
    Action("EnableAudioItem")->setChecked(true);
    Action("EnableAudioButton")->setChecked(true);
    if (!meterTimer_->isActive()) meterTimer_->start();
    if (!cpuTimer_->isActive()) cpuTimer_->start();
  } else {
    if (engine_.MidiControllersEnabled()) {
      if (!meterTimer_->isActive()) meterTimer_->start();
    } else {
      meterTimer_->stop();
    }
    Action("EnableAudioItem")->setChecked(false);
    Action("EnableAudioButton")->setChecked(false);
    cpuTimer_->stop();
    for (CXMeter* m : meters_) m->ResetValues();
    statusText_.clear();
    cpuPanel_->update();
  }
  const bool midi = engine_.MidiControllersEnabled();
  Action("EnableMIDIControllersButton")->setChecked(midi);
  Action("EnableMIDIControllersItem")->setChecked(midi);
  Action("ChaseSyncItem")->setChecked(engine_.ChaseSyncEnabled());
}

// Enables the Control items as the menu opens, by what the engine can do at that moment.
void TMainForm::ControlMenuClick() {
  Action("EnableAudioItem")->setEnabled(engine_.CanStart());
  Action("EnableMIDIControllersItem")->setEnabled(engine_.CanEnableMidiControllers());
  Action("ChaseSyncItem")->setEnabled(engine_.CanChaseSync());
}

// Starts audio; whatever happens, the controls end in line with the engine,
// and a clock started for this command stops again when audio did not come up.
void TMainForm::StartEngine(bool clockStarted) {
  bool started = false;
  try {
    started = engine_.Start();
  } catch (...) {
    if (clockStarted && !engine_.IsActive()) document_->StopClock();
    UpdateTransportState();
    throw;
  }
  // Start can also fail without throwing; the clock is stopped then too, unless the engine is
  // active after all.
  if (!started && clockStarted && !engine_.IsActive()) document_->StopClock();
}

void TMainForm::EnableAudioItemClick() {
  if (engine_.IsActive()) {
    // The wait cursor is restored on both paths, and the controls are updated before an error
    // passes on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      engine_.Stop();
    } catch (...) {
      QApplication::restoreOverrideCursor();
      UpdateTransportState();
      throw;
    }
    QApplication::restoreOverrideCursor();
  } else {
    StartEngine(false);
  }
  UpdateTransportState();
}

void TMainForm::EnableMIDIControllersItemClick() {
  // Each of these two commands toggles its engine setting and then brings the check marks back in
  // line.
  if (engine_.MidiControllersEnabled()) engine_.DisableMidiControllers();
  else engine_.EnableMidiControllers();
  UpdateTransportState();
}

void TMainForm::ChaseSyncItemClick() {
  if (engine_.ChaseSyncEnabled()) engine_.DisableChaseSync();
  else engine_.EnableChaseSync();
  UpdateTransportState();
}

void TMainForm::ConfigureModulationItemClick() { ConfigAutomationForm().ShowForParameter(nullptr, -1); }

void TMainForm::PlayFromStartToolButtonClick() {
  // Stopping does not rewind; only a start from stopped moves the clock to 0 first.
  if (document_->IsClockRunning()) {
    document_->StopClock();
  } else {
    document_->SetClockPosition(0);
    document_->StartClock();
    if (!engine_.IsActive()) StartEngine(true);
  }
  UpdateTransportState();
}

void TMainForm::PlayToolButtonClick() {
  if (document_->IsClockRunning()) {
    document_->StopClock();
  } else {
    document_->StartClock();
    if (!engine_.IsActive()) StartEngine(true);
  }
  UpdateTransportState();
}

void TMainForm::StopToolButtonClick() {
  document_->StopClock();
  UpdateTransportState();
}

void TMainForm::GTSToolButtonClick() {
  document_->StopClock();
  document_->SetClockPosition(0);
  // Written directly rather than through TimecodeText, which gives "0 · 1" for 0 ticks; with the
  // stored ticks at 0, ShowStandingClock keeps this text as long as the standing clock reads 0
  // ticks.
  timecode_->setText(QString::fromUtf8("000 · 0"));
  timecodeTicks_ = 0;
  UpdateTransportState();
}

void TMainForm::TempoNumberEditChange(double value) {
  if (document_) document_->SetTempo(value);
}

// Meters 0 to 7 show input peaks and 8 to 15 output peaks, two values each. A running clock moves
// the time code and play cursor, and the tempo too when chasing; the cursor is hidden once when
// the clock stops, and a processing error the engine hands over is shown in a message box.
void TMainForm::MeterUpdateTimerTimer() {
  if (!document_) return;
  if (engine_.IsActive()) {
    const TRealTimeEngineSnapshot snap = engine_.CurrentSnapshot();
    for (int k = 0; k < 8; ++k) {
      meters_[std::size_t(k)]->SetValues(0, snap.inputPeaks[k][0]);
      meters_[std::size_t(k)]->SetValues(1, snap.inputPeaks[k][1]);
      meters_[std::size_t(8 + k)]->SetValues(0, snap.outputPeaks[k][0]);
      meters_[std::size_t(8 + k)]->SetValues(1, snap.outputPeaks[k][1]);
    }
    if (snap.clockRunning) {
      ShowTimecode(snap.clockPosition);
      if (snap.chasing) tempo_->SetValue(snap.tempo);
      AutomationForm->ShowPlayCursor(snap.clockPosition);
      playCursorShown_ = true;
    } else {
      ShowStandingClock();
      if (playCursorShown_) {
        AutomationForm->HidePlayCursor();
        playCursorShown_ = false;
      }
    }
    std::string error;
    if (engine_.TakeProcessError(error))
      Dialogs().MessageBox(error, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Error);
  }
  // Editors show what MIDI or automation changed.
  if (engine_.MidiControllersEnabled() || AutomationForm->HasChannelPanels())
    TContraptionForm::RefreshAllForms();
}

void TMainForm::CPULoadUpdateTimer() {
  char text[96];
  // CpuLoad is a fraction, so 0.125 prints as CPU Load: 12.50; the dropout count is appended right
  // after those n characters.
  const int n = std::snprintf(text, sizeof text, "CPU Load: %3.2f", 100.0 * engine_.WaveStream().CpuLoad());
  // Since audio started; the panel turns red for each new one.
  if (const long long dropouts = engine_.DropoutCount(); dropouts > 0)
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "  Dropouts: %lld", dropouts);
  statusText_ = text;
  // The panel grows to show the whole text once the dropouts join it.
  const int width = cpuPanel_->fontMetrics().horizontalAdvance(QString::fromStdString(statusText_)) + 8;
  // The width is only ever raised, so the panel keeps its widest size.
  if (width > cpuPanel_->width()) cpuPanel_->setFixedWidth(width);
  cpuPanel_->update();
}

void TMainForm::ConfigureLevelMetersItemClick() {
  // The form reads and sets each meter's visibility through these two callbacks.
  ConfigLevelMetersForm().Execute([this](int i) { return IsMeterVisible(i); },
                                  [this](int i, bool on) { SetMeterVisible(i, on); });
}
