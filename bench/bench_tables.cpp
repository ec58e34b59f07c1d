// Cost of one 256-sample block from the table oscillators, against the 2 us budget.
#include "core/FunctionTable.h"
#include "core/Signal.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double TargetMicroseconds = 2.0;

void Report(benchmark::State& state) {
  // Shown in seconds with an SI prefix: "1.1us" beside "2u".
  state.counters["per_block"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["target"] = TargetMicroseconds * 1e-6;
}

void BM_OscillatorBlock(benchmark::State& state) {
  SXFunctionTable table(4096);
  table.AddSine(1, 1, 0, 0);
  SXOscillator osc(&table);
  osc.increment = 440.0 * 4096 / SXSampleRate;
  SXSignal out;
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = osc.Tick();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_OscillatorBlock);

// The increment follows a modulator every sample and swings below zero.
void BM_FMOscillatorBlock(benchmark::State& state) {
  SXFunctionTable table(4096);
  table.AddSine(1, 1, 0, 0);
  SXOscillator modulator(&table);
  modulator.increment = 110.0 * 4096 / SXSampleRate;
  SXFMOscillator carrier(&table);
  const double base = 220.0 * 4096 / SXSampleRate;
  SXSignal mod, out;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) mod[i] = modulator.Tick();
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      carrier.increment = base * (1.0 + 3.0 * mod[i]);
      out[i] = carrier.Tick();
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_FMOscillatorBlock);

} // namespace

BENCHMARK_MAIN();
