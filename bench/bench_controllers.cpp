// One block's controller work for a contraption whose 30 properties are all
// controlled: the per-block update (gliding, idle, automated), and a burst of
// 1000 queued MIDI events dispatched into the controllers followed by the update.
#include "core/Processor.h"
#include "core/Units.h"
#include "engine/Contraption.h"
#include "engine/PropertyControllerTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// A block lasts 256 / 44100 s = 5.8 ms; the controllers should take a tiny share.
constexpr double UpdateTargetMicroseconds = 10.0;
constexpr double DispatchTargetMicroseconds = 60.0;
constexpr int Controlled = 30;

class ThirtyProperties : public SXSignalProcessor {
public:
  explicit ThirtyProperties(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {}
  void Process() override {}

  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      for (int i = 0; i < Controlled; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%d", i);
        info.AddProperty(table, values[i], name, SXAbstractUnits::Instance, 0.0, 1.0, true);
      }
    });
  }

  SXStaticPropertyTable table;
  SXDoubleProperty values[Controlled];
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

PFContraptionMakerTemplate<ThirtyProperties>& Maker() {
  static PFContraptionMakerTemplate<ThirtyProperties> maker("BenchThirty", "", 0);
  return maker;
}

// A contraption with a controller on every property, each listening to its
// own controller number on channel 0.
struct Fixture {
  explicit Fixture(float smoothing) : contraption(Maker().Create("")), table(contraption.get(), server) {
    for (int i = 0; i < Controlled; ++i) {
      auto* c = static_cast<PFDoublePropertyController*>(table.GetController(i));
      c->SetSmoothing(smoothing);
      c->GetPrimaryMidiClient()->SetSource(PFMidiControlServer::ControlChange7, 0, i);
      controllers[i] = c;
    }
  }

  PFMessagePost post;
  PFMidiControlServer server{post};
  std::unique_ptr<PFContraption> contraption;
  PFPropertyControllerTable table;
  PFDoublePropertyController* controllers[Controlled];
};

void UpdateThirtyGliding(benchmark::State& state) {
  Fixture f(1000.0f); // glides far longer than the benchmark runs
  long long block = 0;
  for (auto _ : state) {
    // Now and then the targets swing to the other end, so no glide settles.
    if ((block & 4095) == 0)
      for (auto* c : f.controllers) c->target = (block & 4096) ? 0.0 : 1.0;
    f.table.Update(static_cast<double>(block++));
  }
  state.counters["controllers"] = Controlled;
  state.counters["target_us"] = UpdateTargetMicroseconds;
}
BENCHMARK(UpdateThirtyGliding)->Unit(benchmark::kMicrosecond);

void UpdateThirtyIdle(benchmark::State& state) {
  Fixture f(0.0f);
  for (auto _ : state) f.table.Update(0.0);
  state.counters["controllers"] = Controlled;
  state.counters["target_us"] = UpdateTargetMicroseconds;
}
BENCHMARK(UpdateThirtyIdle)->Unit(benchmark::kMicrosecond);

void UpdateThirtyAutomated(benchmark::State& state) {
  Fixture f(0.0f);
  for (auto* c : f.controllers) {
    for (int k = 0; k < 64; ++k) c->breakpoints.push_back({k * 96.0, (k % 2) ? 1.0 : 0.0});
    c->automationState = PFPropertyController::Automated;
  }
  double time = 0.0;
  for (auto _ : state) {
    f.table.Update(time);
    time += 0.25;
    if (time > 64 * 96.0) time = 0.0;
  }
  state.counters["controllers"] = Controlled;
  state.counters["breakpoints"] = 64;
  state.counters["target_us"] = UpdateTargetMicroseconds;
}
BENCHMARK(UpdateThirtyAutomated)->Unit(benchmark::kMicrosecond);

void DispatchThousandEventsThenUpdate(benchmark::State& state) {
  Fixture f(0.1f);
  for (auto _ : state) {
    state.PauseTiming();
    // Controllers 0 to 29 are below 32, so each message also gives its 14-bit event.
    for (int i = 0; i < 500; ++i) f.server.HandleMidiMessage(0xB0, i % Controlled, i % 128, 100);
    state.ResumeTiming();
    f.server.DispatchUntil(100);
    f.table.Update(0.0);
  }
  state.counters["events"] = 1000;
  state.counters["controllers"] = Controlled;
  state.counters["target_us"] = DispatchTargetMicroseconds;
}
BENCHMARK(DispatchThousandEventsThenUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
