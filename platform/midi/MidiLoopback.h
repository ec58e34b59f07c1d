// A MIDI input driver without hardware: named sources that the owner feeds with
// bytes. Tests inject messages through it exactly as a driver would deliver them.
#pragma once

#include "platform/midi/MidiIn.h"

#include <initializer_list>
#include <mutex>

class MidiLoopback final : public MidiInDriver {
public:
  MidiLoopback() = default;
  ~MidiLoopback() override;

  // Adds a source at `position` (default: the end); returns its position.
  int AddSource(std::string name, int position = -1);
  void RemoveSource(int position);
  // A source whose description the "system" cannot read, or which refuses to open.
  void SetReadable(int position, bool readable);
  void SetOpenable(int position, bool openable);

  // Delivers one message from source `position` to its open connection on the
  // calling thread, which stands for the driver's. False when nobody listens.
  bool Send(int position, const std::uint8_t* bytes, std::size_t size, std::uint32_t timeMs);
  bool Send(int position, std::initializer_list<std::uint8_t> bytes, std::uint32_t timeMs);
  bool Send(int position, std::initializer_list<std::uint8_t> bytes); // stamped now

  int OpenCount() const;

  std::vector<MidiInPortInfo> Ports() override;
  std::unique_ptr<MidiInConnection> Open(int index, const std::string& name, MidiInSink& sink,
                                         std::string& error) override;

private:
  class Connection;
  struct Source {
    std::string name;
    bool readable = true;
    bool openable = true;
    MidiInSink* sink = nullptr;
    Connection* connection = nullptr;
  };

  void Detach(Connection* connection);

  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Source>> sources;
};
