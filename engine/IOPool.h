// The sixteen input and output contraption types and the pool that keeps their
// processors. Input slot 0 is SoundIn and slot n (1 to 7) AuxIn n; output slot
// 0 is SoundOut and slot n AuxOut n. Each type exists at most once; its
// processor is created on first use, lent to the contraption and kept by the
// pool when the contraption goes, ready for the next one.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "core/Processor.h"
#include "engine/Contraption.h"

// A processor the pool lends: the aux ones here, SoundIn and SoundOut with the
// sound files.
class PFPooledProcessor : public SXSignalProcessor {
public:
  PFPooledProcessor(SXDynSigContext* context, int inletCount, int outletCount)
      : SXSignalProcessor(context, inletCount, outletCount) {}
  // Back in the pool, out of the graph: properties to their defaults, files
  // closed. GUI thread, graph lock held.
  virtual void ReturnToPool() {}
  // What an output slot sends to its device now. Audio thread, graph lock held.
  virtual void GetOutputSignals(const SXSignal*& left, const SXSignal*& right) const {
    left = right = &SXSilentSignal;
  }
};

// An aux input: the engine writes the device's samples into its outlets before
// the graph runs.
class PFAuxIn final : public PFPooledProcessor {
public:
  explicit PFAuxIn(SXDynSigContext* context) : PFPooledProcessor(context, 0, 2) {}
  void Process() override {}
};

// An aux output: remembers what its inlets held in the last block.
class PFAuxOut final : public PFPooledProcessor {
public:
  explicit PFAuxOut(SXDynSigContext* context) : PFPooledProcessor(context, 2, 0) {}
  // Audio thread, graph lock held.
  void Process() override;
  void GetOutputSignals(const SXSignal*& left, const SXSignal*& right) const override;
  void ReturnToPool() override { left_ = right_ = nullptr; }

private:
  const SXSignal* left_ = nullptr;
  const SXSignal* right_ = nullptr;
};

class PFIOContraptionPool {
public:
  static constexpr int SlotCount = 8;
  using Creator = std::function<std::unique_ptr<PFPooledProcessor>()>;

  PFIOContraptionPool();
  ~PFIOContraptionPool();
  PFIOContraptionPool(const PFIOContraptionPool&) = delete;
  PFIOContraptionPool& operator=(const PFIOContraptionPool&) = delete;

  // Start-up: how slot 0's processors are made. Until set, SoundIn and
  // SoundOut cannot be acquired.
  static void SetSoundInCreator(Creator creator);
  static void SetSoundOutCreator(Creator creator);

  // GUI thread, graph lock held. Null while the slot is in use (or cannot be
  // made); the processor comes with no graph.
  PFPooledProcessor* AcquireInput(int slot);
  PFPooledProcessor* AcquireOutput(int slot);
  // GUI thread, graph lock held: the processor leaves its graph and is reset.
  void ReleaseInput(int slot);
  void ReleaseOutput(int slot);

  PFPooledProcessor* AcquireSoundIn() { return AcquireInput(0); }
  void ReleaseSoundIn() { ReleaseInput(0); }
  PFAuxIn* AcquireAuxIn(int k);
  void ReleaseAuxIn(int k) { ReleaseInput(k + 1); }
  PFPooledProcessor* AcquireSoundOut() { return AcquireOutput(0); }
  void ReleaseSoundOut() { ReleaseOutput(0); }
  PFAuxOut* AcquireAuxOut(int k);
  void ReleaseAuxOut(int k) { ReleaseOutput(k + 1); }

  // Audio thread (graph lock held) or an offline render with the engine stopped.
  bool InputInUse(int slot) const;
  bool OutputInUse(int slot) const;
  PFPooledProcessor* GetSoundIn() const;
  PFPooledProcessor* GetSoundOut() const;
  // The slot's two outlet signals, when it is in use and in the graph's
  // current order; otherwise both null and false.
  bool GetInputSignals(int slot, SXSignal*& left, SXSignal*& right) const;
  // What the output slot sends, when it is in use; otherwise both null and false.
  bool GetOutputSamples(int slot, const SXSignal*& left, const SXSignal*& right) const;

private:
  struct Slot {
    std::unique_ptr<PFPooledProcessor> processor;
    bool inUse = false;
    SXSignal* left = nullptr; // inputs: the outlets, recorded when made
    SXSignal* right = nullptr;
  };

  PFPooledProcessor* Acquire(bool input, int slot);
  void Release(Slot& slot);

  std::array<Slot, SlotCount> inputs_;
  std::array<Slot, SlotCount> outputs_;
};

// The pool of the process, made on first use.
PFIOContraptionPool& IOContraptionPool();
// Called by the document as it goes; no pool contraption may be alive.
void DeleteIOContraptionPool();

// A contraption on a pool slot; gives the processor back when it goes.
class PFIOContraption : public PFContraption {
public:
  PFIOContraption(PFContraptionMaker* maker, std::string_view requestedName, PFPooledProcessor* processor,
                  bool input, int slot);
  // GUI thread, graph lock held.
  ~PFIOContraption() override;
  bool IsInput() const { return input_; }
  int GetSlot() const { return slot_; }

private:
  bool input_;
  int slot_;
};

// The maker of one slot's type: fixed name, at most one instance.
class PFIOContraptionMaker : public PFContraptionMaker {
public:
  PFIOContraptionMaker(std::string typeName, int helpContext, bool input, int slot);
  bool CanCreate() override;
  PFContraption* Create(std::string_view requestedName) override;
  bool IsInput() const { return input_; }
  int GetSlot() const { return slot_; }

private:
  bool input_;
  int slot_;
};

class PFAuxInContraption final : public PFIOContraption {
public:
  using PFIOContraption::PFIOContraption;
  int GetAuxIndex() const { return GetSlot(); }
};

class PFAuxOutContraption final : public PFIOContraption {
public:
  using PFIOContraption::PFIOContraption;
  int GetAuxIndex() const { return GetSlot(); }
};

// AuxIn1 to AuxIn7 (index 1 to 7).
class PFAuxInMaker final : public PFIOContraptionMaker {
public:
  explicit PFAuxInMaker(int index);
  PFContraption* Create(std::string_view requestedName) override;
};

// AuxOut1 to AuxOut7 (index 1 to 7).
class PFAuxOutMaker final : public PFIOContraptionMaker {
public:
  explicit PFAuxOutMaker(int index);
  PFContraption* Create(std::string_view requestedName) override;
};

inline constexpr int PFAuxHelpContext = 1024;
