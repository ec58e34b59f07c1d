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

namespace {

// The process's file mode mask, read without setting it: setting it, even
// back at once, lets a file another thread makes meanwhile get the wrong
// permissions. 022, the usual mask, where the kernel does not say.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  return 022;
}

// Whether what was written to the file is on the disk.
bool SyncFile(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

} // namespace

bool ReplaceFileWith(const fs::path& temp, const fs::path& target) {
  struct stat old {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &old) == 0)
    mode = old.st_mode & 07777;
  else
    mode = 0666 & ~CurrentUmask();
  ::chmod(temp.c_str(), mode);
  // The contents reach the disk before the name does, so a crash cannot
  // leave an empty or partial file under the target's name.
  if (!SyncFile(temp, O_RDONLY)) return false;
  if (std::rename(temp.c_str(), target.c_str()) != 0) return false;
  // The rename itself lives in the folder; a folder that cannot be synced
  // still holds the whole file under one name or the other.
  fs::path folder = target.parent_path();
  SyncFile(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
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
