#include "platform/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
