/*
 * Holds one contraption's editor state and streams it as a braced record. The editor itself is
 * made, attached, shown, placed and deleted only through the hooks set by the user interface, so
 * without hooks none opens. A record read as open sets openWithoutForm and opens the editor at
 * once, unless a PFDeferredFormOpening is alive, in which case OpenMarkedForm opens it later.
 * Writing first asks the hooks for the editor's current position.
 */
#include "engine/ContraptionFormState.h"

#include <istream>
#include <ostream>

#include "engine/Contraption.h"
#include "engine/Document.h"

namespace {
PFContraptionFormHooks* formHooks = nullptr;
// The number of live PFDeferredFormOpening objects, so nested ones add up and opening resumes only
// when all are gone.
int deferredOpening = 0;

// One non-blank character that must be `expected` (any, for 0); fails the
// stream otherwise. The placeholders are taken as they come.
bool Expect(std::istream& is, char expected) {
  char c = 0;
  // The >> operator skips blanks, so spacing between fields does not matter.
  if (!(is >> c)) return false;
  if (expected != 0 && c != expected) {
    is.setstate(std::ios::failbit);
    return false;
  }
  return true;
}
} // namespace

PFDeferredFormOpening::PFDeferredFormOpening() { ++deferredOpening; }
PFDeferredFormOpening::~PFDeferredFormOpening() { --deferredOpening; }

void SetContraptionFormHooks(PFContraptionFormHooks* hooks) { formHooks = hooks; }
PFContraptionFormHooks* ContraptionFormHooks() { return formHooks; }

TContraptionFormState::TContraptionFormState(PFContraption* contraption) : contraption(contraption) {}

TContraptionFormState::~TContraptionFormState() {
  if (form && formHooks) {
    TContraptionForm* f = form;
    form = nullptr; // the editor's destructor calls FormClosed on us
    formHooks->DeleteForm(f);
  }
}

void TContraptionFormState::ShowForm() {
  if (!formHooks) return;
  // No editor is made without a contraption, or when the type's maker gives none.
  if (!form && contraption) {
    TContraptionForm* made = contraption->CreateForm();
    if (made) {
      form = made;
      openWithoutForm = false;
      formHooks->AttachForm(*this, *made);
    }
  }
  if (form) formHooks->ShowForm(*form);
}

void TContraptionFormState::OpenMarkedForm() {
  if (openWithoutForm && !form) {
    ShowForm();
    // Stays marked when no editor could be made, so writing still records the editor as open.
    openWithoutForm = form == nullptr;
  }
}

void TContraptionFormState::FormClosed() {
  form = nullptr;
  openWithoutForm = false;
  DocumentChanged();
}

std::ostream& operator<<(std::ostream& os, TContraptionFormState& state) {
  // Saved first so that top and left give where the editor sits now.
  if (state.form && formHooks) formHooks->SavePosition(state, *state.form);
  const bool open = state.form != nullptr || state.openWithoutForm;
  os << "{ " << state.x << ' ' << state.y << ' ' << (open ? 'T' : 'F') << " Z Z " << state.top << ' '
     << state.left << " Z Z Z Z "
     << " }";
  return os;
}

std::istream& operator>>(std::istream& is, TContraptionFormState& state) {
  // Read into locals so that a malformed record leaves the state unchanged; the fields are set
  // only after the closing brace.
  std::int32_t x = 0, y = 0, top = -1, left = -1;
  char open = 0;
  if (!Expect(is, '{') || !(is >> x >> y >> open)) return is;
  if (open != 'T' && open != 'F') {
    is.setstate(std::ios::failbit);
    return is;
  }
  if (!Expect(is, 0) || !Expect(is, 0) || !(is >> top >> left)) return is;
  for (int i = 0; i < 4; ++i)
    if (!Expect(is, 0)) return is;
  if (!Expect(is, '}')) return is;
  state.x = x;
  state.y = y;
  state.top = top;
  state.left = left;
  if (open == 'T') {
    state.openWithoutForm = true;
    // Opening is put off while a reader still holds the graph lock.
    if (deferredOpening == 0) state.OpenMarkedForm();
  }
  return is;
}
