#include "platform/midi/RtMidiDriver.h"

#include "platform/Clock.h"
#include "platform/jack/JackLook.h"

#include <RtMidi.h>

#include <atomic>
#include <mutex>

namespace {

RtMidi::Api ToRtApi(MidiBackend backend) {
  return backend == MidiBackend::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// With an error callback in place RtMidi reports instead of throwing, and
// prints nothing on its own. Texts are kept only until the port is open; the
// lock matters only then, as the driver's thread may already report.
struct ErrorCatcher {
  std::atomic<bool> collecting{true};
  std::mutex mutex;
  std::string text;    // the first error
  std::string warning; // the first warning (JACK's "server not running" is only one)

  static void Callback(RtMidiError::Type type, const std::string& message, void* user) {
    auto* self = static_cast<ErrorCatcher*>(user);
    if (!self->collecting.load(std::memory_order_acquire)) return;
    std::lock_guard lock(self->mutex);
    std::string& slot =
        type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING ? self->warning : self->text;
    if (slot.empty()) slot = message;
  }

  std::string Error() {
    std::lock_guard lock(mutex);
    return text;
  }
  bool Quiet() {
    std::lock_guard lock(mutex);
    return text.empty() && warning.empty();
  }
  void Clear() {
    std::lock_guard lock(mutex);
    text.clear();
    warning.clear();
  }
};

std::unique_ptr<RtMidiIn> MakeInput(MidiBackend backend, const std::string& clientName,
                                    ErrorCatcher& errors) {
  try {
    auto in = std::make_unique<RtMidiIn>(ToRtApi(backend), clientName, 100);
    if (in->getCurrentApi() != ToRtApi(backend)) return nullptr;
    in->setErrorCallback(&ErrorCatcher::Callback, &errors);
    return in;
  } catch (const RtMidiError& e) {
    errors.text = e.getMessage();
    return nullptr;
  }
}

class RtMidiConnection final : public MidiInConnection {
public:
  explicit RtMidiConnection(MidiInSink& s) : sink(s) {}

  // Closing the port and destroying the RtMidi object stops and joins its
  // thread (or leaves the JACK graph), so no message arrives after this.
  ~RtMidiConnection() override {
    if (!in) return;
    try {
      in->cancelCallback();
      in->closePort();
    } catch (const RtMidiError&) {
    }
    in.reset();
  }

  static void OnMessage(double, std::vector<unsigned char>* message, void* user) {
    const std::uint32_t now = SystemTimeMs();
    if (!message || message->empty()) return;
    static_cast<RtMidiConnection*>(user)->sink.MidiMessage(message->data(), message->size(), now);
  }

  MidiInSink& sink;
  ErrorCatcher errors;
  std::unique_ptr<RtMidiIn> in;
};

} // namespace

RtMidiDriver::RtMidiDriver(MidiBackend a, std::string name) : backend(a), clientName(std::move(name)) {}

bool RtMidiDriver::Available() {
  std::vector<MidiInPortInfo> ports;
  return List(ports);
}

std::vector<MidiInPortInfo> RtMidiDriver::Ports() {
  std::vector<MidiInPortInfo> ports;
  List(ports);
  return ports;
}

bool RtMidiDriver::List(std::vector<MidiInPortInfo>& ports) {
  ports.clear();
  if (backend == MidiBackend::Jack) {
    // The same list RtMidi makes, from the look the audio devices share.
    const JackLook look = LookAtJack();
    for (const std::string& name : look.midiSources) ports.push_back({name, !name.empty()});
    return look.answered;
  }
  ErrorCatcher errors;
  auto in = MakeInput(backend, clientName, errors);
  if (!in) return false;
  try {
    const unsigned count = in->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name;
      try {
        name = in->getPortName(i);
      } catch (const RtMidiError&) {
        name.clear();
      }
      ports.push_back({name, !name.empty()});
    }
  } catch (const RtMidiError&) {
  }
  return true;
}

std::unique_ptr<MidiInConnection> RtMidiDriver::Open(int index, const std::string& name, MidiInSink& sink,
                                                     std::string& error) {
  auto connection = std::make_unique<RtMidiConnection>(sink);
  connection->in = MakeInput(backend, clientName, connection->errors);
  RtMidiIn* in = connection->in.get();
  if (!in) {
    const std::string why = connection->errors.Error();
    error = why.empty() ? "The MIDI system is not available." : why;
    return nullptr;
  }
  try {
    const int count = static_cast<int>(in->getPortCount());
    int port = index;
    if (!name.empty() && (index < 0 || index >= count || in->getPortName(index) != name)) {
      port = -1;
      for (int i = 0; i < count && port < 0; ++i)
        if (in->getPortName(i) == name) port = i;
    }
    if (port < 0 || port >= count) {
      error = name.empty() ? "There is no MIDI input number " + std::to_string(index + 1) + "."
                           : "The MIDI input \"" + name + "\" is not present.";
      return nullptr;
    }
    // Clock, start, stop and song position drive the sync; sysex and active
    // sensing are of no use to us.
    in->ignoreTypes(true, false, true);
    in->setCallback(&RtMidiConnection::OnMessage, connection.get());
    connection->errors.Clear();
    in->openPort(static_cast<unsigned>(port), clientName + " In");
    const std::string why = connection->errors.Error();
    if (!in->isPortOpen() || !why.empty()) {
      error = "The MIDI input \"" + in->getPortName(static_cast<unsigned>(port)) + "\" could not be opened";
      error += why.empty() ? "." : ": " + why;
      return nullptr;
    }
  } catch (const RtMidiError& e) {
    error = e.getMessage();
    return nullptr;
  }
  connection->errors.collecting.store(false, std::memory_order_release);
  return connection;
}

namespace {

class SystemDriver final : public MidiInDriver {
public:
  SystemDriver() : alsa(MidiBackend::Alsa), jack(MidiBackend::Jack) {}

  // The ports as first seen: both inputs of the engine list them, and asking
  // JACK again costs it a client each time.
  std::vector<MidiInPortInfo> Ports() override {
    Choose();
    return ports;
  }
  std::unique_ptr<MidiInConnection> Open(int index, const std::string& name, MidiInSink& sink,
                                         std::string& error) override {
    Choose();
    return chosen->Open(index, name, sink, error);
  }

private:
  // Decided once, so that list positions and opened ports come from one back end.
  void Choose() {
    if (chosen) return;
    chosen = &alsa;
    if (alsa.List(ports)) return;
    chosen = &jack;
    jack.List(ports);
  }

  RtMidiDriver alsa;
  RtMidiDriver jack;
  RtMidiDriver* chosen = nullptr;
  std::vector<MidiInPortInfo> ports;
};

} // namespace

MidiInDriver& SystemMidiInDriver() {
  static SystemDriver driver;
  return driver;
}
