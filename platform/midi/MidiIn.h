// MIDI input ports as the engine needs them: the system's list by name, and one
// opened port that hands every whole message on, on the driver's thread, with
// its arrival time from SystemTimeMs() (the engine's own clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Receives messages on the driver's thread. Implementations must be quick and
// lock-free: the driver's thread may be a real-time one (JACK).
class MidiInSink {
public:
  // bytes[0] is the status byte; system exclusive and active sensing are filtered out.
  virtual void MidiMessage(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeMs) = 0;

protected:
  ~MidiInSink() = default;
};

// One opened port. Destroying it closes the port; once the destructor has
// returned no message is delivered any more, so the sink may go away.
class MidiInConnection {
public:
  virtual ~MidiInConnection() = default;
};

struct MidiInPortInfo {
  std::string name;
  bool readable = true; // false: the system listed a port whose name it could not give
};

class MidiInDriver {
public:
  virtual ~MidiInDriver() = default;

  // The input ports in the system's order. A port that cannot be described is
  // still listed, so positions stay those the system uses to open ports.
  virtual std::vector<MidiInPortInfo> Ports() = 0;

  // Opens port `index`. When `name` is not empty and the port now at `index` has
  // another name (ports came or went), the port of that name is opened instead.
  // On failure returns null and puts the reason into `error`.
  virtual std::unique_ptr<MidiInConnection> Open(int index, const std::string& name, MidiInSink& sink,
                                                 std::string& error) = 0;
};

// The system's MIDI input: ALSA sequencer ports, or JACK MIDI ports when the
// ALSA sequencer is unavailable. Made on first use; lives for the whole run
// and lists the ports once, when first asked.
MidiInDriver& SystemMidiInDriver();
