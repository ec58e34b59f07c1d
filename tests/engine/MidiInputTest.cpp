/*
 * Tests CXMidiIn over a MidiLoopback device source. It covers the device list, opening by position
 * or by name, handing channel messages to a CXMidiChannelHandler, and the sync state built from
 * start, stop, continue, clock and song-position messages. The SyncInput fixture opens device 0 of
 * a one-device loopback. Send pushes raw bytes with a time stamp, and Sync reads the state and
 * expects it valid. GetSyncState reports whether sync is running, while LatestSyncState returns
 * the stored state either way.
 */
#include "engine/MidiInput.h"

#include "platform/midi/MidiLoopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// At 24 clocks per beat, 120 bpm is 48 clocks a second, about 20.83 ms apart.
constexpr double NominalInterval = 1000.0 / 48.0; // ms between clocks at 120 bpm

// Keeps every channel message it is handed, in order, with its time.
struct Recorder : CXMidiChannelHandler {
  struct Message {
    std::uint8_t status, data1, data2;
    std::uint32_t time;
  };
  void HandleChannelMessage(std::uint8_t s, std::uint8_t d1, std::uint8_t d2, std::uint32_t t) override {
    messages.push_back({s, d1, d2, t});
  }
  std::vector<Message> messages;
};

// One loopback device, opened.
class SyncInput : public ::testing::Test {
protected:
  SyncInput() {
    loopback.AddSource("Keys");
    in = std::make_unique<CXMidiIn>(loopback);
    EXPECT_TRUE(in->Open());
  }

  void Send(std::initializer_list<std::uint8_t> bytes, std::uint32_t time) {
    ASSERT_TRUE(loopback.Send(0, bytes, time));
  }
  void Clock(std::uint32_t time) { Send({0xF8}, time); }

  MidiSyncState Sync() {
    MidiSyncState s;
    int position = 0;
    EXPECT_TRUE(in->GetSyncState(s.tempo, position, s.time));
    s.position = position;
    return s;
  }

  MidiLoopback loopback;
  std::unique_ptr<CXMidiIn> in;
};

} // namespace

TEST(MidiInput, DeviceListKeepsSystemPositionsAndNames) {
  MidiLoopback loopback;
  loopback.AddSource("Alpha");
  loopback.AddSource("Broken");
  loopback.AddSource("Gamma");
  loopback.SetReadable(1, false);
  CXMidiIn in(loopback);
  // The unreadable device keeps its place, so position 2 still means Gamma.
  ASSERT_EQ(in.DeviceCount(), 3);
  EXPECT_EQ(in.DeviceNames()[0], "Alpha");
  EXPECT_FALSE(in.DeviceNames()[1].empty());
  EXPECT_EQ(in.DeviceNames()[2], "Gamma");
  EXPECT_EQ(in.FindDevice("Gamma"), 2);
  EXPECT_EQ(in.FindDevice("Delta"), -1);
  EXPECT_EQ(in.FindDevice(""), -1);
  // With devices present the default id is 0; unknown and empty names give -1.
  EXPECT_EQ(in.DeviceId(), 0);

  in.SetDeviceId(2);
  ASSERT_TRUE(in.Open());
  EXPECT_TRUE(loopback.Send(2, {0xFA}, 5));
  EXPECT_TRUE(in.SyncValid());
}

TEST(MidiInput, OpenAndCloseReportWhatHappened) {
  MidiLoopback none;
  CXMidiIn empty(none);
  // An empty list gives id -1. Open then succeeds without opening anything, and calling Close
  // twice is harmless.
  EXPECT_EQ(empty.DeviceId(), -1);
  EXPECT_TRUE(empty.Open()); // nothing to open is no failure
  EXPECT_FALSE(empty.IsOpen());
  empty.Close();
  empty.Close();

  MidiLoopback loopback;
  loopback.AddSource("Stuck");
  loopback.SetOpenable(0, false);
  CXMidiIn stuck(loopback);
  EXPECT_FALSE(stuck.Open());
  EXPECT_FALSE(stuck.IsOpen());
  // A failed open leaves a message in LastError. Id 7 lies beyond the one device and fails too.
  EXPECT_FALSE(stuck.LastError().empty());
  stuck.SetDeviceId(7);
  EXPECT_FALSE(stuck.Open());
  EXPECT_FALSE(stuck.IsOpen());

  loopback.SetOpenable(0, true);
  stuck.SetDeviceId(0);
  EXPECT_TRUE(stuck.Toggle());
  EXPECT_TRUE(stuck.IsOpen());
  // OpenCount counts open handles, and a second Open on an open input does not add one.
  EXPECT_EQ(loopback.OpenCount(), 1);
  EXPECT_TRUE(stuck.Open()); // already open: nothing happens
  EXPECT_EQ(loopback.OpenCount(), 1);
  stuck.Toggle();
  EXPECT_FALSE(stuck.IsOpen());
  EXPECT_EQ(loopback.OpenCount(), 0);
  // Send reports false once the input is closed.
  EXPECT_FALSE(loopback.Send(0, {0xB0, 7, 1}, 0)); // nobody listens after Close
}

TEST(MidiInput, OpenFindsItsDeviceByNameWhenTheListMoved) {
  MidiLoopback loopback;
  loopback.AddSource("Keys");
  loopback.AddSource("Pads");
  CXMidiIn in(loopback);
  in.SetDeviceId(1);
  loopback.AddSource("Hotplugged", 0); // Pads is now at position 2
  // Id 1 named Pads when it was chosen. After the insertion, Open finds Pads by name at position 2
  // and reads from there.
  ASSERT_TRUE(in.Open());
  EXPECT_TRUE(loopback.Send(2, {0xFA}, 1));
  EXPECT_TRUE(in.SyncValid());
  in.Close();

  loopback.RemoveSource(2);
  EXPECT_FALSE(in.Open());
  EXPECT_FALSE(in.IsOpen());
  // With Pads gone, Open fails and the error names the missing device.
  EXPECT_NE(in.LastError().find("Pads"), std::string::npos);
}

TEST_F(SyncInput, ChannelMessagesGoToTheHandlerUnchanged) {
  // Send succeeds before any handler is set, but the message is not kept.
  EXPECT_TRUE(loopback.Send(0, {0x90, 60, 100}, 3)); // dropped: no handler yet
  Recorder recorder;
  in->SetChannelMessageHandler(&recorder);
  Send({0x90, 60, 100}, 10);
  Send({0xC2, 5}, 11);
  Send({0xF8}, 12); // system messages are not channel messages
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].status, 0x90);
  EXPECT_EQ(recorder.messages[0].data1, 60);
  EXPECT_EQ(recorder.messages[0].data2, 100);
  EXPECT_EQ(recorder.messages[0].time, 10u);
  EXPECT_EQ(recorder.messages[1].status, 0xC2);
  // A two-byte program change reaches the handler with data2 set to 0.
  EXPECT_EQ(recorder.messages[1].data2, 0);
  in->SetChannelMessageHandler(nullptr);
  Send({0x90, 61, 100}, 13);
  EXPECT_EQ(recorder.messages.size(), 2u);
}

TEST_F(SyncInput, StartClockContinueAndSongPosition) {
  double tempo = 0.0;
  int position = 0;
  std::uint32_t time = 0;
  EXPECT_FALSE(in->GetSyncState(tempo, position, time)); // not synced before a start
  EXPECT_EQ(tempo, 0.0);

  Send({0xFA}, 100);
  // Start sets the position to -1, so the first clock brings it to 0; until enough clocks arrive
  // the tempo reads 120.
  EXPECT_EQ(Sync().position, -1);
  Clock(120);
  EXPECT_EQ(Sync().position, 0);
  EXPECT_EQ(Sync().time, 120u);
  EXPECT_DOUBLE_EQ(Sync().tempo, 120.0);

  Send({0xF2, 0x10, 0x01}, 130);
  // Song position is low then high seven bits of sixteenths: 0x10 + 0x01*128 = 144, and 144 times
  // 6 clocks = 864.
  EXPECT_EQ(Sync().position, 864);
  Send({0xFC}, 140);
  // Stop makes GetSyncState false, while the stored state keeps 864. Continue resumes from there
  // with its own time, and the next clock gives 865.
  EXPECT_FALSE(in->GetSyncState(tempo, position, time));
  EXPECT_EQ(in->LatestSyncState().position, 864); // the entries keep the last position
  Send({0xFB}, 150);
  EXPECT_EQ(Sync().position, 864);
  EXPECT_EQ(Sync().time, 150u);
  Clock(160);
  EXPECT_EQ(Sync().position, 865);

  in->Close();
  EXPECT_FALSE(in->SyncValid());
  // Reopening starts over, so continue now gives position -1 and tempo 120.
  ASSERT_TRUE(in->Open()); // each open starts over
  Send({0xFB}, 200);
  EXPECT_EQ(Sync().position, -1);
  EXPECT_DOUBLE_EQ(Sync().tempo, 120.0);
}

TEST_F(SyncInput, TempoEstimateStartsAtTheThirteenthClock) {
  Send({0xFA}, 0);
  std::uint32_t t = 1000;
  Clock(t);
  for (int clock = 2; clock <= 12; ++clock) {
    Clock(t += 30);
    EXPECT_DOUBLE_EQ(Sync().tempo, 120.0) << clock;
  }
  Clock(t += 30);
  // At the 13th clock there are 12 measured 30 ms intervals, and the other 36 of the 48 slots
  // still hold the nominal interval. Tempo is 2500 divided by the mean interval in ms, so
  // 2500/20.83 gives 120.
  EXPECT_NEAR(Sync().tempo, 2500.0 / ((12 * 30 + 36 * NominalInterval) / 48), 1e-9);

  // From the 49th clock on only the last 48 intervals count: steady 25 ms is 100 bpm.
  for (int clock = 14; clock <= 61; ++clock) Clock(t += 25);
  // Sixty-one clocks since start give position 60, and 2500/25 gives 100 bpm.
  EXPECT_NEAR(Sync().tempo, 100.0, 1e-9);
  EXPECT_EQ(Sync().position, 60);
}

TEST_F(SyncInput, TempoStaysRightAcrossTheClockWrapAndIgnoresBursts) {
  Send({0xFA}, 0);
  // Whole milliseconds of a 120 bpm clock, starting just before the wrap.
  const std::uint32_t start = 0xFFFFFF00u;
  // The stamps start 256 ms before the 32-bit wrap and are rounded to whole milliseconds, so one
  // interval spans the wrap and the estimate carries rounding jitter.
  for (int i = 0; i < 100; ++i) Clock(start + static_cast<std::uint32_t>(std::lround(i * NominalInterval)));
  EXPECT_NEAR(Sync().tempo, 120.0, 0.5);

  Send({0xFA}, 0);
  // Sixty clocks at one time give zero-length intervals; the tempo must stay finite and positive.
  for (int i = 0; i < 60; ++i) Clock(5000); // one burst, no time between clocks
  EXPECT_TRUE(std::isfinite(Sync().tempo));
  EXPECT_GT(Sync().tempo, 0.0);
}

TEST_F(SyncInput, ReadersNeverSeeAHalfWrittenState) {
  // Every published state has time = 1000 + 2 * position: a torn copy would break that.
  auto songPosition = [this](int i) {
    const std::uint8_t lo = i & 0x7F, hi = (i >> 7) & 0x7F;
    // Position i in sixteenths is 6*i clocks, stamped 1000 + 12*i, which keeps time = 1000 +
    // 2*position.
    loopback.Send(0, {0xF2, lo, hi}, 1000u + 2u * 6u * static_cast<std::uint32_t>(hi * 128 + lo));
  };
  Send({0xFA}, 0);
  songPosition(0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; !stop; ++i) songPosition(i);
  });
  // Reads race with the writer thread. A state whose position came from one write and whose time
  // came from another fails the check.
  for (int read = 0; read < 200000; ++read) {
    const MidiSyncState s = in->LatestSyncState();
    if (s.time != 1000u + 2u * static_cast<std::uint32_t>(s.position)) {
      ADD_FAILURE() << "position " << s.position << " with time " << s.time;
      break;
    }
  }
  stop = true;
  writer.join();
}
