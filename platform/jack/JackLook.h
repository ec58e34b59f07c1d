// What a JACK server offers the program: its audio ports grouped into
// devices the way RtAudio numbers them, its MIDI output ports the way RtMidi
// lists them, and its sample rate, all from one client of ours. Opening a
// client is dear for the server and for us (each maps the server's port
// table and a first look at it touches every page of it), so the devices
// of a start are looked at once: while a JackLookSession lives, the first
// look is kept and handed to every later question.
#pragma once

#include <string>
#include <vector>

struct JackAudioDevice {
  std::string name;     // the client whose ports these are, as RtAudio names the device
  unsigned inputs = 0;  // channels it records: the client's audio output ports
  unsigned outputs = 0; // channels it plays: the client's audio input ports
};

struct JackLook {
  bool answered = false; // a server ran and answered
  unsigned sampleRate = 0;
  std::vector<JackAudioDevice> audio;   // in RtAudio's device order
  std::vector<std::string> midiSources; // MIDI output ports, full names, in RtMidi's order
};

// GUI thread. Asks the server (JACK_DEFAULT_SERVER's, never starting one),
// unless a session already holds a look.
JackLook LookAtJack();

// GUI thread, not nested: the looks taken while it lives are one.
class JackLookSession {
public:
  JackLookSession();
  ~JackLookSession();
  JackLookSession(const JackLookSession&) = delete;
  JackLookSession& operator=(const JackLookSession&) = delete;
};
