#include "engine/MidiInput.h"

#include <limits>

CXMidiIn::CXMidiIn(MidiInDriver& d) : driver(d) {
  for (const MidiInPortInfo& port : driver.Ports()) {
    systemNames.push_back(port.readable ? port.name : std::string());
    deviceNames.push_back(port.readable && !port.name.empty()
                              ? port.name
                              : "MIDI input " + std::to_string(deviceNames.size() + 1));
  }
  if (deviceNames.empty()) deviceId = -1;
}

CXMidiIn::~CXMidiIn() { Close(); }

int CXMidiIn::FindDevice(const std::string& name) const {
  for (std::size_t i = 0; i < systemNames.size(); ++i)
    if (!name.empty() && systemNames[i] == name) return static_cast<int>(i);
  return -1;
}

// GUI thread; no lock (the driver's thread starts only once the device is open).
bool CXMidiIn::Open() {
  if (IsOpen() || deviceId == -1) return true;
  lastError.clear();
  if (deviceId < 0 || deviceId >= DeviceCount()) {
    lastError = "There is no MIDI input number " + std::to_string(deviceId + 1) + ".";
    return false;
  }
  syncValid.store(false, std::memory_order_release);
  clockCount = 0;
  intervalPosition = 0;
  lastClock = 0;
  for (SyncEntry& e : entries) {
    e.position.store(-1, std::memory_order_relaxed);
    e.time.store(0, std::memory_order_relaxed);
    e.tempo.store(NominalTempo, std::memory_order_relaxed);
  }
  published.store(0, std::memory_order_release);

  // Opening by the listed name as well finds the device again when ports came
  // or went since the list was made.
  std::string error;
  connection = driver.Open(deviceId, systemNames[deviceId], *this, error);
  if (!connection) {
    lastError = error.empty() ? "The MIDI input could not be opened." : error;
    return false;
  }
  open.store(true, std::memory_order_release);
  return true;
}

// GUI thread.
void CXMidiIn::Close() {
  if (!IsOpen()) return;
  open.store(false, std::memory_order_release);
  connection.reset();
  syncValid.store(false, std::memory_order_release);
}

bool CXMidiIn::Toggle() {
  if (IsOpen()) {
    Close();
    return true;
  }
  return Open();
}

// Any thread; lock-free.
bool CXMidiIn::GetSyncState(double& tempo, int& position, std::uint32_t& time) const {
  if (!SyncValid()) return false;
  const MidiSyncState s = Published();
  tempo = s.tempo;
  position = s.position;
  time = s.time;
  return true;
}

bool CXMidiIn::SyncValid() const { return IsOpen() && syncValid.load(std::memory_order_acquire); }

MidiSyncState CXMidiIn::LatestSyncState() const { return Published(); }

void CXMidiIn::SetChannelMessageHandler(CXMidiChannelHandler* h) {
  handler.store(h, std::memory_order_release);
}

MidiSyncState CXMidiIn::Published() const {
  for (;;) {
    const SyncEntry& e = entries[published.load(std::memory_order_acquire)];
    const std::uint32_t before = e.sequence.load(std::memory_order_acquire);
    if (before & 1u) continue; // being rewritten right now
    // Acquiring loads keep the second look at the sequence after them, without
    // a fence (which ThreadSanitizer cannot follow).
    MidiSyncState s;
    s.position = e.position.load(std::memory_order_acquire);
    s.time = e.time.load(std::memory_order_acquire);
    s.tempo = e.tempo.load(std::memory_order_acquire);
    if (e.sequence.load(std::memory_order_relaxed) == before) return s;
  }
}

// Driver thread: fills the spare entry, then makes it the published one.
void CXMidiIn::Publish(std::int32_t position, std::uint32_t time, double tempo) {
  const int spare = 1 - published.load(std::memory_order_relaxed);
  SyncEntry& e = entries[spare];
  const std::uint32_t sequence = e.sequence.load(std::memory_order_relaxed);
  e.sequence.store(sequence + 1, std::memory_order_relaxed);
  // Releasing stores: a reader that sees a new value also sees the odd count.
  e.position.store(position, std::memory_order_release);
  e.time.store(time, std::memory_order_release);
  e.tempo.store(tempo, std::memory_order_release);
  e.sequence.store(sequence + 2, std::memory_order_release);
  published.store(spare, std::memory_order_release);
}

// Mean of the last 48 clock intervals; until 48 are known the missing ones
// count at the nominal tempo, so the estimate starts near 120 and settles.
double CXMidiIn::EstimateTempo(double previous) const {
  const int n = clockCount - 1 < ClockIntervals ? clockCount - 1 : ClockIntervals;
  std::uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += intervals[i];
  double total = sum;
  if (n < ClockIntervals) total += (ClockIntervals - n) * (1000.0 / (NominalTempo * 24.0 / 60.0));
  // Clocks that all arrived within one millisecond say nothing about tempo;
  // dividing by their zero sum would make it infinite.
  if (total <= 0.0) return previous;
  return 2500.0 / (total / ClockIntervals);
}

// MIDI driver thread: no lock, no allocation, a fixed amount of work.
void CXMidiIn::MidiMessage(const std::uint8_t* bytes, std::size_t size, std::uint32_t t) {
  if (size == 0) return;
  const std::uint8_t status = bytes[0];
  const std::uint8_t data1 = size > 1 ? bytes[1] & 0x7F : 0;
  const std::uint8_t data2 = size > 2 ? bytes[2] & 0x7F : 0;
  if (status < 0x80) return; // a stray data byte
  if (status < 0xF0) {
    if (CXMidiChannelHandler* h = handler.load(std::memory_order_acquire))
      h->HandleChannelMessage(status, data1, data2, t);
    return;
  }
  const int current = published.load(std::memory_order_relaxed);
  const std::int32_t position = entries[current].position.load(std::memory_order_relaxed);
  const double tempo = entries[current].tempo.load(std::memory_order_relaxed);
  switch (status) {
  case 0xF8: // timing clock
    if (clockCount != 0) {
      intervals[intervalPosition] = t - lastClock; // unsigned: right across the clock's wrap
      intervalPosition = (intervalPosition + 1) % ClockIntervals;
    }
    if (clockCount < std::numeric_limits<std::int32_t>::max()) ++clockCount;
    lastClock = t;
    Publish(position < std::numeric_limits<std::int32_t>::max() ? position + 1 : position, t,
            clockCount >= 13 ? EstimateTempo(tempo) : tempo);
    break;
  case 0xFA: // start
    clockCount = 0;
    intervalPosition = 0;
    Publish(-1, t, tempo);
    syncValid.store(true, std::memory_order_release);
    break;
  case 0xFB: // continue
    clockCount = 0;
    Publish(position, t, tempo);
    syncValid.store(true, std::memory_order_release);
    break;
  case 0xFC: // stop
    syncValid.store(false, std::memory_order_release);
    clockCount = 0;
    intervalPosition = 0;
    break;
  case 0xF2: // song position pointer, in sixteenths of 6 clocks
    if (size >= 3) Publish(6 * (data2 * 128 + data1), t, tempo);
    break;
  default:
    break;
  }
}
