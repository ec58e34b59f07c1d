// The group of controls that shows and sets one MIDI control source: the kind
// of message, the channel, the control number and a button that learns the
// next controller that moves. The quick-map and modulation dialogs show one
// or two of them. GUI thread.
#pragma once

#include <cstdint>

class CXNumberEdit;
class PFMidiControlClient;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class QWidget;

// Combo index of a source type and back; anything unknown is 0 both ways.
int SourceTypeToIndex(int type);
int IndexToSourceType(int index);
// The control number kept when a source switches to `type`: 0 for the kinds
// without numbers; a 14-bit controller's fine partner (32 to 63) becomes its
// coarse number and anything above 63 becomes 0.
int SourceNumberForType(int type, int number);

class TMidiSourceGroup {
public:
  // Builds "MIDI Control Source" with its controls at (left, top) of parent.
  TMidiSourceGroup(QWidget* parent, int left, int top);

  // Shows the client's source; the learn button is enabled as asked and up.
  void Fill(const PFMidiControlClient& client, bool learnEnabled);
  // Which controls a source type uses (channel, and number with its range).
  void EnableForType(int type);
  // Shows a source learned from the input, by its source key as the server
  // posts it, and gives it to the client.
  void ApplyLearned(PFMidiControlClient& client, unsigned key);
  // The user's edits, given to the client.
  void ApplyType(PFMidiControlClient& client);
  void ApplyChannel(PFMidiControlClient& client);
  void ApplyNumber(PFMidiControlClient& client, double value);
  // Everything off, for a parameter without a controller.
  void Disable();

  QGroupBox* Group;
  QLabel* ControllerLabel;
  QComboBox* ControllerCombo;
  QLabel* ChannelLabel;
  QComboBox* ChannelCombo;
  QLabel* NumberLabel;
  CXNumberEdit* NumberEdit;
  QToolButton* LearnButton;
};
