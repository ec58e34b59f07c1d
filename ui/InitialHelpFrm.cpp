/*
 * Builds the welcome dialog that offers the help introduction. Yes shows help context 2000 and
 * closes with Yes, and No closes with No. The title bar has no close button. ShowWelcomePrompt
 * skips the dialog while the settings key exists, shows the single dialog modally otherwise, and
 * creates the key when the check box is ticked.
 */
#include "ui/InitialHelpFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/registry/Registry.h"
#include "ui/App.h"
#include "ui/HelpFile.h"
#include "ui/TextUtils.h"

TInitialHelpForm::TInitialHelpForm(QWidget* parent) : QDialog(parent) {
  setObjectName("InitialHelpForm");
  setWindowTitle("Welcome to Patchforge");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  icon->setFixedSize(32, 32);

  const QString text =
      QStringList{
          "Welcome to Patchforge!",
          "",
          "The help file contains an introductory section to help you get started using "
          "Patchforge. Would you like to view the introduction now?",
      }
          .join("\n");
  auto* memo = MakeNoticeMemo(this, text);
  memo->setMinimumSize(380, 90);

  noFuture_ = new QCheckBox("Don't display this message in the future", this);
  noFuture_->setObjectName("NoFutureCheckBox");

  button1_ = new QPushButton("&Yes", this);
  button1_->setObjectName("Button1");
  button1_->setDefault(true);
  button2_ = new QPushButton("&No", this);
  button2_->setObjectName("Button2");
  connect(button1_, &QPushButton::clicked, this, [this] {
    // The help is shown before the dialog closes, and the result is Yes whether or not the topic
    // could be shown; ShowHelpContext reports a missing help set itself.
    ShowHelpContext(kIntroductionHelpContext);
    done(int(TModalResult::Yes));
  });
  connect(button2_, &QPushButton::clicked, this, [this] { done(int(TModalResult::No)); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(memo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(noFuture_);
  buttons->addStretch(1);
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

TInitialHelpForm& InitialHelpForm() {
  static TInitialHelpForm* form = new TInitialHelpForm;
  return *form;
}

void ShowWelcomePrompt() {
  {
    Registry reg;
    if (reg.KeyExists(kDontRequestInitialHelpKey)) return;
  }
  TInitialHelpForm& form = InitialHelpForm();
  Dialogs().ShowModal(form);
  // The check box is read after the dialog has closed, so its state counts whichever way the
  // dialog ended.
  if (form.NoFutureCheckBox()->isChecked()) {
    Registry reg;
    reg.CreateKey(kDontRequestInitialHelpKey);
  }
}
