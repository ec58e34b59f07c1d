// Wave devices: lists of input and output devices, opening one as 16-bit PCM at
// 44100 Hz with a channel count, queues of caller-owned buffers, and one
// completion call per buffer with the millisecond at which it completed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t WaveSampleRate = 44100;
// Eight slots of one stereo pair each is the most a device can be asked for.
inline constexpr int WaveMaxChannels = 16;

enum class WaveDirection { Input, Output };

// Result codes of device calls; 0 is success.
enum WaveResult : int {
  WaveOk = 0,
  WaveErrError = 1,        // unspecified failure
  WaveErrBadDeviceId = 2,  // no such device
  WaveErrNoMem = 3,        // out of memory or queue full
  WaveErrBadFormat = 4,    // format (channel count, rate) not supported
  WaveErrStillPlaying = 5, // buffer still queued
  WaveErrUnprepared = 6,   // buffer not prepared
  WaveErrInvalParam = 7,   // bad argument
  WaveErrNotSupported = 8, // call makes no sense for this direction
  WaveErrDriver = 9,       // the sound system refused; the device has its text
};

// The text for a result code.
std::string WaveResultText(int code);

// A failure of a wave device, with its result code and text.
class WaveError : public std::runtime_error {
public:
  WaveError(int code, const std::string& text) : std::runtime_error(text), result(code) {}
  int Code() const { return result; }

private:
  int result;
};

class EWaveInError : public WaveError {
public:
  using WaveError::WaveError;
};

class EWaveOutError : public WaveError {
public:
  using WaveError::WaveError;
};

// What a device list entry tells: its name and how many channels it has.
struct WaveDeviceCaps {
  std::string name;
  int channels = 2;
};

// Channel count offered for what a device reports: devices without a stereo
// pair are not offered (0); virtual devices that claim dozens are held to what
// the slots can use, and odd counts lose their unpaired channel.
int ClampDeviceChannels(unsigned reported);

// A device choice kept as index and name: the name wins when the list order
// changed; an unknown name keeps the index when it is in range, else 0.
int ResolveDeviceChoice(std::span<const std::string> names, int index, std::string_view name);

enum WaveHeaderFlags : std::uint32_t {
  WaveHeaderDone = 1, // the device has finished with the buffer
  WaveHeaderPrepared = 2,
  WaveHeaderInQueue = 4,
};

// One buffer handed to a device; the caller owns it and its samples, which
// are interleaved signed 16-bit, channel 0 first.
struct WaveHeader {
  std::int16_t* data = nullptr;
  std::uint32_t bufferLength = 0;  // bytes
  std::uint32_t bytesRecorded = 0; // input: bytes filled when done
  std::uintptr_t user = 0;
  std::atomic<std::uint32_t> flags{0};

  bool Done() const { return flags.load(std::memory_order_acquire) & WaveHeaderDone; }
};

// Called on the driver's thread when a buffer is done, with the millisecond
// (system clock, or the null device's clock) at which it completed. It must
// not block or allocate; it may queue buffers again.
using WaveDoneProc = void (*)(void* context, WaveHeader& header, std::uint32_t timeMs);

// An opened device. Control calls (Prepare, Add, Start, Pause, Reset, and
// closing by destruction) come from one thread at a time; completion calls
// come from the driver's thread and stop before Pause, Reset or the
// destructor return.
class WaveDevice {
public:
  virtual ~WaveDevice();
  WaveDevice(const WaveDevice&) = delete;
  WaveDevice& operator=(const WaveDevice&) = delete;

  WaveDirection Direction() const { return direction; }
  int Channels() const { return channels; }
  std::uint32_t FrameBytes() const { return static_cast<std::uint32_t>(channels) * 2; }

  int Prepare(WaveHeader& header);
  int Unprepare(WaveHeader& header);
  // Input: a buffer to fill. Output: a buffer to play; an output that is not
  // paused starts playing at once.
  int Add(WaveHeader& header);
  // Input: starts recording. Output: plays again after Pause.
  int Start();
  // Output: holds playback, keeping the queue, so several outputs can be fed
  // and then started together.
  int Pause();
  // Stops the device and hands back every queued buffer as done (a partly
  // recorded one with its bytes so far).
  int Reset();

  // The text for a code a call of this device returned, with the sound
  // system's own words for driver failures.
  std::string ErrorText(int code) const;

  // Buffers queued and not yet done. Exact only while the driver is not
  // inside Render or Capture (a stopped device, or the null device's clock).
  std::uint32_t QueuedBuffers() const {
    return head.load(std::memory_order_acquire) - tail.load(std::memory_order_acquire) + (current ? 1u : 0u);
  }

protected:
  WaveDevice(WaveDirection direction, int channels, WaveDoneProc done, void* context);

  // Driver side: play or fill from the queue; every buffer that finishes is
  // marked done and reported, stamped from startMs (the millisecond of the
  // first frame) plus its offset in this call. Frames without a buffer are
  // silence. Never allocates or locks.
  void Render(std::int16_t* out, std::uint32_t frames, double startMs);
  void Capture(const std::int16_t* in, std::uint32_t frames, double startMs);

  // Start and stop the driver's own stream. StopDriver returns only when no
  // Render or Capture call runs any more.
  virtual int StartDriver() = 0;
  virtual void StopDriver() = 0;
  // Derived destructors call this first, so no driver call reaches a
  // half-destroyed device.
  void Shutdown();

  std::string driverError; // text of the last WaveErrDriver

private:
  static constexpr std::uint32_t QueueCapacity = 64;

  void Finish(WaveHeader& header, double timeMs);
  WaveHeader* Pop();

  const WaveDirection direction;
  const int channels;
  const WaveDoneProc done;
  void* const context;

  WaveHeader* queue[QueueCapacity] = {};
  std::atomic<std::uint32_t> head{0}; // written by the control side
  std::atomic<std::uint32_t> tail{0}; // written by the driver side
  WaveHeader* current = nullptr;      // driver side
  std::uint32_t position = 0;         // frames of current done

  bool paused = false;
  bool driverRunning = false;
  bool shutDown = false;
};

// A sound system's set of devices.
class WaveSystem {
public:
  virtual ~WaveSystem() = default;

  // Devices in list order, as the system had them when first asked: a
  // system object looks once (asking a sound server is not free), and the
  // entries it opens are those of that list.
  virtual std::vector<WaveDeviceCaps> Inputs() = 0;
  virtual std::vector<WaveDeviceCaps> Outputs() = 0;

  // Opens entry `id` of the list with `channels` channels.
  // Failures raise EWaveInError or EWaveOutError.
  virtual std::unique_ptr<WaveDevice> OpenInput(int id, int channels, WaveDoneProc done, void* context) = 0;
  virtual std::unique_ptr<WaveDevice> OpenOutput(int id, int channels, WaveDoneProc done, void* context) = 0;

  // Starts several paused outputs as nearly together as the system allows.
  // Returns the first failure and the device that failed, or WaveOk.
  virtual int StartTogether(std::span<WaveDevice* const> devices, WaveDevice** failed);
};

// Several systems' devices as one list, in the order given.
class CombinedWaveSystem : public WaveSystem {
public:
  explicit CombinedWaveSystem(std::vector<std::unique_ptr<WaveSystem>> systems);

  std::vector<WaveDeviceCaps> Inputs() override;
  std::vector<WaveDeviceCaps> Outputs() override;
  std::unique_ptr<WaveDevice> OpenInput(int id, int channels, WaveDoneProc done, void* context) override;
  std::unique_ptr<WaveDevice> OpenOutput(int id, int channels, WaveDoneProc done, void* context) override;

private:
  std::vector<std::unique_ptr<WaveSystem>> parts;
  std::vector<int> inputCounts, outputCounts;
};

// The machine's devices: every RtAudio device that plays or records 44100 Hz
// stereo, then the null device, which is always there.
std::unique_ptr<WaveSystem> MakeSystemWaveDevices();
