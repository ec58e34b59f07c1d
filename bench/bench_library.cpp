// Render speed of the library's reference chain R1: TestGen at 440 Hz ->
// Flanger -> NastyReverb -> SoundOut, run block by block in a document, the
// cost of each of the three types per block, and that of the mixing types.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <vector>

#include "contraptions/Catalogue.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Flanger.h"
#include "contraptions/ParaEQ.h"
#include "contraptions/Phaser.h"
#include "contraptions/RissetFilters.h"
#include "contraptions/RissetTones.h"
#include "contraptions/SSpat.h"
#include "contraptions/TestGen.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"

namespace {

constexpr double kSoundSeconds = 60.0;
// 60 s of sound in under 0.11 s on one core.
constexpr double kTargetRealTimeFactor = 540.0;
constexpr long kBlocks = static_cast<long>(kSoundSeconds * SXSampleRate / SXBlockSize);

void BM_RenderR1(benchmark::State& state) {
  RegisterAllContraptionMakers();
  PFDocument doc(nullptr, nullptr);
  PFContraption* gen = doc.NewContraptionNamed("TestGen", "");
  PFContraption* flanger = doc.NewContraptionNamed("Flanger", "");
  PFContraption* reverb = doc.NewContraptionNamed("NastyReverb", "");
  // SoundOut, or AuxOut1 while SoundOut is not registered.
  PFContraption* out =
      doc.NewContraptionNamed(ContraptionFactory().FindMaker("SoundOut") ? "SoundOut" : "AuxOut1", "");
  auto& tone = *static_cast<PFTestSignalGenerator*>(gen->GetProcessor());
  tone.Amplitude.SetValue(0.5);
  tone.Frequency.SetValue(440.0);
  doc.Connect(gen, 0, flanger, 0);
  doc.Connect(flanger, 0, reverb, 0);
  doc.Connect(reverb, 0, out, 0);
  doc.Connect(reverb, 1, out, 1);

  // Other work on the machine only ever adds time, so the fastest pass is the
  // figure; the mean is shown beside it.
  double seconds = 0.0, best = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (long b = 0; b < kBlocks; ++b) doc.ProcessBlock();
    const double pass = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += pass;
    best = std::min(best, pass);
    benchmark::DoNotOptimize(reverb->GetProcessor()->OutletSignal(0)[0]);
  }
  const double factor = kSoundSeconds / best;
  state.counters["realtime_factor"] = factor;
  state.counters["mean_realtime_factor"] = kSoundSeconds * double(state.iterations()) / seconds;
  state.counters["target_realtime_factor"] = kTargetRealTimeFactor;
  state.counters["seconds_per_60s"] = best;
  state.counters["target_seconds_per_60s"] = kSoundSeconds / kTargetRealTimeFactor;
  if (factor < kTargetRealTimeFactor) state.SetLabel("below target");
}
BENCHMARK(BM_RenderR1)->Unit(benchmark::kMillisecond);

// One processor's block (the time column), its inlets fed with a steady tone.
template <class P> void RunBlocks(benchmark::State& state, P& processor) {
  processor.GetPropertyTable();
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = (i % 100) / 100.0f - 0.5f;
  for (int k = 0; k < processor.InletCount(); ++k) processor.inlets[std::size_t(k)]->signal = &in;
  for (auto _ : state) {
    processor.Process();
    benchmark::DoNotOptimize(processor.OutletSignal(0)[0]);
  }
}

template <class P> void BM_Block(benchmark::State& state) {
  P processor(nullptr);
  if constexpr (std::is_same_v<P, PFTestSignalGenerator>) processor.Amplitude.SetValue(0.5);
  RunBlocks(state, processor);
}
BENCHMARK(BM_Block<PFTestSignalGenerator>);
BENCHMARK(BM_Block<PFFlanger>);
BENCHMARK(BM_Block<PFCmixReverb>);

// Set up to do the most work they can.
void Busiest(SXSignalProcessor&) {}
void Busiest(PFRissetGlide& p) {
  p.MaxCount.SetValue(PFRissetGlide::SlotCount);
  p.Spacing.SetValue(1.1);
  p.Range.SetValue(20.0f, 10000.0f);
}

// Microseconds per block beside the target the argument gives.
template <class P> void BM_BlockUs(benchmark::State& state) {
  P processor(nullptr);
  Busiest(processor);
  RunBlocks(state, processor);
  state.counters["target_us"] = double(state.range(0));
}
BENCHMARK(BM_BlockUs<PFPhaser>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFMonoParametric>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFStereoParametric>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFRissetFilters>)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFRissetTones>)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFSSpat>)->Arg(30)->Unit(benchmark::kMicrosecond);

// A 200-contraption patch must fit a 5.8 ms block with room: 10 us each.
constexpr double kMixingTargetMicroseconds = 10.0;

// The largest mixer and bus of each family, a block each (the time column, in
// us), every inlet fed and every gain up. Gliding, a gain changes before every
// block, so each channel steps its ramp sample by sample.
void BM_MixingBlock(benchmark::State& state, const char* type, const char* changing) {
  RegisterAllContraptionMakers();
  std::unique_ptr<PFContraption> contraption(ContraptionFactory().Create(type, ""));
  SXSignalProcessor& processor = *contraption->GetProcessor();
  std::vector<std::unique_ptr<SXSignal>> inputs;
  for (int i = 0; i < processor.InletCount(); ++i) {
    auto& in = *inputs.emplace_back(std::make_unique<SXSignal>());
    for (std::uint32_t j = 0; j < SXBlockSize; ++j) in[j] = float(((j + 7 * i) % 100) / 100.0 - 0.5);
    processor.inlets[i]->signal = &in;
  }
  SXPropertyTable& table = *processor.GetPropertyTable();
  for (int p = 0; p < table.GetPropertyCount(); ++p)
    static_cast<SXDoubleProperty&>(table.GetProperty(p)).SetValue(0.7);
  auto* glide = changing ? &static_cast<SXDoubleProperty&>(table.FindProperty(changing)) : nullptr;
  bool up = false;
  for (auto _ : state) {
    if (glide) glide->SetValue((up = !up) ? 0.8 : 0.6);
    processor.Process();
    benchmark::DoNotOptimize(processor.OutletSignal(0)[0]);
  }
  state.counters["target_us"] = kMixingTargetMicroseconds;
}
BENCHMARK_CAPTURE(BM_MixingBlock, M12Buss, "M12Buss", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, S12Buss, "S12Buss", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, M12Mixer, "M12Mixer", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, M12MixerGliding, "M12Mixer", "MasterGain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, S12Mixer, "S12Mixer", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, S12MixerGliding, "S12Mixer", "MasterGain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, P12Mixer, "P12Mixer", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, P12MixerGliding, "P12Mixer", "MasterGain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, Crossfader, "Crossfader", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, OGain, "OGain", nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MixingBlock, OGainGliding, "OGain", "Gain")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
