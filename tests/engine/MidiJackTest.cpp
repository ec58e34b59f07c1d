// Real MIDI through a JACK server: a second client sends controller and clock
// messages, which must reach a control-server client and the sync state.
#include "engine/MidiControl.h"
#include "engine/MidiInput.h"
#include "platform/Clock.h"
#include "platform/midi/RtMidiDriver.h"
#include "support/JackMidiSender.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

struct LastValue final : PFMidiControlClient {
  explicit LastValue(PFMidiControlServer& server) : PFMidiControlClient(server) {}
  void Receive(int v) override { value = v; }
  std::atomic<int> value{-1};
};

} // namespace

TEST(MidiJack, ControllerAndClockReachTheServerAndTheSyncState) {
  PF_REQUIRE_JACK();
  pftest::JackApi api;
  if (!api.Load()) GTEST_SKIP() << "a JACK server runs, but libjack.so.0 could not be loaded";
  RtMidiDriver jack(MidiBackend::Jack, "pf-midi-test-in");
  if (!jack.Available()) GTEST_SKIP() << "a JACK server runs, but RtMidi cannot connect to it";
  pftest::JackMidiSender out(api, "pf-midi-test-out", "controls");
  ASSERT_TRUE(out.Ready());
  // One message a period; the next waits until the last has gone.
  const auto send = [&out](auto... bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!out.Sent() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out.Send(std::uint8_t(bytes)...);
  };

  CXMidiIn in(jack);
  const int device = in.FindDevice(out.PortName());
  ASSERT_GE(device, 0) << "the sender's port is not listed among " << in.DeviceCount() << " inputs";
  in.SetDeviceId(device);
  ASSERT_TRUE(in.Open()) << in.LastError();

  PFMessagePost post;
  PFMidiControlServer server(post);
  LastValue volume(server);
  ASSERT_TRUE(volume.SetSource(PFMidiControlServer::ControlChange7, 2, 7));
  in.SetChannelMessageHandler(&server);

  // JACK makes a new connection part of the graph some cycles after it is
  // requested, and what is sent before that is lost; so the controller is sent
  // again until it has come through, and the timed messages go only then.
  const auto connectedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (volume.value != 12800 && std::chrono::steady_clock::now() < connectedBy) {
    send(0xB2, 7, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.DispatchUntil(SystemTimeMs());
  }
  ASSERT_EQ(volume.value.load(), 12800) << "no controller came through the JACK connection within 20 seconds";

  const std::uint32_t before = SystemTimeMs();
  send(0xFA);
  for (int i = 0; i < 3; ++i) send(0xF8);

  // Delivery takes a few JACK periods; give it ample time but stop as soon as all arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (in.LatestSyncState().position == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::uint32_t after = SystemTimeMs();

  double tempo = 0.0;
  int position = 0;
  std::uint32_t time = 0;
  ASSERT_TRUE(in.GetSyncState(tempo, position, time)) << "start and clock did not arrive within 20 seconds";
  EXPECT_EQ(position, 2);
  EXPECT_DOUBLE_EQ(tempo, 120.0);
  // Stamped with the engine's own clock at arrival.
  EXPECT_TRUE(TimeReached(time, before) && TimeReached(after, time))
      << before << " <= " << time << " <= " << after;

  in.SetChannelMessageHandler(nullptr);
  in.Close();
}

namespace {

struct QuickMapWindow final : PFMessageReceiver {
  void ReceiveMessage(unsigned message, std::uintptr_t key, std::intptr_t) override {
    if (message == PFWM_USER) learned = int(key);
  }
  int learned = -1;
};

} // namespace

// Quick mapping learns the very first controller that moves once the input is
// open: nothing of ours may drop a message sent as soon as the port has
// opened. JACK itself drops what a client sent in a period the server found
// late, on a loaded machine; such a round is tried again, any other loss fails.
TEST(MidiJack, TheFirstControllerAfterTheInputOpensIsLearned) {
  PF_REQUIRE_JACK();
  pftest::JackApi api;
  if (!api.Load()) GTEST_SKIP() << "a JACK server runs, but libjack.so.0 could not be loaded";
  RtMidiDriver jack(MidiBackend::Jack, "pf-quickmap-in");
  pftest::JackMidiSender knobs(api, "pf-quickmap-out", "knobs");
  ASSERT_TRUE(knobs.Ready());

  CXMidiIn in(jack);
  const int device = in.FindDevice(knobs.PortName());
  ASSERT_GE(device, 0) << "the sender's port is not listed among " << in.DeviceCount() << " inputs";
  in.SetDeviceId(device);
  PFMessagePost post;
  PFMidiControlServer server(post);
  in.SetChannelMessageHandler(&server);
  QuickMapWindow window;
  const PFMessagePost::ReceiverId id = post.Attach(window);

  int learned = 0, lateRounds = 0;
  for (int round = 0; learned < 5 && lateRounds < 20; ++round) {
    SCOPED_TRACE(round);
    window.learned = -1;
    server.SetQuickMapWindow(id);
    ASSERT_TRUE(in.Open()) << in.LastError();
    const int xruns = knobs.Xruns();
    knobs.Send(0xB3, 74, std::uint8_t(round & 0x7F));
    // Wait for the message, or for a late period to have taken it.
    std::optional<std::chrono::steady_clock::time_point> late;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.learned < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      post.Deliver();
      if (!late && knobs.Sent() && knobs.Xruns() != xruns) late = std::chrono::steady_clock::now();
      if (late && std::chrono::steady_clock::now() - *late > std::chrono::seconds(1)) break;
    }
    in.Close();
    if (window.learned < 0 && late) {
      ++lateRounds;
      continue;
    }
    ASSERT_EQ(window.learned, PFMidiControlServer::SourceKey(PFMidiControlServer::ControlChange7, 3, 74));
    ++learned;
  }
  EXPECT_EQ(learned, 5) << lateRounds << " rounds lost in late periods";
  in.SetChannelMessageHandler(nullptr);
  post.Detach(id);
}
