/*
 * Implements the shared half of every wave device: a ring of caller-owned headers that control
 * calls fill through Add and the driver thread drains through Render or Capture, with atomic flags
 * marking each header prepared, queued and done. Start, Pause, Reset and Shutdown start and stop
 * the derived stream through StartDriver and StopDriver, and driverRunning keeps either from being
 * called twice in a row. Also holds the result texts, channel clamping and device-choice matching,
 * and a system that joins several systems' lists and sends each opened id to the system that
 * listed it.
 */
#include "platform/audio/WaveDevice.h"

#include <algorithm>
#include <cstring>

std::string WaveResultText(int code) {
  switch (code) {
  case WaveOk:
    return "The operation completed successfully.";
  case WaveErrError:
    return "An unspecified error occurred in the wave device.";
  case WaveErrBadDeviceId:
    return "The wave device does not exist.";
  case WaveErrNoMem:
    return "The wave device could not take another buffer.";
  case WaveErrBadFormat:
    return "The wave device does not support 16-bit 44100 Hz audio with this channel count.";
  case WaveErrStillPlaying:
    return "The buffer is still queued on the wave device.";
  case WaveErrUnprepared:
    return "The buffer was not prepared for the wave device.";
  case WaveErrInvalParam:
    return "An invalid parameter was passed to the wave device.";
  case WaveErrNotSupported:
    return "The wave device does not support this operation.";
  case WaveErrDriver:
    return "The sound system reported an error.";
  default:
    return "Unknown wave device error " + std::to_string(code) + ".";
  }
}

int ClampDeviceChannels(unsigned reported) {
  if (reported < 2) return 0;
  // Clamps to WaveMaxChannels, then clears the low bit: 5 gives 4, 64 gives 16, and 1 was already
  // turned away as 0.
  return static_cast<int>(std::min<unsigned>(reported, WaveMaxChannels) & ~1u);
}

int ResolveDeviceChoice(std::span<const std::string> names, int index, std::string_view name) {
  const bool inRange = index >= 0 && static_cast<std::size_t>(index) < names.size();
  if (!name.empty()) {
    // Example: names {"A","B"}, index 1, name "A" fails here and the loop returns 0; name "C" with
    // index 5 finds nothing and falls to 0.
    if (inRange && names[static_cast<std::size_t>(index)] == name) return index;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
  }
  return inRange ? index : 0;
}

WaveDevice::WaveDevice(WaveDirection direction_, int channels_, WaveDoneProc done_, void* context_)
    : direction(direction_), channels(channels_), done(done_), context(context_) {}

WaveDevice::~WaveDevice() = default;

void WaveDevice::Shutdown() {
  // Derived destructors and other paths may both reach here; only the first call stops the driver.
  if (shutDown) return;
  shutDown = true;
  if (driverRunning) StopDriver();
  driverRunning = false;
}

int WaveDevice::Prepare(WaveHeader& h) {
  if (!h.data || h.bufferLength == 0) return WaveErrInvalParam;
  h.flags.fetch_or(WaveHeaderPrepared, std::memory_order_acq_rel);
  return WaveOk;
}

int WaveDevice::Unprepare(WaveHeader& h) {
  const std::uint32_t f = h.flags.load(std::memory_order_acquire);
  // Only a header the driver no longer holds may lose its Prepared flag.
  if (f & WaveHeaderInQueue) return WaveErrStillPlaying;
  h.flags.fetch_and(~std::uint32_t(WaveHeaderPrepared), std::memory_order_acq_rel);
  return WaveOk;
}

int WaveDevice::Add(WaveHeader& h) {
  const std::uint32_t f = h.flags.load(std::memory_order_acquire);
  if (!(f & WaveHeaderPrepared)) return WaveErrUnprepared;
  if (f & WaveHeaderInQueue) return WaveErrStillPlaying;
  // head and tail are free-running counters, and their unsigned difference stays the queued count
  // across wraparound: head 70 and tail 6 give 64, which is full. The header in current is not
  // counted here.
  const std::uint32_t at = head.load(std::memory_order_relaxed);
  if (at - tail.load(std::memory_order_acquire) >= QueueCapacity) return WaveErrNoMem;
  h.bytesRecorded = 0;
  // Clearing Done makes Done() false again for a reused header; InQueue is set before head
  // publishes the slot.
  h.flags.store((f & ~std::uint32_t(WaveHeaderDone)) | WaveHeaderInQueue, std::memory_order_release);
  queue[at % QueueCapacity] = &h;
  // This release store makes the slot written above visible to Pop's acquire load of head.
  head.store(at + 1, std::memory_order_release);
  // Only an unpaused output starts itself; an input waits for Start.
  if (direction == WaveDirection::Output && !paused && !driverRunning) {
    const int rc = StartDriver();
    if (rc != WaveOk) return rc;
    driverRunning = true;
  }
  return WaveOk;
}

int WaveDevice::Start() {
  paused = false;
  if (driverRunning) return WaveOk;
  const int rc = StartDriver();
  if (rc == WaveOk) driverRunning = true;
  return rc;
}

int WaveDevice::Pause() {
  // Pause only holds an output back from auto-starting in Add, but it stops the stream of either
  // direction.
  if (direction == WaveDirection::Output) paused = true;
  if (driverRunning) StopDriver();
  driverRunning = false;
  return WaveOk;
}

int WaveDevice::Reset() {
  if (driverRunning) StopDriver();
  driverRunning = false;
  // The driver is stopped, so this thread may take its side of the queue.
  if (current) {
    // The partly done header finishes first, so buffers come back in queue order; Finish reads
    // position before clearing it, so an input keeps the bytes recorded so far.
    WaveHeader* h = current;
    current = nullptr;
    Finish(*h, 0);
  }
  while (WaveHeader* h = Pop()) Finish(*h, 0);
  position = 0;
  return WaveOk;
}

std::string WaveDevice::ErrorText(int code) const {
  // driverError is filled by the derived device when its sound system refuses a call.
  if (code == WaveErrDriver && !driverError.empty()) return driverError;
  return WaveResultText(code);
}

WaveHeader* WaveDevice::Pop() {
  // Only the driver side writes tail, so a relaxed load is enough; the acquire on head pairs with
  // Add's release store.
  const std::uint32_t at = tail.load(std::memory_order_relaxed);
  if (at == head.load(std::memory_order_acquire)) return nullptr;
  WaveHeader* h = queue[at % QueueCapacity];
  // Release lets Add's acquire load of tail see the slot as free only after the pointer was read.
  tail.store(at + 1, std::memory_order_release);
  return h;
}

void WaveDevice::Finish(WaveHeader& h, double timeMs) {
  // Example: stereo input with 100 frames filled reports 400 bytes.
  if (direction == WaveDirection::Input) h.bytesRecorded = position * FrameBytes();
  std::uint32_t f = h.flags.load(std::memory_order_relaxed);
  // Release here pairs with Done()'s acquire, so a caller that sees Done also sees the samples.
  h.flags.store((f & ~std::uint32_t(WaveHeaderInQueue)) | WaveHeaderDone, std::memory_order_release);
  position = 0;
  if (done) {
    // Millisecond stamps wrap at 2^32 like the system clock.
    const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeMs < 0 ? 0 : timeMs));
    // InQueue is already clear and Prepared kept, so the callback may Add this header again.
    done(context, h, ms);
  }
}

void WaveDevice::Render(std::int16_t* out, std::uint32_t frames, double startMs) {
  const std::uint32_t ch = static_cast<std::uint32_t>(channels);
  std::uint32_t filled = 0;
  while (filled < frames) {
    if (!current) {
      current = Pop();
      position = 0;
      if (!current) {
        // Once the queue is empty the rest of the block is silence and current stays null until
        // the next call.
        std::memset(out + filled * ch, 0, (frames - filled) * ch * sizeof(std::int16_t));
        return;
      }
    }
    // Length in whole frames: 4410 bytes of stereo is 1102 frames, and the trailing two bytes are
    // never played.
    const std::uint32_t length = current->bufferLength / FrameBytes();
    // The inner min keeps the subtraction from wrapping if position is already past length.
    const std::uint32_t n = std::min(frames - filled, length - std::min(position, length));
    std::memcpy(out + filled * ch, current->data + std::size_t(position) * ch, n * ch * sizeof(std::int16_t));
    position += n;
    filled += n;
    if (position >= length) {
      WaveHeader* h = current;
      current = nullptr;
      // The stamp is the time of the frame after the buffer's last: a buffer ending 441 frames
      // into the block is stamped startMs plus 10.
      Finish(*h, startMs + filled * 1000.0 / WaveSampleRate);
    }
  }
}

void WaveDevice::Capture(const std::int16_t* in, std::uint32_t frames, double startMs) {
  const std::uint32_t ch = static_cast<std::uint32_t>(channels);
  std::uint32_t taken = 0;
  while (taken < frames) {
    if (!current) {
      current = Pop();
      position = 0;
      if (!current) return; // nothing queued: the sound is lost, as with any driver
    }
    // Same frame arithmetic as Render, with the copy running into the header.
    const std::uint32_t length = current->bufferLength / FrameBytes();
    const std::uint32_t n = std::min(frames - taken, length - std::min(position, length));
    std::memcpy(current->data + std::size_t(position) * ch, in + taken * ch, n * ch * sizeof(std::int16_t));
    position += n;
    taken += n;
    if (position >= length) {
      WaveHeader* h = current;
      current = nullptr;
      Finish(*h, startMs + taken * 1000.0 / WaveSampleRate);
    }
  }
}

int WaveSystem::StartTogether(std::span<WaveDevice* const> devices, WaveDevice** failed) {
  // Starts each device in turn; at the first failure the ones before it are left started.
  for (WaveDevice* d : devices) {
    const int rc = d->Start();
    if (rc != WaveOk) {
      if (failed) *failed = d;
      return rc;
    }
  }
  return WaveOk;
}

CombinedWaveSystem::CombinedWaveSystem(std::vector<std::unique_ptr<WaveSystem>> systems)
    : parts(std::move(systems)) {}

std::vector<WaveDeviceCaps> CombinedWaveSystem::Inputs() {
  std::vector<WaveDeviceCaps> all;
  // One count per part, rebuilt at each listing; the Open calls map ids by these counts.
  inputCounts.clear();
  for (auto& p : parts) {
    auto list = p->Inputs();
    inputCounts.push_back(static_cast<int>(list.size()));
    all.insert(all.end(), list.begin(), list.end());
  }
  return all;
}

std::vector<WaveDeviceCaps> CombinedWaveSystem::Outputs() {
  std::vector<WaveDeviceCaps> all;
  outputCounts.clear();
  for (auto& p : parts) {
    auto list = p->Outputs();
    outputCounts.push_back(static_cast<int>(list.size()));
    all.insert(all.end(), list.begin(), list.end());
  }
  return all;
}

std::unique_ptr<WaveDevice> CombinedWaveSystem::OpenInput(int id, int channels, WaveDoneProc done,
                                                          void* context) {
  // Lists first if no listing has been taken yet, so the counts match the parts.
  if (inputCounts.size() != parts.size()) Inputs();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Example: counts {3,1} and id 3 skip the first part, becoming 0 for the second. A negative id
    // matches no part and ends in the throw.
    if (id >= 0 && id < inputCounts[i]) return parts[i]->OpenInput(id, channels, done, context);
    id -= inputCounts[i];
  }
  throw EWaveInError(WaveErrBadDeviceId, WaveResultText(WaveErrBadDeviceId));
}

std::unique_ptr<WaveDevice> CombinedWaveSystem::OpenOutput(int id, int channels, WaveDoneProc done,
                                                           void* context) {
  if (outputCounts.size() != parts.size()) Outputs();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (id >= 0 && id < outputCounts[i]) return parts[i]->OpenOutput(id, channels, done, context);
    id -= outputCounts[i];
  }
  throw EWaveOutError(WaveErrBadDeviceId, WaveResultText(WaveErrBadDeviceId));
}
