// A JACK client of the test's own with one MIDI output port: it sends a
// message in its next period and counts the periods the server reported as
// late (xruns), in which JACK itself may drop what a client sent.
#pragma once

#include "support/JackApi.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace pftest {

class JackMidiSender {
public:
  JackMidiSender(JackApi& api, const std::string& name, const std::string& portName) : jack(api) {
    client = jack.clientOpen(name.c_str(), JackNoStartServer, nullptr);
    if (!client) return;
    port = jack.portRegister(client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack.setProcessCallback(client, &JackMidiSender::Process, this);
    jack.setXrunCallback(client, &JackMidiSender::Xrun, this);
    if (!port || jack.activate(client) != 0) Close();
  }
  ~JackMidiSender() { Close(); }
  JackMidiSender(const JackMidiSender&) = delete;
  JackMidiSender& operator=(const JackMidiSender&) = delete;

  bool Ready() const { return client != nullptr; }
  std::string PortName() const { return jack.portName(port); }
  // A message of three bytes, or of its status byte alone (start, clock),
  // written in the next period (one message at a time).
  void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    message.store(std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16 | 3u << 24);
  }
  void Send(std::uint8_t status) { message.store(std::uint32_t(status) | 1u << 24); }
  bool Sent() const { return message.load() == 0; }
  int Xruns() const { return xruns.load(); }

private:
  static int Process(jack_nframes_t frames, void* self) {
    auto* s = static_cast<JackMidiSender*>(self);
    void* buffer = s->jack.portGetBuffer(s->port, frames);
    s->jack.midiClearBuffer(buffer);
    if (const std::uint32_t m = s->message.load()) {
      const jack_midi_data_t bytes[3] = {jack_midi_data_t(m), jack_midi_data_t(m >> 8),
                                         jack_midi_data_t(m >> 16)};
      if (s->jack.midiEventWrite(buffer, 0, bytes, m >> 24) == 0) s->message.store(0);
    }
    return 0;
  }
  static int Xrun(void* self) {
    static_cast<JackMidiSender*>(self)->xruns.fetch_add(1);
    return 0;
  }
  void Close() {
    if (!client) return;
    jack.deactivate(client); // no period runs past this
    jack.clientClose(client);
    client = nullptr;
  }

  JackApi& jack;
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::atomic<std::uint32_t> message{0};
  std::atomic<int> xruns{0};
};

} // namespace pftest
