// The realtime engine: settings, slot mapping and the buffer callback, meter
// snapshots, MIDI input switching and clock chase, and the sound-file preview.
// Most tests call the callback directly on this thread: the stream runs on
// stepped null devices that are never stepped, so its own thread stays idle.
#include "engine/RealTimeEng.h"

#include "ContraptionTestKit.h"
#include "SoundInOutKit.h"
#include "WaveTestFiles.h"
#include "engine/IOPool.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using testkit::ProcessorOf;

// Counts the blocks the graph ran, for tests that wait on the output thread.
struct BlockCount {
  // Guards the count and is the same lock CountingSink takes, so a waiter cannot miss an increment
  // made between its check and its wait.
  std::mutex mutex;
  std::condition_variable cv;
  // Counts the blocks over the whole run, never reset between tests, so each test reads Now()
  // first and compares against that.
  int blocks = 0;

  int Now() {
    std::lock_guard guard(mutex);
    return blocks;
  }
  // Returns false if the count has not reached total within five seconds, so a stalled output
  // thread fails the test instead of hanging it.
  bool WaitFor(int total) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return blocks >= total; });
  }
};
// A function-local static, so every CountingSink in every test bumps the same counter and the
// Recorder below reads it too.
BlockCount& Counter() {
  static BlockCount c;
  return c;
}

// One inlet and no outlets; each Process call stands for one block the graph ran, and waking every
// waiter lets WaitFor re-check its total.
class CountingSink : public SXSignalProcessor {
public:
  explicit CountingSink(SXDynSigContext* c) : SXSignalProcessor(c, 1, 0) {}
  void Process() override {
    std::lock_guard guard(Counter().mutex);
    ++Counter().blocks;
    Counter().cv.notify_all();
  }
};

// Throws on every Process, so the first block that reaches it fails and the engine must report the
// text rather than crash.
class Thrower : public SXSignalProcessor {
public:
  explicit Thrower(SXDynSigContext* c) : SXSignalProcessor(c, 0, 1) {}
  void Process() override { throw std::runtime_error("plug-in fault"); }
};

// The maker objects are function-local statics, built on the first call only, so calling this from
// each fixture constructor registers each type once.
void RegisterMakers() {
  soundio::RegisterMakers();
  static PFContraptionMakerTemplate<CountingSink> counter("RtCounter", "", 0);
  static PFContraptionMakerTemplate<Thrower> thrower("RtThrower", "", 0);
}

// Keeps message ids in the order post.Deliver hands them over, ignoring both parameters.
struct Window : PFMessageReceiver {
  std::vector<unsigned> messages;
  void ReceiveMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    messages.push_back(message);
  }
};

class RealTimeEngineTest : public testing::Test {
protected:
  // The registry file is named after the process id and deleted first, so settings from an earlier
  // run cannot reach RealTimeEngineCreate. The MIDI sources get ids 0 ("Keys") and 1 ("Clock"),
  // the ids the MIDI tests pass.
  RealTimeEngineTest() {
    RegisterMakers();
    registryFile = std::filesystem::temp_directory_path() / ("pf-rte-" + std::to_string(::getpid()) + ".reg");
    std::filesystem::remove(registryFile);
    SetRegistryFile(registryFile);
    midi.AddSource("Keys");
    midi.AddSource("Clock");
  }

  // The engine goes before the registry file is switched off and deleted, so it is destroyed while
  // the per-process file is still the one in use.
  ~RealTimeEngineTest() override {
    engine.reset();
    SetRegistryFile({});
    std::filesystem::remove(registryFile);
  }

  // Buffers of 1024 bytes (one block) unless said otherwise; two of them so
  // that stopping an unstepped stream does not wait long.
  void MakeEngine(std::vector<WaveDeviceCaps> outs = {{"Out A", 2}},
                  std::vector<WaveDeviceCaps> ins = {{"In A", 2}}, int bufferBytes = 1024) {
    // Stepped pacing: the devices advance only when Step is called, so without it the stream's own
    // thread never gets a finished buffer.
    devices = std::make_unique<NullWaveSystem>(NullWaveSystem::Pacing::Stepped, ins, outs);
    engine = std::make_unique<TRealTimeEngine>(*devices, midi, server, post);
    // The engine's clock reads clockMs, so a test decides when a snapshot is due by setting that
    // field.
    engine->SetClock([this] { return clockMs; });
    // At 2 channels of 16 bits, 1024 bytes is 256 frames; 4096 bytes is 1024 frames, the four
    // blocks the snapshot test speaks of.
    engine->WaveStream().SetOutputBuffers(2, bufferBytes);
    engine->WaveStream().SetInputBuffers(2, bufferBytes);
    // Messages the engine posts reach mainWindow only when post.Deliver runs, which Delivered
    // does.
    engine->SetMainWindow(post.Attach(mainWindow));
  }

  // A failed make is recorded but the null still comes back; callers that go on with it fail
  // later.
  PFContraption* Make(std::string_view type) {
    PFContraption* c = doc.NewContraptionNamed(type, {});
    EXPECT_NE(c, nullptr) << type;
    return c;
  }

  // A constant into both inlets of AuxOut k.
  PFContraption* ConstantInto(int k, double value) {
    // The generator's single outlet feeds both AuxOut inlets, so left and right carry the same
    // value.
    PFContraption* gen = Make("TestGen");
    ProcessorOf<testkit::Source>(gen).gain.SetValue(value);
    PFContraption* out = Make("AuxOut" + std::to_string(k));
    EXPECT_TRUE(doc.Connect(gen, 0, out, 0));
    EXPECT_TRUE(doc.Connect(gen, 0, out, 1));
    return out;
  }

  bool GraphLockFreeElsewhere() { return testkit::GraphLockFreeElsewhere(*doc.GetGraph()); }

  // Stopping lets the queued buffers play out: another thread keeps the
  // stepped devices playing meanwhile.
  void StopWhileStepping() {
    // Stop waits for queued buffers, which only play when stepped, so this thread steps 256 frames
    // each millisecond until Stop returns; done is set only after that, and the join follows.
    std::atomic<bool> done{false};
    std::thread stepper([&] {
      while (!done) {
        devices->Step(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    engine->Stop();
    done = true;
    stepper.join();
  }

  // One pass of the callback over fresh buffers of the opened output devices,
  // each filled with a marker first so that untouched samples show.
  static constexpr std::int16_t Marker = 12345;
  // out and in hold the interleaved samples per stream device slot; outputs and inputs are the
  // pointer arrays passed to the callback, null for slots the stream did not open.
  struct Pass {
    std::array<std::vector<std::int16_t>, 8> out, in;
    std::array<std::int16_t*, 8> outputs{}, inputs{};
  };
  // Buffers are filled only when empty, so a test that fills p.in or refills p.out beforehand
  // keeps its data, and a reused Pass keeps what the last run wrote. Outputs start as Marker and
  // inputs as zero.
  void Run(Pass& p, int frames, std::uint32_t time) {
    CXWaveStream& s = engine->WaveStream();
    for (int j = 0; j < 8; ++j) {
      // A slot counts only if its mask bit is set and it names a device other than 0.
      if ((s.OutputDeviceMask() >> j & 1) && s.OutputDevices(j) != 0) {
        if (p.out[j].empty())
          p.out[j].assign(static_cast<std::size_t>(frames * s.OutputDeviceChannels(j)), Marker);
        p.outputs[j] = p.out[j].data();
      }
      if ((s.InputDeviceMask() >> j & 1) && s.InputDevices(j) != 0) {
        if (p.in[j].empty()) p.in[j].assign(static_cast<std::size_t>(frames * s.InputDeviceChannels(j)), 0);
        p.inputs[j] = p.in[j].data();
      }
    }
    // The stream's lock is held across the call, as the stream's own passes hold it while queuing
    // their buffers.
    s.Lock();
    engine->ProcessBuffers(s, p.inputs.data(), p.outputs.data(), frames, time);
    s.Unlock();
  }

  // Delivers what was posted, then returns the main window's messages and clears them, so each
  // call sees only what arrived since the last.
  std::vector<unsigned> Delivered() {
    post.Deliver();
    return std::exchange(mainWindow.messages, {});
  }

  std::filesystem::path registryFile;
  testkit::Dialogs dialogs;
  // Built before engine, which is declared last and so destroyed first.
  PFDocument doc{&dialogs, nullptr};
  MidiLoopback midi;
  PFMessagePost post;
  // Declared after post, so post exists when server is built from it.
  PFMidiControlServer server{post};
  Window mainWindow;
  // Starts at 1000 ms; tests set it to the time they passed to Run when they want that pass's
  // snapshot due.
  std::uint32_t clockMs = 1000;
  std::unique_ptr<NullWaveSystem> devices;
  std::unique_ptr<TRealTimeEngine> engine;
};

// ---- Settings -----------------------------------------------------------------

TEST(RealTimeEngineBuffers, SizesFromSettingsAreCorrectedToTheNearestValidOne) {
  // Output sizes go to the nearest of the sizes in range: 1500 lies 476 above 1024 and 548 below
  // 2048, so 1024; 1600 lies 576 above and 448 below, so 2048. Zero and negatives give 1024,
  // anything past 65536 gives 65536.
  struct Case {
    int bytes, want;
  } outputs[] = {{16384, 16384}, {0, 1024},      {-5, 1024},     {1500, 1024},
                 {1600, 2048},   {65536, 65536}, {70000, 65536}, {2147483647, 65536}};
  for (const Case& c : outputs) EXPECT_EQ(TRealTimeEngine::ValidOutputBufferSize(c.bytes), c.want) << c.bytes;

  // Inputs come out as a whole multiple of the output size, at least one of it and at most 65536:
  // 7000 over 4096 is about 1.7, so two, 8192; 1000 is raised to one whole 4096.
  struct InCase {
    int bytes, output, want;
  } inputs[] = {{16384, 16384, 16384}, {5000, 4096, 4096},   {7000, 4096, 8192}, {1000, 4096, 4096},
                {100000, 4096, 65536}, {16384, 3000, 15360}, {-1, 1024, 1024},   {65536, 65536, 65536}};
  for (const InCase& c : inputs)
    EXPECT_EQ(TRealTimeEngine::ValidInputBufferSize(c.bytes, c.output), c.want)
        << c.bytes << " / " << c.output;

  // Counts from 2 to 8 stand; each checked value outside that gives 4.
  for (int n : {-1, 0, 1, 9, 100}) EXPECT_EQ(TRealTimeEngine::ValidBufferCount(n), 4) << n;
  for (int n : {2, 5, 8}) EXPECT_EQ(TRealTimeEngine::ValidBufferCount(n), n);
}

TEST_F(RealTimeEngineTest, SettingsAreReadCorrectedAndWrittenBack) {
  {
    Registry reg;
    // The second argument creates the key, as the fixture started with no registry file.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream", true));
    reg.WriteInteger("OutDevice0", 2);
    reg.WriteInteger("OutDevice3", 9); // past the list
    // A negative device id comes back as 0.
    reg.WriteInteger("InDevice0", -4);
    reg.WriteInteger("InputBufferSize", 5000);
    reg.WriteInteger("InputBufferCount", 12);
    reg.WriteInteger("OutputBufferSize", 4000);
    reg.WriteInteger("OutputBufferCount", 3);
    reg.WriteBool("Overdrive", false);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\MidiAndSync", true));
    reg.WriteInteger("ControllersDevice", 1);
    reg.WriteInteger("SyncInDevice", 7); // no such device: kept as it was
    reg.WriteFloat("SyncOffset", 12.5);
  }
  // Two output devices, so the stored OutDevice0 of 2 names a real one.
  MakeEngine({{"Out A", 2}, {"Out B", 4}});
  // Before RealTimeEngineCreate only defaults are in place; wave device ids here start at 1, and 0
  // means none.
  EXPECT_EQ(engine->OutDevice(0), 1) << "the first device by default";
  EXPECT_EQ(engine->InDevice(0), 1);
  // Reads the registry and corrects the values: output 4000 becomes 4096, input 5000 becomes 4096,
  // one whole output size; input count 12 becomes 4.
  engine->RealTimeEngineCreate();
  CXWaveStream& s = engine->WaveStream();
  EXPECT_EQ(engine->OutDevice(0), 2);
  EXPECT_EQ(engine->OutDevice(3), 0);
  EXPECT_EQ(engine->InDevice(0), 0);
  EXPECT_EQ(s.OutputBufferSize(), 4096);
  EXPECT_EQ(s.OutputBufferCount(), 3);
  EXPECT_EQ(s.InputBufferSize(), 4096) << "a whole multiple of the output size";
  EXPECT_EQ(s.InputBufferCount(), 4);
  EXPECT_FALSE(s.Overdrive());
  EXPECT_EQ(engine->ControllersInput().DeviceId(), 1);
  // MIDI ports are numbered from 0; the stored 7 is ignored and the first port stays.
  EXPECT_EQ(engine->SyncInput().DeviceId(), 0);
  EXPECT_DOUBLE_EQ(engine->GetSyncOffset(), 12.5);

  // Destroy writes the settings back, so a change made after Create must show in the file.
  engine->SetOutDevice(5, 1);
  engine->RealTimeEngineDestroy();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream", false));
  EXPECT_EQ(reg.ReadInteger("OutDevice0", -1), 2);
  EXPECT_EQ(reg.ReadInteger("OutDevice5", -1), 1);
  EXPECT_EQ(reg.ReadInteger("InDevice0", -1), 0);
  EXPECT_EQ(reg.ReadInteger("InputBufferSize"), 4096);
  EXPECT_EQ(reg.ReadInteger("OutputBufferCount"), 3);
  EXPECT_FALSE(reg.ReadBool("Overdrive", true));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\MidiAndSync", false));
  EXPECT_EQ(reg.ReadInteger("ControllersDevice", -1), 1);
  EXPECT_EQ(reg.ReadInteger("SyncInDevice", -1), 0);
  EXPECT_DOUBLE_EQ(reg.ReadFloat("SyncOffset"), 12.5);

  // A device that moved in the list is found again by its stored name.
  reg.WriteString("ControllersDeviceName", "Keys");
  // The controller's name was written under the MidiAndSync key opened above; this reopens the
  // wave key for the output name.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream", false));
  reg.WriteString("OutDeviceName0", "Out A");
  // Out A is now second. The controller's stored id is still 1, but "Keys" is port 0, so the 0
  // below shows the name won over the id.
  MakeEngine({{"Out B", 4}, {"Out A", 2}});
  engine->RealTimeEngineCreate();
  EXPECT_EQ(engine->OutDevice(0), 2);
  EXPECT_EQ(engine->ControllersInput().DeviceId(), 0);
}

// "(None)" is a choice that outlives the run: with ports present, neither input
// falls back to the first one, so nothing opens on a device never chosen.
TEST_F(RealTimeEngineTest, NoMidiDeviceStaysNoneAcrossARestart) {
  // On a fresh registry the controllers input takes port 0.
  MakeEngine();
  engine->RealTimeEngineCreate();
  ASSERT_EQ(engine->ControllersInput().DeviceId(), 0) << "the first port by default";
  // -1 for both uses means none; Destroy stores it.
  engine->SetMidiDevices(-1, -1);
  engine->RealTimeEngineDestroy();

  MakeEngine();
  engine->RealTimeEngineCreate();
  EXPECT_EQ(engine->ControllersInput().DeviceId(), -1);
  EXPECT_EQ(engine->SyncInput().DeviceId(), -1);
  EXPECT_FALSE(engine->CanEnableMidiControllers());
  EXPECT_FALSE(engine->CanChaseSync());
  EXPECT_EQ(midi.OpenCount(), 0);
}

// ---- Mapping and the buffer callback ------------------------------------------------

TEST_F(RealTimeEngineTest, SlotsOnOneStereoDeviceAreSummedIntoItsPair) {
  // Each of the eight slots names device 1, but only slots 1, 2 and 5 have outputs, so only those
  // are mapped.
  MakeEngine();
  ConstantInto(1, 0.125);
  ConstantInto(2, 0.25);
  ConstantInto(5, 0.0625);
  for (int k = 0; k < 8; ++k) engine->SetOutDevice(k, 1);
  ASSERT_TRUE(engine->Start());
  EXPECT_EQ(engine->WaveStream().OutputDeviceMask(), 1);
  EXPECT_EQ(engine->WaveStream().OutputDeviceChannels(0), 2);
  // All three share offset 0, the device's only pair.
  for (int k : {1, 2, 5}) EXPECT_EQ(engine->OutputOffsetOf(k), 0) << k;

  Pass p;
  Run(p, 256, 2000);
  // Slots are summed before conversion: 0.125 + 0.25 + 0.0625 = 0.4375, times 32767 is 14335.56,
  // truncated to 14335, in all 512 samples of 256 stereo frames.
  const int sum = static_cast<int>(0.4375f * 32767.0f);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(p.out[0][static_cast<std::size_t>(i)], sum) << i;
  // The snapshot of the pass run at 2000 is due only once the engine's clock reads 2000.
  clockMs = 2000;
  const TRealTimeEngineSnapshot snap = engine->CurrentSnapshot();
  // Each slot on the pair shows the pair's peak, the summed sample over 32768.
  for (int k : {1, 2, 5}) EXPECT_NEAR(snap.outputPeaks[k][0], sum / 32768.0, 1e-6) << k;
  // Slot 3 has no output in the document, so its meter stays at 0.
  EXPECT_EQ(snap.outputPeaks[3][0], 0.0f);
}

TEST_F(RealTimeEngineTest, PairsOfAnEightChannelDevice) {
  // Slots 1 and 3 are used; slot 2 names the device but is unused, so slot 3
  // gets pair 4-5, the device opens with 6 channels and pair 2-3 is silenced.
  MakeEngine({{"Octo", 8}});
  ConstantInto(1, 0.5);
  ConstantInto(3, -0.5);
  engine->SetOutDevice(0, 0);
  for (int k : {1, 2, 3}) engine->SetOutDevice(k, 1);
  ASSERT_TRUE(engine->Start());
  EXPECT_EQ(engine->WaveStream().OutputDeviceChannels(0), 6);
  Pass p;
  Run(p, 512, 2000);
  for (int f = 0; f < 512; ++f) {
    const std::int16_t* frame = &p.out[0][static_cast<std::size_t>(f * 6)];
    // 0.5 times 32767 is 16383.5, truncated to 16383.
    ASSERT_EQ(frame[0], 16383);
    ASSERT_EQ(frame[1], 16383);
    ASSERT_EQ(frame[2], 0);
    ASSERT_EQ(frame[3], 0);
    ASSERT_EQ(frame[4], -16383) << "toward zero";
    ASSERT_EQ(frame[5], -16383);
  }
}

// Slots 1 and 3 share device A; slot 2 is alone on device B.
TEST_F(RealTimeEngineTest, SlotsSharingAPairAreOrderedTogetherAcrossDevices) {
  MakeEngine({{"A", 2}, {"B", 2}});
  ConstantInto(1, 0.25);
  ConstantInto(2, 0.5);
  ConstantInto(3, 0.25);
  engine->SetOutDevice(0, 0);
  engine->SetOutDevice(1, 1);
  engine->SetOutDevice(2, 2);
  engine->SetOutDevice(3, 1);
  ASSERT_TRUE(engine->Start());
  // Slots on the same device follow each other in the order, 1 then 3, before slot 2's device.
  EXPECT_EQ(engine->OutputOrder(0), 1);
  EXPECT_EQ(engine->OutputOrder(1), 3);
  EXPECT_EQ(engine->OutputOrder(2), 2);
  // Slot 0 names no device, so no stream slot belongs to it.
  EXPECT_EQ(engine->OutputDeviceSlotOf(0), -1);
  // Slot 2's device opens on the stream's second slot, which the next line checks holds device 2.
  EXPECT_EQ(engine->OutputDeviceSlotOf(2), 1);
  EXPECT_EQ(engine->WaveStream().OutputDevices(1), 2);
  Pass p;
  Run(p, 256, 2000);
  // Slots 1 and 3 add up on device A's pair: 0.25 + 0.25 = 0.5, truncated to 16383.
  EXPECT_EQ(p.out[0][0], static_cast<std::int16_t>(0.5f * 32767.0f));
  EXPECT_EQ(p.out[1][0], static_cast<std::int16_t>(0.5f * 32767.0f));
}

TEST_F(RealTimeEngineTest, ConversionClampsAndAuxInputsReadTheirPair) {
  // A four-channel input device, so input slots can take pairs 0-1 and 2-3 of it.
  MakeEngine({{"Out", 2}}, {{"In", 4}});
  // AuxIn2 reads input slot 2, which takes pair 2-3 below.
  PFContraption* in = Make("AuxIn2");
  PFContraption* out = Make("AuxOut1");
  ASSERT_TRUE(doc.Connect(in, 0, out, 0));
  ASSERT_TRUE(doc.Connect(in, 1, out, 1));
  // Slot 3 shares device 1 and its pair with slot 1, so the two sums meet there.
  ConstantInto(3, 1.5);
  engine->SetOutDevice(0, 0);
  engine->SetOutDevice(1, 1);
  engine->SetOutDevice(3, 1);
  engine->SetInDevice(0, 0);
  engine->SetInDevice(1, 1); // names the device, unused: takes pair 0-1
  engine->SetInDevice(2, 1); // pair 2-3
  ASSERT_TRUE(engine->Start());
  EXPECT_EQ(engine->WaveStream().InputDeviceChannels(0), 4);

  Pass p;
  // Filled before Run, which then keeps it: pair 2-3 carries 16384 (0.5) and -32768 (-1.0), pair
  // 0-1 zero.
  p.in[0].assign(256 * 4, 0);
  for (int f = 0; f < 256; ++f) {
    p.in[0][static_cast<std::size_t>(f * 4 + 2)] = 16384;
    p.in[0][static_cast<std::size_t>(f * 4 + 3)] = -32768;
  }
  engine->SetOutDevice(3, 2); // not seen until the next start
  Run(p, 256, 2000);
  // Slot 1 plays the input (0.5, -1.0) summed with slot 3's 1.5: the left
  // sum is beyond full scale and clamped.
  EXPECT_EQ(p.out[0][0], 32767);
  // Right: -1.0 + 1.5 = 0.5, truncated to 16383.
  EXPECT_EQ(p.out[0][1], 16383);
  clockMs = 2000;
  // Due because clockMs now equals the pass's time.
  const TRealTimeEngineSnapshot snap = engine->CurrentSnapshot();
  EXPECT_NEAR(snap.inputPeaks[2][0], 16384.0 / 32766.0, 1e-6);
  EXPECT_NEAR(snap.inputPeaks[2][1], 32768.0 / 32766.0, 1e-6);
  // The left output peak is the clamped 32767.
  EXPECT_NEAR(snap.outputPeaks[1][0], 32767.0 / 32768.0, 1e-6);
  EXPECT_NEAR(snap.outputPeaks[3][1], 16383.0 / 32768.0, 1e-6) << "slots sharing a pair share its meter";
}

TEST_F(RealTimeEngineTest, SoundInPlaysItsFileWithoutADeviceOrItsDevicePair) {
  MakeEngine({{"Out", 2}}, {{"In", 4}});
  wavetest::TempDir dir;
  const std::string path = dir.File("in.wav");
  // A stereo ramp of 1000 frames, read in place of the device while UseADC is false.
  soundio::WriteStereo(path, soundio::Ramp(1000));
  PFContraption* in = Make("SoundIn");
  PFContraption* out = Make("SoundOut");
  PFSoundIn& soundIn = ProcessorOf<PFSoundIn>(in);
  soundIn.UseADC.SetValue(false);
  soundIn.InputFile.SetValue(path);
  {
    // PropertiesChanged runs under the graph lock, the lock the callback's graph uses.
    std::lock_guard guard(doc.GetGraph()->lock);
    soundIn.PropertiesChanged();
  }
  soundIn.Active.SetValue(true);
  ASSERT_TRUE(doc.Connect(in, 0, out, 0));
  ASSERT_TRUE(doc.Connect(in, 1, out, 1));
  // Input slot 1 would take pair 2-3, but the file replaces the device, so no input device opens
  // at all.
  engine->SetInDevice(1, 1); // slot 0 takes pair 0-1, slot 1 would take 2-3
  ASSERT_TRUE(engine->Start());
  EXPECT_TRUE(engine->SoundOutInUse());
  EXPECT_EQ(engine->WaveStream().InputDeviceMask(), 0) << "the file needs no device";
  // SoundOut plays on slot 0, whose default device is the first.
  EXPECT_EQ(engine->OutputDeviceSlotOf(0), 0);

  Pass p;
  Run(p, 256, 2000);
  EXPECT_EQ(p.out[0][0], static_cast<std::int16_t>(1.0f / 32767.0f * 32767.0f));
  // The right sample of frame 255, the last frame of the pass.
  EXPECT_EQ(p.out[0][2 * 255 + 1], -256);
  clockMs = 2000;
  // The input meters show the file's samples even with no input device open.
  EXPECT_NEAR(engine->CurrentSnapshot().inputPeaks[0][0], 256.0 / 32767.0, 1e-6) << "the file's peaks";

  // Back to the device: the used inputs changed, so audio restarts with it.
  soundIn.UseADC.SetValue(true);
  // UseADC changed which inputs are used, so audio restarts; only slot 0 is used, so the device
  // opens with just its first pair, 2 channels.
  engine->RestartIfIOChanged();
  EXPECT_EQ(engine->WaveStream().InputDeviceMask(), 1);
  EXPECT_EQ(engine->WaveStream().InputDeviceChannels(0), 2);
  Pass q;
  // Filled before Run so Run keeps it; inputs are divided by 32768 and outputs multiplied by
  // 32767, hence the truncated values checked below.
  q.in[0].assign(512, 0);
  for (int f = 0; f < 256; ++f) {
    q.in[0][static_cast<std::size_t>(2 * f)] = 8192;
    q.in[0][static_cast<std::size_t>(2 * f + 1)] = -4096;
  }
  Run(q, 256, 3000);
  EXPECT_EQ(q.out[0][0], static_cast<std::int16_t>(8192.0f / 32768.0f * 32767.0f));
  EXPECT_EQ(q.out[0][1], static_cast<std::int16_t>(-4096.0f / 32768.0f * 32767.0f));
}

TEST_F(RealTimeEngineTest, AMappedSlotThatStopsGivingSamplesIsSilenced) {
  MakeEngine();
  PFContraption* out = ConstantInto(1, 0.5);
  engine->SetOutDevice(1, 1);
  ASSERT_TRUE(engine->Start());
  Pass p;
  Run(p, 256, 2000);
  EXPECT_EQ(p.out[0][0], 16383);
  // Audio keeps running on the mapping made at Start.
  doc.DeleteContraption(out); // audio keeps running on the old mapping
  // Refilled with Marker so zeros below prove the callback wrote silence for the slot and did not
  // skip it.
  std::fill(p.out[0].begin(), p.out[0].end(), Marker);
  Run(p, 256, 2006);
  for (std::int16_t v : p.out[0]) ASSERT_EQ(v, 0);
}

TEST_F(RealTimeEngineTest, AFailedStartLeavesAudioOffAndNoLockHeld) {
  // Opening any output throws, so Start fails when it opens its device.
  struct Gone final : NullWaveSystem {
    Gone() : NullWaveSystem(Pacing::Stepped) {}
    std::unique_ptr<WaveDevice> OpenOutput(int, int, WaveDoneProc, void*) override {
      throw EWaveOutError(WaveErrBadDeviceId, "The output device is gone.");
    }
  } gone;
  ConstantInto(1, 0.5);
  // A second engine on the failing devices; the fixture's engine is not made here.
  TRealTimeEngine failing(gone, midi, server, post);
  failing.SetOutDevice(1, 1);
  try {
    // The device error leaves Start as an exception, not a false return.
    failing.Start();
    FAIL() << "the device error reaches the caller";
  } catch (const EWaveOutError& e) {
    EXPECT_STREQ(e.what(), "The output device is gone.");
    // Where the caller would show its message box, the graph is free.
    EXPECT_TRUE(GraphLockFreeElsewhere());
  }
  // Afterwards neither the engine nor its stream counts as running.
  EXPECT_FALSE(failing.IsActive());
  EXPECT_FALSE(failing.WaveStream().Active());
}

TEST_F(RealTimeEngineTest, NoOutputDeviceStartsNoStreamButAudioIsOn) {
  MakeEngine();
  ConstantInto(2, 0.5);
  // Slot 2 is the used slot and names no device here, so the stream has nothing to open.
  engine->SetOutDevice(0, 0);
  ASSERT_TRUE(engine->Start());
  EXPECT_TRUE(engine->IsActive());
  EXPECT_FALSE(engine->WaveStream().Active());
  // Stop succeeds though no stream ran.
  EXPECT_TRUE(engine->Stop());
  EXPECT_FALSE(engine->IsActive());
}

TEST_F(RealTimeEngineTest, NothingStartsTheDevicesWhileTheDocumentIsRenderedOffline) {
  MakeEngine();
  ConstantInto(1, 0.5);
  engine->SetOutDevice(1, 1);
  // The engine plays the current document, which must be this fixture's.
  ASSERT_EQ(CurrentDocument(), &doc);
  {
    // While this object lives, Start returns false and nothing opens.
    const SXOfflineRender exporting(*doc.GetGraph());
    EXPECT_FALSE(engine->Start());
    EXPECT_FALSE(engine->IsActive());
    EXPECT_FALSE(engine->WaveStream().Active());
  }
  ASSERT_TRUE(engine->Start());
  EXPECT_TRUE(engine->WaveStream().Active());
  // The stream is active with queued buffers, so stopping needs stepping.
  StopWhileStepping();
}

TEST_F(RealTimeEngineTest, RestartOnlyWhenTheUsedSlotsChanged) {
  MakeEngine({{"A", 2}, {"B", 2}});
  ConstantInto(1, 0.5);
  engine->SetOutDevice(1, 1);
  engine->SetOutDevice(2, 2);
  // Restarts only a running engine; with audio off it starts nothing.
  engine->RestartIfIOChanged();
  EXPECT_FALSE(engine->IsActive()) << "an inactive engine is not started";
  ASSERT_TRUE(engine->Start());
  // Slot 2 names device B but has no output yet, so only A opens.
  EXPECT_EQ(engine->WaveStream().OutputDeviceMask(), 1);
  engine->RestartIfIOChanged();
  // No change in the used slots, so no restart and slot 2 still has no stream slot.
  EXPECT_EQ(engine->OutputDeviceSlotOf(2), -1);
  ConstantInto(2, 0.5);
  // Slot 2 now has an output, which changes the used slots: audio restarts and opens B too.
  engine->RestartIfIOChanged();
  EXPECT_TRUE(engine->IsActive());
  EXPECT_EQ(engine->OutputDeviceSlotOf(2), 1);
  EXPECT_EQ(engine->WaveStream().OutputDeviceMask(), 3);
}

TEST_F(RealTimeEngineTest, AnErrorInTheGraphSilencesTheBufferAndIsReportedWithTheLockFree) {
  MakeEngine();
  PFContraption* bad = Make("RtThrower");
  PFContraption* out = Make("AuxOut1");
  ASSERT_TRUE(doc.Connect(bad, 0, out, 0));
  engine->SetOutDevice(1, 1);
  ASSERT_TRUE(engine->Start());
  Pass p;
  Run(p, 256, 2000);
  // The failed pass writes zeros over the Marker in every sample.
  for (std::int16_t v : p.out[0]) ASSERT_EQ(v, 0);
  // Checked right after the failure: the pass has let go of the graph lock before the error is
  // taken.
  EXPECT_TRUE(GraphLockFreeElsewhere());
  std::string text;
  // The error text is kept until taken; a second take finds nothing.
  ASSERT_TRUE(engine->TakeProcessError(text));
  EXPECT_EQ(text, "plug-in fault");
  EXPECT_FALSE(engine->TakeProcessError(text));
}

// ---- Snapshots and MIDI dispatch ----------------------------------------------------

TEST_F(RealTimeEngineTest, SnapshotsComeDueWithTheirAudioAcrossTheClockWrap) {
  MakeEngine({{"Out", 2}}, {{"In", 2}}, 4096); // four blocks per buffer
  ConstantInto(1, 0.5);
  engine->SetOutDevice(1, 1);
  doc.SetTempo(90.0);
  ASSERT_TRUE(engine->Start());
  // Before any pass, the snapshot carries no peaks, the document's tempo and a stopped clock.
  clockMs = 0xFFFFFFF0u;
  TRealTimeEngineSnapshot s = engine->CurrentSnapshot();
  EXPECT_EQ(s.outputPeaks[1][0], 0.0f);
  EXPECT_NEAR(s.tempo, 90.0, 1e-9);
  EXPECT_FALSE(s.clockRunning);

  // Three buffers of 4 blocks: snapshots at blocks 0 and 8, due at T and T + 46.
  const std::uint32_t t = 0xFFFFFFF0u;
  Pass p;
  // Three passes of 1024 frames, stamped 23 ms apart: t, t + 23 and t + 46.
  for (int i = 0; i < 3; ++i) Run(p, 1024, t + static_cast<std::uint32_t>(i * 23));
  // One millisecond early, nothing is due yet.
  clockMs = t - 1;
  EXPECT_EQ(engine->CurrentSnapshot().outputPeaks[1][0], 0.0f) << "not due yet";
  clockMs = t;
  s = engine->CurrentSnapshot();
  EXPECT_NEAR(s.outputPeaks[1][0], 16383.0 / 32768.0, 1e-6);
  EXPECT_EQ(s.dueTime, t);
  clockMs = t + 45;
  EXPECT_EQ(engine->CurrentSnapshot().dueTime, t);
  // Numerically 30 is below t, yet the comparison treats t + 46 as later, so the wrap does not
  // hide the second snapshot.
  clockMs = t + 46; // past the wrap
  EXPECT_EQ(engine->CurrentSnapshot().dueTime, t + 46u);
}

// Until the first block's snapshot comes due, the clock stands where the
// document has it when audio starts: a restart after an export, or Play from
// bar 24, never shows bar 0 meanwhile.
TEST_F(RealTimeEngineTest, BeforeTheFirstSnapshotTheClockStandsWhereTheDocumentHasIt) {
  MakeEngine();
  for (const bool running : {false, true}) {
    // Bar 24 at 96 ticks a bar, plus half a tick between 30 and 31.
    doc.SetClockPosition(24 * 96 + 30.5);
    if (running) doc.StartClock();
    ASSERT_TRUE(engine->Start());
    const TRealTimeEngineSnapshot s = engine->CurrentSnapshot();
    // The snapshot's position holds whole ticks, 30.5 truncated to 30.
    EXPECT_EQ(s.clockPosition, 24 * 96 + 30) << running;
    EXPECT_EQ(s.clockRunning, running);
    // Stopped before the next round so the next Start begins afresh.
    engine->Stop();
  }
}

TEST_F(RealTimeEngineTest, ControllerEventsAreDispatchedPerBlockOneBufferLate) {
  // Notes, at each event it receives, how many blocks the counter had reached, so its position
  // among the blocks shows.
  struct Recorder final : PFMidiControlClient {
    explicit Recorder(PFMidiControlServer& s) : PFMidiControlClient(s) {}
    // Detaches before the server goes, as the server outlives this local object only till the end
    // of the test.
    ~Recorder() override { Detach(); }
    void Receive(int) override {
      std::lock_guard guard(Counter().mutex);
      blocks.push_back(Counter().blocks);
    }
    std::vector<int> blocks;
  } recorder(server);
  // Listens for control 70, a 7-bit control change, on channel index 0.
  ASSERT_TRUE(recorder.SetSource(PFMidiControlServer::ControlChange7, 0, 70));

  MakeEngine({{"Out", 2}}, {{"In", 2}}, 4096); // 4 blocks, 24 ms
  PFContraption* gen = Make("TestGen");
  // The RtCounter lets each block be told apart; ConstantInto gives slot 1 an output so the stream
  // opens.
  ASSERT_TRUE(doc.Connect(gen, 0, Make("RtCounter"), 0));
  ConstantInto(1, 0.5);
  engine->SetOutDevice(1, 1);
  ASSERT_TRUE(engine->Start());

  // Block b delivers what arrived up to now - 24 ms + (b + 1) blocks.
  clockMs = 50000;
  // With 256 frames at 44100 Hz a block is about 5.8 ms. Block 0's limit, about 49981.8, passes
  // 49981; block 1's, about 49987.6, passes none; block 2's passes 49990; block 3's, about
  // 49999.2, passes 49999 and leaves 50000 queued.
  for (std::uint32_t stamp : {50000u - 19u, 50000u - 10u, 50000u - 1u, 50000u})
    server.HandleMidiMessage(0xB0, 70, 1, stamp);
  const int before = Counter().Now();
  Pass p;
  Run(p, 1024, 50000);
  ASSERT_EQ(recorder.blocks.size(), 3u);
  EXPECT_EQ(recorder.blocks[0] - before, 0);
  EXPECT_EQ(recorder.blocks[1] - before, 2);
  EXPECT_EQ(recorder.blocks[2] - before, 3);
  EXPECT_EQ(server.QueuedEvents(), 1);
}

// ---- MIDI clock chase -----------------------------------------------------------------

class ChaseTest : public RealTimeEngineTest {
protected:
  // 16384-byte buffers give 4096 frames, the size passed to ChaseSync below, in 16 blocks of 256.
  ChaseTest() {
    MakeEngine({{"Out", 2}}, {{"In", 2}}, 16384);
    // Both uses on source 1, "Clock", where Send writes.
    engine->SetMidiDevices(1, 1); // one device for both uses
    EXPECT_TRUE(engine->EnableChaseSync());
  }
  // Sends raw MIDI bytes on source 1, stamped ms.
  void Send(std::initializer_list<std::uint8_t> bytes, std::uint32_t ms) {
    EXPECT_TRUE(midi.Send(1, bytes, ms));
  }
};

TEST_F(ChaseTest, TheTableGlidesFromBothEndsSoThePositionMeetsTheClock) {
  doc.SetTempo(100.0); // the document runs slower than the clock's 120
  // 0xFA starts the clock, then four 0xF8 ticks at 1000, 1021, 1042 and 1063.
  Send({0xFA}, 1000);
  for (int i = 0; i < 4; ++i) Send({0xF8}, 1000 + 21 * static_cast<std::uint32_t>(i));
  const double tempo = engine->SyncInput().LatestSyncState().tempo;
  // The chase works in clock ticks: k ticks per ms, and nominal samples per tick at the tempo the
  // input measured.
  const double k = tempo * 0.0004;
  const double nominal = 44100.0 / (tempo / 60.0 * 24.0);

  // 1100 is 37 ms after the last tick at 1063, so the start position is 37 k past the count of 3
  // there.
  engine->ChaseSync(4096, 1100);
  EXPECT_TRUE(engine->Chasing());
  EXPECT_TRUE(doc.IsClockRunning());
  const double start = (1100.0 - 1063.0) * k + 3.0;
  EXPECT_NEAR(doc.GetClockPosition(), start, 1e-9);
  // The start is posted once; the later call below posts nothing.
  EXPECT_EQ(Delivered(), std::vector<unsigned>{PFWM_SYNC_STARTED});

  // Let the clock fall behind a little, as a slow document would.
  doc.SetClockPosition(start - 0.5);
  engine->ChaseSync(4096, 1100);
  // 16 entries, one per block of 256 frames in the 4096-frame buffer; the last settles on the
  // clock's nominal rate.
  const double* table = engine->ChaseTable();
  EXPECT_DOUBLE_EQ(table[15], nominal);
  const double spt = doc.GetSamplesPerTick();
  for (int i = 0; i < 7; ++i) {
    // Each front entry halves the gap, so it moves away from the old rate.
    EXPECT_LT(table[i], i == 0 ? spt : table[i - 1]) << i;
  }
  double ticks = 0.0;
  // Each block advances 256 over its entry ticks; summed over 16 blocks this reaches the clock's
  // position at the buffer's end, 4096 frames (about 92.9 ms) after 1100.
  for (int b = 0; b < 16; ++b) ticks += 256.0 / table[b];
  const double target = (4096.0 * 1000.0 / 44100.0 + 1100.0 - 1063.0) * k + 3.0;
  EXPECT_NEAR(start - 0.5 + ticks, target, 1e-9) << "the position meets the clock at the buffer's end";
  EXPECT_TRUE(Delivered().empty());
}

TEST_F(ChaseTest, AJumpRelocatesAndAStopStopsTheTransport) {
  Send({0xFA}, 1000);
  engine->ChaseSync(4096, 1000);
  ASSERT_TRUE(engine->Chasing());
  Delivered();

  // Far ahead is too much to glide, so the chase moves the position at once.
  doc.SetClockPosition(500.0); // far ahead of the clock
  doc.SetSamplesPerTick(3000.0);
  engine->ChaseSync(4096, 1010);
  const double k = 120.0 * 0.0004;
  // 10 ms after the start at 1000 at tempo 120: 10 k less one tick.
  EXPECT_NEAR(doc.GetClockPosition(), 10.0 * k - 1.0, 1e-9);
  // The nominal rate at 120: 44100 / (120 / 60 × 24) = 44100 / 48 = 918.75.
  EXPECT_NEAR(doc.GetSamplesPerTick(), 918.75, 1e-9);

  // 0xFC stops the clock; the next chase stops the transport.
  Send({0xFC}, 1020);
  engine->ChaseSync(4096, 1030);
  EXPECT_FALSE(engine->Chasing());
  EXPECT_FALSE(doc.IsClockRunning());
  EXPECT_EQ(Delivered(), std::vector<unsigned>{PFWM_SYNC_STOPPED});
  // Already stopped, so the stop message is not posted again.
  engine->ChaseSync(4096, 1040);
  EXPECT_TRUE(Delivered().empty()) << "posted once";
}

TEST_F(ChaseTest, DisablingWhileChasingLeavesTheTransportRunningWithoutAMessage) {
  Send({0xFA}, 1000);
  engine->ChaseSync(4096, 1000);
  Delivered();
  // Disabling stops the chase without stopping the document's clock and posts nothing.
  EXPECT_TRUE(engine->DisableChaseSync());
  engine->ChaseSync(4096, 1010);
  EXPECT_FALSE(engine->Chasing());
  EXPECT_TRUE(doc.IsClockRunning());
  EXPECT_TRUE(Delivered().empty());
}

TEST_F(ChaseTest, TheBufferCallbackRunsEachBlockAtItsTableRate) {
  ConstantInto(1, 0.0);
  engine->SetOutDevice(1, 1);
  ASSERT_TRUE(engine->Start());
  doc.SetTempo(100.0);
  Send({0xFA}, 1000);
  for (int i = 0; i < 4; ++i) Send({0xF8}, 1000 + 21 * static_cast<std::uint32_t>(i));
  Pass p;
  // A 4096-frame pass at 1100 chases inside the callback; the rate it leaves is the table's last
  // entry.
  Run(p, 4096, 1100);
  ASSERT_TRUE(engine->Chasing());
  EXPECT_DOUBLE_EQ(doc.GetSamplesPerTick(), engine->ChaseTable()[15]);
  clockMs = 1100;
  // The snapshot of that pass is due at 1100 and shows the chase.
  EXPECT_TRUE(engine->CurrentSnapshot().chasing);
}

// ---- MIDI inputs -----------------------------------------------------------------------

TEST_F(RealTimeEngineTest, EveryInputInUseIsOpenOnItsOwnDeviceAfterAChange) {
  MakeEngine();
  ASSERT_TRUE(engine->CanEnableMidiControllers());
  ASSERT_TRUE(engine->CanChaseSync());
  ASSERT_TRUE(engine->EnableMidiControllers());
  ASSERT_TRUE(engine->EnableChaseSync());
  // Both uses default to port 0 and share one open input.
  EXPECT_EQ(midi.OpenCount(), 1) << "both uses share device 0";

  // The controllers move to device 1; sync stays on 0 and must stay heard.
  engine->SetMidiDevices(1, 0);
  // Controllers on port 1 and sync on port 0 need two open inputs.
  EXPECT_EQ(midi.OpenCount(), 2);
  // A start on port 0 reaches the sync input, and a control change on port 1 reaches the server's
  // queue.
  EXPECT_TRUE(midi.Send(0, {0xFA}, 5));
  EXPECT_TRUE(engine->SyncInput().SyncValid());
  EXPECT_TRUE(midi.Send(1, {0xB0, 70, 9}, 5));
  EXPECT_EQ(server.QueuedEvents(), 1);
  EXPECT_FALSE(engine->ControllersInput().SyncValid()) << "the controllers input is on device 1";

  // Unchanged ids change nothing (a reopened input would lose its sync).
  engine->SetMidiDevices(1, 0);
  EXPECT_TRUE(engine->SyncInput().SyncValid());

  // Both on device 1: one input open, the other closed.
  engine->SetMidiDevices(1, 1);
  EXPECT_EQ(midi.OpenCount(), 1);
  EXPECT_FALSE(engine->SyncInput().IsOpen());
  EXPECT_TRUE(midi.Send(1, {0xFA}, 6));
  EXPECT_TRUE(engine->ControllersInput().SyncValid());

  ASSERT_TRUE(engine->DisableMidiControllers());
  EXPECT_EQ(midi.OpenCount(), 1) << "still open for chase sync";
  ASSERT_TRUE(engine->DisableChaseSync());
  EXPECT_EQ(midi.OpenCount(), 0);

  // A new sync device while chase sync is off keeps it off.
  engine->SetMidiDevices(1, 0);
  EXPECT_FALSE(engine->ChaseSyncEnabled());
  EXPECT_EQ(midi.OpenCount(), 0);
}

TEST_F(RealTimeEngineTest, ADeviceThatWillNotOpenLeavesTheUseDisabled) {
  // Port 0 refuses to open, and both uses default to it.
  midi.SetOpenable(0, false);
  MakeEngine();
  EXPECT_FALSE(engine->EnableMidiControllers());
  EXPECT_FALSE(engine->MidiControllersEnabled());
  // On failure the error is kept and no handler is left installed.
  EXPECT_FALSE(engine->ControllersInput().LastError().empty());
  EXPECT_EQ(engine->ControllersInput().ChannelMessageHandler(), nullptr);
  EXPECT_FALSE(engine->EnableChaseSync());
  EXPECT_FALSE(engine->ChaseSyncEnabled());
}

// ---- Preview --------------------------------------------------------------------------

class PreviewTest : public RealTimeEngineTest {
protected:
  // A 16-bit file at 44100 Hz of `frames` frames, every sample `value`.
  std::string File(int channels, int frames, int value) {
    // The name carries the channel and frame counts, so each case gets its own file.
    std::string name = "p";
    name += std::to_string(channels) + "-" + std::to_string(frames) + ".wav";
    const std::string path = dir.File(name);
    wavetest::WriteBytes(
        path,
        wavetest::Riff({wavetest::Fmt(1, static_cast<std::uint32_t>(channels), 44100, 16),
                        wavetest::Chunk("data", wavetest::Samples16(std::vector<int>(
                                                    static_cast<std::size_t>(channels * frames), value)))}));
    return path;
  }

  // Like Delivered, but for the dialog, the receiver the preview was given.
  std::vector<unsigned> PreviewMessages() {
    post.Deliver();
    return std::exchange(dialog.messages, {});
  }

  wavetest::TempDir dir;
  Window dialog;
};

TEST_F(PreviewTest, WithAudioOffEachDeviceIsOpenedOnceForTheFilesChannels) {
  // opened lists the devices the stream should hold, in stream slot order, with the channels each
  // opens.
  struct Case {
    int fileChannels;
    std::array<int, 8> outDevices;
    std::vector<std::pair<int, int>> opened; // device, channels per device slot
  } cases[] = {
      {1, {1, 2, 0, 0, 0, 0, 0, 0}, {{1, 2}}},
      {4, {1, 1, 2, 0, 0, 0, 0, 0}, {{1, 2}, {2, 2}}}, // slot 1 repeats device 1
      {3, {0, 2, 1, 0, 0, 0, 0, 0}, {{2, 4}}},         // rounded up to 4
      {6, {3, 0, 1, 0, 0, 0, 0, 3}, {{3, 6}}},
      {20, {3, 2, 1, 0, 0, 0, 0, 0}, {{3, 8}, {2, 4}, {1, 2}}},
  };
  // Device ids 1, 2, 3 are the stereo, quad and octo devices; 0 names none.
  MakeEngine({{"Stereo", 2}, {"Quad", 4}, {"Octo", 8}});
  for (const Case& c : cases) {
    for (int k = 0; k < 8; ++k) engine->SetOutDevice(k, c.outDevices[static_cast<std::size_t>(k)]);
    // With audio off, the preview opens its own stream on the output slots' devices.
    engine->PlaySoundfile(0, File(c.fileChannels, 100, 1000), nullptr);
    CXWaveStream& s = engine->WaveStream();
    ASSERT_TRUE(s.Active()) << c.fileChannels;
    // Opened devices fill stream slots from 0 with no gaps, so n of them give the mask (1 << n) -
    // 1.
    EXPECT_EQ(s.OutputDeviceMask(), (1 << c.opened.size()) - 1) << c.fileChannels;
    // A preview opens no inputs.
    EXPECT_EQ(s.InputDeviceMask(), 0);
    for (std::size_t j = 0; j < c.opened.size(); ++j) {
      EXPECT_EQ(s.OutputDevices(static_cast<int>(j)), c.opened[j].first) << c.fileChannels << " slot " << j;
      EXPECT_EQ(s.OutputDeviceChannels(static_cast<int>(j)), c.opened[j].second)
          << c.fileChannels << " slot " << j;
    }
    // Stopping the preview closes the stream before the next case.
    engine->StopSoundfile();
    EXPECT_FALSE(s.Active());
  }
}

TEST_F(PreviewTest, OnItsOwnStreamTheEndIsPostedOnceAndTheStreamStaysUntilStopped) {
  MakeEngine();
  std::vector<std::int16_t> played;
  // Called with each buffer the device plays, on the thread that steps, here this one.
  devices->SetPlayedHook([&](int, const std::int16_t* s, std::uint32_t frames, int channels) {
    played.insert(played.end(), s, s + frames * static_cast<std::uint32_t>(channels));
  });
  const PFMessagePost::ReceiverId id = post.Attach(dialog);
  // 300 frames fit in the two 256-frame buffers, so the file's end is reached while filling them.
  engine->PlaySoundfile(id, File(1, 300, 1000), nullptr);
  ASSERT_TRUE(engine->WaveStream().Active());
  // Both buffers were filled before the devices started, without a fade-in.
  devices->Step(256);
  ASSERT_GE(played.size(), 512u);
  EXPECT_EQ(played[0], 1000);
  EXPECT_EQ(played[511], 1000);
  EXPECT_EQ(PreviewMessages(), std::vector<unsigned>{PFWM_SOUNDFILE_ENDED});
  // The stream stays open after the end until StopSoundfile.
  EXPECT_TRUE(engine->WaveStream().Active());
  // The end is posted once.
  EXPECT_TRUE(PreviewMessages().empty());
  engine->StopSoundfile();
  EXPECT_FALSE(engine->WaveStream().Active());
  EXPECT_FALSE(engine->PreviewPlaying());
  post.Detach(id);
}

TEST_F(PreviewTest, MixedIntoRunningAudioUntilItsEnd) {
  MakeEngine();
  ConstantInto(1, 0.25);
  engine->SetOutDevice(1, 1);
  const PFMessagePost::ReceiverId id = post.Attach(dialog);
  // Started with audio off, it goes on mixed once audio starts. Its own
  // stream filled its two buffers (512 frames) before audio took over.
  engine->PlaySoundfile(id, File(1, 800, 1000), nullptr);
  ASSERT_TRUE(engine->Start());
  EXPECT_TRUE(engine->PreviewPlaying());
  Pass p;
  Run(p, 256, 2000);
  // 0.25 × 32767 truncated to 8191; the file's 1000 adds to it.
  const std::int16_t gen = static_cast<std::int16_t>(0.25f * 32767.0f);
  EXPECT_EQ(p.out[0][0], gen + 1000);
  EXPECT_EQ(p.out[0][511], gen + 1000);
  EXPECT_TRUE(PreviewMessages().empty());
  Run(p, 256, 2006); // frames 768 to 1023: the file ends at 800
  EXPECT_EQ(p.out[0][2 * 31], gen + 1000);
  // Frame 800 is the 33rd of this pass, index 32, the first without the file.
  EXPECT_EQ(p.out[0][2 * 32], gen);
  EXPECT_EQ(PreviewMessages(), std::vector<unsigned>{PFWM_SOUNDFILE_ENDED});
  EXPECT_FALSE(engine->PreviewPlaying());
  // After the end, only the generator plays and nothing more is posted.
  Run(p, 256, 2012);
  EXPECT_EQ(p.out[0][0], gen);
  EXPECT_TRUE(PreviewMessages().empty());
  post.Detach(id);
}

// ---- Through the stream -----------------------------------------------------------------

TEST_F(RealTimeEngineTest, ADocumentPlaysThroughTheSteppedStream) {
  MakeEngine({{"Out", 2}}, {{"In", 2}}, 4096);
  // Three output buffers of 1024 frames, four blocks each, all silent at the start.
  engine->WaveStream().SetOutputBuffers(3, 4096);
  PFContraption* gen = Make("TestGen");
  ASSERT_TRUE(doc.Connect(gen, 0, Make("RtCounter"), 0));
  ConstantInto(1, 0.25);
  engine->SetOutDevice(1, 1);
  // The hook runs on the stream's thread while this thread reads played, so both take this mutex.
  std::mutex playedMutex;
  std::vector<std::int16_t> played;
  devices->SetPlayedHook([&](int, const std::int16_t* s, std::uint32_t frames, int channels) {
    std::lock_guard guard(playedMutex);
    played.insert(played.end(), s, s + frames * static_cast<std::uint32_t>(channels));
  });
  ASSERT_TRUE(engine->Start());
  int blocks = Counter().Now();
  // Each step plays one buffer and frees it for refilling; the refill runs four blocks, which the
  // wait counts.
  for (int pass = 0; pass < 5; ++pass) {
    devices->Step(1024);
    ASSERT_TRUE(Counter().WaitFor(blocks += 4));
  }
  // The first three buffers played the silence queued at the start; the
  // next ones carry the document's output.
  {
    std::lock_guard guard(playedMutex);
    const std::int16_t want = static_cast<std::int16_t>(0.25f * 32767.0f);
    // The first three buffers are silent, so the value must come from a later one.
    EXPECT_NE(std::find(played.begin(), played.end(), want), played.end());
  }
  EXPECT_FALSE(engine->TakeDropoutFlag());
  EXPECT_EQ(engine->DropoutCount(), 0);
  StopWhileStepping();
}

// Every dropout the stream reports is counted, not just flagged: the outputs
// run dry twice (both buffers back before the thread can look).
TEST_F(RealTimeEngineTest, EveryDropoutTheStreamReportsIsCounted) {
  // 1024 bytes is one block per buffer, with two buffers.
  MakeEngine({{"Out", 2}}, {{"In", 2}}, 1024);
  PFContraption* gen = Make("TestGen");
  ASSERT_TRUE(doc.Connect(gen, 0, Make("RtCounter"), 0));
  ConstantInto(1, 0.25);
  engine->SetOutDevice(1, 1);
  ASSERT_TRUE(engine->Start());
  int blocks = Counter().Now();
  CXWaveStream& stream = engine->WaveStream();
  for (int pass = 0; pass < 2; ++pass) {
    // Holding the stream lock while both buffers play keeps the engine from refilling them, so the
    // outputs run dry.
    stream.Lock();
    devices->Step(2 * 256);
    stream.Unlock();
    // The next refill runs one block; waiting for it keeps the two passes apart.
    ASSERT_TRUE(Counter().WaitFor(++blocks));
  }
  stream.Lock(); // the pass holds the lock until its buffers are queued
  stream.Unlock();
  EXPECT_EQ(engine->DropoutCount(), 2);
  EXPECT_TRUE(engine->TakeDropoutFlag());
  EXPECT_FALSE(engine->TakeDropoutFlag()) << "the flag is taken once";
  StopWhileStepping();
  EXPECT_EQ(engine->DropoutCount(), 2) << "a stop that runs its buffers out adds none";
}

} // namespace
