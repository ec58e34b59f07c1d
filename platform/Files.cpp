#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::mutex queryMutex;
FreeDiskSpaceQuery freeSpaceQuery;

fs::path FolderOf(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The longest name `folder` takes, in bytes.
std::size_t LongestName(const fs::path& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? std::size_t(longest) : NAME_MAX;
}

// The start of `name` that fits in `bytes`, never ending inside a UTF-8
// character: a cut one would show as a broken name in every file dialog.
std::string StartOf(std::string_view name, std::size_t bytes) {
  if (name.size() <= bytes) return std::string(name);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

// A sticky folder anyone may write to, as /tmp is: there a name may hold
// another user's file or link, put there for the user's program to find.
bool SharedFolder(mode_t mode) { return (mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH); }

class FileErrors final : public std::error_category {
public:
  const char* name() const noexcept override { return "files"; }
  std::string message(int e) const override {
    switch (static_cast<FileError>(e)) {
    case FileError::ForeignLinkInSharedFolder:
      return "Link in a shared folder belongs to someone else";
    case FileError::NotARegularFile:
      return "Not a regular file";
    }
    return "Unknown error " + std::to_string(e);
  }
};

} // namespace

const std::error_category& FileErrorCategory() {
  static const FileErrors category;
  return category;
}

std::error_code make_error_code(FileError e) { return {static_cast<int>(e), FileErrorCategory()}; }

std::error_code LastFileError() { return {errno ? errno : EIO, std::generic_category()}; }

fs::path TempFolder() {
  if (const char* dir = std::getenv("TMPDIR"); dir && *dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
  }
  return "/tmp";
}

fs::path MakeTempFile(std::string_view prefix, const fs::path& folder) {
  const fs::path dir = folder.empty() ? TempFolder() : folder;
  const std::string random = "XXXXXX";
  const std::size_t longest = LongestName(dir);
  const std::string pattern =
      (dir / (StartOf(prefix, longest > random.size() ? longest - random.size() : 0) + random)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0)
    throw fs::filesystem_error("cannot create a temporary file", dir,
                               std::error_code(errno, std::generic_category()));
  close(fd);
  return fs::path(name.data());
}

bool MayFollowLink(uid_t linkOwner, uid_t folderOwner, mode_t folderMode, uid_t user) {
  return !SharedFolder(folderMode) || linkOwner == user || linkOwner == folderOwner;
}

std::optional<fs::path> FileBehindLinks(const fs::path& path, std::error_code& ec) {
  ec.clear();
  fs::path file = path;
  // As many links as the kernel itself follows before it calls it a loop.
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      // A new file: what stands in the way of making it says so then.
      if (links == 0) return file;
      // One a link names is made where the link points, as the shell's ">"
      // does, when that folder is there (a dotfiles folder whose file is not
      // made yet).
      if (errno != ENOENT) {
        ec = LastFileError();
        return std::nullopt;
      }
      struct stat folder {};
      if (::stat(FolderOf(file).c_str(), &folder) != 0) {
        ec = LastFileError();
        return std::nullopt;
      }
      if (!S_ISDIR(folder.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return std::nullopt;
      }
      return file;
    }
    if (!S_ISLNK(st.st_mode)) return file;
    // Followed here by hand, so the kernel's own check of links in shared
    // folders never sees it: it is made here, for every link of the chain.
    struct stat folder {};
    if (::stat(FolderOf(file).c_str(), &folder) != 0) {
      ec = LastFileError();
      return std::nullopt;
    }
    if (!MayFollowLink(st.st_uid, folder.st_uid, folder.st_mode, ::geteuid())) {
      ec = FileError::ForeignLinkInSharedFolder;
      return std::nullopt;
    }
    const fs::path to = fs::read_symlink(file, ec);
    if (ec) return std::nullopt;
    // Not normalised: ".." after a linked folder is the kernel's to resolve.
    file = to.is_absolute() ? to : file.parent_path() / to;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return std::nullopt;
}

namespace {

// The mode the kernel gives a file made in `folder` with 0666: what the
// process's file mode mask, or the folder's default ACL, leaves of it. Found
// by making one, named after the temporary file `temp`, and removing it at
// once: setting the mask to read it, even back at once, reaches files other
// threads make meanwhile, and /proc, which says it too, may be missing in a
// sandbox. The name is cut short where it would not fit beside a long one.
// Nothing when no file can be made there.
std::optional<mode_t> NewFileMode(const fs::path& folder, const fs::path& temp) {
  const std::size_t longest = LongestName(folder);
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    const std::string tail = ".mode" + std::to_string(i);
    const fs::path probe =
        folder /
        (StartOf(temp.filename().string(), longest > tail.size() ? longest - tail.size() : 0) + tail);
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
      ::unlink(probe.c_str());
    else if (errno != EEXIST)
      return std::nullopt;
  }
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known) return std::nullopt;
  return static_cast<mode_t>(st.st_mode & 07777);
}

// The mode a save gives the file at `file`: that of the user's document
// standing there, read from the name itself. A link there lends none (it may
// have been planted since the links were followed), nor does anything but a
// regular file, nor another user's file in a shared folder, which may have
// been made there only to hand the document wide-open modes. Else the mode a
// new file gets there; nothing when neither can be had.
std::optional<mode_t> ModeToKeep(const fs::path& file, const fs::path& temp) {
  const fs::path folder = FolderOf(file);
  struct stat old {};
  if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    struct stat dir {};
    const bool shared = ::stat(folder.c_str(), &dir) != 0 || SharedFolder(dir.st_mode);
    if (!shared || old.st_uid == ::geteuid()) return static_cast<mode_t>(old.st_mode & 07777);
  }
  return NewFileMode(folder, temp);
}

} // namespace

bool ReplaceFileWith(const fs::path& temp, const fs::path& target, std::error_code& ec) {
  const std::optional<fs::path> file = FileBehindLinks(target, ec);
  return file && ReplaceFileBehindLinksWith(temp, *file, ec);
}

bool ReplaceFileBehindLinksWith(const fs::path& temp, const fs::path& file, std::error_code& ec) {
  ec.clear();
  // Kept open across the rename, so the mode is given to this very file once
  // it holds the name; fchmod needs no access beyond ownership, so a
  // write-only document's mode is given too.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec = LastFileError();
    return false;
  }
  // Read before the rename takes the old file away.
  const std::optional<mode_t> mode = ModeToKeep(file, temp); // else it stays its owner's alone
  // The contents reach the disk before the name does, so a crash cannot
  // leave an empty or partial file under the target's name. Until the rename
  // has succeeded the file stays its owner's alone: where it fails (another
  // user's file in /tmp) it must not have been readable meanwhile.
  if (::fsync(fd) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) {
    ec = LastFileError();
    ::close(fd);
    return false;
  }
  if (mode) ::fchmod(fd, *mode);
  ::close(fd);
  // The rename itself lives in the folder; a folder that cannot be synced
  // still holds the whole file under one name or the other.
  if (const int dir = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::uint64_t> FreeDiskSpace(const fs::path& path) {
  {
    std::lock_guard lock(queryMutex);
    if (freeSpaceQuery) return freeSpaceQuery(path);
  }
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void SetFreeDiskSpaceQuery(FreeDiskSpaceQuery query) {
  std::lock_guard lock(queryMutex);
  freeSpaceQuery = std::move(query);
}

fs::path ProgramFile() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path ProgramFolder() { return ProgramFile().parent_path(); }
