/*
 * An in-process MIDI input driver whose ports are sources added, removed and altered by the
 * caller; every member takes the one mutex. Open binds a sink to one source and returns a
 * Connection whose destructor clears that binding, so a source has at most one connection. Send
 * hands a message to the bound sink while the mutex is held, so once a Connection's destructor has
 * returned its sink gets no more messages.
 */
#include "platform/midi/MidiLoopback.h"

#include "platform/Clock.h"

class MidiLoopback::Connection final : public MidiInConnection {
public:
  explicit Connection(MidiLoopback& o) : owner(o) {}
  // Detach takes the same mutex Send holds while calling the sink, so this waits out a delivery in
  // progress.
  ~Connection() override { owner.Detach(this); }

private:
  MidiLoopback& owner;
};

// Connections must be gone before the loopback; nothing is left to release here.
MidiLoopback::~MidiLoopback() = default;

int MidiLoopback::AddSource(std::string name, int position) {
  std::lock_guard lock(mutex);
  auto source = std::make_unique<Source>();
  source->name = std::move(name);
  // An out-of-range position appends: with two sources, -1 gives 2, and the returned position is
  // the one used.
  if (position < 0 || position > static_cast<int>(sources.size()))
    position = static_cast<int>(sources.size());
  sources.insert(sources.begin() + position, std::move(source));
  return position;
}

void MidiLoopback::RemoveSource(int position) {
  std::lock_guard lock(mutex);
  // A connection still open on a removed source stays alive, and its later Detach matches no
  // source.
  if (position >= 0 && position < static_cast<int>(sources.size())) sources.erase(sources.begin() + position);
}

void MidiLoopback::SetReadable(int position, bool readable) {
  std::lock_guard lock(mutex);
  if (position >= 0 && position < static_cast<int>(sources.size())) sources[position]->readable = readable;
}

void MidiLoopback::SetOpenable(int position, bool openable) {
  std::lock_guard lock(mutex);
  if (position >= 0 && position < static_cast<int>(sources.size())) sources[position]->openable = openable;
}

bool MidiLoopback::Send(int position, const std::uint8_t* bytes, std::size_t size, std::uint32_t timeMs) {
  std::lock_guard lock(mutex);
  if (position < 0 || position >= static_cast<int>(sources.size())) return false;
  MidiInSink* sink = sources[position]->sink;
  // False for an unknown position, a source with no open connection, or an empty message.
  if (!sink || size == 0) return false;
  sink->MidiMessage(bytes, size, timeMs);
  return true;
}

bool MidiLoopback::Send(int position, std::initializer_list<std::uint8_t> bytes, std::uint32_t timeMs) {
  return Send(position, bytes.begin(), bytes.size(), timeMs);
}

bool MidiLoopback::Send(int position, std::initializer_list<std::uint8_t> bytes) {
  // Stamped from the engine clock, like messages from a system driver.
  return Send(position, bytes.begin(), bytes.size(), SystemTimeMs());
}

int MidiLoopback::OpenCount() const {
  std::lock_guard lock(mutex);
  int count = 0;
  for (const auto& source : sources) count += source->connection ? 1 : 0;
  return count;
}

std::vector<MidiInPortInfo> MidiLoopback::Ports() {
  std::lock_guard lock(mutex);
  std::vector<MidiInPortInfo> ports;
  for (const auto& source : sources) {
    if (source->readable)
      ports.push_back({source->name, true});
    else
      ports.push_back({std::string(), false});
  }
  return ports;
}

std::unique_ptr<MidiInConnection> MidiLoopback::Open(int index, const std::string& name, MidiInSink& sink,
                                                     std::string& error) {
  std::lock_guard lock(mutex);
  const int count = static_cast<int>(sources.size());
  int port = index;
  // The name is searched only when the index does not already hold it; the first source with that
  // name wins. Example: {"A","B"} with index 0 and name "B" opens 1.
  if (!name.empty() && (index < 0 || index >= count || sources[index]->name != name)) {
    port = -1;
    for (int i = 0; i < count && port < 0; ++i)
      if (sources[i]->name == name) port = i;
  }
  if (port < 0 || port >= count) {
    // The number in the message is one-based.
    error = name.empty() ? "There is no MIDI input number " + std::to_string(index + 1) + "."
                         : "The MIDI input \"" + name + "\" is not present.";
    return nullptr;
  }
  Source& source = *sources[port];
  // A source that is already open refuses a second connection.
  if (!source.openable || source.connection) {
    error = "The MIDI input \"" + source.name + "\" could not be opened.";
    return nullptr;
  }
  auto connection = std::make_unique<Connection>(*this);
  source.sink = &sink;
  source.connection = connection.get();
  return connection;
}

void MidiLoopback::Detach(Connection* connection) {
  std::lock_guard lock(mutex);
  for (auto& source : sources) {
    // Every source is checked, so the connection is unbound wherever it is found.
    if (source->connection == connection) {
      source->connection = nullptr;
      source->sink = nullptr;
    }
  }
}
