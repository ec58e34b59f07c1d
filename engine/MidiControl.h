// MIDI control routing: channel messages from the controllers input become
// time-stamped control events in a lock-free ring (driver thread); once per
// block the audio thread hands the due ones to the clients registered under
// each event's source key. Also quick mapping: the next source that moves is
// reported to the window that asked for it.
#pragma once

#include "engine/MidiInput.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

inline constexpr unsigned PFWM_USER = 0x0400;

// A window (or anything on the GUI thread) that takes posted messages.
class PFMessageReceiver {
public:
  // GUI thread, from PFMessagePost::Deliver.
  virtual void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
  ~PFMessageReceiver() = default;
};

// Messages posted from driver and audio threads to GUI receivers. Posting never
// allocates, locks or waits; receivers are named by ids, so a message for a
// receiver that has gone meanwhile is simply dropped on delivery.
class PFMessagePost {
public:
  using ReceiverId = std::uint32_t; // 0 names nobody
  static constexpr std::size_t Capacity = 256;

  PFMessagePost();
  ~PFMessagePost();
  PFMessagePost(const PFMessagePost&) = delete;
  PFMessagePost& operator=(const PFMessagePost&) = delete;

  // The program's one post, read by the GUI's event loop.
  static PFMessagePost& Global();

  // GUI thread.
  ReceiverId Attach(PFMessageReceiver& receiver);
  void Detach(ReceiverId id);

  // Any thread. False when the queue is full (the message is lost) or id is 0.
  bool Post(ReceiverId id, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // GUI thread: hands every waiting message to its receiver; returns how many were delivered.
  int Deliver();

  // Becomes readable when messages wait (an eventfd), for the event loop to watch; -1 if none could be made.
  int WakeHandle() const { return wakeFd; }

private:
  struct Message {
    ReceiverId id;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  struct Cell {
    std::atomic<std::size_t> sequence;
    Message message;
  };

  bool Take(Message& out);

  std::unique_ptr<Cell[]> cells;
  std::atomic<std::size_t> enqueuePosition{0};
  std::atomic<std::size_t> dequeuePosition{0};
  int wakeFd = -1;
  std::mutex receiversMutex; // GUI thread only; never taken by posting threads
  std::map<ReceiverId, PFMessageReceiver*> receivers;
  ReceiverId nextId = 1;
};

class PFMidiControlServer;

// A receiver of one control source's values. Register by setting a source.
class PFMidiControlClient {
public:
  explicit PFMidiControlClient(PFMidiControlServer& server);
  PFMidiControlClient();
  virtual ~PFMidiControlClient();
  PFMidiControlClient(const PFMidiControlClient&) = delete;
  PFMidiControlClient& operator=(const PFMidiControlClient&) = delete;

  // Audio thread, during the dispatch, with the server's lock held. value 0 to 16383.
  virtual void Receive(int value) = 0;

  // GUI thread.
  void GetSource(std::uint8_t& type, int& channel, int& number) const;
  // GUI thread; each server call takes the server's lock. Type 0 unregisters.
  // A source that names no real control (type, channel or number out of range)
  // is refused and the present one kept.
  bool SetSource(std::uint8_t type, int channel, int number);

  bool Enabled() const { return enabled.load(std::memory_order_acquire); }
  void SetEnabled(bool on) { enabled.store(on, std::memory_order_release); }

protected:
  // Unregisters now. A derived class calls it first in its destructor, so the
  // dispatch cannot reach it while it is half destroyed.
  void Detach();

private:
  PFMidiControlServer& server;
  std::atomic<bool> enabled{true};
  std::uint8_t type = 0;
  int channel = 0;
  int number = 0;
};

// Calls a member of T with each value.
template <class T> class PFMidiControlCallback final : public PFMidiControlClient {
public:
  using Member = void (T::*)(int);

  PFMidiControlCallback(T* o, Member m) : object(o), member(m) {}
  PFMidiControlCallback(PFMidiControlServer& server, T* o, Member m)
      : PFMidiControlClient(server), object(o), member(m) {}
  ~PFMidiControlCallback() override { Detach(); }

  void Receive(int value) override { (object->*member)(value); }

private:
  T* object;
  Member member;
};

class PFMidiControlServer final : public CXMidiChannelHandler {
public:
  static constexpr int RingCapacity = 2000; // one slot stays free: 1999 events at most

  // Source types.
  static constexpr std::uint8_t None = 0x00;
  static constexpr std::uint8_t ControlChange7 = 0xB0;
  static constexpr std::uint8_t ControlChange14 = 0xF0;
  static constexpr std::uint8_t ProgramChange = 0xC0;
  static constexpr std::uint8_t ChannelPressure = 0xD0;
  static constexpr std::uint8_t PitchBend = 0xE0;

  // ((type | channel) << 8) | number
  static constexpr int SourceKey(std::uint8_t type, int channel, int number) {
    return ((type | channel) << 8) | number;
  }

  explicit PFMidiControlServer(PFMessagePost& post = PFMessagePost::Global());
  ~PFMidiControlServer();
  PFMidiControlServer(const PFMidiControlServer&) = delete;
  PFMidiControlServer& operator=(const PFMidiControlServer&) = delete;

  // The program's one server.
  static PFMidiControlServer& Global();

  // MIDI driver thread: no lock, no allocation. Stamped with SystemTimeMs(),
  // or with the given arrival time. The ring has one producer: install the
  // server as the handler of one input only (the controllers input).
  void HandleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void HandleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint32_t timeMs);
  void HandleChannelMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                            std::uint32_t timeMs) override {
    HandleMidiMessage(status, data1, data2, timeMs);
  }

  // Audio thread, once per block: delivers every event stamped at or before
  // `timeMs` (wrap-safe). Takes the server's lock only when something is due.
  void DispatchUntil(std::uint32_t timeMs);

  // Drops every queued event. Called where no dispatch can run at the same time
  // (audio stopped, or under the wave stream's lock).
  void ClearQueue();
  int QueuedEvents() const;

  // GUI thread. The receiver gets PFWM_USER (source key, 0) once, for the first
  // source that moves after arming.
  void SetQuickMapWindow(PFMessagePost::ReceiverId window);
  void ClearQuickMapWindow();
  PFMessagePost::ReceiverId QuickMapWindow() const { return quickMapWindow.load(std::memory_order_acquire); }

  // GUI thread; take the lock.
  void Register(PFMidiControlClient* client, int key);
  void Unregister(PFMidiControlClient* client, int key);

  // The server's lock: held by the dispatch while it calls clients, and by
  // dialogs while they change what Receive reads (limits, curves, smoothing).
  void Lock();
  void Unlock();
  void lock() { Lock(); }
  void unlock() { Unlock(); }

private:
  struct ControlEvent {
    std::uint32_t time;
    std::uint16_t key;
    std::uint16_t value;
  };

  void Push(std::uint32_t time, int key, int value);
  static int Next(int index) { return index == RingCapacity - 1 ? 0 : index + 1; }

  pthread_mutex_t mutex;
  std::multimap<int, PFMidiControlClient*> clients; // equal keys keep registration order
  std::uint8_t lastValues[16][64] = {};             // driver thread only
  std::atomic<PFMessagePost::ReceiverId> quickMapWindow{0};
  PFMessagePost& post;
  std::unique_ptr<ControlEvent[]> ring;
  std::atomic<int> readIndex{0};
  std::atomic<int> writeIndex{0};
};
