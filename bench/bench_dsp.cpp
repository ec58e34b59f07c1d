// Cost of one 256-sample block through each DSP primitive, the table
// oscillators among them. Budgets: 10 us for the stereo reverb core, 2 us for
// everything else.
#include "core/Comb.h"
#include "core/DelayLine.h"
#include "core/FunctionTable.h"
#include "core/Noise.h"
#include "core/Reverb.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// With kIsRate the counter is divided by the elapsed time, and kInvert turns that rate back into
// seconds per iteration, which is one block here. For example, 1000 iterations in 1.1 ms give
// 1.1e-6.
void Report(benchmark::State& state, double targetMicroseconds) {
  // Shown in seconds with an SI prefix: "1.1us" beside "2u".
  state.counters["per_block"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The budget is converted from microseconds to seconds so it prints in the same unit as
  // per_block: 2.0 becomes 2e-6.
  state.counters["target"] = targetMicroseconds * 1e-6;
}

// A block of 0.5·sin(0.031·i) + 0.1, so samples stay between -0.4 and 0.6 and the block has a
// nonzero mean.
SXSignal Music() {
  SXSignal s;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) s[i] = 0.5f * std::sin(0.031f * float(i)) + 0.1f;
  return s;
}

// The DoNotOptimize and ClobberMemory calls make the compiler treat out as read and memory as
// changed after each body, so the body's work cannot be dropped or hoisted out of the loop. Report
// runs only afterwards, once the iteration count is final.
template <class F> void Loop(benchmark::State& state, double target, SXSignal& out, F body) {
  for (auto _ : state) {
    body();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state, target);
}

void BM_DCBlocker(benchmark::State& state) {
  SXDCBlocker dc;
  SXSignal in = Music(), out;
  Loop(state, 2.0, out, [&] { dc.Process(in, out); });
}
BENCHMARK(BM_DCBlocker);

void BM_SmootherScale(benchmark::State& state) {
  SXSmoother s(44100.0f, 0.0f);
  s.SetCutoff(20.0);
  SXSignal in = Music(), out;
  bool up = false;
  Loop(state, 2.0, out, [&] {
    // The target flips between 1.0 and 0.2 every block, so every timed block has a ramp to follow
    // and never settles.
    s.SetTarget((up = !up) ? 1.0 : 0.2);
    s.ScaleBlock(in, out);
  });
}
BENCHMARK(BM_SmootherScale);

void BM_VInterpScale(benchmark::State& state) {
  SXVInterp v;
  SXSignal in = Music(), out;
  bool up = false;
  Loop(state, 2.0, out, [&] {
    v.SetTarget((up = !up) ? 1.0 : 0.2);
    v.ScaleBlock(in, out);
  });
}
BENCHMARK(BM_VInterpScale);

void BM_OnePoleLowpass(benchmark::State& state) {
  SXOnePoleLowpass lp;
  lp.SetCutoff(16000.0);
  SXSignal in = Music(), out;
  Loop(state, 2.0, out, [&] { lp.Process(in, out); });
}
BENCHMARK(BM_OnePoleLowpass);

void BM_OnePoleHighpass(benchmark::State& state) {
  SXOnePoleHighpass hp;
  hp.SetCutoff(20.0);
  SXSignal in = Music(), out;
  Loop(state, 2.0, out, [&] { hp.Process(in, out); });
}
BENCHMARK(BM_OnePoleHighpass);

void BM_NoiseAddTo(benchmark::State& state) {
  SXNoiseSource n;
  n.offset = SXTinyNoiseOffset;
  n.amplitude = SXTinyNoiseAmplitude;
  SXSignal out = Music();
  Loop(state, 2.0, out, [&] { n.AddTo(out); });
}
BENCHMARK(BM_NoiseAddTo);

void BM_RecursiveSine(benchmark::State& state) {
  SXRecursiveSine s;
  s.SetFrequency(440.0);
  SXSignal out;
  Loop(state, 2.0, out, [&] { s.Process(out); });
}
BENCHMARK(BM_RecursiveSine);

// A swept comb or allpass, as a flanger runs it: delay and gain glide every
// sample.
template <class Filter> void RunSwept(benchmark::State& state) {
  Filter filter(0.02);
  filter.delay.SetTarget(300.0);
  filter.gain.SetTarget(0.7);
  SXSignal in = Music(), out;
  double d = 300.0;
  Loop(state, 2.0, out, [&] {
    // d climbs 3.7 per block from 300 and restarts at 300 once it passes 800: 300 + 3.7·136 =
    // 803.2, so a sweep lasts 137 blocks.
    d = d > 800.0 ? 300.0 : d + 3.7;
    filter.delay.SetTarget(d);
    filter.Process(in, out);
  });
}

void BM_CombSwept(benchmark::State& state) { RunSwept<SXComb>(state); }
BENCHMARK(BM_CombSwept);

void BM_CombBlockDelay(benchmark::State& state) {
  SXComb comb(0.1297);
  // The frequency is the reciprocal of 0.0297, about 33.7.
  comb.SetFrequency(1.0 / 0.0297);
  comb.SetDecayTime(1.0);
  SXSignal in = Music(), out;
  Loop(state, 2.0, out, [&] { comb.ProcessBlockDelay(in, out); });
}
BENCHMARK(BM_CombBlockDelay);

void BM_AllpassSwept(benchmark::State& state) { RunSwept<SXAllpass>(state); }
BENCHMARK(BM_AllpassSwept);

void BM_DelayLineWriteAndReadBlock(benchmark::State& state) {
  SXDelayLine line(2.1);
  SXSignal in = Music(), out;
  Loop(state, 2.0, out, [&] {
    line.WriteBlock(in);
    line.ReadBlock(out, 0.3333);
  });
}
BENCHMARK(BM_DelayLineWriteAndReadBlock);

// One interpolated single read per sample, as the spatialiser reads.
void BM_DelayLineReadSample(benchmark::State& state) {
  SXDelayLine line(1.0);
  SXSignal in = Music(), out;
  // All writing happens before timing, so the loop only reads. Every iteration reads the same
  // stored span.
  for (int b = 0; b < 200; ++b) line.WriteBlock(in);
  Loop(state, 2.0, out, [&] {
    // The delay grows by 1e-6 each sample from 0.01, so successive reads land on different
    // fractional positions.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = line.ReadSample(0.01 + i * 1e-6);
  });
}
BENCHMARK(BM_DelayLineReadSample);

// A grain pitched up a fifth, read on from block to block.
void BM_DelayLineReadAtRate(benchmark::State& state) {
  SXDelayLine line(11.0);
  SXSignal in = Music(), out;
  double delay = 5.0;
  Loop(state, 2.0, out, [&] {
    line.WriteBlock(in);
    if (delay < 0.1) delay = 5.0;
    line.ReadAtRate(out, delay, 1.5);
  });
}
BENCHMARK(BM_DelayLineReadAtRate);

void BM_MixWetDry(benchmark::State& state) {
  float c[2];
  // The coefficients are computed once outside the loop, so only the mix itself is timed.
  MixWetDryCoefficients(0.3, c);
  SXSignal dry = Music(), wet = Music();
  Loop(state, 2.0, wet, [&] { MixWetDry(c, dry, wet); });
}
BENCHMARK(BM_MixWetDry);

void BM_CmixReverbStereo(benchmark::State& state) {
  SXCmixReverb reverb;
  reverb.SetReverbTime(3.0);
  SXSignal in = Music(), left, right;
  // The 10 us budget applies here. Loop guards only left, so right gets its own DoNotOptimize
  // inside the body.
  Loop(state, 10.0, left, [&] {
    reverb.Process(in, left, right);
    benchmark::DoNotOptimize(right.data());
  });
}
BENCHMARK(BM_CmixReverbStereo);

void BM_TableOscillator(benchmark::State& state) {
  SXFunctionTable table(4096);
  table.AddSine(1, 1, 0, 0);
  SXOscillator osc(&table);
  // The increment is the number of table entries stepped per sample for 440 Hz on a 4096-entry
  // table: at a rate of 44100 it is about 40.9.
  osc.increment = 440.0 * 4096 / SXSampleRate;
  SXSignal out;
  Loop(state, 2.0, out, [&] {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = osc.Tick();
  });
}
BENCHMARK(BM_TableOscillator);

// The increment follows a modulator every sample and swings below zero.
void BM_FMOscillator(benchmark::State& state) {
  SXFunctionTable table(4096);
  table.AddSine(1, 1, 0, 0);
  SXOscillator modulator(&table);
  modulator.increment = 110.0 * 4096 / SXSampleRate;
  SXFMOscillator carrier(&table);
  const double base = 220.0 * 4096 / SXSampleRate;
  SXSignal mod, out;
  // The modulator block is filled once before timing, so only the carrier is measured.
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) mod[i] = modulator.Tick();
  Loop(state, 2.0, out, [&] {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      // The factor 1 + 3·mod turns negative wherever mod is below -1/3; at mod = -1 the increment
      // is -2 × base.
      carrier.increment = base * (1.0 + 3.0 * mod[i]);
      out[i] = carrier.Tick();
    }
  });
}
BENCHMARK(BM_FMOscillator);

} // namespace

BENCHMARK_MAIN();
