// The main of every test program. Each test process (CTest runs every test
// as a process of its own) gets a home of its own before any test runs, and
// loses it at exit: what the tests, Qt and the programs they start keep in a
// user's folders (Qt's file-dialog state, the program's settings, the file
// association) lands there, never in the home of whoever runs the tests, and
// no two processes running at once share any of it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PrivateHome {
public:
  PrivateHome() {
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "pf-test-home-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) {
      std::fprintf(stderr, "no private home for the tests in %s: %s\n", folder.c_str(),
                   ec ? ec.message().c_str() : std::strerror(errno));
      std::exit(1); // rather than run in the user's home
    }
    folder_ = folder;
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / ".local" / "share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder_ / ".local" / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder_ / ".cache").c_str(), 1);
  }
  ~PrivateHome() {
    if (::getpid() != owner_) return; // a forked child leaves it to the test process
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

private:
  fs::path folder_;
  pid_t owner_ = ::getpid();
};

} // namespace

int main(int argc, char** argv) {
  // Static, so that it also goes when a test ends the process with exit().
  static PrivateHome home;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
