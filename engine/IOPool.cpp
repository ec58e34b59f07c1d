/*
 * Keeps one lazily made pool of input and output processors, one per slot and direction, and the
 * contraptions that lend them out. Slot 0 holds SoundIn or SoundOut, built by the creators
 * registered beforehand; the other slots hold aux processors made on demand. A maker's Create
 * acquires a slot, and the contraption's destructor releases it, so each slot backs at most one
 * contraption at a time. A released processor stays in its slot and is handed out again by the
 * next acquire.
 */
#include "engine/IOPool.h"

#include <string>

#include "core/SigGraph.h"

namespace {
// Made by the first IOContraptionPool call; after DeleteIOContraptionPool the next call makes a
// fresh, empty pool.
PFIOContraptionPool* pool = nullptr;
// Held outside the pool, so they outlive DeleteIOContraptionPool; one must be set before slot 0
// can be acquired.
PFIOContraptionPool::Creator soundInCreator;
PFIOContraptionPool::Creator soundOutCreator;

bool ValidSlot(int slot) { return slot >= 0 && slot < PFIOContraptionPool::SlotCount; }
} // namespace

PFIOContraptionPool& IOContraptionPool() {
  if (!pool) pool = new PFIOContraptionPool;
  return *pool;
}

void DeleteIOContraptionPool() {
  delete pool;
  pool = nullptr;
}

// ---------------------------------------------------------------------------

void PFAuxOut::Process() {
  // Kept pointers to this block's inlet signals; GetOutputSignals reads them once the block has
  // run.
  left_ = &InletSignal(0);
  right_ = &InletSignal(1);
}

void PFAuxOut::GetOutputSignals(const SXSignal*& left, const SXSignal*& right) const {
  // Silence until the first block has run.
  left = left_ ? left_ : &SXSilentSignal;
  right = right_ ? right_ : &SXSilentSignal;
}

// ---------------------------------------------------------------------------

PFIOContraptionPool::PFIOContraptionPool() = default;
PFIOContraptionPool::~PFIOContraptionPool() = default;

void PFIOContraptionPool::SetSoundInCreator(Creator creator) { soundInCreator = std::move(creator); }
void PFIOContraptionPool::SetSoundOutCreator(Creator creator) { soundOutCreator = std::move(creator); }

// Null for a slot out of range, a slot in use, or slot 0 with no creator or a creator giving null.
// The processor is built only on a slot's first acquire and reused after each release.
PFPooledProcessor* PFIOContraptionPool::Acquire(bool input, int index) {
  if (!ValidSlot(index)) return nullptr;
  Slot& slot = input ? inputs_[index] : outputs_[index];
  if (slot.inUse) return nullptr;
  if (!slot.processor) {
    if (index == 0) {
      const Creator& creator = input ? soundInCreator : soundOutCreator;
      if (!creator) return nullptr;
      slot.processor = creator();
      if (!slot.processor) return nullptr;
    } else if (input) {
      slot.processor = std::make_unique<PFAuxIn>(nullptr);
    } else {
      slot.processor = std::make_unique<PFAuxOut>(nullptr);
    }
    // Only inputs with two or more outlets get signals; with fewer, left stays null and
    // GetInputSignals reports false.
    if (input && slot.processor->OutletCount() >= 2) {
      slot.left = &slot.processor->OutletSignal(0);
      slot.right = &slot.processor->OutletSignal(1);
    }
  }
  slot.inUse = true;
  return slot.processor.get();
}

// Releasing an unused slot does nothing, so a second release is harmless; the processor stays in
// the slot.
void PFIOContraptionPool::Release(Slot& slot) {
  if (!slot.inUse) return;
  slot.inUse = false;
  if (slot.processor) {
    slot.processor->SetContext(nullptr); // every connection goes with it
    slot.processor->owner = nullptr;
    slot.processor->ReturnToPool();
  }
}

PFPooledProcessor* PFIOContraptionPool::AcquireInput(int slot) { return Acquire(true, slot); }
PFPooledProcessor* PFIOContraptionPool::AcquireOutput(int slot) { return Acquire(false, slot); }

void PFIOContraptionPool::ReleaseInput(int slot) {
  if (ValidSlot(slot)) Release(inputs_[slot]);
}

void PFIOContraptionPool::ReleaseOutput(int slot) {
  if (ValidSlot(slot)) Release(outputs_[slot]);
}

// Aux index k lives in slot k + 1, above SoundIn, so k runs from 0 to SlotCount - 2; slots above 0
// are only ever given PFAuxIn processors, which the cast relies on.
PFAuxIn* PFIOContraptionPool::AcquireAuxIn(int k) {
  return k >= 0 && k < SlotCount - 1 ? static_cast<PFAuxIn*>(AcquireInput(k + 1)) : nullptr;
}

PFAuxOut* PFIOContraptionPool::AcquireAuxOut(int k) {
  return k >= 0 && k < SlotCount - 1 ? static_cast<PFAuxOut*>(AcquireOutput(k + 1)) : nullptr;
}

bool PFIOContraptionPool::InputInUse(int slot) const { return ValidSlot(slot) && inputs_[slot].inUse; }
bool PFIOContraptionPool::OutputInUse(int slot) const { return ValidSlot(slot) && outputs_[slot].inUse; }

PFPooledProcessor* PFIOContraptionPool::GetSoundIn() const {
  return inputs_[0].inUse ? inputs_[0].processor.get() : nullptr;
}

PFPooledProcessor* PFIOContraptionPool::GetSoundOut() const {
  return outputs_[0].inUse ? outputs_[0].processor.get() : nullptr;
}

// On false both signals are null: the slot is unused, out of the processing order, or its
// processor had too few outlets.
bool PFIOContraptionPool::GetInputSignals(int slot, SXSignal*& left, SXSignal*& right) const {
  left = right = nullptr;
  if (!InputInUse(slot)) return false;
  const Slot& s = inputs_[slot];
  // An input that feeds nothing heard is not filled.
  if (!s.processor->InCurrentOrder() || !s.left) return false;
  left = s.left;
  right = s.right;
  return true;
}

// True whenever the slot is in use, even while the processor still gives silence.
bool PFIOContraptionPool::GetOutputSamples(int slot, const SXSignal*& left, const SXSignal*& right) const {
  left = right = nullptr;
  if (!OutputInUse(slot)) return false;
  outputs_[slot].processor->GetOutputSignals(left, right);
  return true;
}

// ---------------------------------------------------------------------------

PFIOContraption::PFIOContraption(PFContraptionMaker* maker, std::string_view requestedName,
                                 PFPooledProcessor* processor, bool input, int slot)
    : PFContraption(maker, requestedName, processor, false), input_(input), slot_(slot) {}

// Frees the slot, so the maker's CanCreate allows a new contraption there.
PFIOContraption::~PFIOContraption() {
  DetachProcessor();
  if (input_)
    IOContraptionPool().ReleaseInput(slot_);
  else
    IOContraptionPool().ReleaseOutput(slot_);
}

PFIOContraptionMaker::PFIOContraptionMaker(std::string typeName, int helpContext, bool input, int slot)
    : PFContraptionMaker(std::move(typeName), "Input / Output", helpContext, true), input_(input),
      slot_(slot) {}

bool PFIOContraptionMaker::CanCreate() {
  return input_ ? !IOContraptionPool().InputInUse(slot_) : !IOContraptionPool().OutputInUse(slot_);
}

// Null when the slot is already taken or its processor cannot be made.
PFContraption* PFIOContraptionMaker::Create(std::string_view requestedName) {
  PFIOContraptionPool& p = IOContraptionPool();
  PFPooledProcessor* processor = input_ ? p.AcquireInput(slot_) : p.AcquireOutput(slot_);
  if (!processor) return nullptr;
  return new PFIOContraption(this, requestedName, processor, input_, slot_);
}

PFAuxInMaker::PFAuxInMaker(int index)
    : PFIOContraptionMaker("AuxIn" + std::to_string(index), PFAuxHelpContext, true, index) {}

PFContraption* PFAuxInMaker::Create(std::string_view requestedName) {
  // The slot is the constructor's index: AuxIn3 has slot 3, asks for aux index 2 and gets input
  // slot 3.
  PFPooledProcessor* processor = IOContraptionPool().AcquireAuxIn(GetSlot() - 1);
  if (!processor) return nullptr;
  return new PFAuxInContraption(this, requestedName, processor, true, GetSlot());
}

PFAuxOutMaker::PFAuxOutMaker(int index)
    : PFIOContraptionMaker("AuxOut" + std::to_string(index), PFAuxHelpContext, false, index) {}

PFContraption* PFAuxOutMaker::Create(std::string_view requestedName) {
  PFPooledProcessor* processor = IOContraptionPool().AcquireAuxOut(GetSlot() - 1);
  if (!processor) return nullptr;
  return new PFAuxOutContraption(this, requestedName, processor, false, GetSlot());
}
