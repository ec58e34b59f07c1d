// The saved state of one contraption's editor: where its node sits in the
// patcher, whether its editor is open and where the editor sits in the
// properties pane. The editors themselves belong to the user interface, which
// reaches this state through PFContraptionFormHooks.
#pragma once

#include <cstdint>
#include <iosfwd>

class PFContraption;
class TContraptionForm; // the user interface's editor base
class SXProperty;
class TContraptionFormState;

// What opening, placing and closing an editor needs from the user interface.
// Without hooks (headless tools, the engine's tests) no editor ever opens.
class PFContraptionFormHooks {
public:
  virtual ~PFContraptionFormHooks() = default;
  // A new editor: caption it with the instance name, give it its state and
  // put it into the properties pane.
  virtual void AttachForm(TContraptionFormState& state, TContraptionForm& form) = 0;
  // Show it, bring it to the front and scroll it into view.
  virtual void ShowForm(TContraptionForm& form) = 0;
  // Store the editor's left and top (pane scroll offsets included) into state.
  virtual void SavePosition(TContraptionFormState& state, TContraptionForm& form) = 0;
  virtual void DeleteForm(TContraptionForm* form) = 0;
  // Immediately false may come from the audio thread: only mark for refresh.
  virtual void PropertyChanged(TContraptionForm& form, SXProperty& property, bool immediately) = 0;
  virtual void AllPropertiesChanged(TContraptionForm& form, bool immediately) = 0;
};

// While one is alive, editors read as open are only marked as such: a reader
// holding the graph lock opens them after it has let go (OpenMarkedForm).
class PFDeferredFormOpening {
public:
  PFDeferredFormOpening();
  ~PFDeferredFormOpening();
  PFDeferredFormOpening(const PFDeferredFormOpening&) = delete;
  PFDeferredFormOpening& operator=(const PFDeferredFormOpening&) = delete;
};

// GUI thread, at start-up; null removes them.
void SetContraptionFormHooks(PFContraptionFormHooks* hooks);
PFContraptionFormHooks* ContraptionFormHooks();

class TContraptionFormState {
public:
  explicit TContraptionFormState(PFContraption* contraption);
  ~TContraptionFormState(); // deletes an open editor
  TContraptionFormState(const TContraptionFormState&) = delete;
  TContraptionFormState& operator=(const TContraptionFormState&) = delete;

  // GUI thread: opens the editor on first use, then shows it in front.
  void ShowForm();
  // GUI thread: called by the editor as it goes; marks the document modified.
  void FormClosed();
  // GUI thread, no lock held: opens an editor that was read as open.
  void OpenMarkedForm();
  bool IsOpen() const { return form != nullptr; }

  std::int32_t x = 0;
  std::int32_t y = 0;
  PFContraption* contraption;
  TContraptionForm* form = nullptr;
  std::int32_t top = -1;
  std::int32_t left = -1;
  // Read as open but no editor could be made (no user interface): written as
  // open again, so a headless round trip keeps the flag.
  bool openWithoutForm = false;
};

// "{ x y T|F Z Z top left Z Z Z Z  }"
std::ostream& operator<<(std::ostream& os, TContraptionFormState& state);
// Fails the stream on a malformed text; an editor marked open is opened.
std::istream& operator>>(std::istream& is, TContraptionFormState& state);
