// Start-up of the program, offscreen, each in a fresh process as a user
// starts it: from the program's entry to the main window shown, with a
// 200-contraption document from the command line opened and drawn in the
// patcher (target: under 1 s), and without a document beside a JACK server
// and without one, where the processor time is what counts: listing the
// devices must not cost the server's clients dearly (target: beside a JACK
// server at most half again the processor time of a start without).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "contraptions/Catalogue.h"
#include "controls/CXPatcherPanel.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "platform/registry/Registry.h"
#include "tests/support/JackServer.h"
#include "tests/support/QuietDialogs.h"
#include "ui/App.h"
#include "ui/MainFrm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kContraptions = 200;
constexpr double kJackCpuTarget = 1.5; // beside JACK over without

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

struct Figures {
  double seconds = 0; // wall time to the main window shown
  double cpu = 0;     // processor time of the process by then
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The program started in a child process of its own, so nothing one start
// learnt (the device lists, a JACK connection) helps the next; the child
// closes the main window once it is shown (with the document drawn, when
// one is given) and reports its figures. False when the start failed.
bool StartOnce(const fs::path& document, Figures& out) {
  int report[2];
  if (::pipe(report) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(report[0]);
    std::string arg0 = "patchforge", arg1 = document.string();
    char* argv[] = {arg0.data(), document.empty() ? nullptr : arg1.data(), nullptr};
    int argc = document.empty() ? 1 : 2;
    TApplication app(argc, argv);
    Figures f;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!MainForm || !MainForm->isVisible() || !MainForm->Document()) return;
      if (!document.empty() &&
          (!MainForm->Document()->HasPath() || MainForm->PatcherPanel()->NodeCount() != kContraptions))
        return;
      if (f.seconds == 0) {
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.cpu = ProcessCpuSeconds();
      }
      MainForm->close();
    });
    watch.start();
    const int rc = RunProgram(argc, argv);
    watch.stop();
    const bool sent = rc == 0 && f.seconds > 0 && ::write(report[1], &f, sizeof f) == sizeof f;
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  const bool got = ::read(report[0], &out, sizeof out) == sizeof out;
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Startup {
public:
  Startup() : dir(fs::temp_directory_path() / ("pf-bench-startup-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    SetRegistryFile(dir / "settings.reg");
    // A home of its own: the association, Qt's and the sound server's
    // client files land here, never in the home of whoever measures.
    setenv("HOME", dir.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      setenv(name, (dir / name).c_str(), 1);
    Registry reg;
    reg.CreateKey(std::string(kSettingsRoot) + "Don't Request Initial Help");
  }
  ~Startup() {
    SetRegistryFile({});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Song() {
    const fs::path song = dir / "big.pfg";
    if (!fs::exists(song)) WriteDocument(song);
    return song;
  }

private:
  fs::path dir;
};

Startup& Setup() {
  static Startup setup;
  return setup;
}

// No JACK server answers under this name, whatever else runs on the machine.
void WithoutJack() {
  setenv("JACK_DEFAULT_SERVER", ("pf-bench-none-" + std::to_string(::getpid())).c_str(), 1);
}

double cpuWithoutJack = 0;

void Run(benchmark::State& state, const fs::path& document, double* cpuTotal) {
  double cpu = 0;
  int starts = 0;
  for (auto _ : state) {
    Figures f;
    if (!StartOnce(document, f)) {
      state.SkipWithError("the program did not start");
      return;
    }
    state.SetIterationTime(f.seconds);
    cpu += f.cpu;
    ++starts;
  }
  if (starts == 0) return;
  state.counters["cpu_ms"] = cpu / starts * 1000;
  if (cpuTotal) *cpuTotal = cpu / starts;
}

void BM_StartupToMainWindowShown(benchmark::State& state) {
  WithoutJack();
  Run(state, Setup().Song(), nullptr);
  state.counters["target_s"] = 1.0;
}
BENCHMARK(BM_StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainStartupWithoutJack(benchmark::State& state) {
  Setup();
  WithoutJack();
  Run(state, {}, &cpuWithoutJack);
}
BENCHMARK(BM_PlainStartupWithoutJack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A dummy server of the bench's own name, so a user's server is never used
// or disturbed.
void BM_PlainStartupBesideJackServer(benchmark::State& state) {
  Setup();
  WithoutJack();
  pftest::JackServer server;
  if (!server.Running()) {
    state.SkipWithError(server.Problem().c_str());
    return;
  }
  double cpu = 0;
  Run(state, {}, &cpu);
  if (cpuWithoutJack > 0) state.counters["cpu_vs_without"] = cpu / cpuWithoutJack;
  state.counters["target_ratio"] = kJackCpuTarget;
}
BENCHMARK(BM_PlainStartupBesideJackServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("JACK_NO_START_SERVER", "1", 1);
  RegisterAllContraptionMakers();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "targets: start-up with the document under 1000 ms; processor time beside a JACK server at most "
      "%.1f times that without\n",
      kJackCpuTarget);
  benchmark::Shutdown();
  return 0;
}
