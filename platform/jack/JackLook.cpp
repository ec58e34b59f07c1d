#include "platform/jack/JackLook.h"

#include <jack/jack.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

bool sessionOpen = false;
std::optional<JackLook> kept; // the session's look, once taken

// jack_get_ports' list, freed.
std::vector<std::string> Ports(jack_client_t* client, const char* pattern, const char* type,
                               unsigned long flags) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, pattern, type, flags)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

std::size_t Count(jack_client_t* client, const std::string& pattern, unsigned long flags) {
  return Ports(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags).size();
}

JackLook Ask() {
  JackLook look;
  jack_client_t* client = jack_client_open("Patchforge", JackNoStartServer, nullptr);
  if (!client) return look;
  look.answered = true;
  look.sampleRate = jack_get_sample_rate(client);
  // A busy server sometimes shows no ports for a moment; look again before
  // going without.
  std::vector<std::string> audio = Ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
  for (int retry = 0; audio.empty() && retry < 2; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    audio = Ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
  }
  // RtAudio's devices: each run of ports of one client, in port order; its
  // channels are the ports matching the client's name.
  std::string previous;
  for (const std::string& port : audio) {
    const std::size_t colon = port.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = port.substr(0, colon);
    if (name == previous) continue;
    previous = name;
    JackAudioDevice d{name};
    d.outputs = static_cast<unsigned>(Count(client, name, JackPortIsInput));
    d.inputs = static_cast<unsigned>(Count(client, name, JackPortIsOutput));
    look.audio.push_back(d);
  }
  look.midiSources = Ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  jack_client_close(client);
  return look;
}

} // namespace

JackLook LookAtJack() {
  if (!sessionOpen) return Ask();
  if (!kept) kept = Ask();
  return *kept;
}

JackLookSession::JackLookSession() { sessionOpen = true; }

JackLookSession::~JackLookSession() {
  sessionOpen = false;
  kept.reset();
}
