/*
 * Builds the About dialog with an icon beside a notice memo and an OK button at the bottom right.
 * The memo holds the product name, version and trademark notices. AboutForm makes the dialog once,
 * on its first call. ShowAboutForm shows it through the dialog service, so an installed service
 * decides how it runs.
 */
#include "ui/AboutFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/App.h"
#include "ui/TextUtils.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About Patchforge");
  // Keeps only the title and close button, with no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* icon = new QLabel(this);
  icon->setObjectName("IconImage");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(32, 32));
  icon->setFixedSize(32, 32);

  // Each entry becomes one memo line, and the empty entries make blank lines.
  const QString text =
      QStringList{
          "Patchforge",
          kVersionText,
          "Copyright (c) Tallowcrest. All rights reserved.",
          "",
          "",
          "VST is a trademark of Steinberg Media Technologies GmbH.",
          "Plug-in support follows the VST 2 plug-in interface",
          "as published by Steinberg.",
      }
          .join("\n");
  memo_ = MakeNoticeMemo(this, text);
  memo_->setMinimumSize(340, 150);

  button1_ = MakeNoticeOkButton(this);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(memo_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button1_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

TAboutForm& AboutForm() {
  // Has no parent and is never deleted, so it lasts until the process ends.
  static TAboutForm* form = new TAboutForm;
  return *form;
}

// Goes through Dialogs(), so a service installed with SetDialogService replaces exec.
void ShowAboutForm() { Dialogs().ShowModal(AboutForm()); }
