/*
 * Tests the wave device layer: the channel and stored-choice helpers, a null wave system stepped
 * by hand or paced by the clock, the combined system that chains several systems, the machine's
 * device list, and the RtAudio backend on a JACK server. Completions records each completion
 * callback under a mutex and releases a semaphore per call. Tests either step the null system and
 * Take what arrived, or wait on the semaphore when a clock or server drives the callbacks. Buffers
 * fills each buffer with a traceable pattern and tags its header with its index, so played data
 * and completion order can be checked.
 */
#include "platform/audio/NullWaveSystem.h"
#include "platform/audio/RtAudioWaveSystem.h"
#include "platform/jack/JackLook.h"
#include "platform/midi/RtMidiDriver.h"

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "support/JackApi.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Collects completion calls from whatever thread the driver uses.
struct Completions {
  // user is the header's tag, ms the stamp passed to the callback, and bytesRecorded how much the
  // device filled.
  struct Done {
    std::uintptr_t user;
    std::uint32_t ms;
    std::uint32_t bytesRecorded;
  };
  std::mutex mutex;
  std::vector<Done> done;
  // The maximum of 1000 caps unwaited completions; past it Release fails and its result is
  // ignored.
  Semaphore signal{0, 1000};

  // Fields are copied out under the lock because the header belongs to the test. The release comes
  // after the push, so a thread woken by the semaphore always finds the entry.
  static void Proc(void* context, WaveHeader& h, std::uint32_t ms) {
    auto* self = static_cast<Completions*>(context);
    {
      std::lock_guard lock(self->mutex);
      self->done.push_back({h.user, ms, h.bytesRecorded});
    }
    self->signal.Release();
  }
  // Swapping in an empty list under the lock returns each completion exactly once, even while Proc
  // runs on another thread.
  std::vector<Done> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(done, {});
  }
};

// Buffers of `frames` frames, sample k of buffer b = b * 1000 + k.
struct Buffers {
  // The sample value is b * 1000 + k % 1000. For example, buffer 1 at k = 2500 holds 1000 + 500 =
  // 1500. The modulo keeps every value within int16 range.
  Buffers(int count, std::uint32_t frames, int channels)
      : samples(static_cast<std::size_t>(count), std::vector<std::int16_t>(frames * channels)),
        headers(static_cast<std::size_t>(count)) {
    for (int b = 0; b < count; ++b) {
      auto& s = samples[static_cast<std::size_t>(b)];
      for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = static_cast<std::int16_t>(b * 1000 + static_cast<int>(k % 1000));
      WaveHeader& h = headers[static_cast<std::size_t>(b)];
      h.data = s.data();
      // Samples are two bytes each, so 256 stereo frames make 512 samples and 1024 bytes.
      h.bufferLength = static_cast<std::uint32_t>(s.size() * 2);
      h.user = static_cast<std::uintptr_t>(b);
    }
  }
  // An ASSERT here returns only from this helper, so a failure stops the remaining buffers but the
  // calling test carries on.
  void PrepareAndAdd(WaveDevice& d) {
    for (auto& h : headers) {
      ASSERT_EQ(d.Prepare(h), WaveOk);
      ASSERT_EQ(d.Add(h), WaveOk);
    }
  }
  std::vector<std::vector<std::int16_t>> samples;
  std::vector<WaveHeader> headers;
};

TEST(WaveDeviceListTest, ChannelCountsAreHeldToWhatSlotsCanUse) {
  // Counts of 0 and 1 offer nothing, 3 drops to 2, and anything above 16 is held at 16.
  const std::pair<unsigned, int> cases[] = {{0, 0}, {1, 0},   {2, 2},   {3, 2},
                                            {6, 6}, {16, 16}, {17, 16}, {64, 16}};
  for (auto [reported, offered] : cases) EXPECT_EQ(ClampDeviceChannels(reported), offered) << reported;
}

TEST(WaveDeviceListTest, StoredChoicePrefersTheNameWhenTheOrderChanged) {
  // The stored name wins when it is still listed. Otherwise the stored index stands if it is in
  // range, and 0 is the fallback.
  const std::string names[] = {"(None)", "ALSA: default", "Jack: system", "Null Output"};
  struct Case {
    int index;
    const char* name;
    int expected;
  } cases[] = {
      {2, "Jack: system", 2}, // unchanged
      {1, "Jack: system", 2}, // moved
      {3, "Gone", 3},         // unknown name: the index stands
      {7, "Gone", 0},         // unknown and out of range
      {-1, "", 0},
      {2, "", 2}, // stored before names were kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveDeviceChoice(names, c.index, c.name), c.expected) << c.index << c.name;
}

class NullDeviceTest : public testing::Test {
protected:
  NullWaveSystem system{
      NullWaveSystem::Pacing::Stepped, {{"Null Input", 2}}, {{"Null Output", 2}, {"Quad", 4}}};
  Completions completions;
};

TEST_F(NullDeviceTest, OutputPlaysItsQueueInOrderStampedWithTheClock) {
  std::vector<std::int16_t> played;
  system.SetPlayedHook([&](int id, const std::int16_t* s, std::uint32_t frames, int channels) {
    EXPECT_EQ(id, 1);
    played.insert(played.end(), s, s + frames * channels);
  });
  // The start sits 16 ms below the 32-bit limit, so later stamps wrap.
  system.SetStartMs(0xFFFFFFF0u); // stamps wrap like the system clock
  auto out = system.OpenOutput(1, 4, &Completions::Proc, &completions);
  Buffers buffers(2, 1024, 4);
  buffers.PrepareAndAdd(*out);

  system.Step(1000);
  EXPECT_TRUE(completions.Take().empty());
  // The first step of 1000 frames ends no buffer; 1024 frames are needed.
  system.Step(1000); // 2000 frames: the first ended at frame 1024
  auto done = completions.Take();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].user, 0u);
  // 1024 frames at 44100 Hz is 23.2 ms, truncated to 23.
  EXPECT_EQ(done[0].ms, 0xFFFFFFF0u + 23u); // 1024 frames = 23.2 ms
  EXPECT_TRUE(buffers.headers[0].Done());
  EXPECT_FALSE(buffers.headers[1].Done());
  system.Step(100);
  done = completions.Take();
  ASSERT_EQ(done.size(), 1u);
  // 2048 frames is 46.4 ms, so 46. 0xFFFFFFF0 + 46 wraps to 30.
  EXPECT_EQ(done[0].ms, 30u); // 2048 frames = 46.4 ms, past the wrap

  // 1000 + 1000 + 100 = 2100 frames of four channels. The last 52 frames come after both buffers
  // are done.
  ASSERT_EQ(played.size(), 2100u * 4);
  EXPECT_EQ(std::vector<std::int16_t>(played.begin(), played.begin() + 1024 * 4), buffers.samples[0]);
  EXPECT_EQ(std::vector<std::int16_t>(played.begin() + 1024 * 4, played.begin() + 2048 * 4),
            buffers.samples[1]);
  EXPECT_EQ(played.back(), 0) << "with nothing queued the device plays silence";
}

TEST_F(NullDeviceTest, BufferRulesGiveTheirCodes) {
  auto out = system.OpenOutput(0, 2, &Completions::Proc, &completions);
  Buffers buffers(1, 256, 2);
  WaveHeader& h = buffers.headers[0];
  // Add before Prepare is refused.
  EXPECT_EQ(out->Add(h), WaveErrUnprepared);
  WaveHeader empty;
  // A header with no data cannot be prepared.
  EXPECT_EQ(out->Prepare(empty), WaveErrInvalParam);
  ASSERT_EQ(out->Prepare(h), WaveOk);
  // Pausing first keeps the buffer queued, so the next errors can be checked.
  ASSERT_EQ(out->Pause(), WaveOk);
  ASSERT_EQ(out->Add(h), WaveOk);
  // Once queued, the buffer can be neither added again nor unprepared.
  EXPECT_EQ(out->Add(h), WaveErrStillPlaying);
  EXPECT_EQ(out->Unprepare(h), WaveErrStillPlaying);
  EXPECT_NE(out->ErrorText(WaveErrStillPlaying), out->ErrorText(WaveErrUnprepared));
  system.Step(256);
  EXPECT_TRUE(completions.Take().empty()) << "a paused output holds its queue";
  ASSERT_EQ(out->Start(), WaveOk);
  system.Step(256);
  EXPECT_EQ(completions.Take().size(), 1u);
  // After completion it can be unprepared, and it then needs Prepare before another Add.
  EXPECT_EQ(out->Unprepare(h), WaveOk);
  EXPECT_EQ(out->Add(h), WaveErrUnprepared);
}

// a opens at frame 0 and b at frame 300. Both are paused, and 77 more frames pass, so they start
// together at frame 377.
TEST_F(NullDeviceTest, PausedOutputsStartTogetherOnOneFrame) {
  auto a = system.OpenOutput(0, 2, &Completions::Proc, &completions);
  system.Step(300);
  auto b = system.OpenOutput(1, 4, &Completions::Proc, &completions);
  Buffers ba(1, 512, 2), bb(1, 512, 4);
  bb.headers[0].user = 1;
  ASSERT_EQ(a->Pause(), WaveOk);
  ASSERT_EQ(b->Pause(), WaveOk);
  ba.PrepareAndAdd(*a);
  bb.PrepareAndAdd(*b);
  system.Step(77);
  WaveDevice* both[] = {a.get(), b.get()};
  WaveDevice* failed = nullptr;
  ASSERT_EQ(system.StartTogether(both, &failed), WaveOk);
  system.Step(600);
  auto done = completions.Take();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].ms, done[1].ms);
  // The 512-frame buffers end at frame 889: 889000 / 44100 = 20 ms for both.
  EXPECT_EQ(done[0].ms, (377u + 512u) * 1000u / 44100u);
}

TEST_F(NullDeviceTest, InputRecordsAfterStartAndResetHandsEverythingBack) {
  // Every recorded sample becomes 7, and the buffers are zeroed, so the zeros show where recording
  // stopped.
  system.SetRecordHook([](int, std::int16_t* s, std::uint32_t frames, int channels) {
    for (std::uint32_t i = 0; i < frames * static_cast<std::uint32_t>(channels); ++i) s[i] = 7;
  });
  auto in = system.OpenInput(0, 2, &Completions::Proc, &completions);
  Buffers buffers(3, 256, 2);
  for (auto& s : buffers.samples) std::fill(s.begin(), s.end(), std::int16_t(0));
  buffers.PrepareAndAdd(*in);
  system.Step(512);
  EXPECT_TRUE(completions.Take().empty()) << "input records only after Start";
  ASSERT_EQ(in->Start(), WaveOk);
  // 300 frames fill buffer 0 (256 frames, 1024 bytes) and 44 frames of buffer 1. That makes
  // samples 0 to 87 equal 7 and sample 88 still 0.
  system.Step(300);
  auto done = completions.Take();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytesRecorded, 1024u);
  EXPECT_EQ(buffers.samples[0].back(), 7);
  EXPECT_EQ(buffers.samples[1][44 * 2 - 1], 7);
  EXPECT_EQ(buffers.samples[1][44 * 2], 0);

  // Reset hands back the queue in order: buffer 1 with 44 frames × 2 channels × 2 bytes = 176
  // bytes, then an untouched buffer 2 with 0.
  ASSERT_EQ(in->Reset(), WaveOk);
  done = completions.Take();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].user, 1u);
  EXPECT_EQ(done[0].bytesRecorded, 44u * 4) << "the partly filled buffer comes back with what it holds";
  EXPECT_EQ(done[1].bytesRecorded, 0u);
  for (auto& h : buffers.headers) EXPECT_TRUE(h.Done());
  system.Step(1000);
  EXPECT_TRUE(completions.Take().empty()) << "a reset input is stopped";
}

// Output 2 does not exist, and neither does input 1. Too many or zero channels also fail. Output
// failures throw EWaveOutError and input failures throw EWaveInError.
TEST_F(NullDeviceTest, OpeningFailuresRaiseTheirDirectionsErrorWithText) {
  try {
    system.OpenOutput(2, 2, &Completions::Proc, &completions);
    FAIL() << "no such output";
  } catch (const EWaveOutError& e) {
    EXPECT_EQ(e.Code(), WaveErrBadDeviceId);
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_THROW(system.OpenOutput(0, WaveMaxChannels + 1, &Completions::Proc, &completions), EWaveOutError);
  EXPECT_THROW(system.OpenInput(1, 2, &Completions::Proc, &completions), EWaveInError);
  EXPECT_THROW(system.OpenInput(0, 0, &Completions::Proc, &completions), EWaveInError);
}

TEST(CombinedWaveSystemTest, ListsInOrderAndOpensThroughTheRightSystem) {
  auto first =
      std::make_unique<NullWaveSystem>(NullWaveSystem::Pacing::Stepped, std::vector<WaveDeviceCaps>{},
                                       std::vector<WaveDeviceCaps>{{"A", 2}, {"B", 4}});
  auto second = std::make_unique<NullWaveSystem>(NullWaveSystem::Pacing::Stepped,
                                                 std::vector<WaveDeviceCaps>{{"In", 2}},
                                                 std::vector<WaveDeviceCaps>{{"C", 6}});
  NullWaveSystem* secondRaw = second.get();
  std::vector<std::unique_ptr<WaveSystem>> parts;
  parts.push_back(std::move(first));
  parts.push_back(std::move(second));
  // Outputs are numbered in the order of the parts: A and B from the first system are 0 and 1, and
  // C from the second is 2.
  CombinedWaveSystem combined(std::move(parts));
  const auto outs = combined.Outputs();
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_EQ(outs[2].name, "C");
  EXPECT_EQ(outs[2].channels, 6);
  ASSERT_EQ(combined.Inputs().size(), 1u);

  Completions completions;
  auto c = combined.OpenOutput(2, 6, &Completions::Proc, &completions);
  Buffers buffers(1, 64, 6);
  buffers.PrepareAndAdd(*c);
  // Only the second system is stepped, so a completion proves device 2 was opened there.
  secondRaw->Step(64);
  EXPECT_EQ(completions.Take().size(), 1u) << "device 2 belongs to the second system";
  EXPECT_THROW(combined.OpenOutput(3, 2, &Completions::Proc, &completions), EWaveOutError);
  EXPECT_NO_THROW(combined.OpenInput(0, 2, &Completions::Proc, &completions));
}

TEST(NullDeviceRealTimeTest, PlaysAtThePaceOfTheSystemClock) {
  // Without a pacing argument the system is not stepped; the test relies on the clock to drive
  // completions.
  NullWaveSystem system;
  Completions completions;
  auto out = system.OpenOutput(0, 2, &Completions::Proc, &completions);
  // 441 frames at 44100 Hz is 10 ms.
  Buffers buffers(2, 441, 2); // 10 ms each
  const std::uint32_t before = SystemTimeMs();
  buffers.PrepareAndAdd(*out);
  ASSERT_EQ(completions.signal.Wait(5000), WaitResult::Signaled);
  ASSERT_EQ(completions.signal.Wait(5000), WaitResult::Signaled);
  const auto done = completions.Take();
  ASSERT_EQ(done.size(), 2u);
  // Two buffers take at least 20 ms; the limits of 19 and 9 leave a millisecond for rounding of
  // stamps.
  EXPECT_GE(TimeDiff(done[1].ms, before), 19);
  EXPECT_GE(TimeDiff(done[1].ms, done[0].ms), 9);
  EXPECT_TRUE(buffers.headers[1].Done());
}

TEST(MachineWaveDevicesTest, TheNullDeviceIsAlwaysListedLast) {
  // Every listed output offers from 2 to WaveMaxChannels channels, and the null devices come last.
  auto system = MakeSystemWaveDevices();
  const auto outs = system->Outputs();
  ASSERT_FALSE(outs.empty());
  EXPECT_EQ(outs.back().name, "Null Output");
  EXPECT_EQ(system->Inputs().back().name, "Null Input");
  for (const auto& d : outs) {
    EXPECT_GE(d.channels, 2) << d.name;
    EXPECT_LE(d.channels, WaveMaxChannels) << d.name;
  }
}

TEST(RtAudioJackTest, BuffersCompleteOnTheDummyServer) {
  PF_REQUIRE_JACK();
  RtAudioWaveSystem system({RtAudio::UNIX_JACK});
  const auto outs = system.Outputs();
  const auto ins = system.Inputs();
  auto find = [](const std::vector<WaveDeviceCaps>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].name == "Jack: system") return static_cast<int>(i);
    return -1;
  };
  const int outId = find(outs), inId = find(ins);
  ASSERT_GE(outId, 0) << "the server's playback ports are listed";
  ASSERT_GE(inId, 0) << "the server's capture ports are listed";

  Completions played, recorded;
  auto out = system.OpenOutput(outId, 2, &Completions::Proc, &played);
  auto in = system.OpenInput(inId, 2, &Completions::Proc, &recorded);
  Buffers outBuffers(3, 1024, 2), inBuffers(3, 1024, 2);
  // The output is paused while its buffers are queued, so it starts with a full queue.
  ASSERT_EQ(out->Pause(), WaveOk);
  outBuffers.PrepareAndAdd(*out);
  inBuffers.PrepareAndAdd(*in);
  ASSERT_EQ(in->Start(), WaveOk);
  ASSERT_EQ(out->Start(), WaveOk);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(played.signal.Wait(5000), WaitResult::Signaled) << "output buffer " << i;
    ASSERT_EQ(recorded.signal.Wait(5000), WaitResult::Signaled) << "input buffer " << i;
  }
  const auto done = played.Take();
  ASSERT_EQ(done.size(), 3u);
  for (std::size_t i = 0; i < done.size(); ++i)
    EXPECT_EQ(done[i].user, i) << "buffers complete in queue order";
  EXPECT_GE(TimeDiff(done[2].ms, done[0].ms), 0);
  // A full input buffer holds 1024 frames × 2 channels × 2 bytes = 4096 bytes.
  for (const auto& d : recorded.Take()) EXPECT_EQ(d.bytesRecorded, 4096u);
  // Reset hands back any queued input and Pause stops the output, before the devices close.
  EXPECT_EQ(in->Reset(), WaveOk);
  EXPECT_EQ(out->Pause(), WaveOk);
}

// Every client opened on a JACK server costs it and us dearly; the devices
// of a start, audio both ways and MIDI, come from one look through one
// client, and asking again costs nothing.
TEST(RtAudioJackTest, OneStartLooksAtTheServerThroughOneClient) {
  PF_REQUIRE_JACK();
  pftest::JackApi jack;
  if (!jack.Load()) GTEST_SKIP() << "a JACK server runs, but libjack.so.0 could not be loaded";
  // A watcher told of every client that comes; the server tells in order,
  // so once a marker client has been seen every earlier one has too.
  struct Watch {
    std::mutex mutex;
    std::vector<std::string> clients;
    static void Registered(const char* name, int registered, void* self) {
      auto* w = static_cast<Watch*>(self);
      std::lock_guard lock(w->mutex);
      if (registered) w->clients.push_back(name);
    }
    int Seen(const std::string& name) {
      std::lock_guard lock(mutex);
      return int(std::count(clients.begin(), clients.end(), name));
    }
  } watch;
  // JackNoStartServer keeps the test from starting a server. The watcher is activated so
  // registration callbacks arrive.
  jack_client_t* watcher = jack.clientOpen("pf-list-watch", JackNoStartServer, nullptr);
  ASSERT_NE(watcher, nullptr);
  ASSERT_EQ(jack.setClientRegistrationCallback(watcher, &Watch::Registered, &watch), 0);
  ASSERT_EQ(jack.activate(watcher), 0);
  int markers = 0;
  // Opens and closes a newly named marker client, then polls up to 4000 × 5 ms = 20 s until the
  // watcher reports it. Every registration before the marker has then been seen.
  auto settle = [&] {
    const std::string marker = "pf-list-mark" + std::to_string(++markers);
    jack_client_t* m = jack.clientOpen(marker.c_str(), JackNoStartServer, nullptr);
    ASSERT_NE(m, nullptr);
    jack.clientClose(m);
    for (int i = 0; i < 4000 && watch.Seen(marker) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(watch.Seen(marker), 1) << "the server did not report the marker client";
  };
  settle();
  // Registrations under the program's client name before the session, so only new ones are
  // counted.
  const int before = watch.Seen("Patchforge");

  {
    // Everything in this block, the audio lists, the MIDI ports and the repeated lists, must go
    // through the session's one client. The settle before the block ends makes sure that client's
    // registration has been reported.
    JackLookSession start;
    RtAudioWaveSystem system({RtAudio::UNIX_JACK});
    const auto outs = system.Outputs();
    const auto ins = system.Inputs();
    EXPECT_EQ(outs.size(), 1u) << "the server's own ports are the one device with audio ports";
    EXPECT_EQ(ins.size(), 1u);
    RtMidiDriver midi(MidiBackend::Jack);
    EXPECT_TRUE(midi.Available());
    midi.Ports();
    system.Outputs();
    system.Inputs();
    settle();
  }
  // Exactly one new client was registered for the whole block.
  EXPECT_EQ(watch.Seen("Patchforge") - before, 1);
  jack.deactivate(watcher);
  jack.clientClose(watcher);
}

TEST(RtAudioJackTest, AChannelCountTheDeviceLacksRaisesWithTheSystemsText) {
  PF_REQUIRE_JACK();
  RtAudioWaveSystem system({RtAudio::UNIX_JACK});
  const auto outs = system.Outputs();
  ASSERT_FALSE(outs.empty());
  Completions completions;
  try {
    // WaveMaxChannels is more than the dummy server's two playback ports. The error text must name
    // the device.
    system.OpenOutput(0, WaveMaxChannels, &Completions::Proc, &completions);
    FAIL() << "the dummy server has two playback ports";
  } catch (const EWaveOutError& e) {
    EXPECT_NE(std::string(e.what()).find(outs[0].name), std::string::npos) << e.what();
  }
}

} // namespace
