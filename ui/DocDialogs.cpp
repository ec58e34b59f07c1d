/*
 * Document-level prompts, and the pane layout stored in a document's application section.
 * ForgeDocDialogs wraps the save-changes, revert, open and save questions and the report of
 * unknown contraption types. Between calls it remembers the last save name and updates the
 * document directory. ForgeDocAppData reads the "splitter:" and "visual1:" sections back into the
 * layout, and writes both sections with each value on its own tab-indented line.
 */
#include "ui/DocDialogs.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

#include "ui/App.h"
#include "ui/FileLocations.h"
#include "ui/TextUtils.h"
#include "ui/UnknownContraptionsFrm.h"

namespace {

// Each filter is a sequence of description and pattern pairs separated by "|".
const char* const kOpenFilter = "Patchforge document (*.pfg)|*.pfg|All files (*.*)|*.*";
const char* const kSaveFilter = "Patchforge document (*.pfg)|*.pfg|All documents (*.*)|*.*";

// Discards the rest of the current line, its newline included.
void SkipLine(std::istream& is) { is.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

} // namespace

ForgeDocDialogs::ForgeDocDialogs(QWidget* owner, std::function<void()> waitForMouseUp)
    : owner_(owner),
      waitForMouseUp_(waitForMouseUp ? std::move(waitForMouseUp) : std::function<void()>(WaitForMouseUp)) {}

// Yes means save and No means discard, both uncancelled; any other result, such as closing the
// box, cancels.
bool ForgeDocDialogs::AskSaveChanges(bool& cancel) {
  switch (Dialogs().MessageBox("The current document has been modified.\n\nDo you want to save the changes?",
                               kApplicationTitle, TMsgButtons::YesNoCancel, TMsgIcon::Warning)) {
  case TModalResult::Yes:
    cancel = false;
    return true;
  case TModalResult::No:
    cancel = false;
    return false;
  default:
    cancel = true;
    return false;
  }
}

bool ForgeDocDialogs::ConfirmRevert() {
  return Dialogs().MessageBox("Reverting the document will discard all changes since the last save "
                              "operation\n\nAre you sure you want to revert?",
                              kApplicationTitle, TMsgButtons::YesNo, TMsgIcon::Warning) == TModalResult::Yes;
}

std::optional<std::string> ForgeDocDialogs::AskOpenFileName() {
  auto name = Dialogs().AskOpenFileName(owner_, "Open", kOpenFilter, DocumentDirectory());
  // Unlike AskSaveFileName, the wait runs even when the dialog is cancelled.
  waitForMouseUp_();
  if (!name) return std::nullopt;
  SetDocumentDirectory(*name);
  return name;
}

std::optional<std::string> ForgeDocDialogs::AskSaveFileName() {
  // A document with its own path starts the dialog there. Otherwise the dialog starts at the last
  // name saved through this object, or at the document directory when there is none.
  if (PFDocument* doc = CurrentDocument(); doc && doc->HasPath()) lastSaveName_ = doc->GetPath();
  const std::string start = lastSaveName_.empty() ? DocumentDirectory() : lastSaveName_;
  auto name = Dialogs().AskSaveFileName(owner_, "Save", kSaveFilter, ".pfg", start);
  if (!name) return std::nullopt;
  waitForMouseUp_();
  lastSaveName_ = *name;
  SetDocumentDirectory(*name);
  return name;
}

void ForgeDocDialogs::ReportUnknownContraptions(const std::vector<std::string>& typeNames) {
  UnknownContraptionsForm().ShowTypes(typeNames);
}

void ForgeDocDialogs::ShowMessage(const std::string& text, const std::string& caption) {
  Dialogs().MessageBox(text, caption, TMsgButtons::OK, TMsgIcon::None);
}

void ForgeDocAppData::ApplyWidth(int width) {
  // std::max keeps the upper bound from falling below 0, which std::clamp requires. For example, a
  // maximum of -5 clamps any width to 0.
  layout_.SetPatcherPaneWidth(std::clamp(width, 0, std::max(0, layout_.MaxPatcherPaneWidth())));
}

// Returns true for either keyword it owns, even when a value fails to parse; false leaves the
// section to another reader.
bool ForgeDocAppData::ReadSection(const std::string& keyword, std::istream& is) {
  if (keyword == "splitter:") {
    int width = 0;
    if (!(is >> width)) return true; // the reader sees the stream's failure
    SkipLine(is);
    ApplyWidth(width);
    return true;
  }
  if (keyword == "visual1:") {
    int width = 0, patcher = 0, properties = 0;
    if (!(is >> width)) return true;
    SkipLine(is);
    // Each value is applied as soon as it is read. If the properties flag fails, the patcher
    // visibility stays applied but the width is never set.
    if (!(is >> patcher)) return true;
    SkipLine(is);
    layout_.SetPatcherPaneVisible(patcher != 0);
    if (!(is >> properties)) return true;
    SkipLine(is);
    layout_.SetPropertiesPaneVisible(properties != 0);
    // The width last: it is limited by the area the visible panes share.
    ApplyWidth(width);
    return true;
  }
  return false;
}

void ForgeDocAppData::WriteSections(std::ostream& os) {
  // Plain decimal whatever locale the stream carries.
  const std::string width = std::to_string(layout_.PatcherPaneWidth());
  // The width goes into both sections, with visual1: after splitter:, so reading both back applies
  // the visual1: width last.
  os << "splitter:\n\t" << width << "\n";
  os << "visual1:\n\t" << width << "\n\t" << (layout_.PatcherPaneVisible() ? "1" : "0") << "\n\t"
     << (layout_.PropertiesPaneVisible() ? "1" : "0") << "\n";
}
