#include "platform/audio/RtAudioWaveSystem.h"

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "platform/jack/JackLook.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The period RtAudio is asked for; JACK uses its server's own.
constexpr unsigned DriverFrames = 256;

constexpr int QueryRetries = 2;
constexpr auto RetryPause = std::chrono::milliseconds(30);

std::atomic<int> streamCounter{0};

[[noreturn]] void Fail(WaveDirection direction, int code, const std::string& text) {
  if (direction == WaveDirection::Input) throw EWaveInError(code, text);
  throw EWaveOutError(code, text);
}

// RtAudio reports through this instead of throwing once a stream has it.
// Errors met inside a running stream (over- and underruns, a lost server)
// must not be thrown on its thread: the device goes on or falls silent. On a
// control thread that asked for it, the text is kept for the error raised.
thread_local bool keepErrors = false;
thread_local std::string keptError;

void StreamError(RtAudioError::Type type, const std::string& text) {
  if (keepErrors && type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING) keptError = text;
}

// Collects what StreamError reports while it lives.
struct KeptErrors {
  KeptErrors() {
    keepErrors = true;
    keptError.clear();
  }
  ~KeptErrors() { keepErrors = false; }
  const std::string& Text() const { return keptError; }
};

class RtAudioWaveDevice : public WaveDevice {
public:
  RtAudioWaveDevice(const RtAudioWaveSystem::Entry& entry, unsigned index, WaveDirection direction,
                    int channels, WaveDoneProc done, void* context)
      : WaveDevice(direction, channels, done, context), rt(static_cast<RtAudio::Api>(entry.api)) {
    rt.showWarnings(false);
    RtAudio::StreamParameters params;
    params.deviceId = index;
    params.nChannels = static_cast<unsigned>(channels);
    params.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_SCHEDULE_REALTIME;
    options.priority = 80;
    options.streamName = "Patchforge " + std::to_string(++streamCounter);
    unsigned frames = DriverFrames;
    const bool out = direction == WaveDirection::Output;
    rt.openStream(out ? &params : nullptr, out ? nullptr : &params, RTAUDIO_SINT16, WaveSampleRate, &frames,
                  &RtAudioWaveDevice::Callback, this, &options, &StreamError);
  }

  ~RtAudioWaveDevice() override {
    Shutdown();
    try {
      if (rt.isStreamOpen()) rt.closeStream();
    } catch (const RtAudioError&) {
    }
  }

  bool IsOpen() { return rt.isStreamOpen(); }

protected:
  int StartDriver() override {
    KeptErrors errors;
    try {
      if (!rt.isStreamRunning()) rt.startStream();
      if (rt.isStreamRunning()) return WaveOk;
      driverError = errors.Text().empty() ? "The sound system did not start the stream." : errors.Text();
    } catch (const RtAudioError& e) {
      driverError = e.getMessage();
    }
    return WaveErrDriver;
  }

  void StopDriver() override {
    try {
      if (rt.isStreamRunning()) rt.abortStream();
    } catch (const RtAudioError&) {
    }
  }

private:
  // RtAudio's thread: one period of samples to play or that were recorded.
  static int Callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtAudioWaveDevice*>(user);
    if (!self->threadReady) {
      EnableFlushToZero();
      self->threadReady = true;
    }
    const double now = SystemTimeMs();
    if (out)
      self->Render(static_cast<std::int16_t*>(out), frames, now);
    else if (in)
      self->Capture(static_cast<const std::int16_t*>(in), frames, now);
    return 0;
  }

  RtAudio rt;
  bool threadReady = false;
};

} // namespace

RtAudioWaveSystem::RtAudioWaveSystem() {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  // JACK first: when its server runs it is what the user chose to route with.
  std::stable_sort(compiled.begin(), compiled.end(), [](RtAudio::Api a, RtAudio::Api b) {
    return (a == RtAudio::UNIX_JACK) > (b == RtAudio::UNIX_JACK);
  });
  for (RtAudio::Api api : compiled)
    if (api != RtAudio::RTAUDIO_DUMMY) apis.push_back(static_cast<int>(api));
}

RtAudioWaveSystem::RtAudioWaveSystem(std::vector<int> apis_) : apis(std::move(apis_)) {}

// The devices are looked at once, both directions from one question per device.
void RtAudioWaveSystem::Scan() {
  inputs.clear();
  outputs.clear();
  scanned = true;
  for (int api : apis) {
    if (api == RtAudio::UNIX_JACK) {
      ScanJack();
      continue;
    }
    try {
      RtAudio rt(static_cast<RtAudio::Api>(api));
      rt.showWarnings(false);
      const std::string system = RtAudio::getApiDisplayName(static_cast<RtAudio::Api>(api));
      // A busy server (JACK under load) sometimes fails to answer a query
      // that works a moment later; ask a few times before going without.
      unsigned count = rt.getDeviceCount();
      for (int retry = 0; count == 0 && retry < QueryRetries; ++retry) {
        std::this_thread::sleep_for(RetryPause);
        count = rt.getDeviceCount();
      }
      for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        info.probed = false;
        for (int retry = 0; !info.probed && retry <= QueryRetries; ++retry) {
          if (retry > 0) std::this_thread::sleep_for(RetryPause);
          try {
            info = rt.getDeviceInfo(i);
          } catch (const RtAudioError&) {
            info.probed = false;
          }
        }
        if (!info.probed) continue;
        if (std::find(info.sampleRates.begin(), info.sampleRates.end(), WaveSampleRate) ==
            info.sampleRates.end())
          continue;
        const std::string name = system + ": " + info.name;
        if (const int channels = ClampDeviceChannels(info.inputChannels))
          inputs.push_back(Entry{api, i, info.name, WaveDeviceCaps{name, channels}});
        if (const int channels = ClampDeviceChannels(info.outputChannels))
          outputs.push_back(Entry{api, i, info.name, WaveDeviceCaps{name, channels}});
      }
    } catch (const RtAudioError&) {
      // A sound system that cannot be asked offers no devices.
    }
  }
}

// RtAudio asks JACK through a client of its own for each question; the look
// the MIDI inputs share gives the same devices in the same order.
void RtAudioWaveSystem::ScanJack() {
  const JackLook look = LookAtJack();
  if (look.sampleRate != WaveSampleRate) return;
  const std::string system = RtAudio::getApiDisplayName(RtAudio::UNIX_JACK);
  for (std::size_t i = 0; i < look.audio.size(); ++i) {
    const JackAudioDevice& d = look.audio[i];
    const std::string name = system + ": " + d.name;
    if (const int channels = ClampDeviceChannels(d.inputs))
      inputs.push_back(
          Entry{RtAudio::UNIX_JACK, static_cast<unsigned>(i), d.name, WaveDeviceCaps{name, channels}});
    if (const int channels = ClampDeviceChannels(d.outputs))
      outputs.push_back(
          Entry{RtAudio::UNIX_JACK, static_cast<unsigned>(i), d.name, WaveDeviceCaps{name, channels}});
  }
}

std::vector<WaveDeviceCaps> RtAudioWaveSystem::Inputs() {
  if (!scanned) Scan();
  std::vector<WaveDeviceCaps> caps;
  for (const Entry& e : inputs) caps.push_back(e.caps);
  return caps;
}

std::vector<WaveDeviceCaps> RtAudioWaveSystem::Outputs() {
  if (!scanned) Scan();
  std::vector<WaveDeviceCaps> caps;
  for (const Entry& e : outputs) caps.push_back(e.caps);
  return caps;
}

std::unique_ptr<WaveDevice> RtAudioWaveSystem::Open(WaveDirection direction, int id, int channels,
                                                    WaveDoneProc done, void* context) {
  const std::vector<Entry>& entries = direction == WaveDirection::Input ? inputs : outputs;
  if (id < 0 || static_cast<std::size_t>(id) >= entries.size())
    Fail(direction, WaveErrBadDeviceId, WaveResultText(WaveErrBadDeviceId));
  if (channels < 1 || channels > WaveMaxChannels)
    Fail(direction, WaveErrBadFormat, WaveResultText(WaveErrBadFormat));
  const Entry& entry = entries[static_cast<std::size_t>(id)];
  auto attempt = [&]() -> std::unique_ptr<WaveDevice> {
    try {
      // Devices come and go; find the listed one again by its name, asking
      // about the device at its listed place first (one question, not two).
      RtAudio probe(static_cast<RtAudio::Api>(entry.api));
      probe.showWarnings(false);
      auto nameAt = [&probe](unsigned i) {
        try {
          return probe.getDeviceInfo(i).name;
        } catch (const RtAudioError&) {
          return std::string();
        }
      };
      constexpr unsigned NotFound = ~0u;
      unsigned index = nameAt(entry.index) == entry.deviceName ? entry.index : NotFound;
      const unsigned count = index == NotFound ? probe.getDeviceCount() : 0;
      for (unsigned i = 0; index == NotFound && i < count; ++i)
        if (nameAt(i) == entry.deviceName) index = i;
      if (index == NotFound)
        Fail(direction, WaveErrBadDeviceId,
             "The wave device \"" + entry.caps.name + "\" is no longer present.");
      KeptErrors errors;
      auto device = std::make_unique<RtAudioWaveDevice>(entry, index, direction, channels, done, context);
      if (!device->IsOpen())
        Fail(direction, WaveErrDriver,
             entry.caps.name + ": " +
                 (errors.Text().empty() ? "the device could not be opened." : errors.Text()));
      return device;
    } catch (const RtAudioError& e) {
      const int code = e.getType() == RtAudioError::INVALID_USE ? WaveErrBadFormat : WaveErrDriver;
      Fail(direction, code, entry.caps.name + ": " + e.getMessage());
    }
  };
  // A busy sound server (JACK under load) can fail to answer a moment; ask
  // again before telling the user.
  constexpr int Attempts = 3;
  for (int n = 1;; ++n) {
    try {
      return attempt();
    } catch (const WaveError&) {
      if (n == Attempts) throw;
      std::this_thread::sleep_for(RetryPause * 3);
    }
  }
}

std::unique_ptr<WaveDevice> RtAudioWaveSystem::OpenInput(int id, int channels, WaveDoneProc done,
                                                         void* context) {
  return Open(WaveDirection::Input, id, channels, done, context);
}

std::unique_ptr<WaveDevice> RtAudioWaveSystem::OpenOutput(int id, int channels, WaveDoneProc done,
                                                          void* context) {
  return Open(WaveDirection::Output, id, channels, done, context);
}
