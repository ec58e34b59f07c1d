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

// Each Sides entry is built with this form as parent and its own offsets. A null server or post
// falls back to the global instance, and the form keeps a reference to that object for its whole
// life.
TQuickMapMIDIForm::TQuickMapMIDIForm(QWidget* parent, PFMidiControlServer* server, PFMessagePost* post)
    : QDialog(parent), Sides{{this, 7, 32}, {this, 7, 149}},
      server_(server ? *server : PFMidiControlServer::Global()),
      post_(post ? *post : PFMessagePost::Global()) {
  setWindowTitle(QStringLiteral("Quick-Map MIDI Controller"));
  setFixedSize(387, 263);
  (new QLabel(QStringLiteral("Parameter:"), this))->move(8, 9);
  ParameterNameLabel = new QLabel(this);
  ParameterNameLabel->setGeometry(111, 9, 190, 16);
  for (int s = 0; s < 2; ++s) {
    Side& d = Sides[s];
    // User actions only: programmatic changes raise nothing.
    QObject::connect(d.ControllerCombo, &QComboBox::activated, this, [this, s] { ControllerComboChange(s); });
    QObject::connect(d.ChannelCombo, &QComboBox::activated, this, [this, s] { ChannelComboChange(s); });
    // The number edit reports through an OnChange callback rather than a Qt signal, so it is
    // hooked by assignment.
    d.NumberEdit->OnChange = [this, s](QWidget*, double v) { ControlNumberEditChange(s, v); };
    QObject::connect(d.LearnButton, &QToolButton::clicked, this, [this, s] { QuickMapButtonClick(s); });
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(304, 6, 75, 25);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(304, 35, 75, 25);
  // Both buttons only close the dialog. Every edit has already been written to the MIDI client, so
  // Cancel does not undo anything.
  QObject::connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
  // A single-shot 300 ms pause between learning the centre source and arming the learn button for
  // the width source.
  QuickMapDelay = new QTimer(this);
  QuickMapDelay->setInterval(300);
  QuickMapDelay->setSingleShot(true);
  QObject::connect(QuickMapDelay, &QTimer::timeout, this, [this] { QuickMapDelayTimer(); });
  // The default check is false while there is no main form, so learning stays off in that case.
  MidiControllersEnabled = [] { return MainForm && MainForm->Engine().MidiControllersEnabled(); };
  // One receiver id is used for two things: handing this form to the server as the quick-map
  // window, and detaching it from the post.
  receiver_ = post_.Attach(*this);
}

TQuickMapMIDIForm::~TQuickMapMIDIForm() {
  // The server's quick-map window is cleared only when it still names this form, so a window set
  // by someone else is left alone.
  if (server_.QuickMapWindow() == receiver_) server_.ClearQuickMapWindow();
  post_.Detach(receiver_);
}

PFMidiControlClient* TQuickMapMIDIForm::Client(int side) const {
  if (!Controller) return nullptr;
  // Returns null when the property has no secondary source, and always returns null outside
  // ShowForProperty, because Controller is cleared there.
  return side == 0 ? Controller->GetPrimaryMidiClient() : Controller->GetSecondaryMidiClient();
}

bool TQuickMapMIDIForm::ShowForProperty(PFContraption* contraption, int index, const SXPropertyInfo* info) {
  if (!contraption || !info) return false;
  ParameterNameLabel->setText(QString::fromStdString(contraption->GetName() + "." + info->name));
  // The table takes the graph lock while it makes the controller.
  Controller = contraption->GetControllerTable()->GetController(index);
  if (!Controller || !Controller->GetPrimaryMidiClient()) return false;
  const bool learn = MidiControllersEnabled && MidiControllersEnabled();
  Sides[0].Fill(*Controller->GetPrimaryMidiClient(), learn);
  // Unchecking side 1 first keeps a check left over from an earlier run from routing learned
  // sources to the width side.
  Sides[1].LearnButton->setChecked(false);
  if (Controller->GetSecondaryMidiClient()) {
    Sides[0].Group->setTitle(QStringLiteral("MIDI Control Source ( Center Value )"));
    Sides[1].Group->setTitle(QStringLiteral("MIDI Control Source ( Width )"));
    Sides[1].Fill(*Controller->GetSecondaryMidiClient(), learn);
    // With a single source, the dialog shrinks to 145 pixels high so that only the first group
    // shows.
    setFixedSize(387, 263);
  } else {
    Sides[0].Group->setTitle(QStringLiteral("MIDI Control Source"));
    Sides[1].LearnButton->setEnabled(false);
    setFixedSize(387, 145);
  }
  // Resetting the result keeps the previous run's OK or Cancel from lingering.
  setResult(0);
  FormShow();
  Dialogs().ShowModal(*this);
  FormHide();
  // Clearing Controller after the modal loop makes any learned-source message that arrives later a
  // no-op in ReceiveMessage.
  Controller = nullptr;
  return true;
}

void TQuickMapMIDIForm::FormShow() {
  // Learning starts by itself on opening whenever the first learn button is enabled. AutoSequence
  // then carries the form from the centre source to the width source.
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
  // Any click on a learn button ends the automatic sequence, so the user stays in control from
  // then on.
  AutoSequence = false;
  if (Sides[side].LearnButton->isChecked()) {
    server_.SetQuickMapWindow(receiver_);
    // Only one side learns at a time: arming one side unchecks the other.
    Sides[1 - side].LearnButton->setChecked(false);
  } else {
    server_.ClearQuickMapWindow();
  }
  DocumentChanged();
}

void TQuickMapMIDIForm::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message != PFWM_USER || !Controller) return;
  int side = -1;
  // The first side wins if both are checked. The second side is used only when a secondary client
  // exists.
  if (Sides[0].LearnButton->isChecked())
    side = 0;
  else if (Sides[1].LearnButton->isChecked() && Client(1))
    side = 1;
  if (side < 0) return;
  Sides[side].ApplyLearned(*Client(side), unsigned(wParam));
  DocumentChanged();
  if (!AutoSequence) return;
  // In automatic mode, a learned centre with an enabled width side starts the 300 ms delay. Any
  // other learned source, such as the width or a single-source property, closes the dialog with
  // result 1.
  if (side == 0 && Sides[1].LearnButton->isEnabled())
    QuickMapDelay->start();
  else
    done(1);
}

void TQuickMapMIDIForm::QuickMapDelayTimer() {
  // AutoSequence is checked again when the timer fires, so a manual edit during the pause cancels
  // the handover to the width side.
  if (AutoSequence) {
    server_.SetQuickMapWindow(receiver_);
    Sides[1].LearnButton->setChecked(true);
  }
  QuickMapDelay->stop();
}

void TQuickMapMIDIForm::ControllerComboChange(int side) {
  // Editing the controller type by hand stops the automatic learn sequence, and so do the channel
  // and number handlers below.
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  Sides[side].ApplyType(*client);
  DocumentChanged();
}

void TQuickMapMIDIForm::ChannelComboChange(int side) {
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  Sides[side].ApplyChannel(*client);
  DocumentChanged();
}

void TQuickMapMIDIForm::ControlNumberEditChange(int side, double value) {
  AutoSequence = false;
  PFMidiControlClient* client = Client(side);
  if (!client) return;
  Sides[side].ApplyNumber(*client, value);
  DocumentChanged();
}

TQuickMapMIDIForm& QuickMapMIDIForm() {
  // The instance is created on the first call and never deleted, so its destructor does not run at
  // exit.
  static TQuickMapMIDIForm* form = new TQuickMapMIDIForm;
  return *form;
}
