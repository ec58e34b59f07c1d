#include "engine/WaveStream.h"

#include "platform/Clock.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/audio/RtAudioWaveSystem.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(WaveBufferQueueTest, BuffersHoldSizeOverFourFramesOfEveryChannel) {
  CXWaveBufferQueue q;
  q.Configure(4, 16384, 4);
  EXPECT_FALSE(q.Allocated());
  EXPECT_EQ(q.Header(3).bufferLength, 32768u);
  EXPECT_EQ(q.Header(3).user, 3u);
  EXPECT_EQ(q.Frames(), 4096);
  EXPECT_EQ(q.Data(1) + 4096 * 4, q.Data(2));
  q.Configure(2, 1024, 2);
  EXPECT_FALSE(q.Allocated()) << "a new shape frees the old buffers";
}

TEST(WaveBufferQueueTest, RampsFadeTheFirstAndLast256Frames) {
  CXWaveBufferQueue q;
  q.Configure(1, 4096, 2); // 1024 frames
  std::fill_n(q.Data(0), 2048, std::int16_t(-1000));
  q.RampIn(0);
  const std::int16_t* s = q.Data(0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2 * 1], -3); // -1000 / 256, truncated toward zero
  EXPECT_EQ(s[2 * 255 + 1], -996);
  EXPECT_EQ(s[2 * 256], -1000);

  std::fill_n(q.Data(0), 2048, std::int16_t(1000));
  q.RampOut(0);
  EXPECT_EQ(s[2 * 767], 1000);
  EXPECT_EQ(s[2 * 768], 1000); // gain 1 on the first faded frame
  EXPECT_EQ(s[2 * 769], 996);
  EXPECT_EQ(s[2 * 1023 + 1], 3); // 1/256 on the last
}

TEST(WaveStreamSettingsTest, DefaultsAndBufferClamping) {
  NullWaveSystem devices(NullWaveSystem::Pacing::Stepped, {{"In", 2}}, {{"Out A", 2}, {"Out B", 6}});
  CXWaveStream stream(devices);
  EXPECT_EQ(stream.InputBufferCount(), 4);
  EXPECT_EQ(stream.InputBufferSize(), 16384);
  EXPECT_EQ(stream.OutputBufferCount(), 4);
  EXPECT_EQ(stream.OutputBufferSize(), 16384);
  EXPECT_EQ(stream.OutputBufferDuration(), 93);
  EXPECT_TRUE(stream.Overdrive());
  EXPECT_TRUE(stream.RampEnds());
  EXPECT_FALSE(stream.PrerollUpdates());
  EXPECT_EQ(stream.InputDeviceMask(), -1);
  EXPECT_EQ(stream.OutputDevices(0), 0);
  EXPECT_EQ(stream.OutputDeviceChannels(7), 2);
  EXPECT_EQ(stream.OutputDeviceList(), (std::vector<std::string>{"(None)", "Out A", "Out B"}));
  EXPECT_EQ(stream.OutputDeviceChannelCount(2), 6);
  EXPECT_EQ(stream.InputDeviceList().front(), "(None)");

  struct Case {
    int count, size, wantCount, wantSize;
  } cases[] = {{0, 1000, 1, 1000}, {20, 126, 16, 128}, {4, 16386, 4, 16384}, {-3, -8, 1, 128}};
  for (const Case& c : cases) {
    stream.SetOutputBuffers(c.count, c.size);
    EXPECT_EQ(stream.OutputBufferCount(), c.wantCount) << c.count << " x " << c.size;
    EXPECT_EQ(stream.OutputBufferSize(), c.wantSize) << c.count << " x " << c.size;
  }
  stream.SetOutputDevices(0, 9);
  EXPECT_EQ(stream.OutputDevices(0), 0) << "an index past the list is no device";
  stream.SetOutputDevices(0, 2);
  EXPECT_EQ(stream.OutputDevices(0), 2);
}

// A stream on stepped null devices with small buffers: 256 frames (1024
// bytes, 6 ms). The callback writes a constant that grows with every call.
class WaveStreamTest : public testing::Test {
protected:
  static constexpr int Frames = 256;

  WaveStreamTest() {
    devices.SetPlayedHook([this](int id, const std::int16_t* s, std::uint32_t frames, int channels) {
      std::lock_guard guard(mutex);
      played[id].insert(played[id].end(), s, s + frames * static_cast<std::uint32_t>(channels));
    });
    stream.SetOutputBuffers(4, Frames * 4);
    stream.SetInputBuffers(3, Frames * 4);
    stream.SetOutputDevices(0, 1);
    stream.SetOnProcess([this](CXWaveStream&, std::int16_t* const* in, std::int16_t* const* out, int frames,
                               std::uint32_t time) {
      // Before our lock: the played hook takes it under the devices' lock.
      queuedAtCall = static_cast<int>(devices.QueuedBuffers(WaveDirection::Output, 0));
      std::lock_guard guard(mutex);
      const std::int16_t value = static_cast<std::int16_t>(1000 * (calls.size() + 1));
      calls.push_back({frames, time, out[0] != nullptr, out[1] != nullptr, in[0] ? in[0][0] : -1});
      for (int slot = 0; slot < WaveStreamSlots; ++slot)
        if (out[slot]) std::fill_n(out[slot], frames * stream.OutputDeviceChannels(slot), value);
      if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
      for (const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinUs.load());
           std::chrono::steady_clock::now() < until;) {
      }
      processed.Set();
    });
  }

  ~WaveStreamTest() override {
    if (stream.Active()) StopWhileStepping();
  }

  // Runs `f` on this thread (the GUI thread) while another keeps the devices
  // playing, for calls that wait on the devices.
  template <typename F> void WhileStepping(F f) {
    std::atomic<bool> done{false};
    std::thread stepper([&] {
      while (!done) {
        devices.Step(64);
        std::this_thread::sleep_for(1ms);
      }
    });
    try {
      f();
    } catch (...) {
      done = true;
      stepper.join();
      throw;
    }
    done = true;
    stepper.join();
  }

  // Plays `buffers` output buffers and waits until the stream has handled
  // the pass they cause.
  void Pass(int buffers = 1) {
    devices.Step(static_cast<std::uint32_t>(buffers * Frames));
    ASSERT_EQ(processed.Wait(5000), WaitResult::Signaled);
    stream.Lock(); // the pass holds the lock until its buffers are queued
    stream.Unlock();
  }

  void StopWhileStepping() {
    WhileStepping([this] { stream.StopStreaming(); });
  }

  std::size_t CallCount() {
    std::lock_guard guard(mutex);
    return calls.size();
  }

  std::vector<std::int16_t> Played(int id) {
    std::lock_guard guard(mutex);
    return played[id];
  }

  struct Call {
    int frames;
    std::uint32_t time;
    bool out0, out1;
    int in0;
  };

  NullWaveSystem devices{
      NullWaveSystem::Pacing::Stepped, {{"Null Input", 2}}, {{"Null Output", 2}, {"Quad", 4}}};
  CXWaveStream stream{devices};
  Event processed{false};
  std::atomic<int> slowMs{0};
  std::atomic<int> spinUs{0}; // busy, as real processing is
  std::atomic<int> queuedAtCall{-1};
  std::mutex mutex;
  std::vector<Call> calls;
  std::map<int, std::vector<std::int16_t>> played;
};

TEST_F(WaveStreamTest, EachReturnedBufferIsRefilledFadedInAndStamped) {
  ASSERT_TRUE(stream.StartStreaming());
  EXPECT_TRUE(stream.Active());
  Pass();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].frames, Frames);
  EXPECT_TRUE(calls[0].out0);
  EXPECT_FALSE(calls[0].out1);
  // Buffer 0 came back at 5 ms; the three still queued play before the new one.
  EXPECT_EQ(calls[0].time, 5u + 3u * 6u);
  Pass();
  Pass();
  Pass();
  Pass();
  // Four buffers of the initial silence, then the first filled one, faded in.
  const auto out = Played(0);
  ASSERT_EQ(out.size(), 5u * Frames * 2);
  EXPECT_EQ(out[4 * Frames * 2 - 1], 0);
  const std::int16_t* first = &out[4 * Frames * 2];
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[2 * 128], 500);
  EXPECT_EQ(first[2 * 255 + 1], 996);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_EQ(stream.TakeDropoutCount(), 0);
}

TEST_F(WaveStreamTest, OutputsThatRanDryAreRefilledWithTheLastBufferAndCountADropout) {
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  Pass();
  ASSERT_EQ(calls.size(), 2u);
  // All four buffers return before the thread can look.
  stream.Lock();
  devices.Step(4 * Frames);
  stream.Unlock();
  ASSERT_EQ(processed.Wait(5000), WaitResult::Signaled);
  stream.Lock();
  stream.Unlock();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].time, 6u * Frames * 1000u / 44100u + 3u * 6u)
      << "the new buffer is due after the three copies queued before it";
  EXPECT_EQ(stream.TakeDropoutCount(), 1);
  EXPECT_EQ(stream.TakeDropoutCount(), 0) << "taken once";

  devices.Step(4 * Frames);
  const auto out = Played(0);
  const std::int16_t* after = &out[6 * Frames * 2];
  for (int b = 0; b < 3; ++b)
    EXPECT_EQ(after[b * Frames * 2 + 10], 2000) << "copy " << b << " of the last buffer";
  EXPECT_EQ(after[3 * Frames * 2 + 10], 3000);
}

TEST_F(WaveStreamTest, BuffersReturnedTogetherAreEachRefilledWithoutWaiting) {
  ASSERT_TRUE(stream.StartStreaming());
  stream.Lock();
  devices.Step(2 * Frames);
  stream.Unlock();
  // Both passes run on what has already come back; the clock stands still.
  for (int wait = 0; wait < 5000 && CallCount() < 2; ++wait) std::this_thread::sleep_for(1ms);
  stream.Lock();
  stream.Unlock();
  ASSERT_EQ(calls.size(), 2u);
  // Due after the two buffers still queued ahead of it.
  EXPECT_EQ(calls[0].time, 2u * Frames * 1000u / 44100u + 2u * 6u);
  EXPECT_EQ(stream.TakeDropoutCount(), 0) << "one buffer was still playing";
}

// A buffer the device could reach while the callback still writes it would
// sound half old and half new: each is filled before it is queued, also with
// two buffers, where the other one plays meanwhile.
TEST_F(WaveStreamTest, TheCallbackFillsABufferBeforeTheDeviceHasIt) {
  struct Case {
    int count, queuedAtCall;
  } cases[] = {{2, 1}, {3, 2}, {4, 3}};
  for (const Case& c : cases) {
    stream.SetOutputBuffers(c.count, Frames * 4);
    ASSERT_TRUE(stream.StartStreaming());
    Pass();
    EXPECT_EQ(queuedAtCall, c.queuedAtCall) << c.count << " buffers";
    StopWhileStepping();
    processed.Reset();
  }
}

TEST_F(WaveStreamTest, ProcessingSlowerThanPlayingCountsADropout) {
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  // Five buffers last 29 ms; one pass of 40 ms lifts the mean of the last
  // five processing times above a buffer's duration.
  slowMs = 40;
  Pass();
  EXPECT_GT(stream.CpuLoad(), 1.0);
  EXPECT_EQ(stream.TakeDropoutCount(), 1);
  slowMs = 0;
}

TEST_F(WaveStreamTest, TheLoadFigureSeesPassesShorterThanATenthOfAMillisecond) {
  spinUs = 40;
  ASSERT_TRUE(stream.StartStreaming());
  for (int i = 0; i < 5; ++i) Pass();
  // At least the callback's 40 us of a 5.8 ms buffer in each of the five.
  EXPECT_GT(stream.CpuLoad(), 40.0 / (Frames * 1e6 / 44100.0));
}

// Switching to short buffers after a run of long ones: the first short buffers
// must not be measured against the long ones' processing times, which would
// count dropouts (and show a load) that are not there.
TEST_F(WaveStreamTest, AStartForgetsTheLoadOfTheLastRun) {
  stream.SetOutputBuffers(4, 16 * Frames * 4); // 93 ms
  slowMs = 50;
  ASSERT_TRUE(stream.StartStreaming());
  for (int i = 0; i < 5; ++i) Pass(16);
  EXPECT_GT(stream.CpuLoad(), 0.5);
  slowMs = 0;
  StopWhileStepping();
  processed.Reset();
  stream.SetOutputBuffers(4, Frames * 4);
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  EXPECT_LT(stream.CpuLoad(), 1.0);
  EXPECT_EQ(stream.TakeDropoutCount(), 0);
}

TEST_F(WaveStreamTest, StopFadesTheLastBufferOutAndReturnsAfterItPlayed) {
  ASSERT_TRUE(stream.StartStreaming());
  for (int i = 0; i < 4; ++i) Pass();
  StopWhileStepping();
  EXPECT_FALSE(stream.Active());
  // The stepping may return one more buffer before the stop is asked for; the
  // last one made is the faded one either way.
  const std::size_t made = calls.size();
  ASSERT_GE(made, 5u) << "one more buffer is made for the fade";
  // It has played: four buffers of silence were queued at the start, then
  // one per call.
  const auto out = Played(0);
  ASSERT_GE(out.size(), (made + 4) * Frames * 2);
  const std::int16_t* before = &out[(made + 2) * Frames * 2];
  const std::int16_t* last = &out[(made + 3) * Frames * 2];
  const int value = 1000 * static_cast<int>(made);
  EXPECT_EQ(before[2 * 255 + 1], value - 1000) << "only the last buffer is faded";
  EXPECT_EQ(last[0], value);
  EXPECT_EQ(last[2 * 255 + 1], value * 1 / 256);
  EXPECT_EQ(last[2 * 128], value * 128 / 256);
}

TEST_F(WaveStreamTest, StopWhileTheOwnerHoldsTheLockMakesNoFadeAndReleasesIt) {
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  stream.Lock();
  StopWhileStepping();
  EXPECT_FALSE(stream.Locked());
  EXPECT_FALSE(stream.Active());
  // After the faded-in first buffer every sample is a whole callback value.
  const auto out = Played(0);
  for (std::size_t i = 5u * Frames * 2; i < out.size(); ++i) ASSERT_EQ(out[i] % 1000, 0) << "sample " << i;
  EXPECT_TRUE(stream.StartStreaming()) << "the stream starts again after such a stop";
}

TEST_F(WaveStreamTest, PrerollFillsEveryBufferBeforeTheDevicesStart) {
  stream.SetPrerollUpdates(true);
  stream.SetOutputDevices(1, 2);
  stream.SetOutputDeviceChannels(1, 4);
  ASSERT_TRUE(stream.StartStreaming());
  ASSERT_EQ(calls.size(), 4u);
  for (const Call& c : calls) {
    EXPECT_EQ(c.time, 0u);
    EXPECT_TRUE(c.out0 && c.out1);
  }
  devices.Step(4 * Frames);
  const auto quad = Played(1);
  ASSERT_EQ(quad.size(), 4u * Frames * 4);
  EXPECT_EQ(quad[0], 0) << "the first buffer is faded in";
  EXPECT_EQ(quad[4 * 128 + 3], 500);
  EXPECT_EQ(quad[Frames * 4], 2000);
  EXPECT_EQ(quad[3 * Frames * 4], 4000);
}

// Input and output on clocks of their own, so a test can let the input thread
// hand its buffer back before the output thread looks.
TEST(WaveStreamInputTest, EachOutputBufferReadsTheInputBufferJustHandedBack) {
  constexpr int Frames = 256;
  auto inputs = std::make_unique<NullWaveSystem>(
      NullWaveSystem::Pacing::Stepped, std::vector<WaveDeviceCaps>{{"In", 2}}, std::vector<WaveDeviceCaps>{});
  auto outputs =
      std::make_unique<NullWaveSystem>(NullWaveSystem::Pacing::Stepped, std::vector<WaveDeviceCaps>{},
                                       std::vector<WaveDeviceCaps>{{"Out", 2}});
  NullWaveSystem& in = *inputs;
  NullWaveSystem& out = *outputs;
  std::vector<std::unique_ptr<WaveSystem>> parts;
  parts.push_back(std::move(inputs));
  parts.push_back(std::move(outputs));
  CombinedWaveSystem devices(std::move(parts));

  int frame = 0; // recorded buffer k holds the value k throughout
  in.SetRecordHook([&](int, std::int16_t* s, std::uint32_t frames, int channels) {
    for (std::uint32_t f = 0; f < frames; ++f, ++frame)
      for (int c = 0; c < channels; ++c) *s++ = static_cast<std::int16_t>(frame / Frames + 1);
  });
  CXWaveStream stream(devices);
  stream.SetOutputBuffers(4, Frames * 4);
  stream.SetInputBuffers(3, Frames * 4);
  stream.SetOutputDevices(0, 1);
  stream.SetInputDevices(0, 1);
  std::atomic<int> first{-1}, last{-1};
  Event processed(false);
  stream.SetOnProcess(
      [&](CXWaveStream&, std::int16_t* const* inputs, std::int16_t* const* outs, int frames, std::uint32_t) {
        first = inputs[0][0];
        last = inputs[0][frames * 2 - 1];
        std::fill_n(outs[0], frames * 2, std::int16_t(0));
        processed.Set();
      });
  ASSERT_TRUE(stream.StartStreaming());
  for (int i = 1; i <= 5; ++i) {
    in.Step(Frames);
    for (int wait = 0; wait < 5000 && in.QueuedBuffers(WaveDirection::Input, 0) != 3; ++wait)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(in.QueuedBuffers(WaveDirection::Input, 0), 3u) << "the input thread hands every buffer back";
    out.Step(Frames);
    ASSERT_EQ(processed.Wait(5000), WaitResult::Signaled);
    EXPECT_EQ(first, i) << "pass " << i;
    EXPECT_EQ(last, i) << "pass " << i;
  }

  std::atomic<bool> stopped{false};
  std::thread stepper([&] {
    while (!stopped) {
      out.Step(64);
      std::this_thread::sleep_for(1ms);
    }
  });
  stream.StopStreaming();
  stopped = true;
  stepper.join();
  EXPECT_EQ(in.QueuedBuffers(WaveDirection::Input, 0), 0u) << "a stopped input holds no buffers";
}

TEST_F(WaveStreamTest, StartingRaisesTheInputBufferToTheOutputSize) {
  stream.SetInputBuffers(3, 512);
  ASSERT_TRUE(stream.StartStreaming());
  EXPECT_EQ(stream.InputBufferSize(), Frames * 4);
}

TEST_F(WaveStreamTest, AFailedOpenRaisesAndLeavesNothingOpen) {
  stream.SetInputDevices(0, 1);
  stream.SetOutputDeviceChannels(0, WaveMaxChannels + 2);
  try {
    stream.StartStreaming();
    FAIL() << "the channel count is refused";
  } catch (const EWaveOutError& e) {
    EXPECT_EQ(e.Code(), WaveErrBadFormat);
    EXPECT_EQ(stream.LastResult(), WaveErrBadFormat);
  }
  EXPECT_FALSE(stream.Active());
  stream.SetOutputDeviceChannels(0, 2);
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WaveStreamTest, ChangingADeviceWhileActiveRestartsTheStream) {
  ASSERT_TRUE(stream.StartStreaming());
  Pass();
  WhileStepping([this] { stream.SetOutputDevices(1, 2); });
  EXPECT_TRUE(stream.Active());
  processed.Reset();
  calls.clear();
  Pass();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].out1) << "the new device takes part";
}

TEST(WaveStreamJackTest, RunsOnTheDummyServerAndStopsCleanly) {
  PF_REQUIRE_JACK();
  RtAudioWaveSystem system({RtAudio::UNIX_JACK});
  CXWaveStream stream(system);
  const auto& outs = stream.OutputDeviceList();
  const auto& ins = stream.InputDeviceList();
  const auto out = std::find(outs.begin(), outs.end(), "Jack: system");
  const auto in = std::find(ins.begin(), ins.end(), "Jack: system");
  ASSERT_NE(out, outs.end());
  ASSERT_NE(in, ins.end());
  stream.SetOutputDevices(0, static_cast<int>(out - outs.begin()));
  stream.SetInputDevices(0, static_cast<int>(in - ins.begin()));
  stream.SetOutputBuffers(3, 4096);
  stream.SetInputBuffers(3, 4096);

  std::mutex mutex;
  std::vector<std::uint32_t> times;
  int withInput = 0;
  Semaphore called(0, 1000);
  stream.SetOnProcess([&](CXWaveStream&, std::int16_t* const* inputs, std::int16_t* const* outputs,
                          int frames, std::uint32_t time) {
    std::fill_n(outputs[0], frames * 2, std::int16_t(100));
    std::lock_guard guard(mutex);
    times.push_back(time);
    if (inputs[0]) ++withInput;
    called.Release();
  });
  ASSERT_TRUE(stream.StartStreaming());
  for (int i = 0; i < 6; ++i) ASSERT_EQ(called.Wait(5000), WaitResult::Signaled) << "buffer " << i;
  stream.StopStreaming();
  EXPECT_FALSE(stream.Active());
  std::lock_guard guard(mutex);
  ASSERT_GE(times.size(), 6u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(TimeDiff(times[i], times[i - 1]), 0) << i;
  EXPECT_EQ(withInput, static_cast<int>(times.size()));
}

} // namespace
