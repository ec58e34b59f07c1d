// The file panel of the sample players' editors ("BubbleBlower",
// "LoopPlayer"): the label "File:", the stored name shortened to fit with an
// icon for its state, and a button that opens the sound-file dialog.
#pragma once

#include <string>

class CXFlatButton;
class PFSampleSlot;
class QFrame;
class QLabel;
class SXCStringProperty;
class TContraptionForm;

// The sound-file dialog for a player's file property: the chosen file is
// stored relative to the search folders where it can be, read at once, and
// reported when it cannot be held; the form's custom controls follow and the
// edit marks the document. False when the dialog was cancelled. GUI thread.
bool ChooseSampleFile(TContraptionForm& form, SXCStringProperty& file, PFSampleSlot& slot);
// Whether the newest load of the slot failed for the name the property holds
// now, and why.
bool SampleLoadFailed(const SXCStringProperty& file, const PFSampleSlot& slot, std::string* why = nullptr);

class PFSampleFilePanel {
public:
  // Built on the form at the panel's place: 20 pixels high, `width` wide,
  // the button at its right end. GUI thread.
  PFSampleFilePanel(TContraptionForm& form, SXCStringProperty& file, PFSampleSlot& slot, int width);

  // The name and its icon: "ZBLANK" for none, "SMALLWAVEFILE" for a file
  // that is there, "SMALLEXCLAMATION" for one missing or that could not be
  // read (its hint says why).
  void Refresh();
  // The sound-file dialog: the chosen file is stored relative to the search
  // folders where it can be, read at once, and reported when it cannot be.
  void FileOpenButtonClick();

  const std::string& Picture() const { return picture_; }

  QLabel* Label1;
  QFrame* FilePanel;
  QLabel* FileIconImage;
  QLabel* FileNameLabel;
  CXFlatButton* FileOpenButton;

private:
  TContraptionForm& form_;
  SXCStringProperty& file_;
  PFSampleSlot& slot_;
  std::string picture_;
};
