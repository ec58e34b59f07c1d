// One MIDI input of the engine: the device list, open and close, channel
// messages handed to the installed handler, and MIDI clock sync decoded into a
// state the audio thread reads without a lock.
#pragma once

#include "platform/midi/MidiIn.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a MIDI input publishes for clock sync.
struct MidiSyncState {
  std::int32_t position = -1; // MIDI clocks; -1 right after a start, before its first clock
  std::uint32_t time = 0;     // SystemTimeMs() at which that position was reached
  double tempo = 120.0;       // beats per minute
};

// Takes channel messages (status below 0xF0) from an input.
class CXMidiChannelHandler {
public:
  // MIDI driver thread: must not lock, allocate or wait. `timeMs` is the arrival time.
  virtual void HandleChannelMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                    std::uint32_t timeMs) = 0;

protected:
  ~CXMidiChannelHandler() = default;
};

class CXMidiIn final : private MidiInSink {
public:
  static constexpr double NominalTempo = 120.0;
  static constexpr int ClockIntervals = 48;

  // GUI thread. Lists the devices once; later changes are not seen.
  explicit CXMidiIn(MidiInDriver& driver = SystemMidiInDriver());
  ~CXMidiIn();
  CXMidiIn(const CXMidiIn&) = delete;
  CXMidiIn& operator=(const CXMidiIn&) = delete;

  // Device names in the system's order, one per device, so a stored position
  // names the same device. A device that could not be described gets a stand-in name.
  const std::vector<std::string>& DeviceNames() const { return deviceNames; }
  int DeviceCount() const { return static_cast<int>(deviceNames.size()); }
  // Position of the device of that name, or -1: lets a stored name win over a
  // stored position when the list changed.
  int FindDevice(const std::string& name) const;

  // GUI thread (the engine). -1 when the system has no MIDI input.
  int DeviceId() const { return deviceId; }
  void SetDeviceId(int id) { deviceId = id; }

  // GUI thread. True when the input is open afterwards, or when there is no
  // device to open (DeviceId -1); false, with LastError() saying why, when the
  // device could not be opened: the input then stays closed.
  bool Open();
  // GUI thread. Once it returns, no message of this input is handled any more.
  void Close();
  // GUI thread: Close when open (true), else Open and its result.
  bool Toggle();
  bool IsOpen() const { return open.load(std::memory_order_acquire); }
  const std::string& LastError() const { return lastError; }

  // Any thread, lock-free. False (outputs untouched) unless open and synced.
  bool GetSyncState(double& tempo, int& position, std::uint32_t& time) const;
  bool SyncValid() const;
  // The published entry, synced or not.
  MidiSyncState LatestSyncState() const;

  // Engine, under the wave stream's lock; null removes the handler. A message
  // being handled at that moment still finishes with the old one.
  void SetChannelMessageHandler(CXMidiChannelHandler* handler);
  CXMidiChannelHandler* ChannelMessageHandler() const { return handler.load(std::memory_order_acquire); }

private:
  // One of the two sync entries, guarded by a sequence count so that a reader
  // that raced a rewrite of its entry notices and reads again.
  struct SyncEntry {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::int32_t> position{-1};
    std::atomic<std::uint32_t> time{0};
    std::atomic<double> tempo{NominalTempo};
  };

  void MidiMessage(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeMs) override;
  void Publish(std::int32_t position, std::uint32_t time, double tempo);
  MidiSyncState Published() const;
  double EstimateTempo(double previous) const;

  MidiInDriver& driver;
  std::vector<std::string> deviceNames;
  std::vector<std::string> systemNames; // "" where the system gave no name
  int deviceId = 0;
  std::unique_ptr<MidiInConnection> connection;
  std::string lastError;
  std::atomic<bool> open{false};
  std::atomic<bool> syncValid{false};
  std::atomic<CXMidiChannelHandler*> handler{nullptr};

  // Driver thread only (reset by Open before the device starts).
  std::uint32_t intervals[ClockIntervals] = {};
  int intervalPosition = 0;
  std::uint32_t lastClock = 0;
  std::int32_t clockCount = 0;

  SyncEntry entries[2];
  std::atomic<int> published{0};
};
