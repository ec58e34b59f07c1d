// A test's work in a child process of its own: for what changes the whole
// process (resource limits, signal dispositions, mounts, privileges) and must
// not outlive the test, or what may end the process it runs in.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childprocess {

// What a child says when what it needs cannot be had here (for the test to
// skip).
inline const std::string Unavailable = "unavailable: ";

// Runs `body` in a forked child and returns what it said: empty when all
// went well, else its complaint, with how the child ended when it did not
// return from `body` (the signal that killed it).
inline std::string Run(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe to a child";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "no child process";
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string said;
    try {
      said = body();
    } catch (const std::exception& e) {
      said = std::string("exception: ") + e.what();
    }
    for (const char* p = said.data(); p < said.data() + said.size();) {
      const ssize_t n = ::write(fds[1], p, std::size_t(said.data() + said.size() - p));
      if (n <= 0) break;
      p += n;
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    said += " [the child was ended by signal " + std::to_string(WTERMSIG(status)) + ", " +
            ::strsignal(WTERMSIG(status)) + "]";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    said += " [the child ended with status " + std::to_string(WEXITSTATUS(status)) + "]";
  return said;
}

// In the child: a mount namespace of its own, whose mounts no other process
// sees. False where the child may not have one (no CAP_SYS_ADMIN).
inline bool OwnMounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child: file permissions hold for it even when it runs as root, as
// they do for a user (the capabilities that pass over them are dropped).
inline bool HeedFilePermissions() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace childprocess
