// Opening a document that holds thousands of contraptions of one type: the
// time grows in step with the count. Target: 16,000 flangers in under 2 s.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "contraptions/Catalogue.h"
#include "engine/Document.h"
#include "tests/support/QuietDialogs.h"

namespace {

namespace fs = std::filesystem;

void BM_OpenDocumentOfManyFlangers(benchmark::State& state) {
  RegisterAllContraptionMakers();
  const fs::path file = fs::temp_directory_path() / ("pf-bench-many-" + std::to_string(::getpid()) + ".pfg");
  QuietDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  for (int i = 0; i < state.range(0); ++i) doc.NewContraptionNamed("Flanger", {});
  std::ofstream(file, std::ios::binary) << doc.WriteText();
  doc.New();
  for (auto _ : state) {
    doc.OpenFile(file.string());
    state.PauseTiming();
    doc.New();
    state.ResumeTiming();
  }
  state.counters["target_s"] = 2.0;
  fs::remove(file);
}
BENCHMARK(BM_OpenDocumentOfManyFlangers)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
