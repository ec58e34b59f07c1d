#include "platform/Files.h"

#include <cerrno>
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

} // namespace

fs::path TempFolder() {
  if (const char* dir = std::getenv("TMPDIR"); dir && *dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
  }
  return "/tmp";
}

fs::path MakeTempFile(std::string_view prefix, const fs::path& folder) {
  const fs::path dir = folder.empty() ? TempFolder() : folder;
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0)
    throw fs::filesystem_error("cannot create a temporary file", dir,
                               std::error_code(errno, std::generic_category()));
  close(fd);
  return fs::path(name.data());
}

std::optional<fs::path> FileBehindLinks(const fs::path& path) {
  fs::path file = path;
  // As many links as the kernel itself follows before it calls it a loop.
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      // A new file. One a link names is made where the link points, as the
      // shell's ">" does, when that folder is there (a dotfiles folder whose
      // file is not made yet).
      if (links == 0) return file;
      if (errno != ENOENT) return std::nullopt;
      std::error_code ec;
      return fs::is_directory(FolderOf(file), ec) ? std::optional(file) : std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return file;
    std::error_code ec;
    const fs::path to = fs::read_symlink(file, ec);
    if (ec) return std::nullopt;
    // Not normalised: ".." after a linked folder is the kernel's to resolve.
    file = to.is_absolute() ? to : file.parent_path() / to;
  }
  return std::nullopt;
}

namespace {

// The mode the kernel gives a file made in `folder` with 0666: what the
// process's file mode mask, or the folder's default ACL, leaves of it. Found
// by making one, named after the temporary file `temp`, and removing it at
// once: setting the mask to read it, even back at once, reaches files other
// threads make meanwhile, and /proc, which says it too, may be missing in a
// sandbox. Nothing when no file can be made there.
std::optional<mode_t> NewFileMode(const fs::path& folder, const fs::path& temp) {
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    const fs::path probe = folder / (temp.filename().string() + ".mode" + std::to_string(i));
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

} // namespace

bool ReplaceFileWith(const fs::path& temp, const fs::path& target) {
  const std::optional<fs::path> file = FileBehindLinks(target);
  if (!file) return false;
  // Opened while the file is still only its owner's: the mode it takes next
  // may let nobody read it (a write-only document).
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  std::optional<mode_t> mode;
  if (::stat(file->c_str(), &old) == 0)
    mode = old.st_mode & 07777;
  else
    mode = NewFileMode(FolderOf(*file), temp); // else it stays its owner's alone
  if (mode) ::fchmod(fd, *mode);
  // The contents reach the disk before the name does, so a crash cannot
  // leave an empty or partial file under the target's name.
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced) return false;
  if (std::rename(temp.c_str(), file->c_str()) != 0) return false;
  // The rename itself lives in the folder; a folder that cannot be synced
  // still holds the whole file under one name or the other.
  if (const int dir = ::open(FolderOf(*file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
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
