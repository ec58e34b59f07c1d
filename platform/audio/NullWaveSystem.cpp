/*
 * Devices that play into nothing and record silence, all driven by one frame clock kept in Core.
 * Opening checks the list entry and channel count; starting a device adds it to Core::running and
 * stopping removes it. Advance runs every running device, one chunk at a time, under Core's mutex.
 * With real-time pacing, the first start launches a pacer thread that moves the clock along with
 * the performance counter; with stepped pacing, Step moves it on the caller's thread. Devices
 * share Core through shared_ptr, so it lives as long as any device does.
 */
#include "platform/audio/NullWaveSystem.h"

#include "platform/Clock.h"
#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Largest piece one device handles per turn; its scratch buffer is this long.
constexpr std::uint32_t ChunkFrames = 4096;
// The real-time clock advances about once per engine block.
constexpr auto PaceInterval = std::chrono::microseconds(5805);

class NullWaveDevice;

} // namespace

struct NullWaveSystem::Core {
  Pacing pacing;
  std::vector<WaveDeviceCaps> inputs, outputs;

  // Recursive because completion calls made inside Advance may start or stop devices, and
  // StartDriver and StopDriver lock again on the same thread. StartTogether also holds it while
  // the base class starts each device.
  std::recursive_mutex mutex; // guards everything below
  std::vector<NullWaveDevice*> running;
  std::uint64_t frames = 0;
  double startMs = 0;
  // For example, with startMs 1000 and msOrigin 0, frame WaveSampleRate reads as 2000 ms.
  std::uint64_t msOrigin = 0; // frame at which the clock read startMs
  PlayedHook played;
  RecordHook record;

  // Real-time pacing
  std::thread pacer;
  std::condition_variable_any wake;
  bool stop = false;
  // Performance-counter reading taken when the pacer started; due frames are counted from it.
  std::int64_t pacerOrigin = 0;

  double MsAt(std::uint64_t frame) const {
    return startMs + static_cast<double>(frame - msOrigin) * 1000.0 / WaveSampleRate;
  }
  void Advance(std::uint32_t n);
  void EnsurePacer();
};

namespace {

class NullWaveDevice : public WaveDevice {
public:
  NullWaveDevice(std::shared_ptr<NullWaveSystem::Core> core_, int id_, WaveDirection direction, int channels,
                 WaveDoneProc done, void* context)
      : WaveDevice(direction, channels, done, context), core(std::move(core_)), id(id_),
        scratch(std::size_t(ChunkFrames) * static_cast<std::size_t>(channels)) {}

  ~NullWaveDevice() override { Shutdown(); }

  int Id() const { return id; }

  // Clock thread (or the stepping thread), core mutex held.
  void Run(std::uint32_t frames, double startMs) {
    if (Direction() == WaveDirection::Output) {
      // Render fills scratch from the queued buffers, and the played hook then sees exactly what
      // was played.
      Render(scratch.data(), frames, startMs);
      if (core->played) core->played(id, scratch.data(), frames, Channels());
    } else {
      // Zeroed first so that an input records silence when no record hook is set. The hook runs
      // before Capture, so Capture takes whatever the hook wrote.
      std::fill(scratch.begin(), scratch.begin() + std::ptrdiff_t(frames) * Channels(), std::int16_t(0));
      if (core->record) core->record(id, scratch.data(), frames, Channels());
      Capture(scratch.data(), frames, startMs);
    }
  }

protected:
  int StartDriver() override {
    std::lock_guard lock(core->mutex);
    core->running.push_back(this);
    // Only the first real-time start launches the pacer; EnsurePacer ignores later calls.
    if (core->pacing == NullWaveSystem::Pacing::RealTime) core->EnsurePacer();
    return WaveOk;
  }

  void StopDriver() override {
    std::lock_guard lock(core->mutex);
    std::erase(core->running, this);
  }

private:
  std::shared_ptr<NullWaveSystem::Core> core;
  const int id;
  std::vector<std::int16_t> scratch;
};

} // namespace

void NullWaveSystem::Core::Advance(std::uint32_t n) {
  std::lock_guard lock(mutex);
  while (n > 0) {
    // Splits the run so that scratch suffices: 10000 frames run as 4096, 4096 and 1808, each chunk
    // stamped with the time of its own first frame.
    const std::uint32_t chunk = std::min(n, ChunkFrames);
    const double ms = MsAt(frames);
    // Completion calls may start or stop devices; walk a snapshot.
    NullWaveDevice* now[2 * 16 * 4];
    const std::size_t count = std::min(running.size(), std::size(now));
    std::copy_n(running.begin(), count, now);
    for (std::size_t i = 0; i < count; ++i)
      if (std::find(running.begin(), running.end(), now[i]) != running.end()) now[i]->Run(chunk, ms);
    frames += chunk;
    n -= chunk;
  }
}

void NullWaveSystem::Core::EnsurePacer() {
  // Not launched again once the destructor has set stop.
  if (pacer.joinable() || stop) return;
  // From here on the clock follows the system clock.
  startMs = SystemTimeMs();
  msOrigin = frames;
  pacerOrigin = PerformanceCounter();
  std::uint64_t base = frames;
  // The thread holds the mutex except while wait_for sleeps, so Step, Frames and the hooks'
  // setters wait out each turn.
  pacer = std::thread([this, base] {
    SetCurrentThreadPriority(ThreadPriority::TimeCritical);
    std::unique_lock lock(mutex);
    while (!stop) {
      wake.wait_for(lock, PaceInterval);
      if (stop) break;
      const std::int64_t elapsed = PerformanceCounter() - pacerOrigin;
      // Frames due since the pacer started: half a second elapsed gives base plus WaveSampleRate /
      // 2.
      const auto due = base + static_cast<std::uint64_t>(static_cast<long double>(elapsed) * WaveSampleRate /
                                                         PerformanceFrequency());
      // Catches up on lost time, at most 1048576 frames in one turn. Advance locks the
      // already-held recursive mutex again.
      if (due > frames) Advance(static_cast<std::uint32_t>(std::min<std::uint64_t>(due - frames, 1u << 20)));
    }
  });
}

NullWaveSystem::NullWaveSystem(Pacing pacing, std::vector<WaveDeviceCaps> inputs,
                               std::vector<WaveDeviceCaps> outputs)
    : core(std::make_shared<Core>()) {
  core->pacing = pacing;
  core->inputs = std::move(inputs);
  core->outputs = std::move(outputs);
}

NullWaveSystem::~NullWaveSystem() {
  {
    std::lock_guard lock(core->mutex);
    // Set under the lock and then notified, so the pacer sees stop as soon as it wakes, rather
    // than waiting out PaceInterval.
    core->stop = true;
  }
  core->wake.notify_all();
  if (core->pacer.joinable()) core->pacer.join();
}

std::vector<WaveDeviceCaps> NullWaveSystem::Inputs() { return core->inputs; }
std::vector<WaveDeviceCaps> NullWaveSystem::Outputs() { return core->outputs; }

std::unique_ptr<WaveDevice> NullWaveSystem::OpenInput(int id, int channels, WaveDoneProc done,
                                                      void* context) {
  // Only the list is checked; any channel count from 1 to WaveMaxChannels is accepted, whatever
  // the entry reports.
  if (id < 0 || static_cast<std::size_t>(id) >= core->inputs.size())
    throw EWaveInError(WaveErrBadDeviceId, WaveResultText(WaveErrBadDeviceId));
  if (channels < 1 || channels > WaveMaxChannels)
    throw EWaveInError(WaveErrBadFormat, WaveResultText(WaveErrBadFormat));
  return std::make_unique<NullWaveDevice>(core, id, WaveDirection::Input, channels, done, context);
}

std::unique_ptr<WaveDevice> NullWaveSystem::OpenOutput(int id, int channels, WaveDoneProc done,
                                                       void* context) {
  if (id < 0 || static_cast<std::size_t>(id) >= core->outputs.size())
    throw EWaveOutError(WaveErrBadDeviceId, WaveResultText(WaveErrBadDeviceId));
  if (channels < 1 || channels > WaveMaxChannels)
    throw EWaveOutError(WaveErrBadFormat, WaveResultText(WaveErrBadFormat));
  return std::make_unique<NullWaveDevice>(core, id, WaveDirection::Output, channels, done, context);
}

int NullWaveSystem::StartTogether(std::span<WaveDevice* const> devices, WaveDevice** failed) {
  // The clock cannot move while the lock is held, so all start on one frame.
  std::lock_guard lock(core->mutex);
  // The base class's starts lock the recursive mutex again on this thread.
  return WaveSystem::StartTogether(devices, failed);
}

void NullWaveSystem::Step(std::uint32_t frames) { core->Advance(frames); }

std::uint64_t NullWaveSystem::Frames() const {
  std::lock_guard lock(core->mutex);
  return core->frames;
}

std::uint32_t NullWaveSystem::NowMs() const {
  std::lock_guard lock(core->mutex);
  const double ms = core->MsAt(core->frames);
  // The conversion to uint32 wraps around past 2^32 milliseconds.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void NullWaveSystem::SetStartMs(std::uint32_t ms) {
  std::lock_guard lock(core->mutex);
  // Rebases the clock: the current frame now reads as ms, and later frames count on from it.
  core->startMs = ms;
  core->msOrigin = core->frames;
}

void NullWaveSystem::SetPlayedHook(PlayedHook hook) {
  std::lock_guard lock(core->mutex);
  core->played = std::move(hook);
}

void NullWaveSystem::SetRecordHook(RecordHook hook) {
  std::lock_guard lock(core->mutex);
  core->record = std::move(hook);
}

std::uint32_t NullWaveSystem::QueuedBuffers(WaveDirection direction, int id) const {
  std::lock_guard lock(core->mutex);
  std::uint32_t n = 0;
  // Sums over every started device of that direction and id, so two devices opened on one entry
  // add up.
  for (const NullWaveDevice* d : core->running)
    if (d->Direction() == direction && d->Id() == id) n += d->QueuedBuffers();
  return n;
}
