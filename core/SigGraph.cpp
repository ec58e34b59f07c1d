/*
 * Pipes wired outlet to inlet, kept in a processing order and run one block at a time under a
 * recursive pthread lock. Each connection is recorded at both ends. An inlet reads its single
 * source's signal directly, or a sum that Gather rebuilds every block. RebuildUpdateList walks
 * depth first from every outlet-less pipe, stamps each pipe it reaches with the new rebuildCounter
 * and appends it after its sources, so a stamp equal to the counter means the pipe is in the
 * order. Connections found to close a loop get an OutletLimiter, matched by (pipe, outlet) so its
 * state carries over between rebuilds.
 */
#include "core/SigGraph.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <typeinfo>

#include "core/Limiter.h"

// ---------------------------------------------------------------------------
// SXMutex

SXMutex::SXMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Without priority inheritance the lock still works, only unboosted.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  // If the inheriting protocol is refused, init is tried again with the same recursive attributes.
  if (pthread_mutex_init(&mutex_, &attr) != 0) {
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    pthread_mutex_init(&mutex_, &attr);
  }
  pthread_mutexattr_destroy(&attr);
}

SXMutex::~SXMutex() { pthread_mutex_destroy(&mutex_); }

void SXMutex::Lock() { pthread_mutex_lock(&mutex_); }

void SXMutex::Unlock() { pthread_mutex_unlock(&mutex_); }

bool SXMutex::TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }

// ---------------------------------------------------------------------------
// SXDynSigPipe

void SXDynSigPipe::Inlet::Gather() {
  // Needs two or more sources, since `sum` exists only then; Assign then Add spares a clear.
  sum->Assign(*sources[0]->signal);
  for (std::size_t i = 1; i < sources.size(); ++i) sum->Add(*sources[i]->signal);
}

SXDynSigPipe::SXDynSigPipe(SXDynSigContext* context_, int inletCount, int outletCount) {
  inlets.reserve(static_cast<std::size_t>(std::max(inletCount, 0)));
  for (int i = 0; i < inletCount; ++i) inlets.push_back(std::make_unique<Inlet>());
  outlets.reserve(static_cast<std::size_t>(std::max(outletCount, 0)));
  for (int i = 0; i < outletCount; ++i) {
    auto outlet = std::make_unique<Outlet>();
    // Allocated once and zero-filled; inlets and OutletRefs keep this pointer, so it is never
    // replaced.
    outlet->signal = std::make_unique<SXSignal>(0.0f);
    outlets.push_back(std::move(outlet));
  }
  // Without a context the pipe stays unregistered until SetContext.
  if (context_ != nullptr) {
    context = context_;
    context->AddPipe(this);
  }
}

SXDynSigPipe::~SXDynSigPipe() {
  if (context != nullptr) context->RemovePipe(this);
}

void SXDynSigPipe::SetContext(SXDynSigContext* context_) {
  if (context_ == context) return;
  // Unregistering disconnects every connection, so the pipe joins the new graph bare.
  if (context != nullptr) context->RemovePipe(this);
  context = context_;
  if (context != nullptr) context->AddPipe(this);
}

void SXDynSigPipe::GatherInlets() {
  // Single-source inlets need nothing here, because they point at the source's own signal.
  for (Inlet* inlet : summingInlets) inlet->Gather();
}

// ---------------------------------------------------------------------------
// SXDynSigContext

SXDynSigContext::SXDynSigContext() = default;

SXDynSigContext::~SXDynSigContext() {
  // Each deleted pipe's destructor calls RemovePipe, which returns at once, so `allPipes` is not
  // changed while this loop drains it.
  destroying = true;
  // Last registered first; with the flag set the pipes do not unregister.
  while (!allPipes.empty()) {
    SXDynSigPipe* pipe = allPipes.back();
    allPipes.pop_back();
    delete pipe;
  }
  for (OutletLimiter* limiter : limiters) delete limiter;
  for (OutletLimiter* limiter : previousLimiters) delete limiter;
}

void SXDynSigContext::AddPipe(SXDynSigPipe* pipe) {
  allPipes.push_back(pipe);
  if (!pipe->outlets.empty()) {
    // One behind the counter: not in the order until a rebuild reaches it from some sink.
    pipe->updateStamp = rebuildCounter - 1;
    return;
  }
  // A sink is heard from the next block on, without reordering anything.
  pipe->updateStamp = rebuildCounter;
  terminalPipes.push_back(pipe);
  // Appending is a valid order, since a new pipe has no sources yet; the current stamp marks it as
  // in the order.
  updateList.push_back(pipe);
}

namespace {
template <typename T> void EraseFirst(std::vector<T>& v, const T& value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}
} // namespace

void SXDynSigContext::RemovePipe(SXDynSigPipe* pipe) {
  if (destroying) return;
  EraseFirst(allPipes, pipe);
  // Only a pipe in the order is in `updateList`; the stale stamp then keeps the disconnects below
  // from treating it as in the order.
  if (pipe->updateStamp == rebuildCounter) EraseFirst(updateList, pipe);
  pipe->updateStamp = rebuildCounter - 1;
  for (std::size_t i = 0; i < pipe->inlets.size(); ++i) {
    auto& sources = pipe->inlets[i]->sources;
    while (!sources.empty()) {
      // Copied, because Disconnect frees the record it refers to; each call removes one source, so
      // the loop ends.
      const auto ref = *sources.back();
      Disconnect(ref.pipe, ref.outlet, pipe, static_cast<int>(i));
    }
  }
  for (std::size_t o = 0; o < pipe->outlets.size(); ++o) {
    auto& destinations = pipe->outlets[o]->destinations;
    while (!destinations.empty()) {
      const auto ref = *destinations.back();
      Disconnect(pipe, static_cast<int>(o), ref.pipe, ref.inlet);
    }
  }
  if (pipe->outlets.empty()) {
    // Its sources may now be reached from no other sink, so the order is rebuilt without it.
    EraseFirst(terminalPipes, pipe);
    RebuildUpdateList();
  }
  // A loop closed by this pipe's outlet may survive without a rebuild when the
  // outlet still feeds others; its limiter must not outlive the pipe.
  std::erase_if(limiters, [pipe](OutletLimiter* l) {
    if (l->pipe != pipe) return false;
    delete l;
    return true;
  });
}

bool SXDynSigContext::Connect(SXDynSigPipe* source, int outlet, SXDynSigPipe* destination, int inlet) {
  if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= destination->InletCount())
    return false;
  auto& out = *source->outlets[outlet];
  auto& in = *destination->inlets[inlet];
  // With two or more sources already, the sum exists and the inlet is already in `summingInlets`.
  const bool wasSumming = in.sources.size() >= 2;
  // No check for an existing pair: connecting the same pair twice records it twice, and the inlet
  // then sums that signal twice.
  out.destinations.push_back(
      std::make_unique<SXDynSigPipe::Outlet::InletRef>(SXDynSigPipe::Outlet::InletRef{destination, inlet}));
  in.sources.push_back(std::make_unique<SXDynSigPipe::Inlet::OutletRef>(
      SXDynSigPipe::Inlet::OutletRef{source, outlet, out.signal.get()}));
  // From 0 to 1 source the inlet points at the outlet's signal; from 1 to 2 it gets its own sum,
  // filled by Gather before the next Process.
  if (!wasSumming) {
    if (in.sources.size() == 1) {
      in.signal = out.signal.get();
    } else {
      in.sum = std::make_unique<SXSignal>(0.0f);
      in.signal = in.sum.get();
      destination->summingInlets.push_back(&in);
    }
  }
  // A destination outside the order never runs, so only one in the order needs its new source
  // placed before it.
  if (destination->updateStamp == rebuildCounter) RebuildUpdateList();
  return true;
}

bool SXDynSigContext::Disconnect(SXDynSigPipe* source, int outlet, SXDynSigPipe* destination, int inlet) {
  if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= destination->InletCount())
    return false;
  auto& out = *source->outlets[outlet];
  auto& in = *destination->inlets[inlet];
  auto dst = std::find_if(out.destinations.begin(), out.destinations.end(),
                          [&](const auto& r) { return r->pipe == destination && r->inlet == inlet; });
  if (dst != out.destinations.end()) out.destinations.erase(dst);
  auto src = std::find_if(in.sources.begin(), in.sources.end(),
                          [&](const auto& r) { return r->pipe == source && r->outlet == outlet; });
  if (src != in.sources.end()) {
    in.sources.erase(src);
    // Back to one source, the inlet points at it again; with none, at the silent signal. Either
    // way the sum is freed.
    if (in.sources.size() <= 1) {
      if (in.sources.empty()) {
        in.signal = &SXSilentSignal;
      } else {
        in.signal = in.sources[0]->signal;
      }
      in.sum.reset();
      EraseFirst(destination->summingInlets, &in);
    }
  }
  // Rebuilds only when the source is in the order and no longer feeds any inlet at all.
  if (source->updateStamp == rebuildCounter &&
      std::all_of(source->outlets.begin(), source->outlets.end(),
                  [](const auto& o) { return o->destinations.empty(); }))
    RebuildUpdateList();
  return true;
}

void SXDynSigContext::RebuildUpdateList() {
  // A new counter value makes every stamp stale at once, so the walk enters each reachable pipe
  // exactly once.
  ++rebuildCounter;
  updateList.clear();
  // Parked so NeedLimiter can take them over.
  previousLimiters.insert(previousLimiters.end(), limiters.begin(), limiters.end());
  limiters.clear();
  for (SXDynSigPipe* terminal : terminalPipes) Visit(terminal);
  // Whatever was not taken over closes no loop any more.
  for (OutletLimiter* limiter : previousLimiters) delete limiter;
  previousLimiters.clear();
}

// Depth first, every source before the pipe it feeds. Iterative, so a long
// chain cannot exhaust the editing thread's stack.
void SXDynSigContext::Visit(SXDynSigPipe* root) {
  auto enter = [this](SXDynSigPipe* pipe) {
    pipe->visiting = true;
    pipe->updateStamp = rebuildCounter;
    visitStack_.push_back({pipe, 0, 0});
  };
  enter(root);
  while (!visitStack_.empty()) {
    VisitFrame& frame = visitStack_.back();
    SXDynSigPipe* pipe = frame.pipe;
    // All sources are already in the list, so the pipe can follow them.
    if (frame.inlet == pipe->inlets.size()) {
      updateList.push_back(pipe);
      pipe->visiting = false;
      visitStack_.pop_back();
      continue;
    }
    const auto& sources = pipe->inlets[frame.inlet]->sources;
    if (frame.source == sources.size()) {
      ++frame.inlet;
      frame.source = 0;
      continue;
    }
    const auto& ref = *sources[frame.source++];
    // Unstamped sources are entered; a stamped source still on the stack closes a loop; a finished
    // one already sits earlier in the list. For T fed by B, B fed by A and A fed by B, the walk
    // goes T, B, A, finds B still visiting, limits B's outlet, and orders A, B, T.
    if (ref.pipe->updateStamp != rebuildCounter)
      enter(ref.pipe); // invalidates `frame`
    else if (ref.pipe->visiting)
      NeedLimiter(ref.pipe, ref.outlet);
  }
}

// The connection from (source, outlet) closes a loop.
void SXDynSigContext::NeedLimiter(SXDynSigPipe* source, std::int32_t outlet) {
  auto keyed = [&](const OutletLimiter* l) {
    return l != nullptr && l->pipe == source && l->outlet == outlet;
  };
  // An outlet that closes several loops keeps a single limiter.
  if (std::any_of(limiters.begin(), limiters.end(), keyed)) return;
  // Take over the limiter of the old order, so its state carries on.
  auto previous = std::find_if(previousLimiters.begin(), previousLimiters.end(), keyed);
  if (previous != previousLimiters.end()) {
    limiters.push_back(*previous);
    *previous = nullptr;
  } else {
    limiters.push_back(new OutletLimiter(source, outlet));
  }
}

void SXDynSigContext::RunBlock() {
  // The lock is recursive, so a caller that already holds it does not deadlock.
  std::lock_guard guard(lock);
  for (SXDynSigPipe* pipe : updateList) {
    pipe->GatherInlets();
    pipe->Process();
  }
  // After every pipe: the loop-closing reader, earlier in the order, hears
  // the limited block one block late.
  for (OutletLimiter* limiter : limiters) limiter->Process();
  AdvanceClock();
}

void SXDynSigContext::AdvanceClock() {
  if (clockRunning.load(std::memory_order_relaxed)) {
    // Ticks per block: the block size divided by samples per tick.
    const double advance = SXBlockSize / samplesPerTick.load(std::memory_order_relaxed);
    position.store(position.load(std::memory_order_relaxed) + advance, std::memory_order_relaxed);
  }
}

void SXDynSigContext::ResetAll() {
  std::lock_guard guard(lock);
  // Only pipes in the current order are cleared here.
  for (SXDynSigPipe* pipe : updateList) {
    // A loop's reader hears last block's signal first: silence, as from a
    // new pipe.
    for (auto& outlet : pipe->outlets) outlet->signal->Fill(0.0f);
    pipe->Clear();
  }
  for (OutletLimiter* limiter : limiters) limiter->Clear();
}

void SXDynSigContext::Dump(std::ostream& os) const {
  auto line = [&os](const SXDynSigPipe* pipe) {
    // On a polymorphic pipe this names the dynamic type; on a failed demangle the mangled name is
    // printed, and freeing a null result does nothing.
    const char* mangled = typeid(*pipe).name();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    os << '\t' << (status == 0 && name != nullptr ? name : mangled) << "\t [ "
       << static_cast<const void*>(pipe) << " ]\n";
    std::free(name);
  };
  os << "All Pipes:\n";
  for (const SXDynSigPipe* pipe : allPipes) line(pipe);
  os << "Terminal Pipes:\n";
  for (const SXDynSigPipe* pipe : terminalPipes) line(pipe);
  os << "Update List:\n";
  for (const SXDynSigPipe* pipe : updateList) line(pipe);
}
