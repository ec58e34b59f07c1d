// Offline render speed through the whole export: seconds of sound per second
// of wall time, with the process's peak memory, beside the targets. Three
// documents from tests/data: SoundIn playing a wave file straight into
// SoundOut, a tone through seven aux busses, and the reference chain R1 (a
// 440 Hz tone through Flanger and NastyReverb into SoundOut).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "contraptions/Catalogue.h"
#include "core/Noise.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "tests/support/QuietDialogs.h"

namespace {

namespace fs = std::filesystem;

constexpr double RenderSeconds = 120.0;
constexpr double InputSeconds = 30.0; // looped by SoundIn

// Messages are printed, so a document that fails to load says why.
struct Dialogs : QuietDialogs {
  void ShowMessage(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

void Put(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xff));
}

// A 16-bit stereo 44.1 kHz file of a chord with a little noise.
void WriteInput(const fs::path& path) {
  const auto frames = std::uint32_t(InputSeconds * 44100);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  Put(out, 36 + frames * 4, 4);
  out.write("WAVEfmt ", 8);
  Put(out, 16, 4);
  Put(out, 1, 2);
  Put(out, 2, 2);
  Put(out, 44100, 4);
  Put(out, 44100 * 4, 4);
  Put(out, 4, 2);
  Put(out, 16, 2);
  out.write("data", 4);
  Put(out, frames * 4, 4);
  std::vector<std::int16_t> samples(std::size_t(frames) * 2);
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    const double x = 0.3 * std::sin(6.2831852 * 220.0 * t) + 0.2 * std::sin(6.2831852 * 277.2 * t) +
                     0.02 * (double(seed >> 16) / 32768.0 - 1.0);
    samples[2 * i] = std::int16_t(x * 32767);
    samples[2 * i + 1] = std::int16_t(-x * 32767);
  }
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void Render(benchmark::State& state, const char* fixture, PFExportKind kind, double target,
            double renderSeconds = RenderSeconds) {
  RegisterAllContraptionMakers();
  SXSetClockSeedForTesting(1u);
  // The document names its input file relative to where it is opened from.
  const fs::path work = fs::temp_directory_path() / ("pf-bench-render-" + std::to_string(::getpid()));
  fs::create_directories(work);
  WriteInput(work / "render_input.wav");
  const fs::path before = fs::current_path();
  fs::current_path(work);

  Dialogs dialogs;
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  bool ok = false;
  {
    PFDocument doc(&dialogs, nullptr);
    // bench/data need not exist, so the way up is taken by name.
    const fs::path source =
        (fs::path(PF_BENCH_DATA_DIR) / ".." / ".." / "tests" / "data" / fixture).lexically_normal();
    if (!doc.OpenFile(source.string())) {
      state.SkipWithError("the fixture document did not open");
    } else {
      const PFExportSettings settings{kind, 0.0, renderSeconds, (work / "render.wav").string()};
      PFExportProgress quiet;
      ok = true;
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        if (ExportWaveFile(doc, settings, quiet) != PFExportResult::Done) {
          state.SkipWithError("the export failed");
          ok = false;
          break;
        }
        cpuSeconds += ThreadCpuSeconds() - cpuStart;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
  }
  fs::current_path(before);
  fs::remove_all(work);
  SXSetClockSeedForTesting(std::nullopt);
  if (!ok || seconds <= 0.0) return;
  state.counters["x_realtime"] = renderSeconds * double(state.iterations()) / seconds;
  // On a busy machine the wall clock also counts other programs' turns; the
  // thread's own time (the file writes included) shows the render's cost.
  state.counters["x_realtime_cpu"] = renderSeconds * double(state.iterations()) / cpuSeconds;
  state.counters["target_x"] = target;
  state.counters["peak_MB"] = PeakMegabytes();
}

void BM_RenderFileThrough(benchmark::State& state) {
  Render(state, "render_file_through.pfg", PFExportKind::InputFile, 3000.0);
}
BENCHMARK(BM_RenderFileThrough)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderAuxBusses(benchmark::State& state) {
  Render(state, "render_aux_busses.pfg", PFExportKind::TimedSegment, 1000.0);
}
BENCHMARK(BM_RenderAuxBusses)->Unit(benchmark::kMillisecond)->UseRealTime();

// 60 s of sound in under 67 ms: three times what a peer program reaches on
// the nearest chain it has.
void BM_RenderR1(benchmark::State& state) {
  Render(state, "render_r1.pfg", PFExportKind::TimedSegment, 900.0, 60.0);
}
BENCHMARK(BM_RenderR1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
