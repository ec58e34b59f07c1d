// The signal graph: pipes wired outlet to inlet, ordered for processing and run
// once per block under one recursive lock. Loops are closed through an outlet
// limiter, which costs one block of delay around every loop.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Signal.h"

class SXDynSigContext;

// The graph lock: recursive (the audio thread takes it around a device buffer
// and again for each block) and priority-inheriting, so a GUI edit holding it
// is boosted instead of stalling the time-critical thread. Works with
// std::lock_guard and std::unique_lock.
class SXMutex {
public:
  SXMutex();
  ~SXMutex();
  SXMutex(const SXMutex&) = delete;
  SXMutex& operator=(const SXMutex&) = delete;

  void Lock();
  void Unlock();
  bool TryLock();

  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

private:
  pthread_mutex_t mutex_;
};

// `lock` held for the caller's scope; nothing held without one (a contraption
// outside any graph).
inline std::unique_lock<SXMutex> SXHoldLock(SXMutex* lock) {
  return lock ? std::unique_lock<SXMutex>(*lock) : std::unique_lock<SXMutex>();
}

// A node of the graph with a fixed number of inlets and outlets. Every
// connection is recorded twice: as an InletRef in the source outlet and as an
// OutletRef in the destination inlet.
class SXDynSigPipe {
public:
  struct Inlet {
    struct OutletRef {
      SXDynSigPipe* pipe;
      std::int32_t outlet;
      const SXSignal* signal; // the source outlet's signal, which never moves
    };

    // The sum of every source; only for an inlet with two or more sources.
    // Audio thread, graph lock held.
    void Gather();

    std::vector<std::unique_ptr<OutletRef>> sources; // in order of connection
    // SXSilentSignal with no source, the source outlet's own signal with one,
    // `sum` with two or more.
    const SXSignal* signal = &SXSilentSignal;
    std::unique_ptr<SXSignal> sum;
  };

  struct Outlet {
    struct InletRef {
      SXDynSigPipe* pipe;
      std::int32_t inlet;
    };

    std::vector<std::unique_ptr<InletRef>> destinations; // in order of connection
    std::unique_ptr<SXSignal> signal;                    // written by Process
  };

  // Any thread; with a context, its graph lock held (the pipe registers).
  SXDynSigPipe(SXDynSigContext* context, int inletCount, int outletCount);
  // Editing thread, graph lock held: unregistering disconnects everything.
  virtual ~SXDynSigPipe();
  SXDynSigPipe(const SXDynSigPipe&) = delete;
  SXDynSigPipe& operator=(const SXDynSigPipe&) = delete;

  // Back to the start of processing (delay lines, voices, phases).
  // Audio or editing thread, graph lock held.
  virtual void Reset() {}
  // Forgets every earlier signal, as a new pipe with the same property values:
  // delay lines, loops, filter histories, grains, voices, envelopes and
  // smoothers cleared, oscillators, cursors and random generators back at their
  // start. Reset may keep a tail (a preset recall must not cut an echo); this
  // may not, so two offline renders of one document are the same whatever
  // played before. Editing thread, graph lock held, no block running.
  virtual void Clear() { Reset(); }
  // One block: read the inlets' signals, write every outlet's signal.
  // Audio thread, graph lock held.
  virtual void Process() = 0;

  // Moves the pipe into another graph (or none), disconnecting it from the old.
  // Editing thread; the locks of both contexts held.
  void SetContext(SXDynSigContext* context);
  // Refreshes every summing inlet. Audio thread, graph lock held.
  void GatherInlets();

  SXDynSigContext* Context() const { return context; }
  int InletCount() const { return static_cast<int>(inlets.size()); }
  int OutletCount() const { return static_cast<int>(outlets.size()); }
  const SXSignal& InletSignal(int i) const { return *inlets[i]->signal; }
  SXSignal& OutletSignal(int i) const { return *outlets[i]->signal; }
  // Whether the pipe is processed by the next block. Any thread, graph lock held.
  bool InCurrentOrder() const;

  // The contraption that took this processor; the graph never reads it.
  void* owner = nullptr;
  SXDynSigContext* context = nullptr;
  std::int32_t updateStamp = 0;
  bool visiting = false;
  std::vector<std::unique_ptr<Inlet>> inlets;
  std::vector<Inlet*> summingInlets; // in the order each got its second source
  std::vector<std::unique_ptr<Outlet>> outlets;
};

// The graph of one document: the lock, every pipe, the processing order with
// its feedback limiters, and the transport clock.
class SXDynSigContext {
public:
  class OutletLimiter; // core/Limiter.h

  // Any thread.
  SXDynSigContext();
  // Editing thread; no block may be running. Deletes every registered pipe
  // without disconnect work.
  ~SXDynSigContext();
  SXDynSigContext(const SXDynSigContext&) = delete;
  SXDynSigContext& operator=(const SXDynSigContext&) = delete;

  // Editing thread, graph lock held.
  void AddPipe(SXDynSigPipe* pipe);
  // Editing thread, graph lock held.
  void RemovePipe(SXDynSigPipe* pipe);
  // Editing thread, graph lock held. False for an index out of range.
  bool Connect(SXDynSigPipe* source, int outlet, SXDynSigPipe* destination, int inlet);
  // Editing thread, graph lock held. False for an index out of range; true when
  // there was no such connection.
  bool Disconnect(SXDynSigPipe* source, int outlet, SXDynSigPipe* destination, int inlet);
  // Editing thread, graph lock held.
  void RebuildUpdateList();

  // Audio thread (or an offline render); takes the graph lock.
  void RunBlock();
  // Moves the song position on by one block while the clock runs; RunBlock
  // does it after every pipe. Audio thread, graph lock held.
  void AdvanceClock();
  // Clears every pipe, before an offline render. Editing thread; takes the
  // graph lock.
  void ResetAll();
  // Diagnostic listing of the pipes. Any thread, graph lock held.
  void Dump(std::ostream& os) const;

  SXMutex lock; // first, so locking the context is locking its mutex

  bool destroying = false;
  std::int32_t rebuildCounter = 0;
  std::vector<SXDynSigPipe*> terminalPipes;     // pipes without outlets
  std::vector<SXDynSigPipe*> updateList;        // order of the next block
  std::vector<SXDynSigPipe*> allPipes;          // owned, in registration order
  std::vector<OutletLimiter*> limiters;         // owned
  std::vector<OutletLimiter*> previousLimiters; // only during a rebuild

  // Transport clock, written by the GUI and advanced by the audio thread.
  std::atomic<double> position{0.0};                       // ticks, 24 per beat
  std::atomic<double> samplesPerTick{SXSampleRate / 48.0}; // 120 bpm
  std::atomic<bool> clockRunning{false};

  // Offline renders under way (the export drives the graph for a file, not
  // for the devices); see SXOfflineRender. Any thread.
  std::atomic<std::int32_t> offlineRenders{0};
  bool RenderingOffline() const { return offlineRenders.load(std::memory_order_acquire) > 0; }

private:
  void Visit(SXDynSigPipe* pipe);
  void NeedLimiter(SXDynSigPipe* source, std::int32_t outlet);

  struct VisitFrame {
    SXDynSigPipe* pipe;
    std::size_t inlet;
    std::size_t source;
  };
  std::vector<VisitFrame> visitStack_; // kept to spare allocations per rebuild
};

// Marks the graph as rendered offline while it lives (they nest). Meanwhile
// nothing that serves the live performance runs it or keeps what it makes:
// the devices do not start, and a recording takes none of its blocks. GUI
// thread.
class SXOfflineRender {
public:
  explicit SXOfflineRender(SXDynSigContext& graph) : graph_(graph) {
    graph_.offlineRenders.fetch_add(1, std::memory_order_acq_rel);
  }
  ~SXOfflineRender() { graph_.offlineRenders.fetch_sub(1, std::memory_order_acq_rel); }
  SXOfflineRender(const SXOfflineRender&) = delete;
  SXOfflineRender& operator=(const SXOfflineRender&) = delete;

private:
  SXDynSigContext& graph_;
};

inline bool SXDynSigPipe::InCurrentOrder() const {
  return context != nullptr && updateStamp == context->rebuildCounter;
}
