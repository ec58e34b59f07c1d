// Cost of the engine's buffer callback as a share of the buffer's duration:
// a document with all sixteen input and output slots on one 16-channel device
// pair by pair, and one with 200 bus contraptions in chains between the aux
// slots. Last, the engine on a null device paced by real time, comparing the
// stream's own load figure with the process's CPU time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

#include "core/Processor.h"
#include "core/SigGraph.h"
#include "engine/BuiltinMakers.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundIn.h"
#include "engine/SoundOut.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "tests/support/QuietDialogs.h"

namespace {

constexpr double kTargetFraction = 0.02; // of the buffer's duration, 16-slot document
constexpr int kFrames = 4096;            // the default 16384-byte buffer
constexpr double kBufferSeconds = kFrames / 44100.0;

using Dialogs = QuietDialogs;

// A stereo bus stage: gain and a little offset, as a mixer strip might.
class BusStage final : public SXSignalProcessor {
public:
  explicit BusStage(SXDynSigContext* c) : SXSignalProcessor(c, 2, 2) {}
  void Process() override {
    OutletSignal(0).SetScaled(InletSignal(0), 0.999f).AddConstant(1e-6f);
    OutletSignal(1).SetScaled(InletSignal(1), 0.999f).AddConstant(1e-6f);
  }
};

class Sine final : public SXSignalProcessor {
public:
  explicit Sine(SXDynSigContext* c) : SXSignalProcessor(c, 0, 1) {}
  void Process() override {
    SXSignal& out = OutletSignal(0);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, phase += 0.0626f) {
      if (phase > 6.283185f) phase -= 6.283185f;
      out[i] = 0.25f * std::sin(phase);
    }
  }

private:
  float phase = 0.0f;
};

void RegisterMakers() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterBuiltinMakers();
  if (!ContraptionFactory().FindMaker("SoundIn")) static PFSoundInMaker soundIn;
  if (!ContraptionFactory().FindMaker("SoundOut")) static PFSoundOutMaker soundOut;
  static PFContraptionMakerTemplate<BusStage> bus("BenchBus", "Busses", 0);
  static PFContraptionMakerTemplate<Sine> sine("BenchSine", "Signal Generators", 0);
}

// A document and an engine whose sixteen slots sit pair by pair on one
// 16-channel input and one 16-channel output. The stream is started on a
// stepped null device that is never stepped, so its thread stays idle and
// the benchmark calls the callback itself.
struct Rig {
  explicit Rig(NullWaveSystem::Pacing pacing = NullWaveSystem::Pacing::Stepped)
      : devices(pacing, {{"In", 16}}, {{"Out", 16}}) {
    RegisterMakers();
    doc = std::make_unique<PFDocument>(&dialogs, nullptr);
    engine = std::make_unique<TRealTimeEngine>(devices, midi);
    engine->WaveStream().SetOutputBuffers(4, kFrames * 4);
    engine->WaveStream().SetInputBuffers(4, kFrames * 4);
    for (int k = 0; k < 8; ++k) {
      engine->SetInDevice(k, 1);
      engine->SetOutDevice(k, 1);
    }
  }
  ~Rig() {
    engine.reset();
    doc.reset();
  }

  PFContraption* Make(const std::string& type) { return doc->NewContraptionNamed(type, {}); }
  void Wire(PFContraption* from, PFContraption* to) {
    doc->Connect(from, 0, to, 0);
    doc->Connect(from, 1, to, 1);
  }
  PFContraption* In(int k) { return Make(k == 0 ? "SoundIn" : "AuxIn" + std::to_string(k)); }
  PFContraption* Out(int k) { return Make(k == 0 ? "SoundOut" : "AuxOut" + std::to_string(k)); }

  Dialogs dialogs;
  MidiLoopback midi;
  NullWaveSystem devices;
  std::unique_ptr<PFDocument> doc;
  std::unique_ptr<TRealTimeEngine> engine;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Stopping may report an input buffer still queued; the figures stand.
void StopQuietly(Rig& rig) {
  try {
    rig.engine->Stop();
  } catch (const WaveError&) {
  }
}

void RunCallback(benchmark::State& state, Rig& rig, double target) {
  rig.engine->Start();
  std::vector<std::int16_t> in(kFrames * 16, 1000), out(kFrames * 16, 0);
  std::array<std::int16_t*, 8> inputs{}, outputs{};
  inputs[0] = in.data();
  outputs[0] = out.data();
  CXWaveStream& stream = rig.engine->WaveStream();
  std::uint32_t time = 1000;

  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = ThreadCpuSeconds();
  for (auto _ : state) {
    stream.Lock();
    rig.engine->ProcessBuffers(stream, inputs.data(), outputs.data(), kFrames, time);
    stream.Unlock();
    time += 93;
    benchmark::DoNotOptimize(out.data());
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = ThreadCpuSeconds() - cpu0;
  const double n = static_cast<double>(state.iterations());
  state.counters["fraction_of_buffer"] = wall / n / kBufferSeconds;
  state.counters["cpu_fraction_of_buffer"] = cpu / n / kBufferSeconds;
  if (target > 0.0) state.counters["target_fraction"] = target;
  StopQuietly(rig);
}

// All sixteen slots: SoundIn to SoundOut and each AuxIn k to AuxOut k, with a
// sine added into every output so the conversions see signal.
void BM_Callback16Slots(benchmark::State& state) {
  Rig rig;
  for (int k = 0; k < 8; ++k) {
    PFContraption* out = rig.Out(k);
    rig.Wire(rig.In(k), out);
    PFContraption* sine = rig.Make("BenchSine");
    rig.doc->Connect(sine, 0, out, 0);
  }
  RunCallback(state, rig, kTargetFraction);
}
BENCHMARK(BM_Callback16Slots)->Unit(benchmark::kMicrosecond);

// 200 bus stages in seven chains, AuxIn k through its chain to AuxOut k.
void BM_Callback200Busses(benchmark::State& state) {
  Rig rig;
  int made = 0;
  for (int k = 1; k <= 7; ++k) {
    PFContraption* prev = rig.In(k);
    const int length = (200 - made) / (8 - k);
    for (int i = 0; i < length; ++i, ++made) {
      PFContraption* bus = rig.Make("BenchBus");
      rig.Wire(prev, bus);
      prev = bus;
    }
    rig.Wire(prev, rig.Out(k));
  }
  state.counters["busses"] = made;
  RunCallback(state, rig, 0.0);
}
BENCHMARK(BM_Callback200Busses)->Unit(benchmark::kMicrosecond);

// The 16-slot document on a null device paced by real time for two seconds:
// the stream's load figure (mean processing time over the buffer's duration)
// beside the CPU time the whole process used over the same span.
void BM_LoadOnRealTimeNullDevice(benchmark::State& state) {
  Rig rig(NullWaveSystem::Pacing::RealTime);
  for (int k = 0; k < 8; ++k) rig.Wire(rig.In(k), rig.Out(k));
  double load = 0.0, cpuShare = 0.0;
  for (auto _ : state) {
    rig.engine->Start();
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    load = rig.engine->WaveStream().CpuLoad();
    cpuShare = (ProcessCpuSeconds() - cpu0) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    StopQuietly(rig);
  }
  state.counters["stream_cpu_load"] = load;
  state.counters["process_cpu_share"] = cpuShare;
  state.counters["dropout"] = rig.engine->TakeDropoutFlag() ? 1 : 0;
}
BENCHMARK(BM_LoadOnRealTimeNullDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
