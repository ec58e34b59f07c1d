// The MIDI control dispatch of one block when a burst has queued 1000 events
// (a fader sweep on 16 controllers, each move giving its 7-bit and 14-bit event).
#include "engine/MidiControl.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A block lasts 256 / 44100 s = 5.8 ms; the dispatch should take under 1% of it.
constexpr double TargetMicroseconds = 50.0;

struct Sink final : PFMidiControlClient {
  explicit Sink(PFMidiControlServer& server) : PFMidiControlClient(server) {}
  void Receive(int value) override { sum += value; }
  long long sum = 0;
};

void DispatchThousandEvents(benchmark::State& state) {
  PFMessagePost post;
  PFMidiControlServer server(post);
  std::vector<std::unique_ptr<Sink>> sinks;
  // Two controllers listen to every 7-bit and every 14-bit source used.
  for (int n = 0; n < 16; ++n) {
    for (int copy = 0; copy < 2; ++copy) {
      sinks.push_back(std::make_unique<Sink>(server));
      sinks.back()->SetSource(PFMidiControlServer::ControlChange7, 0, n);
      sinks.push_back(std::make_unique<Sink>(server));
      sinks.back()->SetSource(PFMidiControlServer::ControlChange14, 0, n);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 500; ++i) server.HandleMidiMessage(0xB0, i % 16, i % 128, 100);
    state.ResumeTiming();
    server.DispatchUntil(100);
  }
  long long total = 0;
  for (const auto& s : sinks) total += s->sum;
  benchmark::DoNotOptimize(total);
  state.counters["events"] = 1000;
  state.counters["target_us"] = TargetMicroseconds;
}
BENCHMARK(DispatchThousandEvents)->Unit(benchmark::kMicrosecond);

// The common case of every block: nothing due, no lock taken.
void DispatchNothingDue(benchmark::State& state) {
  PFMessagePost post;
  PFMidiControlServer server(post);
  server.HandleMidiMessage(0xB0, 1, 1, 1000);
  for (auto _ : state) server.DispatchUntil(999);
  state.counters["target_us"] = 0.1;
}
BENCHMARK(DispatchNothingDue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
