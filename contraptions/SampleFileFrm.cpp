/*
 * Shows a sample player's stored file name with an icon for its state, and runs the sound-file
 * dialog that sets it. Both depend on SampleLoadFailed, which compares the slot's newest outcome
 * with the name the property holds now. The dialog stores the choice, asks the slot to read it,
 * waits for the load, then refreshes the form.
 */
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

// The widgets are children of the form. The panel keeps references to the form, property and slot,
// which must outlive it.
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
  std::string why;
  const bool failed = SampleLoadFailed(file_, slot_, &why);
  // The test is on the shortened text. A load failure turns even a file that exists into the
  // exclamation icon.
  if (FileNameLabel->text().isEmpty())
    picture_ = "ZBLANK";
  else if (SoundfileExists(name) && !failed)
    picture_ = "SMALLWAVEFILE";
  else
    picture_ = "SMALLEXCLAMATION";
  FileIconImage->setPixmap(SoundEditorPicture(picture_));
  FilePanel->setToolTip(QString::fromStdString(why));
}

void PFSampleFilePanel::FileOpenButtonClick() { ChooseSampleFile(form_, file_, slot_); }

bool SampleLoadFailed(const SXCStringProperty& file, const PFSampleSlot& slot, std::string* why) {
  const PFSampleSlot::Outcome last = slot.LastOutcome();
  // An outcome for another name, such as the file chosen before, counts as no failure, and why is
  // emptied.
  const bool failed = last.name == file.GetText() && !last.message.empty();
  if (why) *why = failed ? last.message : std::string();
  return failed;
}

bool ChooseSampleFile(TContraptionForm& form, SXCStringProperty& file, PFSampleSlot& slot) {
  const std::string stored = file.GetText();
  // With nothing stored, the dialog opens on the sound folder with a *.wav pattern.
  const std::string initial = stored.empty() ? SoundfileDirectory() + "/*.wav" : ResolveSoundfilePath(stored);
  const auto chosen = ChooseSoundfile("Select a Soundfile...", initial, false);
  // A cancelled or empty choice leaves the property and the slot untouched.
  if (!chosen || chosen->empty()) return false;
  SetSoundfileDirectory(*chosen);
  file.SetValue(MakeRelativeSoundfilePath(*chosen));
  // Read now, so a file the player cannot hold is named while the choice is
  // fresh; the sound goes on meanwhile.
  slot.Request();
  PFWaitForSampleLoads();
  const PFSampleSlot::Outcome last = slot.LastOutcome();
  // The outcome is taken before the form refreshes, and its message is shown only after the
  // controls and the document are updated. True is returned even when the load failed.
  form.UpdateCustomControls();
  form.PropertyEdited();
  if (!last.message.empty())
    Dialogs().MessageBox(last.message, kApplicationTitle, TMsgButtons::OK, TMsgIcon::Warning);
  return true;
}
