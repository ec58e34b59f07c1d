// MIDI from an input device reaches a property: a controller message goes
// through the input, the control server's dispatch and a property controller's
// update, run as the audio thread runs them, under the graph lock. Once from the
// loopback source, once from a second client over a real JACK server.
#include "ControllerTestKit.h"
#include "engine/MidiInput.h"
#include "platform/Clock.h"
#include "platform/midi/MidiLoopback.h"
#include "platform/midi/RtMidiDriver.h"
#include "support/JackMidiSender.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace testkit;

class Volume : public SXSignalProcessor {
public:
  explicit Volume(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {}
  void Process() override { OutletSignal(0).Fill(static_cast<float>(volume.GetValue())); }

  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(table, volume, "Volume", SXAbstractUnits::Instance, 0.0, 2.0, true);
    });
  }

  SXStaticPropertyTable table;
  SXDoubleProperty volume{0.0};
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

struct MidiToProperty : ::testing::Test, ControllerDocument {
  void SetUp() override {
    RegisterTestMakers();
    static PFContraptionMakerTemplate<Volume> maker("MidiVolume", "Mixers", 0);
    Add("MidiVolume");
    // Controller 7 on channel 3 drives the volume between 0 and 2.
    ASSERT_TRUE(table->GetController(0)->GetPrimaryMidiClient()->SetSource(
        PFMidiControlServer::ControlChange7, 2, 7));
  }

  // One block of the audio thread: due events, then the controllers.
  void Block(std::uint32_t timeMs) {
    std::lock_guard graph(doc.GetGraph()->lock);
    server.DispatchUntil(timeMs);
    table->Update(doc.GetClockPosition());
  }

  double Value() { return ProcessorOf<Volume>(contraption).volume.GetValue(); }
};

TEST_F(MidiToProperty, LoopbackControllerMessageSetsTheProperty) {
  MidiLoopback loopback;
  loopback.AddSource("Faders");
  CXMidiIn in(loopback);
  in.SetDeviceId(0);
  ASSERT_TRUE(in.Open()) << in.LastError();
  in.SetChannelMessageHandler(&server);

  ASSERT_TRUE(loopback.Send(0, {0xB2, 7, 64}, 5000));
  Block(4999);
  EXPECT_EQ(Value(), 0.0) << "not due before its time";
  Block(5000);
  EXPECT_DOUBLE_EQ(Value(), 1.0);

  // Other channels and controllers do not reach it.
  ASSERT_TRUE(loopback.Send(0, {0xB3, 7, 127}, 5001));
  ASSERT_TRUE(loopback.Send(0, {0xB2, 8, 127}, 5001));
  Block(5001);
  EXPECT_DOUBLE_EQ(Value(), 1.0);

  in.SetChannelMessageHandler(nullptr);
  in.Close();
}

TEST_F(MidiToProperty, JackControllerMessageSetsTheProperty) {
  PF_REQUIRE_JACK();
  pftest::JackApi api;
  if (!api.Load()) GTEST_SKIP() << "a JACK server runs, but libjack.so.0 could not be loaded";
  RtMidiDriver jack(MidiBackend::Jack, "pf-ctl-test-in");
  if (!jack.Available()) GTEST_SKIP() << "a JACK server runs, but RtMidi cannot connect to it";
  pftest::JackMidiSender out(api, "pf-ctl-test-out", "faders");
  ASSERT_TRUE(out.Ready());

  CXMidiIn in(jack);
  const int device = in.FindDevice(out.PortName());
  ASSERT_GE(device, 0) << "the sender's port is not listed among " << in.DeviceCount() << " inputs";
  in.SetDeviceId(device);
  ASSERT_TRUE(in.Open()) << in.LastError();
  in.SetChannelMessageHandler(&server);

  // Delivery takes a few JACK periods, and a message sent before the ports
  // are joined is lost: send again now and then (the same value changes
  // nothing twice) and stop as soon as it arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; std::chrono::steady_clock::now() < deadline && Value() == 0.0; ++i) {
    if (i % 50 == 0 && out.Sent()) out.Send(0xB2, 7, 127);
    Block(SystemTimeMs());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_DOUBLE_EQ(Value(), 2.0 * 127 * 128 / 16384);

  in.SetChannelMessageHandler(nullptr);
  in.Close();
}

} // namespace
