// Real MIDI through a JACK server: a second client sends controller and clock
// messages, which must reach a control-server client and the sync state.
#include "engine/MidiControl.h"
#include "engine/MidiInput.h"
#include "platform/Clock.h"
#include "platform/midi/RtMidiDriver.h"
#include "support/JackServer.h"

#include <RtMidi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  RtMidiDriver jack(MidiBackend::Jack, "pf-midi-test-in");
  if (!jack.Available()) GTEST_SKIP() << "a JACK server runs, but RtMidi cannot connect to it";

  RtMidiOut out(RtMidi::UNIX_JACK, "pf-midi-test-out");
  out.openVirtualPort("controls");

  CXMidiIn in(jack);
  const int device = in.FindDevice("pf-midi-test-out:controls");
  ASSERT_GE(device, 0) << "the sender's port is not listed among " << in.DeviceCount() << " inputs";
  in.SetDeviceId(device);
  ASSERT_TRUE(in.Open()) << in.LastError();

  PFMessagePost post;
  PFMidiControlServer server(post);
  LastValue volume(server);
  ASSERT_TRUE(volume.SetSource(PFMidiControlServer::ControlChange7, 2, 7));
  in.SetChannelMessageHandler(&server);

  const std::uint32_t before = SystemTimeMs();
  const unsigned char volumeTo100[] = {0xB2, 7, 100}, start[] = {0xFA}, clock[] = {0xF8};
  out.sendMessage(volumeTo100, sizeof volumeTo100);
  out.sendMessage(start, sizeof start);
  for (int i = 0; i < 3; ++i) out.sendMessage(clock, sizeof clock);

  // Delivery takes a few JACK periods; give it ample time but stop as soon as all arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    server.DispatchUntil(SystemTimeMs());
    if (volume.value == 12800 && in.LatestSyncState().position == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::uint32_t after = SystemTimeMs();

  EXPECT_EQ(volume.value, 12800);
  double tempo = 0.0;
  int position = 0;
  std::uint32_t time = 0;
  ASSERT_TRUE(in.GetSyncState(tempo, position, time));
  EXPECT_EQ(position, 2);
  EXPECT_DOUBLE_EQ(tempo, 120.0);
  // Stamped with the engine's own clock at arrival.
  EXPECT_TRUE(TimeReached(time, before) && TimeReached(after, time))
      << before << " <= " << time << " <= " << after;

  in.SetChannelMessageHandler(nullptr);
  in.Close();
}
