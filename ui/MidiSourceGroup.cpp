/*
 * Builds and drives the group of controls for one MIDI control source. A table pairs each
 * controller combo index with a source type, and EnableForType turns the channel and number
 * controls on or off for that type. Fill shows a client's source; each Apply method reads the
 * client's current source, replaces one part with the user's choice or a learned key, and writes
 * it back.
 */
#include "ui/MidiSourceGroup.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include "controls/CXNumberEdit.h"
#include "engine/MidiControl.h"
#include "platform/ui/ComboBox.h"
#include "ui/ModulationGlyphs.h"

namespace {
// In the order of the controller combo's items: index 0 is (None), 1 is 7-bit and 2 is 14-bit
// Control Change, then Program Change, Channel Pressure and Pitch Bend.
constexpr int kTypes[] = {0, 0xB0, 0xF0, 0xC0, 0xD0, 0xE0};
} // namespace

int SourceTypeToIndex(int type) {
  for (int i = 0; i < 6; ++i)
    if (kTypes[i] == type) return i;
  return 0;
}

int IndexToSourceType(int index) { return index >= 0 && index < 6 ? kTypes[index] : 0; }

// Examples for the 14-bit type: 40 becomes 8, 31 stays, and 70 goes to 38 and then to 0.
int SourceNumberForType(int type, int number) {
  if (type != 0xB0 && type != 0xF0) return 0;
  if (type == 0xF0 && number > 31) {
    number -= 32;
    if (number > 31) number = 0;
  }
  return number;
}

// Every control is a child of Group, which is a child of parent, so Qt's parent ownership disposes
// of them; the number range 0 to 96 holds until EnableForType sets it.
TMidiSourceGroup::TMidiSourceGroup(QWidget* parent, int left, int top) {
  Group = new QGroupBox(QStringLiteral("MIDI Control Source"), parent);
  Group->setGeometry(left, top, 259, 105);
  ControllerLabel = new QLabel(QStringLiteral("Controller:"), Group);
  ControllerLabel->move(15, 23);
  ControllerCombo = new TComboBox(Group);
  ControllerCombo->setGeometry(100, 20, 145, 21);
  ControllerCombo->addItems({QStringLiteral("(None)"), QStringLiteral("7 bit Control Change"),
                             QStringLiteral("14 bit Control Change"), QStringLiteral("Program Change"),
                             QStringLiteral("Channel Pressure"), QStringLiteral("Pitch Bend")});
  ChannelLabel = new QLabel(QStringLiteral("Channel:"), Group);
  ChannelLabel->move(15, 49);
  ChannelCombo = new TComboBox(Group);
  ChannelCombo->setGeometry(100, 46, 60, 21);
  for (int c = 1; c <= 16; ++c) ChannelCombo->addItem(QString::number(c));
  NumberLabel = new QLabel(QStringLiteral("Control Number:"), Group);
  NumberLabel->move(15, 75);
  NumberEdit = new CXNumberEdit(Group);
  NumberEdit->setGeometry(100, 72, 60, 21);
  NumberEdit->SetEditTabStop(true);
  NumberEdit->SetAutoIncrement(false);
  NumberEdit->SetIncrement(1);
  NumberEdit->SetIntegersOnly(true);
  NumberEdit->SetMin(0);
  NumberEdit->SetMax(96);
  LearnButton = new QToolButton(Group);
  LearnButton->setGeometry(221, 71, 23, 22);
  LearnButton->setCheckable(true);
  LearnButton->setIcon(MidiPlugGlyph());
  LearnButton->setToolTip(QStringLiteral("Learn the next controller that moves"));
}

// Only the two Control Change types set the number's maximum, to 97 or 31; other types leave it as
// it was, with the number edit disabled.
void TMidiSourceGroup::EnableForType(int type) {
  const bool channel = type != 0;
  const bool number = type == 0xB0 || type == 0xF0;
  ChannelCombo->setEnabled(channel);
  ChannelLabel->setEnabled(channel);
  NumberEdit->setEnabled(number);
  NumberLabel->setEnabled(number);
  if (type == 0xB0) NumberEdit->SetMax(97);
  if (type == 0xF0) NumberEdit->SetMax(31);
}

void TMidiSourceGroup::Fill(const PFMidiControlClient& client, bool learnEnabled) {
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client.GetSource(type, channel, number);
  Group->setEnabled(true);
  ControllerCombo->setEnabled(true);
  ControllerLabel->setEnabled(true);
  ControllerCombo->setCurrentIndex(SourceTypeToIndex(type));
  // The channel is a 0-based index into the combo, which shows 1 to 16.
  ChannelCombo->setCurrentIndex(channel);
  EnableForType(type);
  NumberEdit->SetValue(number);
  LearnButton->setEnabled(learnEnabled);
  LearnButton->setChecked(false);
}

void TMidiSourceGroup::ApplyLearned(PFMidiControlClient& client, unsigned key) {
  // Bits 8 to 15 hold a status byte, with its high half the type and its low half the channel; the
  // low byte is the number. Key 0xB107 gives type 0xB0, channel 1 (shown as 2) and number 7.
  const int type = int((key >> 8) & 0xF0), channel = int((key >> 8) & 0x0F), number = int(key & 0xFF);
  ControllerCombo->setCurrentIndex(SourceTypeToIndex(type));
  EnableForType(type);
  ChannelCombo->setCurrentIndex(channel);
  NumberEdit->SetValue(number);
  client.SetSource(std::uint8_t(type), channel, number);
  LearnButton->setChecked(false);
}

void TMidiSourceGroup::ApplyType(PFMidiControlClient& client) {
  std::uint8_t oldType = 0;
  int channel = 0, number = 0;
  client.GetSource(oldType, channel, number);
  const int type = IndexToSourceType(ControllerCombo->currentIndex());
  // The channel is kept and the number adapted to the new type, then shown again in the edit.
  number = SourceNumberForType(type, number);
  client.SetSource(std::uint8_t(type), channel, number);
  NumberEdit->SetValue(number);
  EnableForType(type);
}

void TMidiSourceGroup::ApplyChannel(PFMidiControlClient& client) {
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client.GetSource(type, channel, number);
  client.SetSource(type, ChannelCombo->currentIndex(), number);
}

void TMidiSourceGroup::ApplyNumber(PFMidiControlClient& client, double value) {
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client.GetSource(type, channel, number);
  // int truncates the edit's value; type and channel stay as the client had them.
  client.SetSource(type, channel, int(value));
}

void TMidiSourceGroup::Disable() {
  for (QWidget* w : {static_cast<QWidget*>(LearnButton), static_cast<QWidget*>(NumberEdit),
                     static_cast<QWidget*>(NumberLabel), static_cast<QWidget*>(ChannelCombo),
                     static_cast<QWidget*>(ChannelLabel), static_cast<QWidget*>(ControllerCombo),
                     static_cast<QWidget*>(ControllerLabel), static_cast<QWidget*>(Group)})
    w->setEnabled(false);
  LearnButton->setChecked(false);
}
