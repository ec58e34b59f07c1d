#include "engine/VSTContraption.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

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
struct HostEntry {
  std::atomic<AEffect*> effect{nullptr};
  std::atomic<VSTSignalProcessor*> processor{nullptr};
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

void RemoveHostEntry(AEffect* effect) {
  for (HostEntry* e = hostEntries.load(std::memory_order_acquire); e; e = e->next)
    if (e->effect.load(std::memory_order_relaxed) == effect)
      e->effect.store(nullptr, std::memory_order_release);
}

VSTSignalProcessor* FindHostEntry(AEffect* effect) {
  if (!effect) return nullptr;
  for (HostEntry* e = hostEntries.load(std::memory_order_acquire); e; e = e->next)
    if (e->effect.load(std::memory_order_acquire) == effect)
      return e->processor.load(std::memory_order_relaxed);
  return nullptr;
}

// A parameter value as the interface defines it: 0 to 1, never NaN (a
// document could not read it back).
double Clamped(double value) { return SXWithin(value, 0.0, 1.0); }

// A text the plug-in writes (a parameter's name, value text or unit label),
// trimmed: names and labels to 8 characters, value texts to 9.
std::string AskText(AEffect* effect, std::int32_t opcode, int index) {
  std::array<char, VSTSignalProcessor::TextBufferSize> buffer{};
  effect->dispatcher(effect, opcode, index, 0, buffer.data(), 0.0f);
  buffer.back() = '\0';
  return TrimVSTParameterName(buffer.data(), opcode == effGetParamDisplay ? 9 : 8);
}

// An open instance the host gives up: mains off, then closed.
void CloseOpened(AEffect* effect) {
  effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

constexpr const char* kCreateFailedText = "An error occured while creating a VST Plugin contraption.";
constexpr const char* kCreateFailedCaption = "Unsupported VST Plugin";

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
    if (VSTSignalProcessor* processor = FindHostEntry(effect)) processor->TakeAutomation(index, opt);
    return 0;
  case audioMasterEndEdit:
    if (VSTSignalProcessor* processor = FindHostEntry(effect)) processor->TakePluginValues(index);
    return 0;
  case audioMasterUpdateDisplay:
    if (VSTSignalProcessor* processor = FindHostEntry(effect)) processor->TakePluginValues(-1);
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
  // gets properties only for those the descriptors cover.
  const int count = std::min(counts.parameters, static_cast<int>(info.descriptors.size()));
  for (int i = 0; i < count; ++i) {
    const double value = effect->getParameter ? Clamped(effect->getParameter(effect, i)) : 0.0;
    auto property = std::make_unique<SXDoubleProperty>(value);
    property->ClearChanged();
    table_.AddProperty(std::move(property));
  }
  receiver_ = post_.Attach(*this);
  AddHostEntry(effect_, this);
}

VSTSignalProcessor::~VSTSignalProcessor() {
  RemoveHostEntry(effect_);
  post_.Detach(receiver_);
  Dispatch(effClose);
}

SXDoubleProperty& VSTSignalProcessor::Parameter(int index) const {
  return static_cast<SXDoubleProperty&>(table_.GetProperty(static_cast<unsigned>(index)));
}

std::intptr_t VSTSignalProcessor::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                           void* ptr, float opt) const {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void VSTSignalProcessor::Reset() {
  Dispatch(effMainsChanged, 0, 0);
  Dispatch(effMainsChanged, 0, 1);
  PushChangedParameters();
}

void VSTSignalProcessor::Clear() {
  Dispatch(effMainsChanged, 0, 0);
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(SXSampleRate));
  Dispatch(effSetBlockSize, 0, SXBlockSize);
  Dispatch(effMainsChanged, 0, 1);
  PushChangedParameters();
}

void VSTSignalProcessor::PushChangedParameters() {
  for (int i = 0, n = ParameterCount(); i < n; ++i)
    if (Parameter(i).TestAndClearChanged()) SendParameter(i);
}

void VSTSignalProcessor::SendParameter(int index) const {
  if (index < 0 || index >= ParameterCount() || !effect_->setParameter) return;
  effect_->setParameter(effect_, index, static_cast<float>(Clamped(Parameter(index).GetValue())));
}

void VSTSignalProcessor::Process() {
  PushChangedParameters();
  // Fresh pointer arrays each block: the plug-in may have written into them.
  for (int i = 0, n = InletCount(); i < n; ++i) inputs_[i] = inputCopies_[i].Assign(InletSignal(i)).data();
  for (int o = 0, n = OutletCount(); o < n; ++o) outputs_[o] = OutletSignal(o).data();
  std::fill(inputs_.begin() + InletCount(), inputs_.end(), nullptr);
  std::fill(outputs_.begin() + OutletCount(), outputs_.end(), nullptr);
  constexpr auto frames = static_cast<std::int32_t>(SXBlockSize);
  if ((effect_->flags & effFlagsCanReplacing) && effect_->processReplacing) {
    effect_->processReplacing(effect_, inputs_.data(), outputs_.data(), frames);
    return;
  }
  for (int o = 0, n = OutletCount(); o < n; ++o) OutletSignal(o).Fill(0.0f);
  if (effect_->process) effect_->process(effect_, inputs_.data(), outputs_.data(), frames);
}

void VSTSignalProcessor::SetParameter(int index, double value) {
  if (index < 0 || index >= ParameterCount()) return;
  SXDoubleProperty& p = Parameter(index);
  p.SetValueQuiet(value);
  p.ClearChanged();
  SendParameter(index);
}

double VSTSignalProcessor::GetParameter(int index) const {
  if (index < 0 || index >= ParameterCount() || !effect_->getParameter) return 0.0;
  return Clamped(effect_->getParameter(effect_, index));
}

std::string VSTSignalProcessor::ParameterText(std::int32_t opcode, int index) const {
  return AskText(effect_, opcode, index);
}

void VSTSignalProcessor::EditorSize(int& width, int& height) const {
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
  // The plug-in has taken the value by the time it tells of it.
  const float value = effect_->getParameter ? effect_->getParameter(effect_, index) : reported;
  if (std::isnan(value)) return;
  TakeValue(index, value);
  OnGuiThread(AutomatedMessage, index);
}

void VSTSignalProcessor::TakePluginValues(int index) {
  if (index < -1 || index >= ParameterCount()) return;
  OnGuiThread(RereadMessage, index);
}

void VSTSignalProcessor::OnGuiThread(unsigned message, int index) {
  if (std::this_thread::get_id() == guiThread_)
    ReceiveMessage(message, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(index)), 0);
  else
    post_.Post(receiver_, message, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(index)), 0);
}

void VSTSignalProcessor::ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
  if (message == AutomatedMessage) AutomatedOnGuiThread(index);
  if (message == RereadMessage) RereadOnGuiThread(index);
}

void VSTSignalProcessor::RereadOnGuiThread(int index) {
  if (!effect_->getParameter) return;
  const int first = index < 0 ? 0 : index;
  const int end = index < 0 ? ParameterCount() : index + 1;
  for (int i = first; i < end; ++i)
    if (!Parameter(i).IsChanged() && TakeValue(i, effect_->getParameter(effect_, i))) AutomatedOnGuiThread(i);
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

AEffect* VSTContraptionMaker::OpenInstance(VSTCounts& counts) {
  // Each refusal queues its own notice before the general one.
  auto refuse = [](std::string text, std::string caption) {
    PostNotice({std::move(text), std::move(caption), false});
    return nullptr;
  };
  if (!library_) {
    std::string error;
    library_ = VSTLibrary::Load(libraryPath_, error);
    if (!library_) return refuse(libraryPath_ + "\n\n" + error, "bad dll handle");
  }
  if (!entry_) entry_ = library_->FindEntryPoint();
  if (!entry_) return refuse("main didn't return a ptr", "");

  currentPluginId.store(0, std::memory_order_relaxed);
  AEffect* effect = VSTLibrary::CallEntryPoint(entry_, VSTAudioMaster);
  if (!effect || !effect->dispatcher) return refuse("no dispatcher", "");
  currentPluginId.store(effect->uniqueID, std::memory_order_relaxed);

  auto close = [effect] { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); };
  if (effect->magic != kEffectMagic) {
    refuse("bad magic", "");
    close();
    return nullptr;
  }
  // Plug-ins of every kind answer 0 here; only another answer is foreign.
  const std::intptr_t id = effect->dispatcher(effect, effIdentify, 0, 0, nullptr, 0.0f);
  if (id != 0 && id != kIdentifyAnswer) {
    refuse("bad id", "");
    close();
    return nullptr;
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
    CloseOpened(effect);
    return nullptr;
  }
  if (parameters > MaxParameters) {
    refuse(libraryPath_ + "\n\nThe plug-in reports " + std::to_string(parameters) + " parameters.",
           "bad parameter count");
    CloseOpened(effect);
    return nullptr;
  }
  counts = {inputs, outputs, std::max(parameters, 0)};
  return effect;
}

void VSTContraptionMaker::DescribeParameters(AEffect* effect, int count) {
  for (int i = 0; i < count; ++i) classInfo_.AddProperty(AskText(effect, effGetParamName, i));
  classInfo_.initialised = true;
}

PFContraption* VSTContraptionMaker::Create(std::string_view requestedName) {
  VSTCounts counts;
  AEffect* effect = OpenInstance(counts);
  if (!effect) {
    PostNotice({kCreateFailedText, kCreateFailedCaption, true});
    return nullptr;
  }
  const bool describing = !classInfo_.initialised;
  std::unique_ptr<VSTSignalProcessor> processor;
  try {
    if (describing) DescribeParameters(effect, counts.parameters);
    processor = std::make_unique<VSTSignalProcessor>(nullptr, effect, counts, classInfo_);
    auto* contraption = new PFContraption(this, requestedName, processor.get(), true);
    processor.release(); // the contraption owns it now
    return contraption;
  } catch (const std::exception& e) {
    // Nothing of the attempt stays: the next one starts as this one did.
    if (processor)
      processor.reset(); // closes the instance
    else
      CloseOpened(effect);
    if (describing) {
      classInfo_.descriptors.clear();
      classInfo_.nameMap.clear();
      classInfo_.initialised = false;
    }
    PostNotice({libraryPath_ + "\n\n" + e.what(), "", false});
    PostNotice({kCreateFailedText, kCreateFailedCaption, true});
    return nullptr;
  }
}
