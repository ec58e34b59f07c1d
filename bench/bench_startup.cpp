// Start-up of the program, offscreen: from the program's entry to the main
// window shown with a 200-contraption document from the command line opened
// and drawn in the patcher. Target: under 1 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "contraptions/Catalogue.h"
#include "controls/CXPatcherPanel.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "platform/registry/Registry.h"
#include "ui/App.h"
#include "tests/support/QuietDialogs.h"
#include "ui/MainFrm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kContraptions = 200;

// 100 generators each feeding a flanger, laid out on a grid.
void WriteDocument(const fs::path& file) {
  QuietDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  for (int i = 0; i < kContraptions / 2; ++i) {
    PFContraption* gen = doc.NewContraptionNamed("TestGen", {});
    PFContraption* fl = doc.NewContraptionNamed("Flanger", {});
    gen->SetPatcherPosition(20 + (i % 10) * 120, 20 + (i / 10) * 90);
    fl->SetPatcherPosition(40 + (i % 10) * 120, 60 + (i / 10) * 90);
    doc.Connect(gen, 0, fl, 0);
  }
  std::ofstream(file, std::ios::binary) << doc.WriteText();
}

void BM_StartupToMainWindowShown(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("pf-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path song = dir / "big.pfg";
  WriteDocument(song);
  SetRegistryFile(dir / "settings.reg");
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); // the association lands here
  {
    Registry reg;
    reg.CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
  }
  std::string arg0 = "patchforge", arg1 = song.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!MainForm || !MainForm->isVisible() || !MainForm->Document() || !MainForm->Document()->HasPath()) return;
      if (MainForm->PatcherPanel()->NodeCount() != kContraptions) return;
      if (seconds == 0) seconds = std::chrono::duration<double>(Clock::now() - start).count();
      MainForm->close();
    });
    watch.start();
    RunProgram(2, argv);
    watch.stop();
    state.SetIterationTime(seconds);
  }
  state.counters["target_s"] = 1.0;
  SetRegistryFile({});
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  RegisterAllContraptionMakers();
  static int qargc = 1;
  static char name[] = "bench_startup";
  static char* qargv[] = {name, nullptr};
  TApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("target: start-up to the main window shown under 1000 ms\n");
  benchmark::Shutdown();
  return 0;
}
