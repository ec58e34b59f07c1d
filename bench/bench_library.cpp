// Render speed of the library's reference chain R1: TestGen at 440 Hz ->
// Flanger -> NastyReverb -> SoundOut, run block by block in a document, and
// the cost of each type per block: the effects, the mixing types and the
// sequencers on a running clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "contraptions/Additive10.h"
#include "contraptions/Arpeggiator.h"
#include "contraptions/Bassline.h"
#include "contraptions/BubbleBlower.h"
#include "contraptions/Catalogue.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/Flanger.h"
#include "contraptions/GateMatrix.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/Nebuliser.h"
#include "contraptions/ParaEQ.h"
#include "contraptions/Phaser.h"
#include "contraptions/RissetFilters.h"
#include "contraptions/RissetTones.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "contraptions/Shaper.h"
#include "contraptions/TestGen.h"
#include "core/SongClock.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/SampleFile.h"
#include "engine/WaveOutFile.h"
#include "platform/Files.h"

namespace {

constexpr double kSoundSeconds = 60.0;
// 60 s of sound in under 67 ms on one core, as bench_render holds the export.
constexpr double kTargetRealTimeFactor = 900.0;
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

// Every harmonic sounding while the fundamental glides.
void Busiest(PFAdditive10& p) {
  p.Gain.SetValue(1.0);
  for (SXDoubleProperty& a : p.Amp) a.SetValue(0.5);
  p.Frequency.SetValue(2000.0);
}

void Busiest(PFRissetGlide& p) {
  p.MaxCount.SetValue(PFRissetGlide::SlotCount);
  p.Spacing.SetValue(1.1);
  p.Range.SetValue(20.0f, 10000.0f);
}

// Every gate on and fading for as long as the benchmark runs: every route runs
// its smoother sample by sample.
void Busiest(PFGateMatrix& p) {
  p.FadeTime.SetValue(PFGateMatrix::MaxFadeTime);
  for (int i = 1; i <= p.Size(); ++i)
    for (int j = 1; j <= p.Size(); ++j) p.Gate(i, j).SetValue(true);
}

// Every comb heard.
void Busiest(PF5Combs& p) {
  p.InputGain.SetValue(1.0);
  for (SXDoubleProperty& g : p.Gain) g.SetValue(1.0);
}

void Busiest(PFShaper& p) {
  p.InputGain.SetValue(1.0);
  p.OutputGain.SetValue(1.0);
}

// Microseconds per block beside the target the argument gives.
template <class P> void BM_BlockUs(benchmark::State& state) {
  P processor(nullptr);
  Busiest(processor);
  RunBlocks(state, processor);
  state.counters["target_us"] = double(state.range(0));
}
BENCHMARK(BM_BlockUs<PFPhaser>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PF5Combs>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFSDelay>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFShaper>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFMonoParametric>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFStereoParametric>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFRissetFilters>)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFRissetTones>)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFSSpat>)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PFAdditive10>)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockUs<PF8x8Matrix>)->Arg(30)->Unit(benchmark::kMicrosecond);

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

// The granulators with all 20 grains sounding and the loop player on a
// running transport, in a document's graph, beside 30 us a block: a patch of
// 200 contraptions must still fit the 5.8 ms of a block.
constexpr double kPlayerTargetUs = 30.0;

// Four seconds of a stereo sine for the two sample players, held in memory
// by the time it returns; the file is gone again.
void LoadPlayerFile(SXCStringProperty& file, SXSignalProcessor& player) {
  const std::string path = MakeTempFile("pfbench").string();
  {
    PFWaveOutFile out(path, 44100, 2, true);
    std::vector<std::int16_t> frames(2 * 4 * 44100);
    for (std::size_t n = 0; n < frames.size() / 2; ++n)
      frames[2 * n] = frames[2 * n + 1] = std::int16_t(12000 * std::sin(double(n) * 0.0627));
    out.WriteFrames(frames.data(), std::uint32_t(frames.size() / 2));
  }
  file.SetValue(path);
  player.PropertiesChanged();
  PFWaitForSampleLoads();
  std::filesystem::remove(path);
}

template <class P> void BM_Player(benchmark::State& state) {
  RegisterAllContraptionMakers();
  PFDocument doc(nullptr, nullptr);
  P& p = *static_cast<P*>(doc.NewContraptionNamed(P::TypeName, "")->GetProcessor());
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = 0.5f * std::sin(i * 0.07f);
  if (p.InletCount() > 0) p.inlets[0]->signal = &in;
  if constexpr (requires { p.File; }) LoadPlayerFile(p.File, p);
  if constexpr (requires { p.Pool(); }) {
    // Long grains close together: the pool stays full.
    p.GrainDuration.SetValue(500.0f, 500.0f);
    p.PitchScaler.SetValue(0.5f, 2.0f);
    if constexpr (requires { p.Density; })
      p.Density.SetValue(2000.0);
    else
      p.InteronsetTime.SetValue(0.5f, 1.0f);
    for (int b = 0; b < 1000 && p.Pool().ActiveCount() < PFGrainPoolSize; ++b) p.Process();
    if (p.Pool().ActiveCount() < PFGrainPoolSize) state.SkipWithError("the pool never filled");
  }
  doc.StartClock();
  for (auto _ : state) {
    p.Process();
    doc.SetClockPosition(doc.GetClockPosition() + SXBlockSize / doc.GetSamplesPerTick());
    benchmark::DoNotOptimize(p.OutletSignal(0)[0]);
  }
  state.counters["target_us"] = kPlayerTargetUs;
}
BENCHMARK(BM_Player<PFDLGranulator>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Player<PFNebuliser>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Player<PFBubbleBlower>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Player<PFLoopPlayer>)->Unit(benchmark::kMicrosecond);
// Every step gated and accented, with resonance, drive and the LFO on the
// bass line's own oscillator.
void Busiest(PFBassline& p) {
  p.Volume.SetValue(1.0);
  p.Accents.SetValue(0xffff);
  p.Accent.SetValue(1.0);
  p.Resonance.SetValue(0.9);
  p.Overdrive.SetValue(1.0);
  p.LFODepth.SetValue(1.0);
  p.LFORate.SetValue(1.0);
}

// A note on every step, each move searching up and down through all 32
// positions of eight cycles for its one note, with feedback between the
// oscillators and a glide.
void Busiest(PFArpeggiator& p) {
  p.Volume.SetValue(1.0);
  p.Direction.SetValue(PFArpeggiator::UpDown);
  p.Notes.SetValue(1 << 20);
  p.Range.SetValue(8);
  p.Ties.SetValue(-1);
  p.OscFeedback.SetValue(1.0);
  p.RandomSkip.SetValue(1.0);
}

// All five voices sounding a four-second file, retriggered on every step so
// each fades out over the tick before.
void Busiest(PFDrums& p) {
  p.Volume.SetValue(1.0);
  for (int k = 0; k < PFDrums::VoiceCount; ++k) {
    LoadPlayerFile(p.File[k], p);
    p.VoiceVolume[k].SetValue(1.0);
    p.Gates[k].SetValue(-1);
  }
}

// A sequencer at its busiest in a graph of its own whose clock runs at the
// second argument's tempo (beats per minute): each block is processed and the
// clock moves on, as the engine runs it. Microseconds per block beside the
// target the first argument gives.
template <class P> void BM_ClockedUs(benchmark::State& state) {
  SXDynSigContext graph;
  P processor(nullptr);
  processor.GetPropertyTable();
  Busiest(processor);
  {
    std::lock_guard lock(graph.lock);
    processor.SetContext(&graph);
  }
  graph.samplesPerTick = SXSampleRate * 60.0 / (SXTicksPerBeat * double(state.range(1)));
  graph.clockRunning = true;
  for (auto _ : state) {
    processor.Process();
    graph.AdvanceClock();
    benchmark::DoNotOptimize(processor.OutletSignal(0)[0]);
  }
  {
    std::lock_guard lock(graph.lock);
    processor.SetContext(nullptr);
  }
  state.counters["target_us"] = double(state.range(0));
}
// The fastest tempo the transport offers, and the one that puts a tick on
// every sample: the most ticks a block acts on.
constexpr long kTransportMaxBpm = 240;
constexpr long kTickPerSampleBpm = long(SXSampleRate * 60.0 / SXTicksPerBeat);
void ClockedArgs(benchmark::internal::Benchmark* b) {
  b->Args({10, kTransportMaxBpm})->Args({10, kTickPerSampleBpm})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ClockedUs<PFDrums>)->Apply(ClockedArgs);
BENCHMARK(BM_ClockedUs<PFBassline>)->Apply(ClockedArgs);
BENCHMARK(BM_ClockedUs<PFArpeggiator>)->Apply(ClockedArgs);

} // namespace

BENCHMARK_MAIN();
