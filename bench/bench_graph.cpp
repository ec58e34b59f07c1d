// Cost of running the graph: chains and fans of trivial pipes, the graph's own
// overhead per pipe, and one outlet limiter per block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "core/Limiter.h"
#include "core/SigGraph.h"

namespace {

// The first budget is per pipe, for the NullPipe chain; the second is per block, for the outlet
// limiter.
constexpr double kTargetOverheadNsPerPipe = 20.0;
constexpr double kTargetLimiterNsPerBlock = 2000.0;

struct Generator : SXDynSigPipe {
  // The outlet is filled once here and Process leaves it alone, so every block starts from the
  // same constant 0.5.
  explicit Generator(SXDynSigContext* c) : SXDynSigPipe(c, 0, 1) { OutletSignal(0).Fill(0.5f); }
  void Process() override {}
};

struct CopyPipe : SXDynSigPipe {
  explicit CopyPipe(SXDynSigContext* c) : SXDynSigPipe(c, 1, 1) {}
  void Process() override { OutletSignal(0).Assign(InletSignal(0)); }
};

struct AddPipe : SXDynSigPipe {
  explicit AddPipe(SXDynSigContext* c) : SXDynSigPipe(c, 1, 1) {}
  // Each AddPipe adds 0.001, so at the end of a chain of n the signal is 0.5 + 0.001·n.
  void Process() override { OutletSignal(0).Assign(InletSignal(0)).AddConstant(0.001f); }
};

// Does nothing, so what is timed is the graph itself.
struct NullPipe : SXDynSigPipe {
  explicit NullPipe(SXDynSigContext* c) : SXDynSigPipe(c, 1, 1) {}
  void Process() override { benchmark::ClobberMemory(); }
};

struct Sink : SXDynSigPipe {
  explicit Sink(SXDynSigContext* c) : SXDynSigPipe(c, 1, 0) {}
  // Reading the first sample through DoNotOptimize keeps the graph's result counted as used.
  void Process() override { benchmark::DoNotOptimize(InletSignal(0)[0]); }
};

// This is the calling thread's CPU time in nanoseconds, which excludes time the thread spends
// descheduled.
double ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

enum class Shape { Chain, Fan };

// Chain: generator -> n pipes in series -> sink.
// Fan: generator -> n pipes side by side -> all summed into the sink's inlet.
template <typename P> void Build(SXDynSigContext& ctx, Shape shape, int n) {
  // The context lock is held while every pipe is created and wired, so the graph is changed only
  // under it.
  std::lock_guard guard(ctx.lock);
  auto* gen = new Generator(&ctx);
  auto* sink = new Sink(&ctx);
  SXDynSigPipe* prev = gen;
  for (int i = 0; i < n; ++i) {
    auto* p = new P(&ctx);
    if (shape == Shape::Chain) {
      ctx.Connect(prev, 0, p, 0);
      prev = p;
    } else {
      ctx.Connect(gen, 0, p, 0);
      ctx.Connect(p, 0, sink, 0);
    }
  }
  // A chain is closed into the sink only after the loop; in a fan each pipe was already wired to
  // the sink.
  if (shape == Shape::Chain) ctx.Connect(prev, 0, sink, 0);
}

template <typename P> void RunGraph(benchmark::State& state, Shape shape, bool overheadTarget) {
  const int n = static_cast<int>(state.range(0));
  SXDynSigContext ctx;
  Build<P>(ctx, shape, n);
  // Wall time is taken around the whole loop. ns_per_pipe divides it by blocks·n: 1000 blocks in 2
  // ms with n = 100 give 2000 ns per block and 20 ns per pipe. Every registered Arg has n of at
  // least 1.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) ctx.RunBlock();
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  const double blocks = static_cast<double>(state.iterations());
  state.counters["ns_per_block"] = ns / blocks;
  state.counters["ns_per_pipe"] = ns / (blocks * n);
  if (overheadTarget) state.counters["target_ns_per_pipe"] = kTargetOverheadNsPerPipe;
}

void BM_ChainCopy(benchmark::State& s) { RunGraph<CopyPipe>(s, Shape::Chain, false); }
void BM_ChainAdd(benchmark::State& s) { RunGraph<AddPipe>(s, Shape::Chain, false); }
void BM_FanCopy(benchmark::State& s) { RunGraph<CopyPipe>(s, Shape::Fan, false); }
void BM_FanAdd(benchmark::State& s) { RunGraph<AddPipe>(s, Shape::Fan, false); }
void BM_GraphOverheadChain_Target20ns(benchmark::State& s) { RunGraph<NullPipe>(s, Shape::Chain, true); }

BENCHMARK(BM_ChainCopy)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ChainAdd)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FanCopy)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FanAdd)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_GraphOverheadChain_Target20ns)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// One outlet limiter on a loud, drifting signal, so attacks and releases keep
// happening.
void BM_OutletLimiter_Target2us(benchmark::State& state) {
  SXDynSigContext ctx;
  auto* gen = new Generator(&ctx);
  // The limiter works on the generator's outlet 0, which the loop overwrites with fresh input
  // before each Process.
  SXDynSigContext::OutletLimiter limiter(gen, 0);
  constexpr int kBlocks = 64;
  std::vector<std::unique_ptr<SXSignal>> input;
  // The 64 input blocks are built before timing, so no sine is computed in the timed loop. The
  // signal is a 220 Hz tone, amplitude-modulated at 0.7 Hz, peaking near 3.0.
  for (int b = 0; b < kBlocks; ++b) {
    input.push_back(std::make_unique<SXSignal>());
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      // Time runs on across blocks from the global sample index, so the 64 blocks form one
      // continuous stretch.
      const double t = (b * SXBlockSize + i) / SXSampleRate;
      (*input.back())[i] =
          static_cast<float>(3.0 * std::sin(2 * 3.1415926 * 220 * t) * std::sin(2 * 3.1415926 * 0.7 * t));
    }
  }
  SXSignal& out = gen->OutletSignal(0);
  int b = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuNanoseconds();
  for (auto _ : state) {
    // The next stored block is copied in, and the index wraps from 63 back to 0, so the input
    // repeats every 64 iterations.
    out.Assign(*input[b]);
    b = (b + 1) % kBlocks;
    limiter.Process();
    benchmark::DoNotOptimize(out[0]);
  }
  // Both thread CPU time and wall time are taken over the same loop, so the two figures can be
  // compared.
  const double cpu = ThreadCpuNanoseconds() - cpuStart;
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["ns_per_block"] = ns / static_cast<double>(state.iterations());
  // On a busy machine the wall clock also counts other programs' turns.
  state.counters["cpu_ns_per_block"] = cpu / static_cast<double>(state.iterations());
  state.counters["target_ns_per_block"] = kTargetLimiterNsPerBlock;
}
BENCHMARK(BM_OutletLimiter_Target2us);

} // namespace

BENCHMARK_MAIN();
