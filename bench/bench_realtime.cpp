// The engine at low latency on a JACK server (its dummy back end when none
// runs): a generated document of chains TestGen -> Flanger -> NastyReverb,
// summed into SoundOut, played for a given time. Prints the stream's dropouts,
// the server's xruns, the stream's CPU-load figure and the CPU time its output
// thread really used. What it shows depends on the machine's scheduling, so
// it is a benchmark and never a test.
//
//   bench_realtime [--contraptions N[,N...]] [--seconds S] [--buffer-bytes B] [--buffers C]
//
// Defaults: 100 and 400 contraptions, 10 s each, 4 buffers of 1024 bytes
// (256 frames, 23 ms of latency). 0 contraptions runs the server alone, for
// the xruns the machine causes without the engine. Run it pinned (taskset)
// and on a quiet machine for figures worth comparing.
#include "contraptions/Catalogue.h"
#include "contraptions/TestGen.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/RealTimeEng.h"
#include "platform/audio/RtAudioWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "tests/support/JackApi.h"
#include "tests/support/JackServer.h"
#include "tests/support/QuietDialogs.h"

#include <rtaudio/RtAudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Zero dropouts at 256-frame buffers up to this size, on a quiet machine.
constexpr int kTargetContraptions = 400;

struct Options {
  std::vector<int> contraptions{100, 400};
  double seconds = 10.0;
  int bufferBytes = 1024;
  int buffers = 4;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--contraptions") {
      o.contraptions.clear();
      for (const char* p = value; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || (n != 0 && n < 4)) return false;
        o.contraptions.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--seconds") {
      o.seconds = std::atof(value);
    } else if (arg == "--buffer-bytes") {
      o.bufferBytes = std::atoi(value);
    } else if (arg == "--buffers") {
      o.buffers = std::atoi(value);
    } else {
      return false;
    }
  }
  return !o.contraptions.empty() && o.seconds > 0 && o.bufferBytes >= 1024 && o.buffers >= 2;
}

// The CPU time a thread of this process used, found by its name.
double ThreadCpuSeconds(const char* name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1.0;
  double seconds = -1.0;
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    // The kernel's clock for one thread of this process, as
    // pthread_getcpuclockid makes it from the thread's id.
    const auto tid = static_cast<clockid_t>(std::atoi(e->d_name));
    timespec ts{};
    if (clock_gettime((~tid << 3) | 6, &ts) == 0) seconds = ts.tv_sec + ts.tv_nsec * 1e-9;
    break;
  }
  closedir(dir);
  return seconds;
}

struct XrunCounter {
  std::atomic<long> count{0};
  static int Xrun(void* arg) {
    static_cast<XrunCounter*>(arg)->count.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
};

// The server alone for the given time: the xruns the machine causes by itself.
void Idle(const Options& o, long (*xruns)()) {
  const long xruns0 = xruns();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  std::printf("%13s %6s %7s %8.0f %9s %6ld\n", "none", "-", "-", o.seconds, "-", xruns() - xruns0);
  std::fflush(stdout);
}

// One document of `contraptions` (chains of three and SoundOut) played for
// the given time.
void Play(const Options& o, int contraptions, long (*xruns)()) {
  QuietDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  PFContraption* out = doc.NewContraptionNamed("SoundOut", "");
  const int chains = (contraptions - 1) / 3;
  for (int c = 0; c < chains; ++c) {
    PFContraption* gen = doc.NewContraptionNamed("TestGen", "");
    PFContraption* flanger = doc.NewContraptionNamed("Flanger", "");
    PFContraption* reverb = doc.NewContraptionNamed("NastyReverb", "");
    auto& tone = *static_cast<PFTestSignalGenerator*>(gen->GetProcessor());
    tone.Amplitude.SetValue(0.5 / chains);
    tone.Frequency.SetValue(110.0 + 7.0 * c);
    doc.Connect(gen, 0, flanger, 0);
    doc.Connect(flanger, 0, reverb, 0);
    doc.Connect(reverb, 0, out, 0);
    doc.Connect(reverb, 1, out, 1);
  }

  RtAudioWaveSystem devices({RtAudio::UNIX_JACK});
  MidiLoopback midi;
  PFMessagePost post;
  PFMidiControlServer server(post);
  TRealTimeEngine engine(devices, midi, server, post);
  CXWaveStream& stream = engine.WaveStream();
  int system = 0;
  const auto& names = stream.OutputDeviceList();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == "Jack: system") system = static_cast<int>(i);
  if (system == 0) {
    std::printf("the server's playback device is not listed\n");
    return;
  }
  for (int k = 0; k < TRealTimeEngine::Slots; ++k) {
    engine.SetInDevice(k, 0);
    engine.SetOutDevice(k, 0);
  }
  engine.SetOutDevice(0, system);
  stream.SetOutputBuffers(o.buffers, o.bufferBytes);
  stream.SetInputBuffers(o.buffers, o.bufferBytes);

  // Counted from the start, which a musician hears too; the output thread is
  // made by the start.
  const long xruns0 = xruns();
  const auto wall0 = std::chrono::steady_clock::now();
  engine.Start();
  // The CPU-load figure read once a second, as the main window shows it.
  double loadSum = 0.0, loadMax = 0.0;
  int samples = 0;
  for (auto next = wall0 + std::chrono::seconds(1); next <= wall0 + std::chrono::duration<double>(o.seconds);
       next += std::chrono::seconds(1)) {
    std::this_thread::sleep_until(next);
    const double load = stream.CpuLoad();
    loadSum += load;
    loadMax = std::max(loadMax, load);
    ++samples;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = ThreadCpuSeconds("pf wave out");
  const long serverXruns = xruns() - xruns0;
  engine.Stop();
  const std::int64_t dropouts = engine.DropoutCount();

  const double loadPct = samples ? 100.0 * loadSum / samples : 0.0;
  const double cpuPct = 100.0 * cpu / wall;
  std::printf("%13d %6d %7.1f %8.0f %9lld %6ld %9.2f %8.2f %10.2f %7.2f\n", 3 * chains + 1, chains,
              o.bufferBytes / 4 * 1000.0 / 44100.0 * o.buffers, wall, static_cast<long long>(dropouts),
              serverXruns, loadPct, 100.0 * loadMax, cpuPct, cpuPct > 0 ? loadPct / cpuPct : 0.0);
  std::fflush(stdout);
}

XrunCounter* counter = nullptr;
long Xruns() { return counter ? counter->count.load() : -1; }

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s [--contraptions N[,N...]] [--seconds S] [--buffer-bytes B] [--buffers C]\n",
                 argv[0]);
    return 2;
  }
  pftest::JackServer& jackd = pftest::JackServer::Shared();
  if (!jackd.Running()) {
    std::printf("bench_realtime: %s\n", jackd.Problem().c_str());
    return 0;
  }
  pftest::JackApi jack;
  XrunCounter xruns;
  jack_client_t* client = nullptr;
  if (jack.Load()) {
    jack_status_t status{};
    client = jack.clientOpen("pf-bench-xruns", JackNoStartServer, &status);
    if (client && jack.setXrunCallback(client, &XrunCounter::Xrun, &xruns) == 0 && jack.activate(client) == 0)
      counter = &xruns;
  }
  RegisterAllContraptionMakers();

  std::printf(
      "JACK %s server, %d buffers of %d bytes (%d frames); target: no dropout up to %d contraptions\n",
      jackd.StartedByUs() ? "dummy" : "running", o.buffers, o.bufferBytes, o.bufferBytes / 4,
      kTargetContraptions);
  std::printf("contraptions chains latency  seconds  dropouts  xruns  load_pct max_pct thread_pct "
              "load/cpu\n");
  for (int n : o.contraptions) {
    if (n == 0)
      Idle(o, &Xruns);
    else
      Play(o, n, &Xruns);
  }

  if (client) {
    jack.deactivate(client);
    jack.clientClose(client);
  }
  return 0;
}
