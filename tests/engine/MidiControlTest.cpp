/*
 * Tests the MIDI control server. HandleMidiMessage turns channel messages into time-stamped events
 * in a fixed-size ring, and DispatchUntil hands each due event's value to the clients registered
 * under that event's source key. Clients choose a source with SetSource. The Probe clients here
 * append "tag=value" to one shared log, so a single dispatch shows both the values and the order
 * of calls across clients. Seven-bit data arrive scaled by 128, and controller pairs merge into
 * 14-bit values. An armed quick-map window is told the next usable source's key through
 * PFMessagePost, which Deliver drains.
 */
#include "engine/MidiControl.h"

#include "platform/midi/MidiLoopback.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects values with a tag, so one log shows the order across clients.
struct Probe final : PFMidiControlClient {
  Probe(PFMidiControlServer& server, std::vector<std::string>& log, std::string tag)
      : PFMidiControlClient(server), log(log), tag(std::move(tag)) {}
  void Receive(int value) override { log.push_back(tag + "=" + std::to_string(value)); }
  std::vector<std::string>& log;
  std::string tag;
};

struct Window final : PFMessageReceiver {
  void ReceiveMessage(unsigned message, std::uintptr_t w, std::intptr_t l) override {
    EXPECT_EQ(message, PFWM_USER);
    EXPECT_EQ(l, 0);
    keys.push_back(static_cast<int>(w));
  }
  std::vector<int> keys;
};

class ControlServer : public ::testing::Test {
protected:
  // Registers a probe under the key of (type, channel, number), tagged with the key in hex.
  Probe& Listen(std::uint8_t type, int channel, int number) {
    char tag[8];
    // The key fits in four hex digits: control change 7 on channel 0 gives "B007", and its 14-bit
    // form gives "F007".
    std::snprintf(tag, sizeof tag, "%04X", PFMidiControlServer::SourceKey(type, channel, number));
    probes.push_back(std::make_unique<Probe>(server, log, tag));
    EXPECT_TRUE(probes.back()->SetSource(type, channel, number));
    return *probes.back();
  }

  std::vector<std::string> Dispatch(std::uint32_t time = 1000) {
    // Clearing first makes each call return only what this dispatch delivered. The default time of
    // 1000 is later than the stamps most tests use, so everything queued is due.
    log.clear();
    server.DispatchUntil(time);
    return log;
  }

  using S = PFMidiControlServer;
  using Log = std::vector<std::string>;
  PFMessagePost post;
  PFMidiControlServer server{post};
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Probe>> probes;
};

} // namespace

TEST_F(ControlServer, ControllersMergeIntoFourteenBitPairs) {
  Listen(S::ControlChange7, 0, 7);
  Listen(S::ControlChange7, 0, 39);
  Listen(S::ControlChange14, 0, 7);
  Listen(S::ControlChange7, 0, 64);
  // Controller 39 is the low half of pair 7. The MSB 100 alone gives 100*128 = 12800 to both keys.
  // LSB 5 then gives 12805, while the 7-bit key of 39 gets 5*128 = 640. A new MSB of 1 keeps that
  // LSB, for 1*128+5 = 133.
  server.HandleMidiMessage(0xB0, 7, 100, 10);
  EXPECT_EQ(Dispatch(), (Log{"B007=12800", "F007=12800"}));
  server.HandleMidiMessage(0xB0, 39, 5, 11);
  EXPECT_EQ(Dispatch(), (Log{"B027=640", "F007=12805"}));
  server.HandleMidiMessage(0xB0, 7, 1, 12);
  EXPECT_EQ(Dispatch(), (Log{"B007=128", "F007=133"}));

  server.HandleMidiMessage(0xB0, 64, 127, 13); // sustain: no 14-bit form
  // Sustain queues just one event, the 7-bit one, valued 127*128 = 16256.
  EXPECT_EQ(server.QueuedEvents(), 1);
  EXPECT_EQ(Dispatch(), (Log{"B040=16256"}));
  // Controllers 98, 100 and 127 queue nothing.
  for (const std::uint8_t n : {98, 100, 127}) server.HandleMidiMessage(0xB0, n, 1, 14);
  EXPECT_EQ(server.QueuedEvents(), 0);
}

TEST_F(ControlServer, EachSourceKindGivesItsKeyAndValue) {
  struct Case {
    std::uint8_t status, data1, data2;
    std::uint8_t type;
    int channel;
    const char* expected;
  };
  // Pitch bend takes data1 as the low and data2 as the high seven bits: 0 and 64 give 64*128 =
  // 8192, and 127 and 127 give 16383. Program and pressure values are scaled by 128, and their
  // keys carry 00 as the number.
  const Case cases[] = {
      {0xC2, 5, 0, S::ProgramChange, 2, "C200=640"},
      {0xDF, 127, 0, S::ChannelPressure, 15, "DF00=16256"},
      {0xE0, 0, 64, S::PitchBend, 0, "E000=8192"},
      {0xE1, 127, 127, S::PitchBend, 1, "E100=16383"},
      {0xB3, 2, 127, S::ControlChange14, 3, "F302=16256"},
  };
  for (const Case& c : cases) {
    probes.clear();
    // Only 14-bit control keys carry a controller number here; the other kinds listen with number
    // 0.
    Listen(c.type, c.channel, c.type == S::ControlChange14 ? c.data1 : 0);
    server.HandleMidiMessage(c.status, c.data1, c.data2, 5);
    EXPECT_EQ(Dispatch(), (Log{c.expected})) << c.expected;
  }
  // Notes, polyphonic pressure and system messages make no events.
  for (const std::uint8_t status : {0x80, 0x90, 0xA0, 0xF0, 0xF8, 0xFF})
    server.HandleMidiMessage(status, 1, 1, 5);
  EXPECT_EQ(server.QueuedEvents(), 0);
}

TEST_F(ControlServer, RingHoldsNineteenNinetyNineAndDropsTheRest) {
  Listen(S::ProgramChange, 0, 0);
  server.HandleMidiMessage(0xC0, 0, 0, 1);
  // The first event is stamped 1 and the rest 2. Exactly 1999 fit, and the next one is dropped.
  for (int i = 1; i < 1999; ++i) server.HandleMidiMessage(0xC0, i % 128, 0, 2);
  EXPECT_EQ(server.QueuedEvents(), 1999);
  server.HandleMidiMessage(0xC0, 1, 0, 2);
  EXPECT_EQ(server.QueuedEvents(), 1999);
  // Dispatching at time 1 delivers only the event stamped 1, which frees one slot for the next
  // message.
  EXPECT_EQ(Dispatch(1).size(), 1u); // one out makes room for one more
  server.HandleMidiMessage(0xC0, 1, 0, 2);
  EXPECT_EQ(server.QueuedEvents(), 1999);
  EXPECT_EQ(Dispatch().size(), 1999u);
  EXPECT_EQ(server.QueuedEvents(), 0);

  // Going round the ring again works, and ClearQueue drops what waits.
  for (int i = 0; i < 1500; ++i) server.HandleMidiMessage(0xC0, 3, 0, 1);
  server.ClearQueue();
  EXPECT_EQ(server.QueuedEvents(), 0);
  EXPECT_TRUE(Dispatch().empty());
  server.HandleMidiMessage(0xC0, 4, 0, 1);
  // Program 4 gives 4*128 = 512.
  EXPECT_EQ(Dispatch(), (Log{"C000=512"}));
}

TEST_F(ControlServer, DueEventsFollowTheClockAcrossItsWrap) {
  Listen(S::ProgramChange, 0, 0);
  struct Case {
    std::uint32_t stamp, dispatchAt;
    bool due;
  };
  // An event is due when its stamp is not after the dispatch time, compared across the 32-bit
  // wrap. So 0xFFFFFFF0 is 21 ticks before 5, while 2 is 3 ticks after 0xFFFFFFFF.
  const Case cases[] = {
      {500, 500, true},
      {501, 500, false},
      {0xFFFFFFF0u, 0x00000005u, true}, // stamped before the wrap, dispatched after
      {0x00000002u, 0xFFFFFFFFu, false},
      {0xFFFFFFFFu, 0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    server.ClearQueue();
    server.HandleMidiMessage(0xC0, 1, 0, c.stamp);
    EXPECT_EQ(Dispatch(c.dispatchAt).size(), c.due ? 1u : 0u)
        << std::hex << c.stamp << " at " << c.dispatchAt;
  }
  // A later event waits behind an earlier one and both go in arrival order.
  server.ClearQueue();
  server.HandleMidiMessage(0xC0, 1, 0, 100);
  server.HandleMidiMessage(0xC0, 2, 0, 101);
  // Dispatching at 100 delivers only the first event; programs 1 and 2 give 128 and 256.
  EXPECT_EQ(Dispatch(100), (Log{"C000=128"}));
  EXPECT_EQ(Dispatch(101), (Log{"C000=256"}));
}

TEST_F(ControlServer, ClientsOfOneKeyInRegistrationOrderAndOnlyWhileEnabledAndAlive) {
  Probe& first = Listen(S::ControlChange7, 0, 1);
  Probe& second = Listen(S::ControlChange7, 0, 1);
  second.tag = "second";
  server.HandleMidiMessage(0xB0, 1, 2, 1);
  // Both probes share key B001. Value 2 gives 256, and they are called in the order they
  // registered; the rename tells them apart in the log.
  EXPECT_EQ(Dispatch(), (Log{"B001=256", "second=256"}));

  first.SetEnabled(false);
  server.HandleMidiMessage(0xB0, 1, 3, 1);
  EXPECT_EQ(Dispatch(), (Log{"second=384"}));

  // Erasing destroys the second probe, and the check below expects that to take it off the key.
  probes.erase(probes.begin() + 1); // a deleted client is never called again
  first.SetEnabled(true);
  server.HandleMidiMessage(0xB0, 1, 4, 1);
  EXPECT_EQ(Dispatch(), (Log{"B001=512"}));

  // Moving to another source leaves the old key; a refused source changes nothing.
  EXPECT_TRUE(first.SetSource(S::PitchBend, 0, 0));
  // These are refused: channel 16, controller 98, 14-bit number 32, a number on a program change,
  // and a note status.
  EXPECT_FALSE(first.SetSource(S::ControlChange7, 16, 1));
  EXPECT_FALSE(first.SetSource(S::ControlChange7, 0, 98));
  EXPECT_FALSE(first.SetSource(S::ControlChange14, 0, 32));
  EXPECT_FALSE(first.SetSource(S::ProgramChange, 0, 3));
  EXPECT_FALSE(first.SetSource(0x90, 0, 0));
  std::uint8_t type = 0;
  int channel = -1, number = -1;
  first.GetSource(type, channel, number);
  EXPECT_EQ(type, S::PitchBend);
  server.HandleMidiMessage(0xB0, 1, 5, 1);
  server.HandleMidiMessage(0xE0, 0, 0, 1);
  // The one line is first's pitch bend of 0, still tagged B001; the controller 1 message has no
  // client left.
  EXPECT_EQ(Dispatch(), (Log{"B001=0"}));
  // None is accepted and leaves the probe on no key.
  EXPECT_TRUE(first.SetSource(S::None, 0, 0));
  server.HandleMidiMessage(0xE0, 0, 0, 1);
  EXPECT_TRUE(Dispatch().empty());
}

TEST_F(ControlServer, CallbackCallsItsMember) {
  struct Controller {
    void Take(int v) { values.push_back(v); }
    std::vector<int> values;
  } controller;
  {
    // The callback is a client that calls Take on the controller. Pressure 10 reaches it as 1280,
    // and once the callback is out of scope the second message goes nowhere.
    PFMidiControlCallback<Controller> callback(server, &controller, &Controller::Take);
    callback.SetSource(S::ChannelPressure, 4, 0);
    server.HandleMidiMessage(0xD4, 10, 0, 1);
    server.DispatchUntil(1);
  }
  server.HandleMidiMessage(0xD4, 11, 0, 1);
  server.DispatchUntil(1);
  EXPECT_EQ(controller.values, (std::vector<int>{1280}));
}

TEST_F(ControlServer, QuickMapTellsTheArmedWindowOnce) {
  Window window;
  const PFMessagePost::ReceiverId id = post.Attach(window);
  server.SetQuickMapWindow(id);
  // Neither controller 100 nor a note is a usable source, so nothing is posted and the window
  // stays armed.
  server.HandleMidiMessage(0xB0, 100, 1, 1); // ignored controllers do not catch it
  server.HandleMidiMessage(0x90, 60, 1, 1);
  EXPECT_EQ(post.Deliver(), 0);
  EXPECT_EQ(server.QuickMapWindow(), id);

  // Controller 33 is the LSB of pair 1, so the posted key is the 14-bit form 0xF001. Arming ends
  // after that one post, so controller 7 posts nothing.
  server.HandleMidiMessage(0xB0, 33, 1, 1); // LSB of pair 1
  server.HandleMidiMessage(0xB0, 7, 1, 1);
  EXPECT_EQ(post.Deliver(), 1);
  EXPECT_EQ(window.keys, (std::vector<int>{0xF001}));
  EXPECT_EQ(server.QuickMapWindow(), 0u);

  struct Case {
    std::uint8_t status, data1, data2;
    int key;
  };
  // Controller 70 (0x46) on channel 5 maps to its 7-bit key; the program change and pitch bend
  // keys carry 00 as the number.
  for (const Case c : {Case{0xB5, 70, 1, 0xB546}, Case{0xC3, 9, 0, 0xC300}, Case{0xE2, 0, 64, 0xE200}}) {
    window.keys.clear();
    server.SetQuickMapWindow(id);
    server.HandleMidiMessage(c.status, c.data1, c.data2, 1);
    post.Deliver();
    EXPECT_EQ(window.keys, (std::vector<int>{c.key}));
  }

  // Even with a full ring the window hears of the source.
  for (int i = 0; i < 2000; ++i) server.HandleMidiMessage(0xC0, 1, 0, 1);
  window.keys.clear();
  server.SetQuickMapWindow(id);
  server.HandleMidiMessage(0xC1, 1, 0, 1);
  post.Deliver();
  EXPECT_EQ(window.keys, (std::vector<int>{0xC100}));

  // A window that went away before delivery is simply not called.
  server.SetQuickMapWindow(id);
  server.HandleMidiMessage(0xC1, 2, 0, 1);
  // The message is posted while the window is attached, then the window is detached, so Deliver
  // calls nobody.
  post.Detach(id);
  EXPECT_EQ(post.Deliver(), 0);
  server.SetQuickMapWindow(id);
  server.ClearQuickMapWindow();
  server.HandleMidiMessage(0xC1, 2, 0, 1);
  EXPECT_EQ(post.Deliver(), 0);
}

TEST(MessagePost, FullQueueRefusesAndDeliveryFreesRoom) {
  PFMessagePost post;
  Window window;
  const PFMessagePost::ReceiverId id = post.Attach(window);
  // Id 0 names no attached receiver, so posting to it fails.
  EXPECT_FALSE(post.Post(0, PFWM_USER, 1, 0));
  for (std::size_t i = 0; i < PFMessagePost::Capacity; ++i) ASSERT_TRUE(post.Post(id, PFWM_USER, i, 0));
  EXPECT_FALSE(post.Post(id, PFWM_USER, 9999, 0));
  // Deliver empties the queue in posting order and returns how many it delivered, so the last key
  // seen is Capacity-1.
  EXPECT_EQ(post.Deliver(), static_cast<int>(PFMessagePost::Capacity));
  EXPECT_EQ(window.keys.back(), static_cast<int>(PFMessagePost::Capacity) - 1);
  EXPECT_TRUE(post.Post(id, PFWM_USER, 5, 0));
  EXPECT_GE(post.WakeHandle(), 0);
}

TEST(MidiControlPath, LoopbackInputFeedsTheServer) {
  MidiLoopback loopback;
  loopback.AddSource("Faders");
  PFMessagePost post;
  PFMidiControlServer server(post);
  std::vector<std::string> log;
  Probe fader(server, log, "fader");
  ASSERT_TRUE(fader.SetSource(PFMidiControlServer::ControlChange14, 9, 0));
  CXMidiIn in(loopback);
  ASSERT_TRUE(in.Open());
  in.SetChannelMessageHandler(&server);
  // Controller 0 on channel 9 uses its 14-bit key. MSB 64 at time 40 gives 8192, then controller
  // 32, its LSB, at 41 gives 8193; DispatchUntil(40) delivers only the first.
  loopback.Send(0, {0xB9, 0, 64}, 40);
  loopback.Send(0, {0xB9, 32, 1}, 41);
  server.DispatchUntil(40);
  EXPECT_EQ(log, (std::vector<std::string>{"fader=8192"}));
  server.DispatchUntil(41);
  EXPECT_EQ(log.back(), "fader=8193");
}
