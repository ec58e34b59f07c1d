// Makes sure a JACK server runs for an integration test: uses one that already
// answers, else starts `jackd -r -d dummy` (no real-time, no sound card) under
// a name of its own as a child process, points this process's JACK clients at
// it, and stops it again when the helper goes away. When no server
// can be had, PF_REQUIRE_JACK skips the test and says why.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pftest {

class JackServer {
public:
  JackServer() {
    // Clients must never start a server of their own behind our back.
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (Answers()) {
      running = true;
      return;
    }
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty()) {
      problem = "jackd is not installed; skipping the JACK integration test";
      return;
    }
    if (FindProgram("jack_lsp").empty()) {
      problem = "jack_lsp is not installed; cannot tell whether jackd answers";
      return;
    }
    // A server of our own name, so test programs run side by side never use
    // (or stop) one another's server; a generous client time-out, so a slow
    // client on a loaded machine is not thrown out of the graph.
    name = "pftest-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    child = Spawn(
        jackd, {"jackd", "-n", name.c_str(), "-r", "-t", "5000", "-d", "dummy", "-r", "44100", "-p", "256"},
        true);
    if (child <= 0) {
      problem = "could not start jackd";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        problem = "jackd exited at once (dummy back end unavailable?)";
        return;
      }
      if (Answers(true)) {
        running = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    problem = "jackd started but did not answer within 8 seconds";
    Stop();
  }

  ~JackServer() { Stop(); }

  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // One server for the whole test program, stopped at exit.
  static JackServer& Shared() {
    static JackServer server;
    return server;
  }

  bool Running() const { return running; }
  bool StartedByUs() const { return child > 0; }
  const std::string& Problem() const { return problem; }

private:
  static std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return {};
  }

  // Forks and execs with stderr silenced and stdout into `out` (silenced when
  // -1). A server child dies with us, so a crashing test never leaves one behind.
  static pid_t Spawn(const std::string& program, std::initializer_list<const char*> args, bool dieWithParent,
                     int out = -1) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (dieWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
    }
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(out >= 0 ? out : devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  // Whether the server answers; with `needPorts`, also whether its back end
  // has made its ports, which a server just started may not have done yet.
  static bool Answers(bool needPorts = false) {
    const std::string lsp = FindProgram("jack_lsp");
    if (lsp.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = Spawn(lsp, {"jack_lsp"}, false, fds[1]);
    close(fds[1]);
    std::string listing;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      listing.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return !needPorts || (listing.find("system:playback_") != std::string::npos &&
                          listing.find("system:capture_") != std::string::npos);
  }

  void Stop() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    child = -1;
  }

  std::string name;
  pid_t child = -1;
  bool running = false;
  std::string problem;
};

} // namespace pftest

// Skips the calling test (GoogleTest), with the reason, when no JACK server
// runs.
#define PF_REQUIRE_JACK()                                                                                    \
  do {                                                                                                       \
    if (!::pftest::JackServer::Shared().Running()) GTEST_SKIP() << ::pftest::JackServer::Shared().Problem(); \
  } while (0)
