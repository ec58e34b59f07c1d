#include "platform/midi/MidiLoopback.h"
#include "platform/midi/RtMidiDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct CountingSink final : MidiInSink {
  void MidiMessage(const std::uint8_t*, std::size_t size, std::uint32_t) override {
    bytes += static_cast<int>(size);
  }
  int bytes = 0;
};

} // namespace

// Whether or not the machine has an ALSA sequencer or a JACK server, a port
// that is not there is a reported failure, never an exception or a crash.
TEST(MidiDriver, OpeningAMissingPortFailsWithAReason) {
  setenv("JACK_NO_START_SERVER", "1", 1);
  for (const MidiBackend backend : {MidiBackend::Alsa, MidiBackend::Jack}) {
    RtMidiDriver driver(backend, "pf-midi-probe");
    CountingSink sink;
    std::string error;
    EXPECT_EQ(driver.Open(4000, "no such port", sink, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(MidiDriver, LoopbackListsEveryPortAndOpensByNameFirst) {
  MidiLoopback loopback;
  loopback.AddSource("One");
  loopback.AddSource("Two");
  loopback.SetReadable(0, false);
  const std::vector<MidiInPortInfo> ports = loopback.Ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_FALSE(ports[0].readable);
  EXPECT_EQ(ports[1].name, "Two");

  CountingSink sink;
  std::string error;
  auto byName = loopback.Open(0, "Two", sink, error); // position 0 is not "Two": the name wins
  ASSERT_NE(byName, nullptr);
  EXPECT_TRUE(loopback.Send(1, {0xB0, 1, 2}, 0));
  EXPECT_FALSE(loopback.Send(0, {0xB0, 1, 2}, 0));
  EXPECT_EQ(loopback.Open(1, "Two", sink, error), nullptr); // one connection per port
  byName.reset();
  EXPECT_FALSE(loopback.Send(1, {0xB0, 1, 2}, 0));
  EXPECT_EQ(sink.bytes, 3);
}
