// A document played by the engine through RtAudio on a JACK server (the dummy
// back end when the test starts its own): a probe client of ours records what
// the engine's output ports carry, which must be the document's signal, and
// the engine must count no dropout.
#include "engine/RealTimeEng.h"

#include "ContraptionTestKit.h"
#include "platform/audio/RtAudioWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "support/JackApi.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using pftest::JackApi;

// Counts, on JACK's thread, the frames whose left and right samples are the
// expected pair.
struct Probe {
  JackApi* api = nullptr;
  jack_port_t* left = nullptr;
  jack_port_t* right = nullptr;
  float wantLeft = 0.0f, wantRight = 0.0f;
  std::atomic<long> frames{0}, matching{0};

  static int Process(jack_nframes_t n, void* arg) {
    auto* p = static_cast<Probe*>(arg);
    const auto* l = static_cast<const float*>(p->api->portGetBuffer(p->left, n));
    const auto* r = static_cast<const float*>(p->api->portGetBuffer(p->right, n));
    long hits = 0;
    for (jack_nframes_t i = 0; i < n; ++i)
      if (std::fabs(l[i] - p->wantLeft) < 1e-3f && std::fabs(r[i] - p->wantRight) < 1e-3f) ++hits;
    p->frames.fetch_add(static_cast<long>(n));
    p->matching.fetch_add(hits);
    return 0;
  }
};

} // namespace

TEST(RealTimeEngineJack, ADocumentPlaysOnTheServerWithoutDropouts) {
  PF_REQUIRE_JACK();
  JackApi jack;
  if (!jack.Load()) GTEST_SKIP() << "a JACK server runs, but libjack.so.0 could not be loaded";

  jack_status_t status{};
  jack_client_t* client = jack.clientOpen("pf-engine-probe", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr) << "the probe client could not join the server";
  Probe probe;
  probe.api = &jack;
  // What 16-bit conversion makes of the document's values, as floats again.
  probe.wantLeft = static_cast<float>(static_cast<int>(0.5f * 32767.0f)) / 32768.0f;
  probe.wantRight = static_cast<float>(static_cast<int>(-0.25f * 32767.0f)) / 32768.0f;
  probe.left = jack.portRegister(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  probe.right = jack.portRegister(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  ASSERT_NE(probe.left, nullptr);
  ASSERT_NE(probe.right, nullptr);
  ASSERT_EQ(jack.setProcessCallback(client, &Probe::Process, &probe), 0);
  ASSERT_EQ(jack.activate(client), 0);

  testkit::RegisterTestMakers();
  testkit::Dialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  PFContraption* high = doc.NewContraptionNamed("TestGen", {});
  PFContraption* low = doc.NewContraptionNamed("TestGen", {});
  PFContraption* out = doc.NewContraptionNamed("AuxOut1", {});
  ASSERT_TRUE(high && low && out);
  testkit::ProcessorOf<testkit::Source>(high).gain.SetValue(0.5);
  testkit::ProcessorOf<testkit::Source>(low).gain.SetValue(-0.25);
  ASSERT_TRUE(doc.Connect(high, 0, out, 0));
  ASSERT_TRUE(doc.Connect(low, 0, out, 1));

  RtAudioWaveSystem devices({RtAudio::UNIX_JACK});
  MidiLoopback midi;
  PFMessagePost post;
  PFMidiControlServer server(post);
  {
    TRealTimeEngine engine(devices, midi, server, post);
    const auto& names = engine.WaveStream().OutputDeviceList();
    int system = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == "Jack: system") system = static_cast<int>(i);
    ASSERT_GT(system, 0) << "the server's playback device is listed";
    for (int k = 0; k < 8; ++k) {
      engine.SetInDevice(k, 0);
      engine.SetOutDevice(k, 0);
    }
    engine.SetOutDevice(1, system);
    // Output ports of clients named after the program; a shared server may
    // carry other test programs' streams, so ours are the ones that appear.
    auto programPorts = [&] {
      std::vector<std::string> names;
      if (const char** ports =
              jack.getPorts(client, "^Patchforge", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
        for (const char** p = ports; *p; ++p) names.emplace_back(*p);
        jack.free(ports);
      }
      return names;
    };
    const std::vector<std::string> before = programPorts();
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(engine.WaveStream().Active());
    std::vector<std::string> ours;
    for (const std::string& name : programPorts())
      if (std::find(before.begin(), before.end(), name) == before.end()) ours.push_back(name);
    ASSERT_GE(ours.size(), 2u) << "the engine's output ports are on the server";
    EXPECT_EQ(jack.connect(client, ours[0].c_str(), jack.portName(probe.left)), 0);
    EXPECT_EQ(jack.connect(client, ours[1].c_str(), jack.portName(probe.right)), 0);

    std::this_thread::sleep_for(std::chrono::seconds(3));
    const bool dropout = engine.TakeDropoutFlag();
    const TRealTimeEngineSnapshot snap = engine.CurrentSnapshot();
    engine.Stop();

    EXPECT_GT(probe.frames.load(), 44100L) << "the server ran for a few seconds";
    EXPECT_GT(probe.matching.load(), 44100L)
        << "over a second of the document's signal reached the probe, of " << probe.frames.load()
        << " frames";
    EXPECT_FALSE(dropout);
    EXPECT_NEAR(snap.outputPeaks[1][0], 16383.0 / 32768.0, 1e-3);
    EXPECT_NEAR(snap.outputPeaks[1][1], 8191.0 / 32768.0, 1e-3);
  }
  jack.deactivate(client);
  jack.clientClose(client);
}
