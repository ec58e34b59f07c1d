#include "contraptions/SampleFileFrm.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

#include "controls/CXFlatButton.h"
#include "core/Property.h"
#include "engine/SampleFile.h"
#include "ui/App.h"
#include "ui/ContraptionForm.h"
#include "ui/FileLocations.h"
#include "ui/SoundInFrm.h"
#include "ui/TextUtils.h"

PFSampleFilePanel::PFSampleFilePanel(TContraptionForm& form, SXCStringProperty& file, PFSampleSlot& slot,
                                     int width)
    : form_(form), file_(file), slot_(slot) {
  Label1 = new QLabel(QStringLiteral("File:"), &form);
  Label1->move(3, 25);
  FilePanel = new QFrame(&form);
  FilePanel->setFrameShape(QFrame::Panel);
  FilePanel->setFrameShadow(QFrame::Sunken);
  FilePanel->setGeometry(24, 22, width, 20);
  FileIconImage = new QLabel(FilePanel);
  FileIconImage->setGeometry(2, 2, 16, 16);
  FileIconImage->setScaledContents(true);
  FileNameLabel = new QLabel(FilePanel);
  FileNameLabel->setGeometry(21, 3, 270, 13);
  FileOpenButton = new CXFlatButton(FilePanel);
  FileOpenButton->setGeometry(width - 21, 1, 20, 18);
  FileOpenButton->SetCaption("...");
  FileOpenButton->SetHint("Select File");
  FileOpenButton->OnClick = [this](QWidget*) { FileOpenButtonClick(); };
}

void PFSampleFilePanel::Refresh() {
  const std::string name = file_.GetText();
  FileNameLabel->setText(QString::fromStdString(
      EllipsizePath(name, QFontMetrics(FileNameLabel->font()), FileNameLabel->width())));
  // A file that is there may still be one the player cannot hold.
  const PFSampleSlot::Outcome last = slot_.LastOutcome();
  const bool failed = last.name == name && !last.message.empty();
  if (FileNameLabel->text().isEmpty())
    picture_ = "ZBLANK";
  else if (SoundfileExists(name) && !failed)
    picture_ = "SMALLWAVEFILE";
  else
    picture_ = "SMALLEXCLAMATION";
  FileIconImage->setPixmap(SoundEditorPicture(picture_));
  FilePanel->setToolTip(failed ? QString::fromStdString(last.message) : QString());
}

void PFSampleFilePanel::FileOpenButtonClick() {
  const std::string stored = file_.GetText();
  const std::string initial = stored.empty() ? SoundfileDirectory() + "/*.wav" : ResolveSoundfilePath(stored);
  const auto chosen = ChooseSoundfile("Select a Soundfile...", initial, false);
  if (!chosen || chosen->empty()) return;
  SetSoundfileDirectory(*chosen);
  file_.SetValue(MakeRelativeSoundfilePath(*chosen));
  // Read now, so a file the player cannot hold is named while the choice is
  // fresh; the sound goes on meanwhile.
  slot_.Request();
  PFWaitForSampleLoads();
  const PFSampleSlot::Outcome last = slot_.LastOutcome();
  form_.UpdateCustomControls();
  form_.PropertyEdited();
  if (!last.message.empty())
    Dialogs().MessageBox(last.message, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Warning);
}
