#include "platform/Files.h"

#include <gtest/gtest.h>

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
