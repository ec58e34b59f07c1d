// The wave stream: up to eight input and eight output devices run as one
// synchronous stream of 16-bit PCM at 44100 Hz. An output thread waits until
// every output device has handed a buffer back, has the owner's callback fill
// the next buffer of each from the newest input buffers, and queues them; an
// input thread hands recorded buffers straight back to their devices.
#pragma once

#include "platform/Threads.h"
#include "platform/audio/WaveDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CXWaveStream;

inline constexpr int WaveStreamSlots = 8;

// Output thread, stream lock held: fill `frames` frames of every non-null
// output buffer and read as many from every non-null input position (each with
// its slot's channel count, samples interleaved). `time` is the system
// millisecond at which these buffers start to sound (0 during a pre-roll).
using CXWaveStreamProcessEvent =
    std::function<void(CXWaveStream& sender, std::int16_t* const* inputs, std::int16_t* const* outputs,
                       int frames, std::uint32_t time)>;

// The buffers of one device slot in one direction. A size is in bytes of a
// stereo buffer, so every buffer holds size / 4 frames of `channels` channels.
class CXWaveBufferQueue {
public:
  CXWaveBufferQueue() = default;
  ~CXWaveBufferQueue() { Free(); }
  CXWaveBufferQueue(const CXWaveBufferQueue&) = delete;
  CXWaveBufferQueue& operator=(const CXWaveBufferQueue&) = delete;

  // GUI thread: frees the buffers and keeps the new shape.
  void Configure(int count, int size, int channels);
  void Allocate();
  void Free();
  bool Allocated() const { return headers != nullptr; }

  // Allocate on first use.
  WaveHeader& Header(int i);
  std::int16_t* Data(int i);

  // Fades the first 256 frames of buffer i in, or its last 256 frames out.
  void RampIn(int i);
  void RampOut(int i);

  int Count() const { return count; }
  int Size() const { return size; }
  int Channels() const { return channels; }
  int Frames() const { return size / 4; }

private:
  std::unique_ptr<WaveHeader[]> headers;
  std::vector<std::int16_t> samples;
  int count = 0;
  int size = 0;
  int channels = 2;
};

class CXWaveStream {
public:
  // GUI thread. The device lists are taken from `system` now; it must
  // outlive the stream.
  explicit CXWaveStream(WaveSystem& system);
  ~CXWaveStream();
  CXWaveStream(const CXWaveStream&) = delete;
  CXWaveStream& operator=(const CXWaveStream&) = delete;

  // GUI thread; no lock. Raises EWaveInError or EWaveOutError when a device
  // fails; the stream then stays inactive with every device closed.
  bool StartStreaming();
  // GUI thread; takes the stream lock to reset the inputs (or releases the
  // owner's hold on it, and then makes no fade). Fades out and lets every
  // queued buffer play. Raises EWaveInError when an input fails to stop.
  void StopStreaming();
  // GUI thread.
  void SetActive(bool active);
  bool Active() const { return active; }

  // GUI thread: the owner exchanges data with its callback under this lock.
  // Not counted: the owner never nests them.
  void Lock();
  void Unlock();
  void SetLocked(bool locked);
  bool Locked() const { return locked; }

  // GUI thread; each restarts an active stream when it changes something.
  void SetInputBuffers(int count, int size);
  void SetOutputBuffers(int count, int size);
  void SetInputBufferCount(int n) { SetInputBuffers(n, inputSize); }
  void SetInputBufferSize(int n) { SetInputBuffers(inputCount, n); }
  void SetOutputBufferCount(int n) { SetOutputBuffers(n, outputSize); }
  void SetOutputBufferSize(int n) { SetOutputBuffers(outputCount, n); }
  int InputBufferCount() const { return inputCount; }
  int InputBufferSize() const { return inputSize; }
  int OutputBufferCount() const { return outputCount; }
  int OutputBufferSize() const { return outputSize; }
  int InputBufferDuration() const { return inputDuration; }
  int OutputBufferDuration() const { return outputDuration; }

  // GUI thread. Device slots: an index into the device list (0 is "(None)"),
  // the channel count to open it with, and masks of the slots that may open;
  // a change restarts an active stream.
  int InputDevices(int slot) const { return inSlots[SlotIndex(slot)].device; }
  int OutputDevices(int slot) const { return outSlots[SlotIndex(slot)].device; }
  void SetInputDevices(int slot, int index);
  void SetOutputDevices(int slot, int index);
  int InputDeviceChannels(int slot) const { return inSlots[SlotIndex(slot)].channels; }
  int OutputDeviceChannels(int slot) const { return outSlots[SlotIndex(slot)].channels; }
  void SetInputDeviceChannels(int slot, int channels);
  void SetOutputDeviceChannels(int slot, int channels);
  int InputDeviceMask() const { return inputMask; }
  int OutputDeviceMask() const { return outputMask; }
  void SetInputDeviceMask(int mask);
  void SetOutputDeviceMask(int mask);

  // GUI thread; Overdrive is read by the output thread as it goes.
  bool PrerollUpdates() const { return preroll; }
  void SetPrerollUpdates(bool on) { preroll = on; }
  bool RampEnds() const { return rampEnds; }
  void SetRampEnds(bool on) { rampEnds = on; }
  bool Overdrive() const { return overdrive.load(std::memory_order_relaxed); }
  void SetOverdrive(bool on) { overdrive.store(on, std::memory_order_relaxed); }

  // GUI thread. "(None)" and then every device, in list order.
  const std::vector<std::string>& InputDeviceList() const { return inputNames; }
  const std::vector<std::string>& OutputDeviceList() const { return outputNames; }
  // The channel count the device of a list entry reports (0 for "(None)").
  int InputDeviceChannelCount(int index) const;
  int OutputDeviceChannelCount(int index) const;

  // GUI thread, with the stream inactive or its lock held.
  void SetOnProcess(CXWaveStreamProcessEvent callback) { onProcess = std::move(callback); }

  // Output thread (the owner's callback), or any thread once the stream
  // stopped: the dropouts counted since the last call (0 when none).
  int TakeDropoutCount();
  // GUI thread, no lock: mean processing time of the last five buffers (all
  // the work done for each, waking up included) over the buffer's duration;
  // 1.0 means processing takes as long as playing.
  double CpuLoad() const;
  // Any thread: result of the latest device call that can fail.
  int LastResult() const { return lastResult.load(std::memory_order_relaxed); }

private:
  struct DeviceSlot {
    int device = 0;
    int channels = 2;
  };
  // Per opened output device, in opening order.
  struct Completion {
    Semaphore semaphore{0, 32};
    std::atomic<std::int32_t> lastTime{2147483647};
  };

  static std::size_t SlotIndex(int slot) {
    return static_cast<std::size_t>(slot < 0 ? 0 : (slot >= WaveStreamSlots ? WaveStreamSlots - 1 : slot));
  }
  static void WaveInCallback(void* context, WaveHeader& header, std::uint32_t timeMs);
  static void WaveOutCallback(void* context, WaveHeader& header, std::uint32_t timeMs);
  static void Drain(Semaphore& s);

  void ChangeSlot(DeviceSlot* slots, int slot, int device, int channels, int* mask, int newMask);
  void Open();
  void RunThreads();
  void Abandon();
  void CloseDevices();
  void InputThread();
  void OutputThread();
  void CallProcess(std::int16_t* const* outputs);
  void CheckIn(int code);
  void CheckOut(int code);

  WaveSystem& system;

  bool active = false;
  bool locked = false;
  int inputCount = 0, inputSize = 1, outputCount = 0, outputSize = 0;
  int inputDuration = 0, outputDuration = 0;
  int inputMask = -1, outputMask = -1;
  bool preroll = false;
  bool rampEnds = true;
  std::atomic<bool> overdrive{true};
  std::array<DeviceSlot, WaveStreamSlots> inSlots{}, outSlots{};

  std::vector<std::string> inputNames, outputNames;
  std::vector<int> inputIds, outputIds, inputChannelCounts, outputChannelCounts;

  CXWaveStreamProcessEvent onProcess;
  std::atomic<int> lastResult{0};

  std::array<std::unique_ptr<WaveDevice>, WaveStreamSlots> inDevices, outDevices;
  std::array<CXWaveBufferQueue, WaveStreamSlots> inQueues, outQueues;
  std::array<Semaphore, WaveStreamSlots> inSemaphores{Semaphore{0, 32}, Semaphore{0, 32}, Semaphore{0, 32},
                                                      Semaphore{0, 32}, Semaphore{0, 32}, Semaphore{0, 32},
                                                      Semaphore{0, 32}, Semaphore{0, 32}};
  std::array<Semaphore*, WaveStreamSlots> inWait{}, outWait{};
  std::array<Completion, WaveStreamSlots> completions;
  int openInputs = 0, openOutputs = 0;

  std::array<std::int16_t*, WaveStreamSlots> inputPositions{};
  int inputBytesRemaining = 0;
  int requeueIndex = 0;
  int readIndex = 0;
  int outputIndex = 0;
  bool rampInPending = false;
  std::atomic<int> rampOutRequest{0};

  PiMutex lock;
  std::unique_ptr<PfThread> inputThread, outputThread;
  ThreadPriority outputPriority = ThreadPriority::TimeCritical;

  // Nanoseconds: buffers of a few milliseconds need finer units than the
  // tenths of a millisecond a long buffer would do with.
  std::array<std::atomic<std::int64_t>, 5> processingTimes{};
  int timeRing = 0;
  std::int64_t frequency = 0;
  std::atomic<int> dropouts{0};
  std::atomic<int> running{0};
};
