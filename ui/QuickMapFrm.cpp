// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include "ui/QuickMapFrm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "controls/CXNumberEdit.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/PropertyController.h"
#include "engine/RealTimeEng.h"
#include "ui/App.h"
#include "ui/MainFrm.h"

namespace {
constexpr int kTypes[] = {0, 0xB0, 0xF0, 0xC0, 0xD0, 0xE0};
} // namespace

int QuickMapTypeToIndex(int type) {
  for (int i = 0; i < 6; ++i)
    if (kTypes[i] == type) return i;
  return 0;
}

int QuickMapIndexToType(int index) { return index >= 0 && index < 6 ? kTypes[index] : 0; }

int QuickMapNumberForType(int type, int number) {
  if (type != 0xB0 && type != 0xF0) return 0;
  if (type == 0xF0 && number > 31) {
    number -= 32;
    if (number > 31) number = 0;
  }
  return number;
}

TQuickMapMIDIForm::TQuickMapMIDIForm(QWidget* parent, PFMidiControlServer* server, PFMessagePost* post)
    : QDialog(parent), server_(server ? *server : PFMidiControlServer::Global()),
      post_(post ? *post : PFMessagePost::Global()) {
  setWindowTitle(QStringLiteral("Quick-Map MIDI Controller"));
  setFixedSize(387, 263);
  (new QLabel(QStringLiteral("Parameter:"), this))->move(8, 9);
  ParameterNameLabel = new QLabel(this);
  ParameterNameLabel->setGeometry(111, 9, 190, 16);
  for (int s = 0; s < 2; ++s) {
    Side& d = Sides[s];
    d.Group = new QGroupBox(QStringLiteral("MIDI Control Source"), this);
    d.Group->setGeometry(7, s == 0 ? 32 : 149, 259, 105);
    d.ControllerLabel = new QLabel(QStringLiteral("Controller:"), d.Group);
    d.ControllerLabel->move(15, 23);
    d.ControllerCombo = new QComboBox(d.Group);
    d.ControllerCombo->setGeometry(100, 20, 145, 21);
    d.ControllerCombo->addItems({QStringLiteral("(None)"), QStringLiteral("7 bit Control Change"),
                                 QStringLiteral("14 bit Control Change"), QStringLiteral("Program Change"),
                                 QStringLiteral("Channel Pressure"), QStringLiteral("Pitch Bend")});
    d.ChannelLabel = new QLabel(QStringLiteral("Channel:"), d.Group);
    d.ChannelLabel->move(15, 49);
    d.ChannelCombo = new QComboBox(d.Group);
    d.ChannelCombo->setGeometry(100, 46, 60, 21);
    for (int c = 1; c <= 16; ++c) d.ChannelCombo->addItem(QString::number(c));
    d.NumberLabel = new QLabel(QStringLiteral("Control Number:"), d.Group);
    d.NumberLabel->move(15, 75);
    d.NumberEdit = new CXNumberEdit(d.Group);
    d.NumberEdit->setGeometry(100, 72, 60, 21);
    d.NumberEdit->SetEditTabStop(true);
    d.NumberEdit->SetAutoIncrement(false);
    d.NumberEdit->SetIncrement(1);
    d.NumberEdit->SetIntegersOnly(true);
    d.NumberEdit->SetMin(0);
    d.NumberEdit->SetMax(96);
    d.LearnButton = new QToolButton(d.Group);
    d.LearnButton->setGeometry(221, 71, 23, 22);
    d.LearnButton->setCheckable(true);
    d.LearnButton->setText(QStringLiteral("L"));
    // User actions only: programmatic changes raise nothing.
    QObject::connect(d.ControllerCombo, &QComboBox::activated, this, [this, s] { ControllerComboChange(s); });
    QObject::connect(d.ChannelCombo, &QComboBox::activated, this, [this, s] { ChannelComboChange(s); });
    d.NumberEdit->OnChange = [this, s](QWidget*, double v) { ControlNumberEditChange(s, v); };
    QObject::connect(d.LearnButton, &QToolButton::clicked, this, [this, s] { QuickMapButtonClick(s); });
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(304, 6, 75, 25);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(304, 35, 75, 25);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
  QuickMapDelay = new QTimer(this);
  QuickMapDelay->setInterval(300);
  QuickMapDelay->setSingleShot(true);
  QObject::connect(QuickMapDelay, &QTimer::timeout, this, [this] { QuickMapDelayTimer(); });
  MidiControllersEnabled = [] { return MainForm && MainForm->Engine().MidiControllersEnabled(); };
  receiver_ = post_.Attach(*this);
}

TQuickMapMIDIForm::~TQuickMapMIDIForm() {
  if (server_.QuickMapWindow() == receiver_) server_.ClearQuickMapWindow();
  post_.Detach(receiver_);
}

PFMidiControlClient* TQuickMapMIDIForm::Client(int side) const {
  if (!Controller) return nullptr;
  return side == 0 ? Controller->GetPrimaryMidiClient() : Controller->GetSecondaryMidiClient();
}

void TQuickMapMIDIForm::UpdateEnables(int side, int type) {
  Side& d = Sides[side];
  const bool channel = type != 0;
  const bool number = type == 0xB0 || type == 0xF0;
  d.ChannelCombo->setEnabled(channel);
  d.ChannelLabel->setEnabled(channel);
  d.NumberEdit->setEnabled(number);
  d.NumberLabel->setEnabled(number);
  if (type == 0xB0) d.NumberEdit->SetMax(97);
  if (type == 0xF0) d.NumberEdit->SetMax(31);
}

void TQuickMapMIDIForm::FillSide(int side) {
  Side& d = Sides[side];
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  Client(side)->GetSource(type, channel, number);
  d.Group->setEnabled(true);
  d.ControllerCombo->setEnabled(true);
  d.ControllerLabel->setEnabled(true);
  d.ControllerCombo->setCurrentIndex(QuickMapTypeToIndex(type));
  d.ChannelCombo->setCurrentIndex(channel);
  UpdateEnables(side, type);
  d.NumberEdit->SetValue(number);
  d.LearnButton->setEnabled(MidiControllersEnabled && MidiControllersEnabled());
  d.LearnButton->setChecked(false);
}

bool TQuickMapMIDIForm::ShowForProperty(PFContraption* contraption, int index, const SXPropertyInfo* info) {
  if (!contraption || !info) return false;
  ParameterNameLabel->setText(QString::fromStdString(contraption->GetName() + "." + info->name));
  // The table takes the graph lock while it makes the controller.
  Controller = contraption->GetControllerTable()->GetController(index);
  if (!Controller || !Controller->GetPrimaryMidiClient()) return false;
  FillSide(0);
  Sides[1].LearnButton->setChecked(false);
  if (Controller->GetSecondaryMidiClient()) {
    Sides[0].Group->setTitle(QStringLiteral("MIDI Control Source ( Center Value )"));
    Sides[1].Group->setTitle(QStringLiteral("MIDI Control Source ( Width )"));
    FillSide(1);
    setFixedSize(387, 263);
  } else {
    Sides[0].Group->setTitle(QStringLiteral("MIDI Control Source"));
    Sides[1].LearnButton->setEnabled(false);
    setFixedSize(387, 145);
  }
  setResult(0);
  FormShow();
  Dialogs().ShowModal(*this);
  FormHide();
  Controller = nullptr;
  return true;
}

void TQuickMapMIDIForm::FormShow() {
  if (Sides[0].LearnButton->isEnabled()) {
    server_.SetQuickMapWindow(receiver_);
    Sides[0].LearnButton->setChecked(true);
    AutoSequence = true;
  } else {
    AutoSequence = false;
  }
}

void TQuickMapMIDIForm::FormHide() {
  QuickMapDelay->stop();
  server_.ClearQuickMapWindow();
}

void TQuickMapMIDIForm::QuickMapButtonClick(int side) {
  AutoSequence = false;
  if (Sides[side].LearnButton->isChecked()) {
    server_.SetQuickMapWindow(receiver_);
    Sides[1 - side].LearnButton->setChecked(false);
  } else {
    server_.ClearQuickMapWindow();
  }
  DocumentChanged();
}

void TQuickMapMIDIForm::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message != PFWM_USER || !Controller) return;
  const unsigned key = unsigned(wParam);
  const int type = int((key >> 8) & 0xF0), channel = int((key >> 8) & 0x0F), number = int(key & 0xFF);
  int side = -1;
  if (Sides[0].LearnButton->isChecked())
    side = 0;
  else if (Sides[1].LearnButton->isChecked() && Client(1))
    side = 1;
  if (side < 0) return;
  Side& d = Sides[side];
  d.ControllerCombo->setCurrentIndex(QuickMapTypeToIndex(type));
  UpdateEnables(side, type);
  d.ChannelCombo->setCurrentIndex(channel);
  d.NumberEdit->SetValue(number);
  Client(side)->SetSource(std::uint8_t(type), channel, number);
  d.LearnButton->setChecked(false);
  DocumentChanged();
  if (!AutoSequence) return;
  if (side == 0 && Sides[1].LearnButton->isEnabled())
    QuickMapDelay->start();
  else
    done(1);
}

void TQuickMapMIDIForm::QuickMapDelayTimer() {
  if (AutoSequence) {
    server_.SetQuickMapWindow(receiver_);
    Sides[1].LearnButton->setChecked(true);
  }
  QuickMapDelay->stop();
}

void TQuickMapMIDIForm::ControllerComboChange(int side) {
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  std::uint8_t oldType = 0;
  int channel = 0, number = 0;
  client->GetSource(oldType, channel, number);
  const int type = QuickMapIndexToType(Sides[side].ControllerCombo->currentIndex());
  number = QuickMapNumberForType(type, number);
  client->SetSource(std::uint8_t(type), channel, number);
  Sides[side].NumberEdit->SetValue(number);
  UpdateEnables(side, type);
  DocumentChanged();
}

void TQuickMapMIDIForm::ChannelComboChange(int side) {
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client->GetSource(type, channel, number);
  client->SetSource(type, Sides[side].ChannelCombo->currentIndex(), number);
  DocumentChanged();
}

void TQuickMapMIDIForm::ControlNumberEditChange(int side, double value) {
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  std::uint8_t type = 0;
  int channel = 0, number = 0;
  client->GetSource(type, channel, number);
  client->SetSource(type, channel, int(value));
  DocumentChanged();
}

TQuickMapMIDIForm& QuickMapMIDIForm() {
  static TQuickMapMIDIForm* form = new TQuickMapMIDIForm;
  return *form;
}
