// Contraptions (one instance in the patch: a processor, its editor state, twenty
// presets and its controllers) and their makers (one per contraption type).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ContraptionFormState.h"

class CXPatcherNode; // the main window's node of the contraption
class PFContraption;
class PFPropertyControllerTable;
class SXPreset;
class SXProperty;
class SXSignalProcessor;

// Instance numbers 1 to 1024 of one type, one bit each; a set bit is in use.
class PFInstanceNumberer {
public:
  static constexpr int Capacity = 1024;

  PFInstanceNumberer() { Clear(); }
  void Clear() { words_.fill(0); }
  void Reset() { Clear(); }
  // The lowest free number, now in use; 0 when all are taken.
  int Allocate();
  // Numbers outside 1 to 1024 are never free and never marked or released.
  bool IsFree(int n) const;
  void Mark(int n);
  void Release(int n);

private:
  std::array<std::uint32_t, Capacity / 32> words_;
};

// Instance numbers past the numberer's range, for a type with more instances
// than that: kept as runs of free numbers, so the lowest free one is found,
// and a number released, without walking the numbers in use.
class PFInstanceNumbersBeyond {
public:
  static constexpr int First = PFInstanceNumberer::Capacity + 1;

  void Reset() { free_ = {{First, std::numeric_limits<int>::max()}}; }
  // The lowest free number, now in use.
  int Allocate();
  // Numbers below First are never free and never released.
  bool IsFree(int n) const;
  void Release(int n);

private:
  std::map<int, int> free_{{First, std::numeric_limits<int>::max()}}; // first -> last of each run
};

// Plain-text clipboard, replaced by the user interface; until then an
// in-process one serves (headless tools, tests).
class PFClipboard {
public:
  virtual ~PFClipboard() = default;
  virtual bool HasText() = 0;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& text) = 0;
};
// GUI thread; null goes back to the in-process clipboard.
void SetClipboard(PFClipboard* clipboard);
PFClipboard& Clipboard();

// Shows a help topic by its context id; set by the user interface.
using PFHelpHandler = std::function<void(int contextId)>;
void SetHelpHandler(PFHelpHandler handler);

class PFContraptionMaker {
public:
  // Makes the editor of a contraption; attached by the user interface.
  using FormFactory = std::function<TContraptionForm*(PFContraption&)>;

  // Registers with the factory and keeps the index it gets. At start-up,
  // before any other thread runs.
  PFContraptionMaker(std::string typeName, std::string category, int helpContext, bool fixedName);
  virtual ~PFContraptionMaker();
  PFContraptionMaker(const PFContraptionMaker&) = delete;
  PFContraptionMaker& operator=(const PFContraptionMaker&) = delete;

  // GUI thread. Whether an instance may be made now.
  virtual bool CanCreate() { return true; }
  // GUI thread, graph lock held. Processor and contraption, or null when no
  // instance can be made. An empty name asks for an automatic one.
  virtual PFContraption* Create(std::string_view requestedName) = 0;
  // GUI thread. The type's editor for the contraption, or null.
  virtual TContraptionForm* CreateForm(PFContraption& contraption);
  virtual bool HasForm() const { return static_cast<bool>(formFactory_); }
  // GUI thread, at start-up: the user interface binds the type's editor.
  void AttachForm(FormFactory factory) { formFactory_ = std::move(factory); }

  int GetIndex() const { return index_; }
  const std::string& GetTypeName() const { return typeName_; }
  const std::string& GetCategory() const { return category_; }
  int GetHelpContext() const { return helpContext_; }
  bool HasFixedName() const { return fixedName_; }

  void ShowHelp() const;
  void ResetInstanceNumbers() {
    numberer_.Reset();
    beyond_.Reset();
  }
  PFInstanceNumberer& Numberer() { return numberer_; }

  // GUI thread, graph lock held. The instance's name; `number` receives the
  // instance number taken (0 for none). Never the name of a live contraption.
  std::string NameInstance(std::string_view requestedName, int& number);
  // Gives the number back that NameInstance handed out.
  void ReleaseInstanceName(PFContraption& contraption);

protected:
  // GUI thread, graph lock held: the contraption that takes over a processor
  // built outside any graph.
  template <class Processor>
  PFContraption* Adopt(std::unique_ptr<Processor> processor, std::string_view requestedName);

private:
  void Release(int number);

  int index_ = -1;
  std::string typeName_;
  std::string category_;
  PFInstanceNumberer numberer_;
  PFInstanceNumbersBeyond beyond_;
  int helpContext_;
  bool fixedName_;
  FormFactory formFactory_;
};

class PFContraption {
public:
  static constexpr int PresetCount = 20;

  // GUI thread, graph lock held: binds to the processor, builds presets, editor
  // state and controllers, takes its name and registers with the factory.
  PFContraption(PFContraptionMaker* maker, std::string_view requestedName, SXSignalProcessor* processor,
                bool ownsProcessor);
  // GUI thread, graph lock held (the processor leaves the graph).
  virtual ~PFContraption();
  PFContraption(const PFContraption&) = delete;
  PFContraption& operator=(const PFContraption&) = delete;

  // Set and read by the main window only.
  CXPatcherNode* patcherNode = nullptr;

  PFContraptionMaker* GetMaker() const { return maker_; }
  const std::string& GetTypeName() const { return maker_->GetTypeName(); }
  const std::string& GetName() const { return name_; }
  int GetInstanceNumber() const { return instanceNumber_; }
  SXSignalProcessor* GetProcessor() const { return processor_; }
  // GUI thread: the table of this contraption's controllers, made on first use
  // under the graph lock (the audio thread walks it). Never null.
  PFPropertyControllerTable* GetControllerTable();
  // Any thread; the audio thread under the graph lock. Null until made.
  PFPropertyControllerTable* FindControllerTable() const { return controllerTable_.get(); }
  TContraptionFormState& GetFormState() { return *formState_; }

  // GUI thread.
  TContraptionForm* CreateForm() { return maker_->CreateForm(*this); }
  bool HasForm() const { return maker_->HasForm(); }
  void ShowForm() { formState_->ShowForm(); }
  void ShowHelp() const { maker_->ShowHelp(); }
  // Any thread; from the audio thread only with immediately false.
  void PropertyChanged(SXProperty& property, bool immediately);
  void PropertiesChanged(bool immediately);

  // GUI thread, graph lock held while the graph may change.
  int GetInletCount() const;
  int GetOutletCount() const;
  int GetConnectionCount() const;
  // The n-th incoming connection, inlet by inlet, sources in connection order.
  // False for n out of range.
  bool GetConnection(int n, int& inlet, PFContraption*& source, int& outlet) const;

  void GetPatcherPosition(int& x, int& y) const;
  void SetPatcherPosition(int x, int y);

  // GUI thread. Presets: slots 0 to 19; other slots do nothing.
  bool IsPresetFilled(int n) const;
  void StorePreset(int n);
  // Takes the graph lock around the processor's reaction.
  void RecallPreset(int n);
  void ClearPreset(int n);
  void ClearCurrentPreset();
  int GetCurrentPreset() const { return currentPreset_; }
  SXPreset* GetPreset(int n) const;
  void CopyPreset(int n);
  void CutPreset(int n);
  bool ClipboardHasPreset();
  void PastePreset(int n);
  // "preset: <type> <preset text>"
  std::string PresetClipboardText(int n) const;
  // Whether text is a preset of exactly this type; `presetText` gets its values.
  bool IsPresetTextOfThisType(const std::string& text, std::string* presetText = nullptr) const;

  // GUI thread. The record line after its leading tab, without a line end.
  std::ostream& Write(std::ostream& os);
  // GUI thread, processor in its graph (the lock is taken for its reaction).
  // The rest of a record after its two names; fails the stream when malformed.
  std::istream& Read(std::istream& is);

protected:
  // For pool contraptions: the processor is going back to the pool.
  void DetachProcessor();

private:
  PFContraptionMaker* maker_;
  std::unique_ptr<TContraptionFormState> formState_;
  SXSignalProcessor* processor_;
  bool ownsProcessor_;
  std::unique_ptr<PFPropertyControllerTable> controllerTable_;
  std::string name_;
  int instanceNumber_ = 0;
  std::array<std::unique_ptr<SXPreset>, PresetCount> presets_;
  int currentPreset_ = -1;
};

// A type made of a processor class: the processor is built with no graph and
// owned by its contraption. Its editor is attached by the user interface.
template <class Processor> class PFContraptionMakerTemplate : public PFContraptionMaker {
public:
  PFContraptionMakerTemplate(std::string typeName, std::string category, int helpContext)
      : PFContraptionMaker(std::move(typeName), std::move(category), helpContext, false) {}

  PFContraption* Create(std::string_view requestedName) override {
    return Adopt(std::make_unique<Processor>(nullptr), requestedName);
  }
};

// One size of a family whose processor class takes its size (inlets or
// channels) after the graph context, so one class serves every size.
template <class Processor> class PFSizedContraptionMakerTemplate : public PFContraptionMaker {
public:
  PFSizedContraptionMakerTemplate(std::string typeName, std::string category, int helpContext, int size)
      : PFContraptionMaker(std::move(typeName), std::move(category), helpContext, false), size_(size) {}

  PFContraption* Create(std::string_view requestedName) override {
    return Adopt(std::make_unique<Processor>(nullptr, size_), requestedName);
  }
  int GetSize() const { return size_; }

private:
  int size_;
};

// A maker whose type never has an editor (the busses, the inverter): an editor
// attached by mistake is never made.
template <class Maker> class PFFormless : public Maker {
public:
  using Maker::Maker;
  TContraptionForm* CreateForm(PFContraption&) override { return nullptr; }
  bool HasForm() const override { return false; }
};

template <class Processor>
using PFFormlessContraptionMakerTemplate = PFFormless<PFContraptionMakerTemplate<Processor>>;

template <class Processor>
PFContraption* PFContraptionMaker::Adopt(std::unique_ptr<Processor> processor,
                                         std::string_view requestedName) {
  auto* contraption = new PFContraption(this, requestedName, processor.get(), true);
  processor.release(); // the contraption owns it now
  return contraption;
}
