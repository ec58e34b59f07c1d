#include "engine/VSTContraption.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Within.h"
#include "engine/Notices.h"
#include "platform/vst/VSTLibrary.h"

namespace {

// What the host callback answers to audioMasterCurrentId: 0 while an entry
// point runs, then the unique id of the plug-in just made.
std::atomic<std::int32_t> currentPluginId{0};

// Which processor runs an effect. Written on the GUI thread only (creation
// and deletion), read from any thread a plug-in calls back on, so readers
// take no lock: entries are never freed, a removed one is cleared for reuse.
// A callback counts itself a user of the entry it found, so the processor
// is not destroyed under it; one that comes after removal finds nothing.
struct HostEntry {
  std::atomic<AEffect*> effect{nullptr};
  std::atomic<VSTSignalProcessor*> processor{nullptr};
  std::atomic<int> users{0};
  HostEntry* next = nullptr; // fixed before the entry is published
};
std::atomic<HostEntry*> hostEntries{nullptr};

void AddHostEntry(AEffect* effect, VSTSignalProcessor* processor) {
  for (HostEntry* e = hostEntries.load(std::memory_order_acquire); e; e = e->next) {
    if (e->effect.load(std::memory_order_relaxed)) continue;
    e->processor.store(processor, std::memory_order_relaxed);
    e->effect.store(effect, std::memory_order_release);
    return;
  }
  auto* e = new HostEntry;
  e->processor.store(processor, std::memory_order_relaxed);
  e->effect.store(effect, std::memory_order_relaxed);
  e->next = hostEntries.load(std::memory_order_relaxed);
  hostEntries.store(e, std::memory_order_release);
}

// Returns once no callback uses the entry any more.
void RemoveHostEntry(AEffect* effect) {
  for (HostEntry* e = hostEntries.load(std::memory_order_acquire); e; e = e->next) {
    if (e->effect.load(std::memory_order_relaxed) != effect) continue;
    e->effect.store(nullptr, std::memory_order_seq_cst);
    while (e->users.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
}

// The processor of an effect, held for one callback.
class HostEntryUse {
public:
  explicit HostEntryUse(AEffect* effect) {
    if (!effect) return;
    for (HostEntry* e = hostEntries.load(std::memory_order_acquire); e; e = e->next) {
      if (e->effect.load(std::memory_order_acquire) != effect) continue;
      e->users.fetch_add(1, std::memory_order_seq_cst);
      // Removed meanwhile: the processor may be going.
      if (e->effect.load(std::memory_order_seq_cst) == effect) {
        entry_ = e;
        processor_ = e->processor.load(std::memory_order_acquire);
        return;
      }
      e->users.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  ~HostEntryUse() {
    if (entry_) entry_->users.fetch_sub(1, std::memory_order_seq_cst);
  }
  HostEntryUse(const HostEntryUse&) = delete;
  HostEntryUse& operator=(const HostEntryUse&) = delete;
  VSTSignalProcessor* Processor() const { return processor_; }

private:
  HostEntry* entry_ = nullptr;
  VSTSignalProcessor* processor_ = nullptr;
};

// The calls of the host into plug-ins that this thread is inside, innermost
// first, so a report can be told by the call it came from.
struct HostCall {
  const VSTSignalProcessor* processor;
  int writing; // the parameter whose value the host is sending, or -1
  const HostCall* outer;
};
thread_local const HostCall* innermostCall = nullptr;

const HostCall* InnermostCallOf(const VSTSignalProcessor* processor) {
  for (const HostCall* c = innermostCall; c; c = c->outer)
    if (c->processor == processor) return c;
  return nullptr;
}

class HostCallScope {
public:
  explicit HostCallScope(const VSTSignalProcessor* processor, int writing = -1)
      : call_{processor, writing, innermostCall}, outermost_(!InnermostCallOf(processor)) {
    innermostCall = &call_;
  }
  ~HostCallScope() { innermostCall = call_.outer; }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
  bool Outermost() const { return outermost_; }

private:
  HostCall call_;
  bool outermost_;
};

// A parameter value as the interface defines it: 0 to 1, never NaN (a
// document could not read it back).
double Clamped(double value) { return SXWithin(value, 0.0, 1.0); }

// A text the plug-in writes (a parameter's name, value text or unit label),
// trimmed: names and labels to 8 characters, value texts to 9.
using TextBuffer = std::array<char, VSTSignalProcessor::TextBufferSize>;
std::string TrimmedText(TextBuffer& buffer, std::int32_t opcode) {
  buffer.back() = '\0';
  return TrimVSTParameterName(buffer.data(), opcode == effGetParamDisplay ? 9 : 8);
}
std::string AskText(AEffect* effect, std::int32_t opcode, int index) {
  TextBuffer buffer{};
  effect->dispatcher(effect, opcode, index, 0, buffer.data(), 0.0f);
  return TrimmedText(buffer, opcode);
}

// A call that may throw whatever it likes, made for a plug-in the host gives
// up anyway.
template <class F> void Regardless(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// An instance the host gives up: mains off, then closed.
void CloseOpened(AEffect* effect) {
  Regardless([&] { effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f); });
  Regardless([&] { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); });
}

const char* CallName(VSTSignalProcessor::VSTCall call) {
  switch (call) {
  case VSTSignalProcessor::VSTCall::SetParameter:
    return "setParameter";
  case VSTSignalProcessor::VSTCall::GetParameter:
    return "getParameter";
  case VSTSignalProcessor::VSTCall::Process:
    return "process";
  case VSTSignalProcessor::VSTCall::Dispatcher:
    break;
  }
  return "dispatcher";
}

constexpr const char* kCreateFailedText = "An error occured while creating a VST Plugin contraption.";
constexpr const char* kCreateFailedCaption = "Unsupported VST Plugin";
constexpr const char* kFailedCaption = "VST Plugin Error";

} // namespace

char* TrimVSTParameterName(char* buffer, int maxLength) {
  if (maxLength >= 0 && std::strlen(buffer) > static_cast<std::size_t>(maxLength)) buffer[maxLength] = '\0';
  // Cut first, so leading blanks beyond the cut cannot skip past it.
  char* start = buffer;
  while (*start == ' ') ++start;
  char* end = start + std::strlen(start);
  while (end > start && end[-1] == ' ') --end;
  *end = '\0';
  return start;
}

std::intptr_t VSTAudioMaster(AEffect* effect, std::int32_t opcode, std::int32_t index,
                             std::intptr_t /*value*/, void* /*ptr*/, float opt) {
  switch (opcode) {
  case audioMasterAutomate:
    if (const HostEntryUse use(effect); use.Processor()) use.Processor()->TakeAutomation(index, opt);
    return 0;
  case audioMasterEndEdit:
    if (const HostEntryUse use(effect); use.Processor()) use.Processor()->TakePluginValues(index);
    return 0;
  case audioMasterUpdateDisplay:
    if (const HostEntryUse use(effect); use.Processor()) use.Processor()->TakePluginValues(-1);
    return 0;
  case audioMasterVersion:
    return 2;
  case audioMasterCurrentId:
    return currentPluginId.load(std::memory_order_relaxed);
  case audioMasterIdle:
    return 0;
  case audioMasterPinConnected:
    return 1;
  default:
    return 0;
  }
}

// ---------------------------------------------------------------------------
// VSTSignalProcessor

VSTSignalProcessor::VSTSignalProcessor(SXDynSigContext* context, AEffect* effect, const VSTCounts& counts,
                                       const SXDynamicPropertyTable::ClassInfo& info, PFMessagePost& post)
    : SXSignalProcessor(context, counts.inputs, counts.outputs), effect_(effect), table_(&info),
      inputCopies_(new SXSignal[static_cast<std::size_t>(counts.inputs)]),
      inputs_(static_cast<std::size_t>(std::max(counts.inputs, 32)), nullptr),
      outputs_(static_cast<std::size_t>(std::max(counts.outputs, 32)), nullptr), post_(post),
      guiThread_(std::this_thread::get_id()) {
  // An instance with more parameters than the type's first one described
  // gets properties only for those the descriptors cover. What the plug-in
  // throws here goes to its maker, which refuses it.
  const int count = std::min(counts.parameters, static_cast<int>(info.descriptors.size()));
  for (int i = 0; i < count; ++i) {
    const double value = effect->getParameter ? Clamped(effect->getParameter(effect, i)) : 0.0;
    auto property = std::make_unique<SXDoubleProperty>(value);
    property->ClearChanged();
    table_.AddProperty(std::move(property));
  }
  notes_.reset(new std::atomic<std::uint8_t>[static_cast<std::size_t>(ParameterCount())]());
  receiver_ = post_.Attach(*this);
  AddHostEntry(effect_, this);
}

VSTSignalProcessor::~VSTSignalProcessor() {
  closing_ = true;
  RemoveHostEntry(effect_);
  post_.Detach(receiver_);
  Regardless([this] { effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f); });
}

SXDoubleProperty& VSTSignalProcessor::Parameter(int index) const {
  return static_cast<SXDoubleProperty&>(table_.GetProperty(static_cast<unsigned>(index)));
}

template <class F> void VSTSignalProcessor::AsOneCall(F&& f) {
  bool outermost = false;
  {
    const HostCallScope scope(this);
    outermost = scope.Outermost();
    f();
  }
  if (outermost) LeftCalls();
}

template <class R, class F> R VSTSignalProcessor::CallPlugin(VSTCall call, int writing, R failed, F&& f) {
  R result = failed;
  bool outermost = false;
  {
    const HostCallScope scope(this, writing);
    outermost = scope.Outermost();
    try {
      result = f();
    } catch (...) {
      Failed(call);
    }
  }
  if (outermost) LeftCalls();
  return result;
}

std::intptr_t VSTSignalProcessor::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                           void* ptr, float opt) {
  return CallPlugin(VSTCall::Dispatcher, -1, std::intptr_t{0},
                    [&] { return effect_->dispatcher(effect_, opcode, index, value, ptr, opt); });
}

void VSTSignalProcessor::Reset() {
  AsOneCall([this] {
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effMainsChanged, 0, 1);
    PushChangedParameters();
  });
}

void VSTSignalProcessor::Clear() {
  AsOneCall([this] {
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(SXSampleRate));
    Dispatch(effSetBlockSize, 0, SXBlockSize);
    Dispatch(effMainsChanged, 0, 1);
    PushChangedParameters();
  });
}

void VSTSignalProcessor::PushChangedParameters() {
  AsOneCall([this] {
    for (int i = 0, n = ParameterCount(); i < n; ++i)
      if (Parameter(i).TestAndClearChanged()) SendParameter(i);
  });
}

void VSTSignalProcessor::SendParameter(int index) {
  if (index < 0 || index >= ParameterCount() || !effect_->setParameter) return;
  const auto value = static_cast<float>(Clamped(Parameter(index).GetValue()));
  CallPlugin(VSTCall::SetParameter, index, false, [&] {
    effect_->setParameter(effect_, index, value);
    return true;
  });
}

void VSTSignalProcessor::Process() {
  AsOneCall([this] {
    PushChangedParameters();
    // Fresh pointer arrays each block: the plug-in may have written into them.
    for (int i = 0, n = InletCount(); i < n; ++i) inputs_[i] = inputCopies_[i].Assign(InletSignal(i)).data();
    for (int o = 0, n = OutletCount(); o < n; ++o) outputs_[o] = OutletSignal(o).data();
    std::fill(inputs_.begin() + InletCount(), inputs_.end(), nullptr);
    std::fill(outputs_.begin() + OutletCount(), outputs_.end(), nullptr);
    constexpr auto frames = static_cast<std::int32_t>(SXBlockSize);
    const auto silence = [this] {
      for (int o = 0, n = OutletCount(); o < n; ++o) OutletSignal(o).Fill(0.0f);
    };
    // A block the plug-in failed to play is silent, whatever it left in it.
    if ((effect_->flags & effFlagsCanReplacing) && effect_->processReplacing) {
      if (!CallPlugin(VSTCall::Process, -1, false, [&] {
            effect_->processReplacing(effect_, inputs_.data(), outputs_.data(), frames);
            return true;
          }))
        silence();
      return;
    }
    silence();
    if (effect_->process && !CallPlugin(VSTCall::Process, -1, false, [&] {
          effect_->process(effect_, inputs_.data(), outputs_.data(), frames);
          return true;
        }))
      silence();
  });
}

void VSTSignalProcessor::SetParameter(int index, double value) {
  if (index < 0 || index >= ParameterCount()) return;
  SXDoubleProperty& p = Parameter(index);
  p.SetValueQuiet(value);
  p.ClearChanged();
  SendParameter(index);
}

double VSTSignalProcessor::GetParameter(int index) {
  if (index < 0 || index >= ParameterCount() || !effect_->getParameter) return 0.0;
  const auto last = static_cast<float>(Parameter(index).GetValue());
  return Clamped(
      CallPlugin(VSTCall::GetParameter, -1, last, [&] { return effect_->getParameter(effect_, index); }));
}

std::string VSTSignalProcessor::ParameterText(std::int32_t opcode, int index) {
  TextBuffer buffer{};
  if (!CallPlugin(VSTCall::Dispatcher, -1, false, [&] {
        effect_->dispatcher(effect_, opcode, index, 0, buffer.data(), 0.0f);
        return true;
      }))
    return {};
  return TrimmedText(buffer, opcode);
}

void VSTSignalProcessor::EditorSize(int& width, int& height) {
  width = height = 0;
  ERect* rect = nullptr;
  Dispatch(effEditGetRect, 0, 0, &rect);
  if (!rect) return;
  const int w = rect->right - rect->left;
  const int h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return;
  width = std::min(w, MaxEditorSide);
  height = std::min(h, MaxEditorSide);
}

bool VSTSignalProcessor::TakeValue(int index, float value) {
  if (std::isnan(value)) return false;
  SXDoubleProperty& p = Parameter(index);
  if (static_cast<float>(Clamped(p.GetValue())) == static_cast<float>(Clamped(value))) return false;
  p.SetValueQuiet(Clamped(value));
  return true;
}

void VSTSignalProcessor::TakeAutomation(std::int32_t index, float reported) {
  if (index < 0 || index >= ParameterCount()) return;
  const HostCall* call = InnermostCallOf(this);
  if (call && call->writing == index) return; // the host's own write told back
  if (!effect_->getParameter) TakeValue(index, reported);
  Note(index, Reported);
}

void VSTSignalProcessor::TakePluginValues(int index) {
  if (index < -1 || index >= ParameterCount()) return;
  Note(index, Read);
}

void VSTSignalProcessor::Note(int index, std::uint8_t what) {
  const bool inCall = InnermostCallOf(this) != nullptr;
  const bool gui = OnGuiThread();
  if (gui && serving_ == 2) return; // told while the last round reads it
  // The plug-in may store a value only after it told of it, so what it tells
  // is read once it is out of the call, and a report from outside any call
  // (its own thread) only once the GUI thread takes the message. The GUI
  // thread serves nothing before it has left its own calls.
  const int shift = !inCall ? AwayShift : gui ? 0 : StagedShift;
  std::atomic<std::uint8_t>& note = index < 0 ? noteAll_ : notes_[static_cast<std::size_t>(index)];
  note.fetch_or(static_cast<std::uint8_t>(what << shift), std::memory_order_acq_rel);
  if (shift == StagedShift) {
    notesStaged_.store(true, std::memory_order_release);
  } else if (shift == AwayShift) {
    notesAway_.store(true, std::memory_order_release);
    PostNotes();
  } else {
    notesReady_.store(true, std::memory_order_release);
  }
}

void VSTSignalProcessor::MakeReady(int shift) {
  const auto group = static_cast<std::uint8_t>(Ready << shift);
  const auto ready = [&](std::atomic<std::uint8_t>& note) {
    const std::uint8_t was = note.fetch_and(static_cast<std::uint8_t>(~group), std::memory_order_acq_rel);
    if (was & group)
      note.fetch_or(static_cast<std::uint8_t>((was & group) >> shift), std::memory_order_acq_rel);
  };
  ready(noteAll_);
  for (int i = 0, n = ParameterCount(); i < n; ++i) ready(notes_[static_cast<std::size_t>(i)]);
  notesReady_.store(true, std::memory_order_release);
}

void VSTSignalProcessor::LeftCalls() {
  if (OnGuiThread()) {
    if (notesReady_.load(std::memory_order_acquire)) ServeNotes();
    return;
  }
  if (notesStaged_.exchange(false, std::memory_order_acq_rel)) MakeReady(StagedShift);
  if (notesReady_.load(std::memory_order_acquire)) PostNotes();
}

void VSTSignalProcessor::PostNotes() {
  if (notesPosted_.exchange(true, std::memory_order_acq_rel)) return;
  if (!post_.Post(receiver_, NotesMessage, 0, 0)) notesPosted_.store(false, std::memory_order_release);
}

void VSTSignalProcessor::ServeNotes() {
  if (serving_ != 0 || closing_) return;
  struct Rounds {
    int& serving;
    ~Rounds() { serving = 0; }
  } rounds{serving_};
  for (int round = 1; round <= 2; ++round) {
    if (!notesReady_.exchange(false, std::memory_order_acq_rel)) break;
    serving_ = round;
    const auto clear = static_cast<std::uint8_t>(~Ready);
    const bool all = (noteAll_.fetch_and(clear, std::memory_order_acq_rel) & Read) != 0;
    for (int i = 0, n = ParameterCount(); i < n; ++i) {
      auto note = static_cast<std::uint8_t>(
          notes_[static_cast<std::size_t>(i)].fetch_and(clear, std::memory_order_acq_rel) & Ready);
      if (all) note |= Read;
      if (note == 0) continue;
      // A write of the host's still to be sent wins over the plug-in's value.
      bool taken = false;
      if (effect_->getParameter && !Parameter(i).IsChanged())
        taken = TakeValue(i, CallPlugin(VSTCall::GetParameter, -1, std::nanf(""),
                                        [&] { return effect_->getParameter(effect_, i); }));
      if ((note & Reported) || taken) AutomatedOnGuiThread(i);
    }
  }
}

void VSTSignalProcessor::Failed(VSTCall call) {
  if (failureTold_.exchange(true, std::memory_order_acq_rel)) return;
  if (!post_.Post(receiver_, FailedMessage, static_cast<std::uintptr_t>(call), 0))
    failureTold_.store(false, std::memory_order_release); // the next failure tries again
}

void VSTSignalProcessor::TellFailure(VSTCall call) {
  const auto* contraption = static_cast<const PFContraption*>(owner);
  const std::string name = contraption ? contraption->GetName() : std::string("a contraption");
  PostNotice({"The VST plug-in of " + name + " raised an error in its " + CallName(call) +
                  " and may not work as it should. The host went on without that call: the plug-in "
                  "keeps its last values, and a block it failed to play is silent. This is told once.",
              kFailedCaption, true});
  ShowPendingNotices();
}

void VSTSignalProcessor::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message == NotesMessage) {
    // Cleared first: a report made from here on posts again.
    notesPosted_.store(false, std::memory_order_release);
    if (notesAway_.exchange(false, std::memory_order_acq_rel)) MakeReady(AwayShift);
    ServeNotes();
  }
  if (message == FailedMessage) TellFailure(static_cast<VSTCall>(wParam));
}

void VSTSignalProcessor::AutomatedOnGuiThread(int index) {
  if (editorForm)
    editorForm->PluginParameterChanged(index);
  else if (auto* contraption = static_cast<PFContraption*>(owner))
    contraption->ClearCurrentPreset();
}

// ---------------------------------------------------------------------------
// VSTContraptionMaker

VSTContraptionMaker::VSTContraptionMaker(std::string typeName, std::string libraryPath)
    : PFContraptionMaker(std::move(typeName), kVSTPluginCategory, kVSTPluginHelpContext, false),
      libraryPath_(std::move(libraryPath)) {}

VSTContraptionMaker::~VSTContraptionMaker() = default;

PFContraptionMaker::FormFactory& VSTContraptionMaker::Forms() {
  static FormFactory forms;
  return forms;
}

void VSTContraptionMaker::AttachFormToAll(FormFactory factory) { Forms() = std::move(factory); }

TContraptionForm* VSTContraptionMaker::CreateForm(PFContraption& contraption) {
  return Forms() ? Forms()(contraption) : nullptr;
}

bool VSTContraptionMaker::HasForm() const { return static_cast<bool>(Forms()); }

bool VSTContraptionMaker::OpenInstance(AEffect*& effect, VSTCounts& counts) {
  effect = nullptr;
  // Each refusal queues its own notice before the general one.
  auto refuse = [](std::string text, std::string caption) {
    PostNotice({std::move(text), std::move(caption), false});
    return false;
  };
  if (!library_) {
    std::string error;
    library_ = VSTLibrary::Load(libraryPath_, error);
    if (!library_) return refuse(libraryPath_ + "\n\n" + error, "bad dll handle");
  }
  if (!entry_) entry_ = library_->FindEntryPoint();
  if (!entry_) return refuse("main didn't return a ptr", "");

  currentPluginId.store(0, std::memory_order_relaxed);
  AEffect* made = VSTLibrary::CallEntryPoint(entry_, VSTAudioMaster);
  if (!made || !made->dispatcher) return refuse("no dispatcher", "");
  effect = made; // from here on, the caller closes it should a call throw
  currentPluginId.store(effect->uniqueID, std::memory_order_relaxed);

  const auto close = [&effect] {
    AEffect* closing = std::exchange(effect, nullptr);
    Regardless([closing] { closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f); });
  };
  if (effect->magic != kEffectMagic) {
    refuse("bad magic", "");
    close();
    return false;
  }
  // Plug-ins of every kind answer 0 here; only another answer is foreign.
  const std::intptr_t id = effect->dispatcher(effect, effIdentify, 0, 0, nullptr, 0.0f);
  if (id != 0 && id != kIdentifyAnswer) {
    refuse("bad id", "");
    close();
    return false;
  }

  effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(SXSampleRate));
  effect->dispatcher(effect, effSetBlockSize, 0, SXBlockSize, nullptr, 0.0f);
  effect->dispatcher(effect, effSetProgram, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

  // Read once: what is checked is what the processor is built from.
  const std::int32_t inputs = effect->numInputs, outputs = effect->numOutputs, parameters = effect->numParams;
  if (inputs < 0 || outputs < 0 || inputs > MaxPins || outputs > MaxPins) {
    refuse(libraryPath_ + "\n\nThe plug-in reports " + std::to_string(inputs) + " inputs and " +
               std::to_string(outputs) + " outputs.",
           "bad pin counts");
    CloseOpened(std::exchange(effect, nullptr));
    return false;
  }
  if (parameters > MaxParameters) {
    refuse(libraryPath_ + "\n\nThe plug-in reports " + std::to_string(parameters) + " parameters.",
           "bad parameter count");
    CloseOpened(std::exchange(effect, nullptr));
    return false;
  }
  counts = {inputs, outputs, std::max(parameters, 0)};
  return true;
}

void VSTContraptionMaker::DescribeParameters(AEffect* effect, int count) {
  for (int i = 0; i < count; ++i) classInfo_.AddProperty(AskText(effect, effGetParamName, i));
  classInfo_.initialised = true;
}

PFContraption* VSTContraptionMaker::Create(std::string_view requestedName) {
  VSTCounts counts;
  AEffect* effect = nullptr;
  const bool describing = !classInfo_.initialised;
  std::unique_ptr<VSTSignalProcessor> processor;
  // Nothing of a failed attempt stays: the next one starts as this one did.
  const auto giveUp = [&](const std::string& why) -> PFContraption* {
    if (processor)
      processor.reset(); // closes the instance
    else if (effect)
      CloseOpened(effect);
    if (describing) {
      classInfo_.descriptors.clear();
      classInfo_.nameMap.clear();
      classInfo_.initialised = false;
    }
    PostNotice({libraryPath_ + "\n\n" + why, "", false});
    PostNotice({kCreateFailedText, kCreateFailedCaption, true});
    return nullptr;
  };
  // A plug-in may throw anything from any of these calls; what it throws
  // refuses it.
  try {
    if (!OpenInstance(effect, counts)) {
      PostNotice({kCreateFailedText, kCreateFailedCaption, true});
      return nullptr;
    }
    if (describing) DescribeParameters(effect, counts.parameters);
    processor = std::make_unique<VSTSignalProcessor>(nullptr, effect, counts, classInfo_);
    auto* contraption = new PFContraption(this, requestedName, processor.get(), true);
    processor.release(); // the contraption owns it now
    return contraption;
  } catch (const std::exception& e) {
    return giveUp(e.what());
  } catch (...) {
    return giveUp("The plug-in threw an exception that is not a standard one.");
  }
}
