// Plug-in hosting cost: a document with a chain of Debian's plug-ins
// (dpf-plugins-vst: bit crusher, reverb, three-band EQ, ping-pong panner)
// between a test tone and SoundOut. Per block it measures the whole document,
// the same plug-in instances called directly (their own cost), and the
// document without them; what remains is the host's cost per plug-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "contraptions/Catalogue.h"
#include "contraptions/TestGen.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/VSTContraption.h"
#include "engine/VSTPlugins.h"
#include "tests/support/QuietDialogs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTargetOverheadUs = 1.0; // per plug-in and block, beside the plug-in's own work
constexpr int kBlocksPerRound = 64;
const char* const kChain[] = {"MaBitcrush-vst", "MaFreeverb-vst", "3BandEQ-vst", "PingPongPan-vst"};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PluginChain(benchmark::State& state) {
  RegisterAllContraptionMakers();
  const fs::path folder = fs::temp_directory_path() / ("pf-bench-vst-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* name : kChain) {
    const fs::path from = fs::path("/usr/lib/vst") / (std::string(name) + ".so");
    std::error_code ec;
    fs::copy_file(from, folder / from.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove_all(folder);
      state.SkipWithError("Debian's dpf-plugins-vst is not installed (/usr/lib/vst)");
      return;
    }
  }
  PFVSTPluginMenu menu;
  ScanVSTPluginFolder(folder, menu);

  QuietDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  PFContraption* tone = doc.NewContraptionNamed("TestGen", {});
  static_cast<PFTestSignalGenerator*>(tone->GetProcessor())->Amplitude.SetValue(0.5);
  PFContraption* out = doc.NewContraptionNamed("SoundOut", {});
  std::vector<VSTSignalProcessor*> plugins;
  PFContraption* previous = tone;
  for (const char* name : kChain) {
    PFContraption* c = doc.NewContraptionNamed(name, {});
    if (!c) {
      state.SkipWithError("a plug-in could not be made");
      fs::remove_all(folder);
      return;
    }
    for (int i = 0; i < c->GetInletCount(); ++i)
      doc.Connect(previous, std::min(i, previous->GetOutletCount() - 1), c, i);
    plugins.push_back(static_cast<VSTSignalProcessor*>(c->GetProcessor()));
    previous = c;
  }

  // The plug-ins on their own: the same instances, fed from fixed buffers.
  std::vector<float> buffers(8 * SXBlockSize, 0.25f);
  float* in[32] = {&buffers[0], &buffers[SXBlockSize]};
  float* outs[32] = {&buffers[2 * SXBlockSize], &buffers[3 * SXBlockSize]};
  auto runPlugins = [&] {
    for (VSTSignalProcessor* p : plugins) p->Effect()->processReplacing(p->Effect(), in, outs, SXBlockSize);
  };

  Clock::duration host{}, own{}, rest{};
  for (auto _ : state) {
    doc.Connect(previous, 0, out, 0);
    doc.Connect(previous, previous->GetOutletCount() - 1, out, 1);
    auto t0 = Clock::now();
    for (int b = 0; b < kBlocksPerRound; ++b) doc.ProcessBlock();
    host += Clock::now() - t0;

    t0 = Clock::now();
    for (int b = 0; b < kBlocksPerRound; ++b) runPlugins();
    own += Clock::now() - t0;

    // The tone straight into SoundOut: the plug-ins are no longer processed.
    doc.Disconnect(previous, 0, out, 0);
    doc.Disconnect(previous, previous->GetOutletCount() - 1, out, 1);
    doc.Connect(tone, 0, out, 0);
    t0 = Clock::now();
    for (int b = 0; b < kBlocksPerRound; ++b) doc.ProcessBlock();
    rest += Clock::now() - t0;
    doc.Disconnect(tone, 0, out, 0);
  }
  const double blocks = double(state.iterations()) * kBlocksPerRound;
  const double perPlugin = (Seconds(host) - Seconds(own) - Seconds(rest)) / blocks / double(plugins.size());
  state.counters["document_us_per_block"] = 1e6 * Seconds(host) / blocks;
  state.counters["plugins_own_us_per_block"] = 1e6 * Seconds(own) / blocks;
  state.counters["host_us_per_plugin_block"] = 1e6 * perPlugin;
  state.counters["target_host_us"] = kTargetOverheadUs;
  fs::remove_all(folder);
}
BENCHMARK(BM_PluginChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
