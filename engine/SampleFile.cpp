/*
 * Loads the wave files that slot properties name, on one background thread, and hands each result
 * to the audio thread through atomics. Each slot owns a shared State registered with the Loader
 * singleton. Ask marks a state wanted and wakes the thread. Run picks wanted states under the
 * mutex, calls Load outside it and publishes the result in the atomic ready pointer.
 * TakeAtBlockStart moves ready into current and pushes the old data onto the retired list, which
 * the loader frees the next time it wakes. An outstanding count and per-request sequence numbers
 * let callers wait for loads and collect the failures since a mark.
 */
#include "engine/SampleFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "core/Property.h"
#include "engine/SoundfilePaths.h"
#include "engine/SoundfileStream.h"
#include "engine/WaveFile.h"

namespace {

// Default data has status NoFile and zero frames, so Data() returns something not Playable before
// any load has been taken.
const PFSampleData kNoData;

// Walks a nextRetired chain and deletes each node; a null list does nothing.
void Free(PFSampleData* list) {
  while (list) {
    PFSampleData* next = list->nextRetired;
    delete list;
    list = next;
  }
}

} // namespace

// What a slot shares with the loader thread, which may still be reading for
// it when the slot goes.
struct PFSampleSlot::State {
  State(SXCStringProperty& file, PFSampleLayout layout, double maxSeconds)
      : file(&file), layout(layout), maxSeconds(maxSeconds) {}
  // Runs when the last shared_ptr goes, which may be a job the loader still holds after
  // Unregister; it frees the current, the untaken and the retired data.
  ~State() {
    delete current;
    delete ready.load();
    Free(retired.load());
  }

  SXCStringProperty* file; // read by the loader only while the slot is registered
  const PFSampleLayout layout;
  const double maxSeconds;

  std::atomic<bool> wanted{false};
  // Number of the newest Ask; it becomes the sequence of any failure that load reports.
  std::atomic<std::uint64_t> wantedSequence{0};
  std::atomic<PFSampleData*> ready{nullptr};   // finished, not taken yet
  PFSampleData* current = nullptr;             // the audio thread's own
  std::atomic<PFSampleData*> retired{nullptr}; // taken over; the loader frees them
  Outcome outcome;                             // loader's mutex
};

namespace {

using State = PFSampleSlot::State;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// NoFile and Loaded leave the message as it is; Load clears it first, so those outcomes carry an
// empty message.
std::unique_ptr<PFSampleData> Failed(PFSampleStatus status, const std::string& name, std::string& message) {
  auto data = std::make_unique<PFSampleData>();
  data->status = status;
  switch (status) {
  case PFSampleStatus::Missing:
    message = "The sound file " + Quoted(name) + " cannot be found.";
    break;
  case PFSampleStatus::Unsupported:
    message = "The sound file " + Quoted(name) + " is not an 8- or 16-bit PCM wave file.";
    break;
  case PFSampleStatus::Unreadable:
    message = "The sound file " + Quoted(name) + " cannot be read.";
    break;
  case PFSampleStatus::TooLarge:
    message = "The sound file " + Quoted(name) + " is too large to hold in memory.";
    break;
  default:
    break;
  }
  return data;
}

// Separates an unparsable but openable file (Unsupported) from one that cannot be opened at all
// (Unreadable).
bool CanOpen(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The whole load, off the audio thread. Never throws.
std::unique_ptr<PFSampleData> Load(const std::string& name, PFSampleLayout layout, double maxSeconds,
                                   std::string& message) {
  message.clear();
  // An empty name is NoFile with no message and no file lookup.
  if (name.empty()) return std::make_unique<PFSampleData>();
  const std::optional<std::string> found = FindSoundfile(name);
  if (!found) return Failed(PFSampleStatus::Missing, name, message);
  const std::string& path = *found;
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  if (!stats.valid)
    return Failed(CanOpen(path) ? PFSampleStatus::Unsupported : PFSampleStatus::Unreadable, name, message);

  std::uint32_t frames = stats.frames;
  // The cap is counted at the file's own rate: a 48000 Hz file with maxSeconds 15.5 keeps 744000
  // frames.
  if (maxSeconds > 0.0 && double(frames) > stats.sampleRate * maxSeconds)
    frames = static_cast<std::uint32_t>(stats.sampleRate * maxSeconds);
  const bool table = layout == PFSampleLayout::FloatTable;
  // FloatTable always holds one channel; Interleaved16 holds two only for a file of exactly two.
  const std::int32_t channels = !table && stats.channels == 2 ? 2 : 1;
  // The +1 is the guard frame. 744000 stereo 16-bit frames need 744001 * 2 * 2 = 2976004 bytes.
  const std::uint64_t bytes = (std::uint64_t(frames) + 1) * std::uint64_t(channels) * (table ? 4u : 2u);
  if (bytes > PFMaxSampleBytes) return Failed(PFSampleStatus::TooLarge, name, message);

  auto data = std::make_unique<PFSampleData>();
  data->status = PFSampleStatus::Loaded;
  data->rateRatio = stats.sampleRate / SXSampleRate;
  data->channels = channels;
  // A file with no frames comes back Loaded with no buffers, and Playable() is false.
  if (frames == 0) return data; // nothing to hold: plays as no file
  // An allocation that fails here becomes TooLarge rather than escaping the loader thread.
  try {
    if (table) {
      data->table = std::make_unique<SXFunctionTable>(frames);
      PFSoundfileStream<PFIndexedBufferIterator<SXFunctionTable>> stream(path, stats);
      if (!stream.HasFile()) return Failed(PFSampleStatus::Unreadable, name, message);
      PFIndexedBufferIterator<SXFunctionTable> to{data->table.get(), 0};
      stream.Read(&to, 1, frames, 0.0);
    } else {
      data->samples.reset(new std::int16_t[(std::size_t(frames) + 1) * std::size_t(channels)]);
      std::int16_t* s = data->samples.get();
      PFSoundfileStream<PFInterleavedBufferIterator<short>> stream(path, stats);
      if (!stream.HasFile()) return Failed(PFSampleStatus::Unreadable, name, message);
      // Each iterator steps by the channel count through the interleaved buffer; with one channel,
      // only the first is used.
      PFInterleavedBufferIterator<short> to[2] = {{s, channels}, {s + 1, channels}};
      stream.Read(to, channels, frames, 0.0);
      // The guard frame repeats frame 0, so reading between the last frame
      // and the next wraps smoothly.
      std::copy(s, s + channels, s + std::size_t(frames) * std::size_t(channels));
    }
  } catch (const std::bad_alloc&) {
    return Failed(PFSampleStatus::TooLarge, name, message);
  }
  // Frames is set only once the reads are done; the early returns hand back fresh data instead.
  data->frames = frames;
  return data;
}

struct Failure {
  std::uint64_t sequence;
  std::string message;
};

class Loader {
public:
  static Loader& Instance() {
    // Never destroyed: slots of processors that outlive static destruction
    // still unregister, and the thread ends with the process.
    static Loader* loader = new Loader;
    return *loader;
  }

  void Register(const std::shared_ptr<State>& state) {
    std::lock_guard hold(mutex_);
    states_.push_back(state);
    // The thread starts on the first registration; capturing this is valid because the loader is
    // never destroyed.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }

  void Unregister(const std::shared_ptr<State>& state) {
    std::lock_guard hold(mutex_);
    // Only the loader's reference is dropped; a job Run is loading keeps its own shared_ptr, so
    // the State lives until that load ends.
    std::erase(states_, state);
    // A load asked for and not started never will be.
    if (state->wanted.exchange(false)) Finish();
  }

  // Any thread; never blocks.
  void Ask(State& state) {
    // Requests are numbered from 1. With sequence_ at 4, Mark returns 5 and the next Ask gets 5,
    // so failures where sequence >= mark are the ones asked for after the mark.
    state.wantedSequence.store(sequence_.fetch_add(1) + 1);
    // Several Asks before the loader picks the state up make one load and one outstanding count.
    if (!state.wanted.exchange(true)) outstanding_.fetch_add(1);
    Kick();
  }

  void Kick() {
    kick_.store(1, std::memory_order_release);
    kick_.notify_one();
  }

  void Wait() {
    std::unique_lock hold(mutex_);
    // Finish lowers the count and notifies under this mutex, so no wakeup is missed between the
    // check and the wait.
    done_.wait(hold, [this] { return outstanding_.load() <= 0; });
  }

  bool Pending() const { return outstanding_.load() > 0; }
  std::uint64_t Mark() const { return sequence_.load() + 1; }

  // Only the newest KeptFailures survive; duplicate messages appear once, at their oldest
  // position.
  std::vector<std::string> FailuresSince(std::uint64_t mark) {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const Failure& f : failures_)
      if (f.sequence >= mark && std::find(out.begin(), out.end(), f.message) == out.end())
        out.push_back(f.message);
    return out;
  }

  PFSampleSlot::Outcome OutcomeOf(const State& state) {
    std::lock_guard hold(mutex_);
    return state.outcome;
  }

private:
  static constexpr std::size_t KeptFailures = 256;

  // One fewer outstanding load. Mutex held.
  void Finish() {
    outstanding_.fetch_sub(1);
    done_.notify_all();
  }

  void Run() {
    for (;;) {
      // Clearing the flag before draining means an Ask during the drain either is seen by the scan
      // or leaves the flag set for another pass.
      kick_.wait(0, std::memory_order_acquire);
      kick_.store(0, std::memory_order_relaxed);
      FreeRetired();
      for (;;) {
        std::shared_ptr<State> job;
        std::string name;
        std::uint64_t sequence = 0;
        {
          std::lock_guard hold(mutex_);
          for (const auto& s : states_)
            if (s->wanted.exchange(false)) {
              job = s;
              // Read under the mutex: the property is valid only while the slot is registered.
              name = s->file->GetText();
              sequence = s->wantedSequence.load();
              break;
            }
        }
        if (!job) break;
        std::string message;
        // Outside the lock, so Register, Unregister and Ask never wait on file reading.
        std::unique_ptr<PFSampleData> data = Load(name, job->layout, job->maxSeconds, message);
        const PFSampleStatus status = data->status;
        // A result the audio thread never took is simply replaced.
        delete job->ready.exchange(data.release(), std::memory_order_acq_rel);
        std::lock_guard hold(mutex_);
        job->outcome = {status, name, message};
        if (!message.empty()) {
          failures_.push_back({sequence, message});
          if (failures_.size() > KeptFailures) failures_.pop_front();
        }
        // One Finish for each state picked, matching the one count Ask added for it.
        Finish();
      }
    }
  }

  void FreeRetired() {
    PFSampleData* all = nullptr;
    {
      std::lock_guard hold(mutex_);
      for (const auto& s : states_)
        if (PFSampleData* list = s->retired.exchange(nullptr, std::memory_order_acquire)) {
          PFSampleData* last = list;
          while (last->nextRetired) last = last->nextRetired;
          last->nextRetired = all;
          all = list;
        }
    }
    Free(all); // outside the lock: a big table takes a while to give back
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::shared_ptr<State>> states_;
  std::deque<Failure> failures_;
  std::atomic<int> outstanding_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint32_t> kick_{0};
  std::thread thread_;
};

} // namespace

PFSampleSlot::PFSampleSlot(SXCStringProperty& file, PFSampleLayout layout, double maxSeconds)
    : state_(std::make_shared<State>(file, layout, maxSeconds)) {
  Loader::Instance().Register(state_);
}

PFSampleSlot::~PFSampleSlot() { Loader::Instance().Unregister(state_); }

void PFSampleSlot::Request() {
  // Clearing first means a change made after this point is seen again by RequestIfChanged or
  // TakeAtBlockStart.
  state_->file->ClearChanged();
  Loader::Instance().Ask(*state_);
}

void PFSampleSlot::RequestIfChanged() {
  if (state_->file->IsChanged()) Request();
}

bool PFSampleSlot::TakeAtBlockStart() {
  State& s = *state_;
  // A name seen now plays from the next block at the earliest, however fast
  // the loader is, so a render comes out the same every time.
  if (s.file->TestAndClearChanged()) {
    Loader::Instance().Ask(s);
    return false;
  }
  // A cheap relaxed look first; the exchange with acquire ordering makes the loader's writes to
  // the data visible.
  if (!s.ready.load(std::memory_order_relaxed)) return false;
  PFSampleData* next = s.ready.exchange(nullptr, std::memory_order_acq_rel);
  if (!next) return false;
  if (PFSampleData* old = s.current) {
    old->nextRetired = s.retired.load(std::memory_order_relaxed);
    // A CAS loop is needed because the loader may swap the list to null at the same moment.
    while (!s.retired.compare_exchange_weak(old->nextRetired, old, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    // Wakes the loader so the old data is freed off the audio thread.
    Loader::Instance().Kick();
  }
  s.current = next;
  return true;
}

const PFSampleData& PFSampleSlot::Data() const { return state_->current ? *state_->current : kNoData; }

PFSampleSlot::Outcome PFSampleSlot::LastOutcome() const { return Loader::Instance().OutcomeOf(*state_); }

void PFWaitForSampleLoads() { Loader::Instance().Wait(); }
bool PFSampleLoadsPending() { return Loader::Instance().Pending(); }
std::uint64_t PFSampleLoadMark() { return Loader::Instance().Mark(); }
std::vector<std::string> PFSampleLoadFailures(std::uint64_t mark) {
  return Loader::Instance().FailuresSince(mark);
}
