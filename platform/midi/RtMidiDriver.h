// MIDI input through RtMidi, on one of its Linux back ends.
#pragma once

#include "platform/midi/MidiIn.h"

enum class MidiBackend { Alsa, Jack };

class RtMidiDriver final : public MidiInDriver {
public:
  explicit RtMidiDriver(MidiBackend backend, std::string clientName = "Patchforge");

  // Whether the back end answers at all (the ALSA sequencer exists, or a JACK
  // server runs). GUI thread.
  bool Available();

  std::vector<MidiInPortInfo> Ports() override;
  // Ports() that also tells whether the back end answered. GUI thread.
  bool List(std::vector<MidiInPortInfo>& ports);
  std::unique_ptr<MidiInConnection> Open(int index, const std::string& name, MidiInSink& sink,
                                         std::string& error) override;

private:
  MidiBackend backend;
  std::string clientName;
};
