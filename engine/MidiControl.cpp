#include "engine/MidiControl.h"

#include "platform/Clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

// ---- PFMessagePost: a bounded multi-producer queue (sequence number per cell).

PFMessagePost::PFMessagePost() : cells(new Cell[Capacity]) {
  for (std::size_t i = 0; i < Capacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PFMessagePost::~PFMessagePost() {
  if (wakeFd >= 0) close(wakeFd);
}

PFMessagePost& PFMessagePost::Global() {
  // Never destroyed: driver threads may still post while the program exits.
  static PFMessagePost* post = new PFMessagePost;
  return *post;
}

// GUI thread.
PFMessagePost::ReceiverId PFMessagePost::Attach(PFMessageReceiver& receiver) {
  std::lock_guard lock(receiversMutex);
  const ReceiverId id = nextId++;
  if (nextId == 0) nextId = 1;
  receivers[id] = &receiver;
  return id;
}

// GUI thread.
void PFMessagePost::Detach(ReceiverId id) {
  std::lock_guard lock(receiversMutex);
  receivers.erase(id);
}

// Any thread; never allocates, locks or waits.
bool PFMessagePost::Post(ReceiverId id, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (id == 0) return false;
  std::size_t position = enqueuePosition.load(std::memory_order_relaxed);
  Cell* cell;
  for (;;) {
    cell = &cells[position % Capacity];
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
    if (diff == 0) {
      if (enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      return false; // full
    } else {
      position = enqueuePosition.load(std::memory_order_relaxed);
    }
  }
  cell->message = {id, message, wParam, lParam};
  cell->sequence.store(position + 1, std::memory_order_release);
  if (wakeFd >= 0) {
    const std::uint64_t one = 1;
    // Non-blocking; a full counter still leaves the handle readable.
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
  }
  return true;
}

// GUI thread (the only consumer).
bool PFMessagePost::Take(Message& out) {
  const std::size_t position = dequeuePosition.load(std::memory_order_relaxed);
  Cell& cell = cells[position % Capacity];
  if (cell.sequence.load(std::memory_order_acquire) != position + 1) return false;
  out = cell.message;
  cell.sequence.store(position + Capacity, std::memory_order_release);
  dequeuePosition.store(position + 1, std::memory_order_relaxed);
  return true;
}

// GUI thread.
int PFMessagePost::Deliver() {
  if (wakeFd >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
  }
  int delivered = 0;
  Message m;
  while (Take(m)) {
    PFMessageReceiver* receiver = nullptr;
    {
      std::lock_guard lock(receiversMutex);
      const auto it = receivers.find(m.id);
      if (it != receivers.end()) receiver = it->second;
    }
    if (!receiver) continue; // its window has gone
    receiver->ReceiveMessage(m.message, m.wParam, m.lParam);
    ++delivered;
  }
  return delivered;
}

// ---- PFMidiControlClient

PFMidiControlClient::PFMidiControlClient(PFMidiControlServer& s) : server(s) {}

PFMidiControlClient::PFMidiControlClient() : server(PFMidiControlServer::Global()) {}

// GUI thread; takes the server's lock.
PFMidiControlClient::~PFMidiControlClient() { Detach(); }

void PFMidiControlClient::Detach() {
  if (type == PFMidiControlServer::None) return;
  server.Unregister(this, PFMidiControlServer::SourceKey(type, channel, number));
  type = PFMidiControlServer::None;
}

// GUI thread.
void PFMidiControlClient::GetSource(std::uint8_t& t, int& c, int& n) const {
  t = type;
  c = channel;
  n = number;
}

// GUI thread; each server call takes the server's lock.
bool PFMidiControlClient::SetSource(std::uint8_t t, int c, int n) {
  using S = PFMidiControlServer;
  bool valid = true;
  switch (t) {
  case S::None:
    break;
  case S::ControlChange7:
    valid = n >= 0 && n <= 97;
    break;
  case S::ControlChange14:
    valid = n >= 0 && n <= 31;
    break;
  case S::ProgramChange:
  case S::ChannelPressure:
  case S::PitchBend:
    valid = n == 0;
    break;
  default:
    valid = false;
    break;
  }
  if (t != S::None && (c < 0 || c > 15)) valid = false;
  if (!valid) return false;
  Detach();
  type = t;
  channel = c;
  number = n;
  if (type != S::None) server.Register(this, S::SourceKey(type, channel, number));
  return true;
}

// ---- PFMidiControlServer

PFMidiControlServer::PFMidiControlServer(PFMessagePost& p) : post(p), ring(new ControlEvent[RingCapacity]) {
  // Recursive, as a dialog holding Lock() may change a client's source; with
  // priority inheritance, so a GUI holder cannot stall the audio thread behind
  // a thread of middle priority.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

PFMidiControlServer::~PFMidiControlServer() { pthread_mutex_destroy(&mutex); }

PFMidiControlServer& PFMidiControlServer::Global() {
  // Never destroyed: controllers in static storage may unregister during exit.
  static PFMidiControlServer* server = new PFMidiControlServer;
  return *server;
}

void PFMidiControlServer::Lock() { pthread_mutex_lock(&mutex); }
void PFMidiControlServer::Unlock() { pthread_mutex_unlock(&mutex); }

// GUI thread; takes the lock.
void PFMidiControlServer::Register(PFMidiControlClient* client, int key) {
  std::lock_guard lock(*this);
  clients.emplace(key, client); // placed after the clients already under this key
}

// GUI thread; takes the lock.
void PFMidiControlServer::Unregister(PFMidiControlClient* client, int key) {
  std::lock_guard lock(*this);
  const auto [first, last] = clients.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == client) {
      clients.erase(it);
      return;
    }
  }
}

// MIDI driver thread.
void PFMidiControlServer::HandleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  HandleMidiMessage(status, data1, data2, SystemTimeMs());
}

// MIDI driver thread: no lock, no allocation, a fixed amount of work.
void PFMidiControlServer::HandleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                            std::uint32_t time) {
  data1 &= 0x7F;
  data2 &= 0x7F;
  const int c = status & 0x0F;
  int quickMapKey = -1;
  switch (status & 0xF0) {
  case 0xB0: {
    const int n = data1;
    if (n >= 98) return;
    const int key7 = SourceKey(ControlChange7, c, n);
    Push(time, key7, data2 * 128);
    if (n < 64) {
      lastValues[c][n] = data2;
      const int m = n < 32 ? n : n - 32;
      quickMapKey = SourceKey(ControlChange14, c, m);
      Push(time, quickMapKey, lastValues[c][m] * 128 + lastValues[c][m + 32]);
    } else {
      quickMapKey = key7;
    }
    break;
  }
  case 0xC0:
  case 0xD0:
    quickMapKey = status << 8;
    Push(time, quickMapKey, data1 * 128);
    break;
  case 0xE0:
    quickMapKey = status << 8;
    Push(time, quickMapKey, data2 * 128 + data1);
    break;
  default: // notes, polyphonic pressure, system messages
    return;
  }
  // Taken by exchange, so one arming catches exactly one source even when the
  // GUI disarms at the same moment.
  if (quickMapWindow.load(std::memory_order_relaxed) != 0) {
    const PFMessagePost::ReceiverId window = quickMapWindow.exchange(0, std::memory_order_acq_rel);
    if (window != 0) post.Post(window, PFWM_USER, static_cast<std::uintptr_t>(quickMapKey), 0);
  }
}

// MIDI driver thread (the ring's one producer). A full ring drops the event.
void PFMidiControlServer::Push(std::uint32_t time, int key, int value) {
  const int w = writeIndex.load(std::memory_order_relaxed);
  const int next = Next(w);
  if (next == readIndex.load(std::memory_order_acquire)) return;
  ring[w] = {time, static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(value)};
  writeIndex.store(next, std::memory_order_release);
}

// Audio thread (the ring's one consumer); takes the lock only when an event is due.
void PFMidiControlServer::DispatchUntil(std::uint32_t time) {
  int r = readIndex.load(std::memory_order_relaxed);
  if (r == writeIndex.load(std::memory_order_acquire) || !TimeReached(time, ring[r].time)) return;
  std::lock_guard lock(*this);
  for (;;) {
    r = readIndex.load(std::memory_order_relaxed);
    if (r == writeIndex.load(std::memory_order_acquire)) break;
    const ControlEvent e = ring[r];
    // Wrap-safe: a plain unsigned comparison would stall every event stamped
    // just before the millisecond clock wraps.
    if (!TimeReached(time, e.time)) break;
    const auto [first, last] = clients.equal_range(e.key);
    for (auto it = first; it != last; ++it)
      if (it->second->Enabled()) it->second->Receive(e.value);
    readIndex.store(Next(r), std::memory_order_release);
  }
}

// The consumer's way of emptying the ring: safe even while the driver thread pushes.
void PFMidiControlServer::ClearQueue() {
  readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}

int PFMidiControlServer::QueuedEvents() const {
  const int w = writeIndex.load(std::memory_order_acquire);
  const int r = readIndex.load(std::memory_order_acquire);
  return w >= r ? w - r : w + RingCapacity - r;
}

// GUI thread.
void PFMidiControlServer::SetQuickMapWindow(PFMessagePost::ReceiverId window) {
  quickMapWindow.store(window, std::memory_order_release);
}

void PFMidiControlServer::ClearQuickMapWindow() { quickMapWindow.store(0, std::memory_order_release); }
