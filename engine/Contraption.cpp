/*
 * Implements contraptions, the document's named wrappers around a signal processor, along with the
 * per-type naming that gives each one a name and a number. A PFContraptionMaker registers itself
 * with the factory. Each PFContraption asks its maker for a name, registers with the factory, and
 * on destruction unregisters and hands its number back. Low numbers come from PFInstanceNumberer's
 * bit words, and later ones from PFInstanceNumbersBeyond's runs of free numbers. A contraption
 * also owns its preset slots, moved through a clipboard as tagged text, and writes and reads its
 * document record: type, name, properties, presets, an empty reserved list and its form state.
 */
#include "engine/Contraption.h"

#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>

#include "core/Preset.h"
#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/PropertyControllerTable.h"

namespace {

// The clipboard used until SetClipboard installs another one; it holds only text set within this
// process.
class PFLocalClipboard final : public PFClipboard {
public:
  bool HasText() override { return has_; }
  std::string GetText() override { return text_; }
  void SetText(const std::string& text) override {
    text_ = text;
    has_ = true;
  }

private:
  std::string text_;
  bool has_ = false;
};

PFLocalClipboard localClipboard;
PFClipboard* clipboard = nullptr;
// Empty until SetHelpHandler is called; ShowHelp does nothing while it is empty.
PFHelpHandler helpHandler;

// Preset clipboard text has the form "preset: <type> <values>".
constexpr std::string_view PresetTag = "preset: ";

bool ValidSlot(int n) { return n >= 0 && n < PFContraption::PresetCount; }

// Reads a decimal number of at most 9 digits that ends `name` right after an
// underscore; 0 when the name has no such ending.
int TrailingNumber(std::string_view name) {
  // Examples: "Reverb_12" gives 12 and "Reverb_0012" also gives 12. "Reverb12" (no underscore) and
  // "12" (nothing before the digits) give 0. A ten-digit ending gives 0, since its ninth digit
  // from the end is not preceded by '_'. Nine digits keep n below 10^9, inside int.
  std::size_t digits = 0;
  while (digits < 9 && digits < name.size()) {
    const char c = name[name.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  if (digits == 0 || digits == name.size() || name[name.size() - 1 - digits] != '_') return 0;
  int n = 0;
  for (std::size_t i = name.size() - digits; i < name.size(); ++i) n = n * 10 + (name[i] - '0');
  return n;
}

} // namespace

void SetClipboard(PFClipboard* c) { clipboard = c; }
PFClipboard& Clipboard() { return clipboard ? *clipboard : localClipboard; }
void SetHelpHandler(PFHelpHandler handler) { helpHandler = std::move(handler); }

// ---------------------------------------------------------------------------
// PFInstanceNumberer

int PFInstanceNumberer::Allocate() {
  // Full words are skipped whole. The result is 1-based: word 1, bit 3 gives 32 + 3 + 1 = 36. The
  // result is 0 when every bit is set.
  for (std::size_t w = 0; w < words_.size(); ++w) {
    if (words_[w] == 0xffffffffu) continue;
    for (int bit = 0; bit < 32; ++bit) {
      if ((words_[w] & (1u << bit)) == 0) {
        words_[w] |= 1u << bit;
        return static_cast<int>(w) * 32 + bit + 1;
      }
    }
  }
  return 0;
}

bool PFInstanceNumberer::IsFree(int n) const {
  // Numbers outside 1 to Capacity are never free here. This includes the 0 that TrailingNumber
  // returns for a name without a number.
  if (n < 1 || n > Capacity) return false;
  return (words_[(n - 1) / 32] & (1u << ((n - 1) % 32))) == 0;
}

void PFInstanceNumberer::Mark(int n) {
  // Out-of-range numbers are ignored by both Mark and Release.
  if (n >= 1 && n <= Capacity) words_[(n - 1) / 32] |= 1u << ((n - 1) % 32);
}

void PFInstanceNumberer::Release(int n) {
  if (n >= 1 && n <= Capacity) words_[(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

// ---------------------------------------------------------------------------
// PFInstanceNumbersBeyond

int PFInstanceNumbersBeyond::Allocate() {
  // Each entry of free_ maps the first number of a free run to its last. This expects at least one
  // run. The lowest number is taken: run [n, last] gives n and leaves [n + 1, last], and a
  // one-number run disappears.
  auto run = free_.begin();
  const int n = run->first;
  const int last = run->second;
  free_.erase(run);
  if (n < last) free_.emplace_hint(free_.end(), n + 1, last);
  return n;
}

bool PFInstanceNumbersBeyond::IsFree(int n) const {
  // The run starting just before or at n is the only one that can hold it.
  auto run = free_.upper_bound(n);
  if (n < First || run == free_.begin()) return false;
  return n <= std::prev(run)->second;
}

void PFInstanceNumbersBeyond::Release(int n) {
  // Numbers below First, and numbers already free, are ignored, so runs never overlap. Example:
  // runs [5,5] and [7,9], releasing 6, absorb [7,9] and then extend [5,5] to [5,9].
  if (n < First || IsFree(n)) return;
  int last = n;
  if (auto after = free_.find(n + 1); after != free_.end()) {
    last = after->second;
    free_.erase(after);
  }
  auto before = free_.lower_bound(n);
  if (before != free_.begin() && std::prev(before)->second == n - 1)
    std::prev(before)->second = last;
  else
    free_.emplace(n, last);
}

// ---------------------------------------------------------------------------
// PFContraptionMaker

PFContraptionMaker::PFContraptionMaker(std::string typeName, std::string category, int helpContext,
                                       bool fixedName)
    : typeName_(std::move(typeName)), category_(std::move(category)), helpContext_(helpContext),
      fixedName_(fixedName) {
  // Registration hands the factory a pointer; the maker must outlive its use there.
  index_ = ContraptionFactory().RegisterMaker(this);
}

PFContraptionMaker::~PFContraptionMaker() = default;

TContraptionForm* PFContraptionMaker::CreateForm(PFContraption& contraption) {
  return formFactory_ ? formFactory_(contraption) : nullptr;
}

void PFContraptionMaker::ShowHelp() const {
  // A help context of 0 means the type has no help.
  if (helpContext_ != 0 && helpHandler) helpHandler(helpContext_);
}

std::string PFContraptionMaker::NameInstance(std::string_view requestedName, int& number) {
  // Stays 0 when no number is taken, as for fixed-name types.
  number = 0;
  PFContraptionFactory& factory = ContraptionFactory();
  // The input/output types exist once and always bear their type name.
  if (fixedName_) return typeName_;

  // A requested name keeps its number when that number is free for this type
  // and no live contraption already bears the name.
  // Names are written bare in documents, so one with blanks or quotes could
  // never be read back.
  const bool writable = requestedName.find_first_of(" \t\r\n\"") == std::string_view::npos;
  // A requested name is kept only when it is non-empty, writable, its number is free for this type
  // and no contraption bears it. "Reverb_3" stays when 3 is free. "MyReverb" has number 0, which
  // is never free, so it gets a fresh name.
  if (!requestedName.empty() && writable) {
    const int n = TrailingNumber(requestedName);
    if (numberer_.IsFree(n) && !factory.FindContraption(requestedName)) {
      // Marked so Allocate never hands the same number out again.
      numberer_.Mark(n);
      number = n;
      return std::string(requestedName);
    }
  }

  // The lowest free number; past the numberer's range the count goes on.
  // Another type's requested name may have taken "Type_n" for a number that
  // is free here: skip such numbers, then give them back.
  std::vector<int> skipped;
  std::string name;
  for (;;) {
    int n = numberer_.Allocate();
    if (n == 0) n = beyond_.Allocate();
    name = typeName_ + "_" + std::to_string(n);
    // Numbers that collide stay taken while the loop runs, so each Allocate returns a new one.
    // Example: if another type's contraption holds "Reverb_1", then 1 is skipped, "Reverb_2" is
    // chosen, and 1 is given back afterwards.
    if (!factory.FindContraption(name)) {
      number = n;
      break;
    }
    skipped.push_back(n);
  }
  for (int n : skipped) Release(n);
  return name;
}

void PFContraptionMaker::Release(int number) {
  // Numbers go back to whichever pool First says they came from.
  if (number < PFInstanceNumbersBeyond::First)
    numberer_.Release(number);
  else
    beyond_.Release(number);
}

void PFContraptionMaker::ReleaseInstanceName(PFContraption& contraption) {
  Release(contraption.GetInstanceNumber());
}

// ---------------------------------------------------------------------------
// PFContraption

PFContraption::PFContraption(PFContraptionMaker* maker, std::string_view requestedName,
                             SXSignalProcessor* processor, bool ownsProcessor)
    : maker_(maker), processor_(processor), ownsProcessor_(ownsProcessor) {
  // Other contraptions' GetConnection reaches this contraption through this back-pointer from the
  // processor.
  processor_->owner = this;
  SXPropertyTable* table = processor_->GetPropertyTable();
  // One preset per slot, each bound to the processor's property table.
  for (auto& preset : presets_) preset = std::make_unique<SXPreset>(table);
  formState_ = std::make_unique<TContraptionFormState>(this);
  name_ = maker_->NameInstance(requestedName, instanceNumber_);
  // Registered only after naming, so NameInstance's FindContraption checks never see this
  // contraption itself.
  ContraptionFactory().RegisterContraption(this);
}

PFContraption::~PFContraption() {
  // Unregistering comes first, so the factory stops finding a contraption that is being torn down.
  // The processor is deleted last, and only when this contraption owns it.
  ContraptionFactory().UnregisterContraption(this);
  maker_->ReleaseInstanceName(*this);
  formState_.reset();
  controllerTable_.reset(); // before the processor whose properties it controls
  for (auto& preset : presets_) preset.reset();
  if (processor_ && ownsProcessor_) delete processor_;
}

// GUI thread; takes the graph lock to publish a new table.
PFPropertyControllerTable* PFContraption::GetControllerTable() {
  if (!controllerTable_) {
    // Built outside the lock, so the lock covers only the pointer assignment.
    auto made = std::make_unique<PFPropertyControllerTable>(this);
    SXDynSigContext* context = processor_ ? processor_->Context() : nullptr;
    if (context) {
      std::lock_guard graph(context->lock);
      controllerTable_ = std::move(made);
    } else {
      controllerTable_ = std::move(made);
    }
  }
  return controllerTable_.get();
}

void PFContraption::DetachProcessor() {
  // The owner is cleared only while it still points at this contraption.
  if (processor_ && processor_->owner == this) processor_->owner = nullptr;
}

void PFContraption::PropertyChanged(SXProperty& property, bool immediately) {
  PFContraptionFormHooks* hooks = ContraptionFormHooks();
  // Nothing is forwarded when no hooks are installed or no form is open.
  if (hooks && formState_->form) hooks->PropertyChanged(*formState_->form, property, immediately);
}

void PFContraption::PropertiesChanged(bool immediately) {
  PFContraptionFormHooks* hooks = ContraptionFormHooks();
  if (hooks && formState_->form) hooks->AllPropertiesChanged(*formState_->form, immediately);
}

int PFContraption::GetInletCount() const { return processor_->InletCount(); }
int PFContraption::GetOutletCount() const { return processor_->OutletCount(); }

int PFContraption::GetConnectionCount() const {
  int count = 0;
  for (const auto& inlet : processor_->inlets) count += static_cast<int>(inlet->sources.size());
  return count;
}

// n counts sources across inlets in order. With 2 sources on inlet 0 and 3 on inlet 1, n = 3 gives
// inlet 1, source 1. This relies on every pipe's owner being a PFContraption.
bool PFContraption::GetConnection(int n, int& inlet, PFContraption*& source, int& outlet) const {
  if (n < 0) return false;
  for (std::size_t i = 0; i < processor_->inlets.size(); ++i) {
    const auto& sources = processor_->inlets[i]->sources;
    if (static_cast<std::size_t>(n) < sources.size()) {
      inlet = static_cast<int>(i);
      source = static_cast<PFContraption*>(sources[n]->pipe->owner);
      outlet = sources[n]->outlet;
      return true;
    }
    n -= static_cast<int>(sources.size());
  }
  return false;
}

void PFContraption::GetPatcherPosition(int& x, int& y) const {
  x = formState_->x;
  y = formState_->y;
}

void PFContraption::SetPatcherPosition(int x, int y) {
  formState_->x = x;
  formState_->y = y;
}

// ---------------------------------------------------------------------------
// Presets

bool PFContraption::IsPresetFilled(int n) const { return ValidSlot(n) && presets_[n]->IsSet(); }

SXPreset* PFContraption::GetPreset(int n) const { return ValidSlot(n) ? presets_[n].get() : nullptr; }

void PFContraption::StorePreset(int n) {
  if (!ValidSlot(n)) return;
  // The stored slot becomes the current preset.
  presets_[n]->Capture();
  currentPreset_ = n;
  DocumentChanged();
}

void PFContraption::RecallPreset(int n) {
  // Recalling the current preset again does nothing. Otherwise the processor learns of the new
  // values under the graph lock whenever it belongs to a context.
  if (!ValidSlot(n) || n == currentPreset_) return;
  presets_[n]->Recall();
  if (SXDynSigContext* context = processor_->Context()) {
    std::lock_guard guard(context->lock);
    processor_->PropertiesChanged();
  } else {
    processor_->PropertiesChanged();
  }
  currentPreset_ = n;
  DocumentChanged();
}

void PFContraption::ClearPreset(int n) {
  if (!ValidSlot(n)) return;
  presets_[n]->Clear();
  // Clearing the current slot leaves no current preset (-1).
  if (currentPreset_ == n) currentPreset_ = -1;
  DocumentChanged();
}

void PFContraption::ClearCurrentPreset() {
  currentPreset_ = -1;
  DocumentChanged();
}

std::string PFContraption::PresetClipboardText(int n) const {
  std::ostringstream os;
  // The classic locale keeps '.' as the decimal separator whatever the global locale is.
  os.imbue(std::locale::classic());
  os << PresetTag << GetTypeName() << ' ';
  if (ValidSlot(n)) presets_[n]->Write(os);
  return os.str();
}

bool PFContraption::IsPresetTextOfThisType(const std::string& text, std::string* presetText) const {
  // The type must match whole: "Reverb2" presets do not fit a "Reverb".
  const std::string& type = GetTypeName();
  // The length test ensures a character follows the type name. That character must be a blank, so
  // "preset: Reverb2 ..." is refused for a "Reverb".
  if (text.size() <= PresetTag.size() + type.size() || text.compare(0, PresetTag.size(), PresetTag) != 0 ||
      text.compare(PresetTag.size(), type.size(), type) != 0)
    return false;
  const char after = text[PresetTag.size() + type.size()];
  if (after != ' ' && after != '\t') return false;
  // Exactly one separator is dropped; the rest is the preset's own text.
  if (presetText) *presetText = text.substr(PresetTag.size() + type.size() + 1);
  return true;
}

void PFContraption::CopyPreset(int n) {
  if (ValidSlot(n)) Clipboard().SetText(PresetClipboardText(n));
}

void PFContraption::CutPreset(int n) {
  if (!ValidSlot(n)) return;
  CopyPreset(n);
  ClearPreset(n);
}

bool PFContraption::ClipboardHasPreset() {
  PFClipboard& board = Clipboard();
  return board.HasText() && IsPresetTextOfThisType(board.GetText());
}

void PFContraption::PastePreset(int n) {
  if (!ValidSlot(n)) return;
  PFClipboard& board = Clipboard();
  if (!board.HasText()) return;
  std::string values;
  // After the paste, the slot no longer matches what was last recalled, so it stops being current.
  if (!IsPresetTextOfThisType(board.GetText(), &values)) return;
  std::istringstream is(values);
  is.imbue(std::locale::classic());
  presets_[n]->Read(is);
  if (currentPreset_ == n) currentPreset_ = -1;
  DocumentChanged();
}

// ---------------------------------------------------------------------------
// Record

std::ostream& PFContraption::Write(std::ostream& os) {
  // The record layout is "type\tname\t<properties>\t{ p0, p1, ... }{ }<form state>\t".
  os << GetTypeName() << '\t' << name_ << '\t';
  processor_->WriteProperties(os);
  os << "\t{ ";
  for (int i = 0; i < PresetCount; ++i) {
    if (i > 0) os << ", ";
    presets_[i]->Write(os);
  }
  os << " }{ }" << *formState_ << '\t';
  return os;
}

std::istream& PFContraption::Read(std::istream& is) {
  processor_->ReadProperties(is);
  // The current preset is reset even when the properties fail to read.
  currentPreset_ = -1;
  if (!is) return is;

  char c = 0;
  if (!(is >> c) || c != '{') {
    is.setstate(std::ios::failbit);
    return is;
  }
  // "{ }" is an empty preset list, which leaves every slot as it was.
  if (!(is >> c)) return is;
  if (c != '}') {
    is.putback(c);
    for (int i = 0; i < PresetCount; ++i) {
      // Each preset must be followed by ',' or '}'.
      if (!presets_[i]->Read(is) || !(is >> c)) {
        is.setstate(std::ios::failbit);
        return is;
      }
      if (c == '}') break; // a shorter list leaves the remaining slots as they are
      // More than PresetCount entries, or any other separator, fails the record.
      if (c != ',' || i == PresetCount - 1) {
        is.setstate(std::ios::failbit);
        return is;
      }
    }
  }

  // The reserved list, always empty.
  char open = 0, close = 0;
  // The reserved list is read as the two characters '{' and '}', with any blanks before each one
  // skipped.
  if (!(is >> open >> close) || open != '{' || close != '}') {
    is.setstate(std::ios::failbit);
    return is;
  }
  // The form state comes last in the record.
  return is >> *formState_;
}
