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
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  for (const auto& [name, reason] : {std::pair(dir / "dangling.pfg", std::errc::no_such_file_or_directory),
                                     std::pair(dir / "loop-a", std::errc::too_many_symbolic_link_levels)}) {
    SCOPED_TRACE(name);
    std::error_code ec;
    EXPECT_FALSE(FileBehindLinks(name, ec).has_value());
    EXPECT_EQ(ec, reason);
    const fs::path temp = Finished(real, "lost");
    EXPECT_FALSE(ReplaceFileWith(temp, name, ec));
    EXPECT_EQ(ec, reason);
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

// The kernel's rule for links in shared folders: only where the folder is
// both sticky and writable by anyone does a link's owner matter, and there
// the user's and the folder owner's links are followed.
TEST_F(ReplaceTest, OnlyLinksOfTheUserOrTheFolderOwnerAreFollowedInSharedFolders) {
  const uid_t user = 1000, owner = 2000, other = 3000;
  struct Case {
    mode_t folder;
    uid_t link;
    bool followed;
  };
  for (const Case& c : {Case{01777, other, false}, Case{01777, user, true}, Case{01777, owner, true},
                        Case{01773, other, false}, Case{0777, other, true}, Case{01775, other, true},
                        Case{01770, other, true}, Case{0755, other, true}}) {
    SCOPED_TRACE(Octal(c.folder) + ", a link of " + std::to_string(c.link));
    EXPECT_EQ(MayFollowLink(c.link, owner, S_IFDIR | c.folder, user), c.followed);
  }
}

// Links in a sticky folder anyone may write to, as /tmp is, that another user
// planted there: a save through one neither replaces the file it names nor
// makes one where it points, whatever the system's own setting, and says why;
// so for a link anywhere along a chain. The user's links there, the folder
// owner's, and anyone's in an ordinary folder are followed.
TEST_F(ReplaceTest, LinksOthersPlantedInASharedFolderAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const uid_t stranger = 4242, owner = 4343;
  const fs::path real = dir / "real" / "song.pfg";
  std::ofstream(real) << "mine";
  const fs::path shared = dir / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  auto plant = [](const fs::path& to, const fs::path& link, uid_t uid) {
    fs::create_symlink(to, link);
    return ::lchown(link.c_str(), uid, uid) == 0;
  };
  ASSERT_TRUE(plant(real, shared / "song.pfg", stranger));
  ASSERT_TRUE(plant(dir / "real" / "new.pfg", shared / "new.pfg", stranger));
  fs::create_symlink(shared / "song.pfg", dir / "chain.pfg"); // the user's own
  for (const fs::path& name : {shared / "song.pfg", shared / "new.pfg", dir / "chain.pfg"}) {
    SCOPED_TRACE(name);
    std::error_code ec;
    EXPECT_FALSE(FileBehindLinks(name, ec).has_value());
    EXPECT_EQ(ec, FileError::ForeignLinkInSharedFolder);
    EXPECT_EQ(ec.message(), "Link in a shared folder belongs to someone else");
    const fs::path temp = Finished(real, "planted");
    EXPECT_FALSE(ReplaceFileWith(temp, name, ec));
    EXPECT_EQ(ec, FileError::ForeignLinkInSharedFolder);
    fs::remove(temp);
  }
  EXPECT_EQ(Text(real), "mine");
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"song.pfg"});

  // Followed: the user's own link, the folder owner's, a stranger's in a
  // folder that is not sticky.
  fs::create_directories(dir / "owned");
  ASSERT_EQ(::chmod((dir / "owned").c_str(), 01777), 0);
  ASSERT_EQ(::chown((dir / "owned").c_str(), owner, owner), 0);
  fs::create_directories(dir / "open");
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
  fs::create_symlink(real, shared / "mine.pfg");
  ASSERT_TRUE(plant(real, dir / "owned" / "owners.pfg", owner));
  ASSERT_TRUE(plant(real, dir / "open" / "strangers.pfg", stranger));
  for (const fs::path& name :
       {shared / "mine.pfg", dir / "owned" / "owners.pfg", dir / "open" / "strangers.pfg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileBehindLinks(name), real);
    ASSERT_TRUE(ReplaceFileWith(Finished(real, name.filename().string()), name));
    EXPECT_EQ(Text(real), name.filename().string());
    EXPECT_TRUE(fs::is_symlink(name));
  }
}

// Lowers one capability of the calling thread while it lives: root, as the
// tests run, passes over rules that bind a user.
class WithoutCapability {
public:
  explicit WithoutCapability(int cap) : cap_(cap) { Raise(false); }
  ~WithoutCapability() { Raise(true); }
  WithoutCapability(const WithoutCapability&) = delete;
  WithoutCapability& operator=(const WithoutCapability&) = delete;

private:
  void Raise(bool on) const {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ::syscall(SYS_capget, &header, data);
    if (on)
      data[cap_ / 32].effective |= 1u << (cap_ % 32);
    else
      data[cap_ / 32].effective &= ~(1u << (cap_ % 32));
    ::syscall(SYS_capset, &header, data);
  }
  int cap_;
};

// The mode a save gives the document comes only from the user's own regular
// file at the name: kept in an ordinary folder and in /tmp alike. Another
// user's file in a sticky folder anyone may write to lends none: in /tmp it
// cannot be replaced, and the document, left behind, was never readable by
// others; in such a folder of the user's own it is replaced with the mask's
// mode. In a folder anyone may write to that is not sticky its mode is kept,
// as ever. A link at the name lends its target's mode nowhere: one planted
// after the links were followed (the race) stands in through the step that
// comes after them.
TEST_F(ReplaceTest, OnlyTheUsersOwnFileAtTheNameLendsItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  struct Mask {
    mode_t saved = ::umask(077);
    ~Mask() { ::umask(saved); }
  } mask;
  const uid_t stranger = 4242;
  for (const auto& [folder, mode] :
       {std::pair("plain", 0755), {"open", 0777}, {"shared", 01777}, {"own-shared", 01777}}) {
    fs::create_directories(dir / folder);
    ASSERT_EQ(::chmod((dir / folder).c_str(), mode), 0);
  }
  // Not the user's, as /tmp is root's, so the sticky rule binds the user.
  ASSERT_EQ(::chown((dir / "shared").c_str(), 4343, 4343), 0);
  const WithoutCapability user(CAP_FOWNER);
  auto theirs = [&](const fs::path& file, mode_t mode) {
    std::ofstream(file) << "theirs";
    return ::chmod(file.c_str(), mode) == 0 && ::chown(file.c_str(), stranger, stranger) == 0;
  };
  const fs::path target = dir / "real" / "theirs";
  ASSERT_TRUE(theirs(target, 0777));

  enum class At { OwnFile, TheirFile, Nothing, OwnLink, TheirLink };
  const struct Case {
    const char* folder;
    At at;
    bool saved;
    mode_t mode; // of the document saved, or of what stays at the name
  } cases[] = {{"plain", At::OwnFile, true, 0640},     {"shared", At::OwnFile, true, 0640},
               {"shared", At::TheirFile, false, 0666}, {"own-shared", At::TheirFile, true, 0600},
               {"open", At::TheirFile, true, 0666},    {"shared", At::Nothing, true, 0600},
               {"plain", At::OwnLink, true, 0600},     {"shared", At::TheirLink, false, 0777},
               {"open", At::TheirLink, true, 0600}};
  int n = 0;
  for (const Case& c : cases) {
    const fs::path name = dir / c.folder / ("doc" + std::to_string(n++));
    SCOPED_TRACE(name);
    if (c.at == At::OwnFile) {
      std::ofstream(name) << "mine";
      ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    } else if (c.at == At::TheirFile) {
      ASSERT_TRUE(theirs(name, 0666));
    } else if (c.at != At::Nothing) {
      fs::create_symlink(target, name);
      if (c.at == At::TheirLink) {
        ASSERT_EQ(::lchown(name.c_str(), stranger, stranger), 0);
      }
    }
    const bool link = c.at == At::OwnLink || c.at == At::TheirLink;
    const fs::path temp = Finished(name, "saved");
    std::error_code ec;
    EXPECT_EQ(link ? ReplaceFileBehindLinksWith(temp, name, ec) : ReplaceFileWith(temp, name, ec), c.saved)
        << ec.message();
    EXPECT_EQ(Octal(ModeOf(name)), Octal(c.mode));
    if (c.saved) {
      EXPECT_FALSE(fs::is_symlink(name));
      EXPECT_EQ(Text(name), "saved");
    } else {
      EXPECT_EQ(ec, std::errc::operation_not_permitted);
      EXPECT_EQ(Octal(ModeOf(temp)), "600") << "the document left behind";
      EXPECT_EQ(Text(name), "theirs");
      fs::remove(temp);
    }
    EXPECT_EQ(Text(target), "theirs");
    EXPECT_EQ(Octal(ModeOf(target)), "777");
  }
}

// Names up to the longest the file system takes, in bytes, CJK characters
// among them: the temporary file beside one fits, and is named after it cut
// at a whole character; the file is saved with the mode the mask leaves.
TEST_F(ReplaceTest, FilesWithTheLongestNamesAreReplacedWithTheUsualMode) {
  struct Mask {
    mode_t saved = ::umask(022);
    ~Mask() { ::umask(saved); }
  } mask;
  const std::string cjk = "\u97f3"; // three bytes in UTF-8
  auto repeated = [](const std::string& s, std::size_t n) {
    std::string out;
    while (n--) out += s;
    return out;
  };
  std::vector<std::string> names{repeated(cjk, 85)};
  for (std::size_t bytes : {240, 242, 247, 248, 250, 255}) {
    names.push_back(std::string(bytes - 4, 'a') + ".pfg");
    names.push_back(std::string((bytes - 4) % 3, 'b') + repeated(cjk, (bytes - 4) / 3) + ".pfg");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name);
    const fs::path target = dir / name;
    const fs::path temp = MakeTempFile("." + name + ".", dir);
    const std::string made = temp.filename().string();
    EXPECT_LE(made.size(), 255u);
    const std::string prefix = "." + name + ".", start = made.substr(0, made.size() - 6);
    EXPECT_EQ(prefix.rfind(start, 0), 0u) << made;
    if (start.size() < prefix.size()) {
      EXPECT_NE(static_cast<unsigned char>(prefix[start.size()]) & 0xC0, 0x80) << "a character cut in two";
    }
    std::ofstream(temp) << name;
    std::error_code ec;
    ASSERT_TRUE(ReplaceFileWith(temp, target, ec)) << ec.message();
    EXPECT_EQ(Text(target), name);
    EXPECT_EQ(Octal(ModeOf(target)), "644");
    fs::remove(target);
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"real"});
}

} // namespace
