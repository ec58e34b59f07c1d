/*
 * Runs the sound card side of the engine: one input and one output device per selected slot, each
 * with its own queue of 16-bit buffers, fed and drained by two time-critical threads. Set-up calls
 * stop and restart a running stream so a change always reaches the devices; StartStreaming opens
 * and prepares every selected device, queues the inputs, prerolls the paused outputs and starts
 * them together, while StopStreaming lets queued output play out (or fades it) before resetting
 * and closing everything. The input thread only hands completed input buffers back to the devices;
 * the output thread, under the shared lock, calls onProcess with the newest input buffer and the
 * next output buffer, measures the load and counts dropouts.
 */
#include "engine/WaveStream.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Frames faded in or out at the start or end of a run; a shorter buffer is faded over its whole
// length.
constexpr int RampFrames = 256;

// Buffer duration in whole milliseconds at 44100 Hz, taking 4 bytes per frame, plus one: 16384
// bytes give 4096 frames, 92.88 ms, so 93.
int DurationMs(int size) { return static_cast<int>(size / 4 / 44100.0 * 1000.0 + 1.0); }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

// ---- CXWaveBufferQueue ----------------------------------------------------

void CXWaveBufferQueue::Configure(int count_, int size_, int channels_) {
  // Dropping the old storage makes the next Header call allocate afresh with the new count, size
  // and channels.
  Free();
  count = count_;
  size = size_;
  channels = channels_;
}

void CXWaveBufferQueue::Allocate() {
  // Allocation is lazy and happens once per configuration; a queue of no buffers never allocates.
  if (Allocated() || count <= 0) return;
  const std::size_t perBuffer = static_cast<std::size_t>(Frames()) * static_cast<std::size_t>(channels);
  // All buffers share one zeroed block; header i points at slice i, bufferLength is in bytes, not
  // samples.
  samples.assign(perBuffer * static_cast<std::size_t>(count), 0);
  headers = std::make_unique<WaveHeader[]>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    WaveHeader& h = headers[static_cast<std::size_t>(i)];
    h.data = samples.data() + perBuffer * static_cast<std::size_t>(i);
    h.bufferLength = static_cast<std::uint32_t>(perBuffer * sizeof(std::int16_t));
    // The header remembers its own index in user.
    h.user = static_cast<std::uintptr_t>(i);
    h.flags.store(0);
  }
}

void CXWaveBufferQueue::Free() {
  headers.reset();
  samples.clear();
  samples.shrink_to_fit();
}

WaveHeader& CXWaveBufferQueue::Header(int i) {
  // Any access to a header or its data allocates the queue first, so callers never see an
  // unallocated queue.
  Allocate();
  return headers[static_cast<std::size_t>(i)];
}

std::int16_t* CXWaveBufferQueue::Data(int i) { return Header(i).data; }

// Scales the first frames of buffer i by f/256, from silence upwards, the same factor for every
// channel of a frame.
void CXWaveBufferQueue::RampIn(int i) {
  std::int16_t* s = Data(i);
  const int frames = std::min(RampFrames, Frames());
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c, ++s) *s = static_cast<std::int16_t>(*s * (f / 256.0));
}

void CXWaveBufferQueue::RampOut(int i) {
  const int frames = std::min(RampFrames, Frames());
  // Starts at the first of the last `frames` frames; the factor runs from frames/256 down to
  // 1/256.
  std::int16_t* s =
      Data(i) + static_cast<std::size_t>(Frames() - frames) * static_cast<std::size_t>(channels);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c, ++s) *s = static_cast<std::int16_t>(*s * ((frames - f) / 256.0));
}

// ---- CXWaveStream: set-up ---------------------------------------------------

CXWaveStream::CXWaveStream(WaveSystem& system_) : system(system_) {
  // Entry 0 of each list is "no device" with id -1; entry k is the system's device k-1, so a
  // slot's device index 0 means none.
  inputNames = {"(None)"};
  inputIds = {-1};
  inputChannelCounts = {0};
  const auto ins = system.Inputs();
  for (std::size_t i = 0; i < ins.size(); ++i) {
    inputNames.push_back(ins[i].name);
    inputIds.push_back(static_cast<int>(i));
    inputChannelCounts.push_back(ins[i].channels);
  }
  outputNames = {"(None)"};
  outputIds = {-1};
  outputChannelCounts = {0};
  const auto outs = system.Outputs();
  for (std::size_t i = 0; i < outs.size(); ++i) {
    outputNames.push_back(outs[i].name);
    outputIds.push_back(static_cast<int>(i));
    outputChannelCounts.push_back(outs[i].channels);
  }
  // Defaults of four buffers of 16384 bytes each way; nothing is open yet, so these only set sizes
  // and durations.
  SetInputBuffers(4, 16384);
  SetOutputBuffers(4, 16384);
  // Counter ticks per second, used to turn PerformanceCounter differences into nanoseconds in the
  // output thread.
  frequency = PerformanceFrequency();
}

CXWaveStream::~CXWaveStream() {
  try {
    StopStreaming();
  } catch (const WaveError&) {
    // Closing regardless: nobody is left to tell.
  }
  CloseDevices();
}

// Out-of-range indices, negative ones included, report 0 channels rather than failing.
int CXWaveStream::InputDeviceChannelCount(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < inputChannelCounts.size()
             ? inputChannelCounts[static_cast<std::size_t>(index)]
             : 0;
}

int CXWaveStream::OutputDeviceChannelCount(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < outputChannelCounts.size()
             ? outputChannelCounts[static_cast<std::size_t>(index)]
             : 0;
}

void CXWaveStream::SetActive(bool on) {
  // Repeating the present state does nothing.
  if (on == active) return;
  if (on)
    StartStreaming();
  else
    StopStreaming();
}

void CXWaveStream::Lock() {
  // The locked flag makes Lock and Unlock idempotent, so one thread never locks the mutex twice
  // nor unlocks it unheld.
  if (locked) return;
  lock.lock();
  locked = true;
}

void CXWaveStream::Unlock() {
  if (!locked) return;
  locked = false;
  lock.unlock();
}

void CXWaveStream::SetLocked(bool on) {
  if (on)
    Lock();
  else
    Unlock();
}

void CXWaveStream::SetInputBuffers(int count, int size) {
  count = std::clamp(count, 1, 16);
  // Rounded down to whole 4-byte frames, at least 128 bytes: 1001 becomes 1000, 50 becomes 128.
  size = std::max(size / 4 * 4, 128);
  // A request that changes nothing leaves a running stream undisturbed; otherwise it is stopped,
  // resized and started again.
  if (count == inputCount && size == inputSize) return;
  const bool was = active;
  if (was) StopStreaming();
  inputCount = count;
  inputSize = size;
  inputDuration = DurationMs(size);
  if (was) StartStreaming();
}

void CXWaveStream::SetOutputBuffers(int count, int size) {
  count = std::clamp(count, 1, 16);
  size = std::max(size / 4 * 4, 128);
  if (count == outputCount && size == outputSize) return;
  const bool was = active;
  if (was) StopStreaming();
  outputCount = count;
  outputSize = size;
  outputDuration = DurationMs(size);
  if (was) StartStreaming();
}

void CXWaveStream::ChangeSlot(DeviceSlot* slots, int slot, int device, int channels, int* mask, int newMask) {
  DeviceSlot& s = slots[SlotIndex(slot)];
  // Only a real change restarts a running stream.
  if (s.device == device && s.channels == channels && *mask == newMask) return;
  const bool was = active;
  if (was) StopStreaming();
  s.device = device;
  s.channels = channels;
  *mask = newMask;
  if (was) StartStreaming();
}

void CXWaveStream::SetInputDevices(int slot, int index) {
  // An index outside the device list selects "(None)".
  if (index < 0 || static_cast<std::size_t>(index) >= inputNames.size()) index = 0;
  ChangeSlot(inSlots.data(), slot, index, inSlots[SlotIndex(slot)].channels, &inputMask, inputMask);
}

void CXWaveStream::SetOutputDevices(int slot, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= outputNames.size()) index = 0;
  ChangeSlot(outSlots.data(), slot, index, outSlots[SlotIndex(slot)].channels, &outputMask, outputMask);
}

void CXWaveStream::SetInputDeviceChannels(int slot, int channels) {
  ChangeSlot(inSlots.data(), slot, inSlots[SlotIndex(slot)].device, channels, &inputMask, inputMask);
}

void CXWaveStream::SetOutputDeviceChannels(int slot, int channels) {
  ChangeSlot(outSlots.data(), slot, outSlots[SlotIndex(slot)].device, channels, &outputMask, outputMask);
}

void CXWaveStream::SetInputDeviceMask(int mask) {
  // Only the mask changes; slot 0 is passed its own device and channels so that part compares
  // equal.
  ChangeSlot(inSlots.data(), 0, inSlots[0].device, inSlots[0].channels, &inputMask, mask);
}

void CXWaveStream::SetOutputDeviceMask(int mask) {
  ChangeSlot(outSlots.data(), 0, outSlots[0].device, outSlots[0].channels, &outputMask, mask);
}

// Returns the dropouts since the last call and resets the count in one step.
int CXWaveStream::TakeDropoutCount() { return dropouts.exchange(0); }

double CXWaveStream::CpuLoad() const {
  std::int64_t sum = 0;
  for (const auto& t : processingTimes) sum += t.load(std::memory_order_relaxed);
  // The sum of the five latest processing times, times 0.2, is their mean; it is divided by one
  // output buffer's duration in nanoseconds, so 1.0 means the work takes as long as the sound it
  // makes (4096 frames are about 92.9 ms).
  return (static_cast<double>(sum) * 0.2) / (outputSize / 4 / 44100.0 * 1e9);
}

// ---- Driver callbacks (driver thread, no lock) ------------------------------

void CXWaveStream::WaveInCallback(void* context, WaveHeader&, std::uint32_t) {
  // Each completed input buffer adds one to that device's semaphore; the input thread waits on all
  // of them.
  static_cast<Semaphore*>(context)->Release();
}

void CXWaveStream::WaveOutCallback(void* context, WaveHeader&, std::uint32_t timeMs) {
  auto* c = static_cast<Completion*>(context);
  // The driver's time of the completed output buffer, read by the output thread to time the buffer
  // it is about to make.
  c->lastTime.store(static_cast<std::int32_t>(timeMs), std::memory_order_relaxed);
  c->semaphore.Release();
}

void CXWaveStream::Drain(Semaphore& s) {
  // Takes every pending count off the semaphore without waiting, so old completions do not wake a
  // new run.
  while (s.Wait(0) == WaitResult::Signaled) {
  }
}

void CXWaveStream::CheckIn(int code) {
  // Every result is kept as the last one, including success, before a failure is thrown.
  lastResult.store(code, std::memory_order_relaxed);
  if (code != WaveOk) throw EWaveInError(code, WaveResultText(code));
}

void CXWaveStream::CheckOut(int code) {
  lastResult.store(code, std::memory_order_relaxed);
  if (code != WaveOk) throw EWaveOutError(code, WaveResultText(code));
}

// ---- Starting -------------------------------------------------------------

void CXWaveStream::CloseDevices() {
  // Resetting the device pointers closes them; open counts go back to zero so the wait lists are
  // rebuilt by the next Open.
  for (auto& d : inDevices) d.reset();
  for (auto& d : outDevices) d.reset();
  openInputs = openOutputs = 0;
}

// GUI thread: opens, pauses and prepares every selected device.
void CXWaveStream::Open() {
  for (int n = 0; n < WaveStreamSlots; ++n) {
    const DeviceSlot& in = inSlots[static_cast<std::size_t>(n)];
    // A slot takes part only when it names a device and its bit in the mask is set: mask 5 selects
    // slots 0 and 2.
    if (in.device != 0 && (inputMask >> n & 1)) {
      inQueues[static_cast<std::size_t>(n)].Configure(inputCount, inputSize, in.channels);
      // Semaphores are handed out in order of opening, not by slot, so inWait holds exactly
      // openInputs entries.
      Semaphore* s = &inSemaphores[static_cast<std::size_t>(openInputs)];
      try {
        inDevices[static_cast<std::size_t>(n)] =
            system.OpenInput(inputIds[static_cast<std::size_t>(in.device)], in.channels, &WaveInCallback, s);
      } catch (const WaveError& e) {
        // The code is recorded before the error travels on to StartStreaming, which closes what
        // was opened.
        lastResult.store(e.Code(), std::memory_order_relaxed);
        throw;
      }
      inWait[static_cast<std::size_t>(openInputs++)] = s;
    }
    const DeviceSlot& out = outSlots[static_cast<std::size_t>(n)];
    if (out.device != 0 && (outputMask >> n & 1)) {
      outQueues[static_cast<std::size_t>(n)].Configure(outputCount, outputSize, out.channels);
      Completion* c = &completions[static_cast<std::size_t>(openOutputs)];
      // The completion semaphore may still count buffers from an earlier run.
      Drain(c->semaphore);
      try {
        outDevices[static_cast<std::size_t>(n)] = system.OpenOutput(
            outputIds[static_cast<std::size_t>(out.device)], out.channels, &WaveOutCallback, c);
      } catch (const WaveError& e) {
        lastResult.store(e.Code(), std::memory_order_relaxed);
        throw;
      }
      outWait[static_cast<std::size_t>(openOutputs++)] = &c->semaphore;
    }
  }
  // Paused, so that none starts before all are fed.
  for (auto& d : outDevices)
    if (d) CheckOut(d->Pause());
  for (int n = 0; n < WaveStreamSlots; ++n) {
    if (WaveDevice* d = inDevices[static_cast<std::size_t>(n)].get()) {
      CXWaveBufferQueue& q = inQueues[static_cast<std::size_t>(n)];
      for (int i = 0; i < q.Count(); ++i) {
        CheckIn(d->Prepare(q.Header(i)));
        // Buffers are zeroed after Prepare so a preroll or the first read sees silence rather than
        // old samples.
        std::fill_n(q.Data(i), q.Header(i).bufferLength / 2, std::int16_t(0));
      }
    }
    if (WaveDevice* d = outDevices[static_cast<std::size_t>(n)].get()) {
      CXWaveBufferQueue& q = outQueues[static_cast<std::size_t>(n)];
      for (int i = 0; i < q.Count(); ++i) {
        CheckOut(d->Prepare(q.Header(i)));
        std::fill_n(q.Data(i), q.Header(i).bufferLength / 2, std::int16_t(0));
      }
    }
  }
}

void CXWaveStream::CallProcess(std::int16_t* const* outputs) {
  // Preroll calls have no driver time, so they pass 0 as the buffer time; frames are outputSize /
  // 4.
  onProcess(*this, inputPositions.data(), outputs, outputSize / 4, 0);
}

bool CXWaveStream::StartStreaming() {
  if (active) return true;
  // An input buffer must hold at least one output buffer's frames, since one input buffer feeds
  // each onProcess call.
  if (outputSize > inputSize) SetInputBuffers(inputCount, outputSize);
  CloseDevices();
  try {
    Open();
  } catch (...) {
    // Nothing runs yet; close what was opened rather than hold the devices.
    CloseDevices();
    throw;
  }

  if (preroll && onProcess) {
    try {
      for (int n = 0; n < WaveStreamSlots; ++n)
        inputPositions[static_cast<std::size_t>(n)] =
            inDevices[static_cast<std::size_t>(n)] ? inQueues[static_cast<std::size_t>(n)].Data(0) : nullptr;
      // Each output buffer of every queue is filled before the devices start, so they begin with
      // computed sound.
      for (int m = 0; m < outputCount; ++m) {
        std::array<std::int16_t*, WaveStreamSlots> outs{};
        for (int n = 0; n < WaveStreamSlots; ++n)
          if (outDevices[static_cast<std::size_t>(n)])
            outs[static_cast<std::size_t>(n)] = outQueues[static_cast<std::size_t>(n)].Data(m);
        CallProcess(outs.data());
      }
      // Only the first buffer of each output is faded in; later preroll buffers already follow it.
      if (rampEnds)
        for (int n = 0; n < WaveStreamSlots; ++n)
          if (outDevices[static_cast<std::size_t>(n)]) outQueues[static_cast<std::size_t>(n)].RampIn(0);
    } catch (...) {
      CloseDevices();
      throw;
    }
  }

  try {
    for (int n = 0; n < WaveStreamSlots; ++n)
      if (WaveDevice* d = inDevices[static_cast<std::size_t>(n)].get())
        for (int i = 0; i < inputCount; ++i) CheckIn(d->Add(inQueues[static_cast<std::size_t>(n)].Header(i)));
  } catch (...) {
    CloseDevices();
    throw;
  }
  // Cleared so the output thread takes the newest input buffer on its first pass,
  // inputBytesRemaining being 0 then.
  inputPositions.fill(nullptr);

  active = true;
  // Set before the threads exist, since each thread ends as soon as it sees running at 0.
  running.store(1);
  try {
    RunThreads();
  } catch (...) {
    Abandon();
    throw;
  }
  return true;
}

// GUI thread: starts the input side, feeds the paused outputs their whole
// queues, and starts them together.
void CXWaveStream::RunThreads() {
  if (openInputs > 0) {
    // Both the input thread and the output thread start at the queue's first buffer, with no input
    // yet consumed.
    requeueIndex = readIndex = inputBytesRemaining = 0;
    for (auto& s : inSemaphores) Drain(s);
    inputThread =
        std::make_unique<PfThread>([this] { InputThread(); }, ThreadPriority::TimeCritical, "pf wave in");
    for (auto& d : inDevices)
      if (d) CheckIn(d->Start());
    // Devices start before the thread runs, so its first wait can already be answered.
    inputThread->Resume();
  }
  outputIndex = 0;
  dropouts.store(0);
  // A new run is measured on its own: times of other buffers (longer ones
  // before a change of size) would count overloads that are not there.
  for (auto& t : processingTimes) t.store(0, std::memory_order_relaxed);
  timeRing = 0;
  // With preroll the first buffer was faded in already; otherwise the output thread fades in its
  // first one.
  rampInPending = rampEnds && !preroll;
  rampOutRequest.store(0);
  for (auto& c : completions) Drain(c.semaphore);
  outputThread =
      std::make_unique<PfThread>([this] { OutputThread(); }, ThreadPriority::TimeCritical, "pf wave out");
  outputPriority = ThreadPriority::TimeCritical;
  // All output buffers are queued while the devices are still paused, before any is started.
  for (int n = 0; n < WaveStreamSlots; ++n)
    if (WaveDevice* d = outDevices[static_cast<std::size_t>(n)].get())
      for (int i = 0; i < outputCount; ++i)
        CheckOut(d->Add(outQueues[static_cast<std::size_t>(n)].Header(i)));
  outputThread->Resume();
  std::array<WaveDevice*, WaveStreamSlots> outs{};
  std::size_t k = 0;
  for (auto& d : outDevices)
    if (d) outs[k++] = d.get();
  // Starts every open output device at once; k counts the open ones, packed to the front.
  CheckOut(system.StartTogether(std::span<WaveDevice* const>(outs.data(), k), nullptr));
}

// GUI thread: a start that failed once the threads existed ends them and
// closes every device, so the stream is plainly inactive again.
void CXWaveStream::Abandon() {
  // Cleared first so threads waking from the releases below end instead of processing.
  running.store(0);
  {
    std::lock_guard guard(lock);
    // Reset under the lock, so the output thread is not between taking and queuing a buffer while
    // the devices hand theirs back.
    for (auto& d : outDevices)
      if (d) d->Reset();
    for (auto& d : inDevices)
      if (d) d->Reset();
  }
  // One extra count per wait wakes a thread blocked in WaitAll, which then sees running cleared.
  for (int k = 0; k < openInputs; ++k) inWait[static_cast<std::size_t>(k)]->Release();
  for (int k = 0; k < openOutputs; ++k) outWait[static_cast<std::size_t>(k)]->Release();
  // A thread never resumed ends without running; a resumed one sees running
  // cleared and every output buffer handed back.
  outputThread.reset();
  inputThread.reset();
  CloseDevices();
  active = false;
}

// ---- Threads ------------------------------------------------------------------

void CXWaveStream::InputThread() {
  const std::span<Semaphore* const> wait(inWait.data(), static_cast<std::size_t>(openInputs));
  for (;;) {
    // The timeout is twice a buffer's duration, so the thread rechecks running even when no device
    // answers.
    const WaitResult r = Semaphore::WaitAll(wait, static_cast<std::uint32_t>(2 * inputDuration));
    if (running.load() == 0) return;
    if (r == WaitResult::Timeout) continue;
    std::lock_guard guard(lock);
    // Checked again under the lock, since StopStreaming clears running and resets the devices
    // while holding it.
    if (running.load() == 0) return;
    for (int n = 0; n < WaveStreamSlots; ++n)
      if (WaveDevice* d = inDevices[static_cast<std::size_t>(n)].get())
        // A buffer the device refuses is lost to this round only.
        lastResult.store(d->Add(inQueues[static_cast<std::size_t>(n)].Header(requeueIndex)),
                         std::memory_order_relaxed);
    // Buffers come back in the order they were queued, so one index, wrapping at inputCount, names
    // the next to requeue.
    requeueIndex = (requeueIndex + 1) % inputCount;
  }
}

void CXWaveStream::OutputThread() {
  // Denormal floats are flushed to zero for the processing done on this thread.
  EnableFlushToZero();
  const std::span<Semaphore* const> wait(outWait.data(), static_cast<std::size_t>(openOutputs));
  const int frames = outputSize / 4;
  const int count = outputCount;
  std::array<std::int16_t*, WaveStreamSlots> outs{};
  if (openOutputs == 0) {
    // Nothing paces the stream; just wait to be told to stop.
    while (running.load() != 0 && rampOutRequest.load() == 0) SleepMs(outputDuration);
    return;
  }

  int silentWaits = 0;
  std::int64_t cpuAtQueue = ThreadCpuNs();
  while (true) {
    const WaitResult r = Semaphore::WaitAll(wait, static_cast<std::uint32_t>(2 * outputDuration));
    const std::int64_t started = PerformanceCounter();
    if (r == WaitResult::Failed) return;
    // A stop request ends the loop; the code after it lets the queued buffers play out.
    if (running.load() == 0) break;
    if (r == WaitResult::Timeout) {
      // Devices that stopped returning buffers must not keep a fade-out
      // waiting for ever; a merely slow machine gets a few chances.
      if (rampOutRequest.load() != 0 && ++silentWaits >= 8) {
        running.store(0);
        break;
      }
      continue;
    }
    silentWaits = 0;

    lock.lock();
    int extra = 0;
    while (Semaphore::WaitAll(wait, 0) == WaitResult::Signaled) ++extra;

    if (rampOutRequest.load() == 0) {
      // With count 4, one buffer waited for plus 3 extra means all four are back and the device
      // had nothing to play.
      if (extra == count - 1) {
        // Every buffer came back: the devices ran dry. Refill with the last
        // buffer we made rather than with whatever the queue held.
        dropouts.fetch_add(1);
        // The buffer made just before the one at outputIndex, wrapping: with count 4 and
        // outputIndex 0 it is buffer 3.
        const int last = (outputIndex + count - 1) % count;
        for (int e = 0; e < extra; ++e) {
          for (int n = 0; n < WaveStreamSlots; ++n) {
            WaveDevice* d = outDevices[static_cast<std::size_t>(n)].get();
            if (!d) continue;
            CXWaveBufferQueue& q = outQueues[static_cast<std::size_t>(n)];
            std::memcpy(q.Data(outputIndex), q.Data(last), q.Header(last).bufferLength);
            lastResult.store(d->Add(q.Header(outputIndex)), std::memory_order_relaxed);
          }
          outputIndex = (outputIndex + 1) % count;
        }
        extra = 0;
      } else {
        // Puts the counts back, so each returned buffer is still seen by a later wait and filled
        // in turn.
        for (int e = 0; e < extra; ++e)
          for (Semaphore* s : wait) s->Release();
      }
    }

    std::int32_t earliest = completions[0].lastTime.load(std::memory_order_relaxed);
    for (int k = 1; k < openOutputs; ++k) {
      const std::int32_t t =
          completions[static_cast<std::size_t>(k)].lastTime.load(std::memory_order_relaxed);
      // TimeDiff compares the driver times as wrapping 32-bit values; the earliest device sets the
      // time.
      if (TimeDiff(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(earliest)) < 0) earliest = t;
    }
    // The time this buffer should start playing: the last completion plus the buffers still queued
    // ahead of it; with count 4, no extra and 93 ms buffers, 279 ms later.
    const std::uint32_t bufferTime = static_cast<std::uint32_t>(earliest) +
                                     static_cast<std::uint32_t>((count - extra - 1) * outputDuration);

    // A new input buffer once the current one cannot feed a whole output
    // buffer; with the designed sizes that is exactly when it is used up.
    if (openInputs > 0 && inputBytesRemaining < outputSize) {
      // The buffer the input thread queued again most recently, the one that completed last: with
      // 4 buffers and requeueIndex 0, buffer 3.
      readIndex = (requeueIndex + inputCount - 1) % inputCount;
      for (int n = 0; n < WaveStreamSlots; ++n)
        inputPositions[static_cast<std::size_t>(n)] =
            inDevices[static_cast<std::size_t>(n)] ? inQueues[static_cast<std::size_t>(n)].Data(readIndex)
                                                   : nullptr;
      inputBytesRemaining = inputSize;
    }

    for (int n = 0; n < WaveStreamSlots; ++n)
      outs[static_cast<std::size_t>(n)] = outDevices[static_cast<std::size_t>(n)]
                                              ? outQueues[static_cast<std::size_t>(n)].Data(outputIndex)
                                              : nullptr;

    auto process = [&] {
      try {
        // Each output slot without a device gets a null pointer, as each input slot without a
        // device does.
        onProcess(*this, inputPositions.data(), outs.data(), frames, bufferTime);
      } catch (...) {
        // Nothing on this thread could report it; play silence, not noise.
        for (int n = 0; n < WaveStreamSlots; ++n)
          if (outs[static_cast<std::size_t>(n)])
            std::fill_n(outs[static_cast<std::size_t>(n)],
                        outQueues[static_cast<std::size_t>(n)].Header(outputIndex).bufferLength / 2,
                        std::int16_t(0));
      }
      // Moves each input pointer on by the frames just used, stepping by that queue's own channel
      // count.
      for (int n = 0; n < WaveStreamSlots; ++n)
        if (inputPositions[static_cast<std::size_t>(n)])
          inputPositions[static_cast<std::size_t>(n)] +=
              static_cast<std::ptrdiff_t>(frames) * inQueues[static_cast<std::size_t>(n)].Channels();
      // A fade-out request makes this the last buffer, faded to silence; otherwise a pending
      // fade-in is applied once.
      const bool fadeOut = rampOutRequest.load() != 0;
      if (fadeOut || rampInPending) {
        for (int n = 0; n < WaveStreamSlots; ++n) {
          if (!outDevices[static_cast<std::size_t>(n)]) continue;
          if (fadeOut)
            outQueues[static_cast<std::size_t>(n)].RampOut(outputIndex);
          else
            outQueues[static_cast<std::size_t>(n)].RampIn(outputIndex);
        }
        if (!fadeOut) rampInPending = false;
      }
    };

    // A buffer reaches the device only when it is complete, also with two
    // buffers, where the device plays the other one meanwhile: one it could
    // reach while it is being written would sound half old and half new.
    if (!onProcess) {
      for (int n = 0; n < WaveStreamSlots; ++n)
        if (outs[static_cast<std::size_t>(n)])
          std::fill_n(outs[static_cast<std::size_t>(n)],
                      outQueues[static_cast<std::size_t>(n)].Header(outputIndex).bufferLength / 2,
                      std::int16_t(0));
    } else if (count > 1) {
      process();
    }
    for (int n = 0; n < WaveStreamSlots; ++n)
      if (WaveDevice* d = outDevices[static_cast<std::size_t>(n)].get())
        lastResult.store(d->Add(outQueues[static_cast<std::size_t>(n)].Header(outputIndex)),
                         std::memory_order_relaxed);

    // With input buffers as large as output ones this reaches 0 after every buffer, so each output
    // buffer reads a fresh input buffer.
    inputBytesRemaining -= outputSize;
    outputIndex = (outputIndex + 1) % count;

    // All the work done for this buffer: the CPU time used since the last one
    // was queued, waking up included, or the time from the wake-up to here
    // when that is longer (a callback that waits, or a thread held back).
    const std::int64_t cpu = ThreadCpuNs();
    const auto wall = static_cast<std::int64_t>(static_cast<double>(PerformanceCounter() - started) * 1e9 /
                                                static_cast<double>(frequency));
    // Five slots, one per buffer in turn, make up the window that CpuLoad averages.
    processingTimes[static_cast<std::size_t>(timeRing)].store(std::max(wall, cpu - cpuAtQueue),
                                                              std::memory_order_relaxed);
    cpuAtQueue = cpu;
    timeRing = (timeRing + 1) % 5;

    // Leaves the loop once the faded-out buffer is queued, so nothing louder follows it.
    if (rampOutRequest.load() != 0) {
      running.store(0);
      lock.unlock();
      break;
    }

    if (CpuLoad() > 1.0) {
      dropouts.fetch_add(1);
      lock.unlock();
      // While overloaded the thread falls back to normal priority unless overdrive is set, and
      // sleeps briefly so the rest of the system can run.
      if (!overdrive.load(std::memory_order_relaxed) && outputPriority != ThreadPriority::Normal) {
        SetCurrentThreadPriority(ThreadPriority::Normal);
        outputPriority = ThreadPriority::Normal;
      }
      // 25 ms per second of buffer: 4096 frames sleep 2 ms.
      SleepMs(static_cast<int>(frames / 44100.0 * 25.0));
    } else {
      lock.unlock();
      if (outputPriority != ThreadPriority::TimeCritical) {
        SetCurrentThreadPriority(ThreadPriority::TimeCritical);
        outputPriority = ThreadPriority::TimeCritical;
      }
    }
  }

  // Let every queued buffer play. Only waits in which no buffer came back count
  // towards the limit: a slow device always finishes, a stalled one cannot hold
  // the stop for ever.
  const int limit = 2 * (count + 2);
  int pendingBefore = -1;
  for (int idle = 0; idle < limit;) {
    int pending = 0;
    for (int n = 0; n < WaveStreamSlots; ++n)
      if (outDevices[static_cast<std::size_t>(n)])
        for (int i = 0; i < count; ++i)
          if (!outQueues[static_cast<std::size_t>(n)].Header(i).Done()) ++pending;
    if (pending == 0) break;
    if (pending == pendingBefore)
      ++idle;
    else
      idle = 0;
    pendingBefore = pending;
    SleepMs(outputDuration);
  }
}

// ---- Stopping -----------------------------------------------------------------

void CXWaveStream::StopStreaming() {
  // An inactive stream may still hold devices from a failed start; they are closed all the same.
  if (!active) {
    CloseDevices();
    active = false;
    return;
  }
  // The output thread needs the lock the caller holds, so it is released and the stream stopped at
  // once, without a fade.
  if (locked) {
    running.store(0);
    Unlock();
  } else if (rampEnds) {
    // The output thread fades its next buffer out and then ends the run itself.
    rampOutRequest.store(1);
  } else {
    running.store(0);
  }
  // Joining waits for the output thread's drain, so every queued buffer has played or the drain
  // gave up.
  if (outputThread) outputThread->Join();
  outputThread.reset();
  // Before the inputs hand their buffers back, so the input thread cannot
  // queue them again.
  running.store(0);

  int inputFailure = WaveOk;
  if (openInputs > 0) {
    {
      std::lock_guard guard(lock);
      for (auto& d : inDevices)
        if (d) {
          // Reset under the lock so the input thread is not requeuing a buffer while the devices
          // hand theirs back; the first failure is kept for reporting.
          const int rc = d->Reset();
          lastResult.store(rc, std::memory_order_relaxed);
          if (rc != WaveOk && inputFailure == WaveOk) inputFailure = rc;
        }
    }
    // Wakes the input thread from WaitAll so it sees running cleared and returns.
    for (int k = 0; k < openInputs; ++k) inWait[static_cast<std::size_t>(k)]->Release();
    if (inputThread) inputThread->Join();
    inputThread.reset();
  }

  for (int n = 0; n < WaveStreamSlots; ++n) {
    if (WaveDevice* d = inDevices[static_cast<std::size_t>(n)].get()) {
      CXWaveBufferQueue& q = inQueues[static_cast<std::size_t>(n)];
      // Each prepared buffer is unprepared before closing; an input failure is kept, an output
      // failure is not.
      for (int i = 0; i < q.Count(); ++i) {
        const int rc = d->Unprepare(q.Header(i));
        if (rc != WaveOk && inputFailure == WaveOk) inputFailure = rc;
      }
    }
    if (WaveDevice* d = outDevices[static_cast<std::size_t>(n)].get()) {
      CXWaveBufferQueue& q = outQueues[static_cast<std::size_t>(n)];
      for (int i = 0; i < q.Count(); ++i) d->Unprepare(q.Header(i));
    }
  }
  // Every device is closed and the stream inactive even when an input failed
  // to stop; the failure is still reported.
  CloseDevices();
  active = false;
  // Thrown only now, with every device already closed and the stream inactive.
  if (inputFailure != WaveOk) CheckIn(inputFailure);
}
