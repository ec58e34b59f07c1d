#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

TEST(FilesTest, TempFilesAreNewEmptyAndCarryThePrefix) {
  const fs::path a = MakeTempFile("pf");
  const fs::path b = MakeTempFile("pf");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), TempFolder());
  EXPECT_EQ(a.filename().string().rfind("pf", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_EQ(fs::file_size(a), 0u);
  fs::remove(a);
  fs::remove(b);
  EXPECT_THROW(MakeTempFile("pf", "/nonexistent/folder"), fs::filesystem_error);
}

TEST(FilesTest, FreeSpaceGoesThroughTheSeam) {
  EXPECT_TRUE(FreeDiskSpace(TempFolder()).has_value());
  EXPECT_FALSE(FreeDiskSpace("/nonexistent/folder").has_value());
  SetFreeDiskSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(12345); });
  EXPECT_EQ(FreeDiskSpace("/nonexistent/folder"), 12345u);
  SetFreeDiskSpaceQuery(nullptr);
  EXPECT_FALSE(FreeDiskSpace("/nonexistent/folder").has_value());
}

TEST(FilesTest, ProgramFolderIsWhereThisTestRuns) {
  const fs::path exe = ProgramFile();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(exe));
  EXPECT_EQ(ProgramFolder(), exe.parent_path());
}

// The replacement takes the target's mode, or for a new target what the file
// mode mask leaves of 0666. The mask is only read: a file another thread makes
// meanwhile gets the mask's mode too, never all the bits a zero mask gives.
TEST(FilesTest, ReplacingKeepsModesAndNeverOpensTheMask) {
  const fs::path dir = TempFolder() / ("pf-files-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const mode_t saved = ::umask(027);
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
  };

  const fs::path fresh = dir / "new.txt";
  ASSERT_TRUE(ReplaceFileWith(MakeTempFile(".new.", dir), fresh));
  EXPECT_EQ(modeOf(fresh), 0640u);
  ASSERT_EQ(::chmod(fresh.c_str(), 0604), 0);
  ASSERT_TRUE(ReplaceFileWith(MakeTempFile(".new.", dir), fresh));
  EXPECT_EQ(modeOf(fresh), 0604u);
  EXPECT_FALSE(ReplaceFileWith(dir / "missing", dir / "other.txt"));

  std::atomic<bool> done{false};
  int wrongModes = 0;
  std::thread maker([&] {
    const fs::path probe = dir / "probe";
    while (!done.load()) {
      const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
      if (fd < 0) continue;
      ::close(fd);
      wrongModes += modeOf(probe) != 0640;
      ::unlink(probe.c_str());
    }
  });
  for (int i = 0; i < 500; ++i) ReplaceFileWith(MakeTempFile(".new.", dir), dir / std::to_string(i));
  done = true;
  maker.join();
  EXPECT_EQ(wrongModes, 0);
  ::umask(saved);
  fs::remove_all(dir);
}

namespace {

struct ReplaceTest : ::testing::Test {
  void SetUp() override {
    dir = TempFolder() / ("pf-replace-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir);
  }

  // A finished file beside `target`, as a save makes it.
  fs::path Finished(const fs::path& target, const std::string& text) const {
    const fs::path temp = MakeTempFile(".new.", target.parent_path());
    std::ofstream(temp, std::ios::binary) << text;
    return temp;
  }
  static std::string Text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }
  static std::string Octal(mode_t mode) {
    std::ostringstream os;
    os << std::oct << mode;
    return os.str();
  }
  static mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
  }
  // The names in `folder`, sorted.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

// A file reached through symbolic links is replaced where it lies, with its
// own mode, and the links stay links: opened again by any of its names, it
// shows what was saved. A link to a file not made yet makes it where the link
// points, as the shell's ">" does; a link into a missing folder, or a loop, is
// no file to replace.
TEST_F(ReplaceTest, SavingThroughLinksReplacesTheFileTheyName) {
  const fs::path real = dir / "real" / "song.pfg";
  std::ofstream(real) << "old";
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink("real/song.pfg", dir / "relative.pfg");
  fs::create_symlink(dir / "relative.pfg", dir / "absolute.pfg");
  fs::create_directories(dir / "sub");
  fs::create_symlink("../absolute.pfg", dir / "sub" / "chain.pfg");
  for (const fs::path& name : {real, dir / "relative.pfg", dir / "absolute.pfg", dir / "sub" / "chain.pfg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileBehindLinks(name), real);
    const std::string text = "saved as " + name.filename().string();
    ASSERT_TRUE(ReplaceFileWith(Finished(real, text), name));
    EXPECT_EQ(Text(real), text);
    EXPECT_EQ(ModeOf(real), 0640u);
    EXPECT_TRUE(fs::is_symlink(dir / "relative.pfg"));
    EXPECT_TRUE(fs::is_symlink(dir / "absolute.pfg"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub" / "chain.pfg"));
  }
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"song.pfg"});

  fs::create_symlink("real/new.pfg", dir / "ahead.pfg");
  fs::create_symlink("ahead.pfg", dir / "ahead-chain.pfg");
  EXPECT_EQ(FileBehindLinks(dir / "ahead-chain.pfg"), dir / "real" / "new.pfg");
  ASSERT_TRUE(ReplaceFileWith(Finished(real, "made"), dir / "ahead-chain.pfg"));
  EXPECT_EQ(Text(dir / "real" / "new.pfg"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "ahead.pfg"));
  EXPECT_TRUE(fs::is_symlink(dir / "ahead-chain.pfg"));
  fs::remove(dir / "real" / "new.pfg");

  fs::create_symlink("nowhere/gone.pfg", dir / "dangling.pfg");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  for (const fs::path& name : {dir / "dangling.pfg", dir / "loop-a"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileBehindLinks(name).has_value());
    const fs::path temp = Finished(real, "lost");
    EXPECT_FALSE(ReplaceFileWith(temp, name));
    EXPECT_TRUE(fs::exists(temp)) << "left to the caller";
    fs::remove(temp);
    EXPECT_TRUE(fs::is_symlink(name));
  }
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"song.pfg"});
  EXPECT_EQ(FileBehindLinks(dir / "new.pfg"), dir / "new.pfg");
}

// A document only its owner may write (mode 0200), or read and write, is
// replaced with its mode kept; the file permissions hold for the child even
// when the tests run as root.
TEST_F(ReplaceTest, FilesTheirOwnerMayNotReadAreReplacedToo) {
  const std::string said = childprocess::Run([&]() -> std::string {
    if (!childprocess::HeedFilePermissions()) return "the permissions cannot be made to hold";
    std::string wrong;
    for (mode_t mode : {0200, 0600, 0400}) {
      const fs::path target = dir / ("doc" + Octal(mode));
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), mode);
      const fs::path temp = Finished(target, "new");
      if (!ReplaceFileWith(temp, target)) wrong += "mode " + Octal(mode) + " was not replaced; ";
    }
    return wrong;
  });
  EXPECT_EQ(said, "");
  for (mode_t mode : {0200, 0600, 0400}) {
    const fs::path target = dir / ("doc" + Octal(mode));
    EXPECT_EQ(Octal(ModeOf(target)), Octal(mode));
    EXPECT_EQ(Text(target), "new");
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"doc200", "doc400", "doc600", "real"}));
}

// A new file gets what the file mode mask leaves of 0666 where /proc, which
// could tell the mask, is not there (a sandbox): never more than the user
// allows others.
TEST_F(ReplaceTest, NewFilesHonourTheMaskWithoutProc) {
  const std::string said = childprocess::Run([&]() -> std::string {
    if (!childprocess::OwnMounts() || ::mount("none", "/proc", "tmpfs", 0, "size=4k") != 0)
      return childprocess::Unavailable + "no mount namespace to hide /proc in";
    if (fs::exists("/proc/self/status")) return "/proc is still there";
    std::string wrong;
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{077, 0600}, {027, 0640}, {002, 0664}}) {
      ::umask(mask);
      const fs::path target = dir / ("new" + Octal(mask));
      if (!ReplaceFileWith(Finished(target, "new"), target))
        wrong += "not replaced; ";
      else if (ModeOf(target) != mode)
        wrong += "mask " + Octal(mask) + " gave mode " + Octal(ModeOf(target)) + "; ";
    }
    return wrong;
  });
  if (said.rfind(childprocess::Unavailable, 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"new2", "new27", "new77", "real"}));
}

} // namespace
