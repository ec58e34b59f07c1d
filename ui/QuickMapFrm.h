// "Quick-Map MIDI Controller": picks the MIDI source that drives a property,
// by hand or by learning the next controller that moves. A range has two
// sources, its centre and its width. Every change takes effect at once.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>

#include "engine/MidiControl.h"

#include "ui/MidiSourceGroup.h"

class PFContraption;
class PFPropertyController;
class QLabel;
class QTimer;
class SXPropertyInfo;

class TQuickMapMIDIForm : public QDialog, public PFMessageReceiver {
public:
  explicit TQuickMapMIDIForm(QWidget* parent = nullptr, PFMidiControlServer* server = nullptr,
                             PFMessagePost* post = nullptr);
  ~TQuickMapMIDIForm() override;

  // Fills and runs the dialog; a property without a controller opens nothing.
  // False when it did not open.
  bool ShowForProperty(PFContraption* contraption, int index, const SXPropertyInfo* info);

  // A learned source arrives as a posted message (key in wParam).
  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void QuickMapDelayTimer();
  void FormShow();
  void FormHide();
  void QuickMapButtonClick(int side);
  void ControllerComboChange(int side);
  void ChannelComboChange(int side);
  void ControlNumberEditChange(int side, double value);

  // Whether MIDI controller input is on; the engine's by default.
  std::function<bool()> MidiControllersEnabled;

  using Side = TMidiSourceGroup;
  Side Sides[2];
  QLabel* ParameterNameLabel;
  QTimer* QuickMapDelay;
  bool AutoSequence = false;
  PFPropertyController* Controller = nullptr;
  PFMessagePost::ReceiverId Receiver() const { return receiver_; }

private:
  PFMidiControlClient* Client(int side) const;

  PFMidiControlServer& server_;
  PFMessagePost& post_;
  PFMessagePost::ReceiverId receiver_ = 0;
};

// The shared instance, made on first use. GUI thread.
TQuickMapMIDIForm& QuickMapMIDIForm();
