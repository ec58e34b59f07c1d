#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

bool ReplaceFileWith(const fs::path& temp, const fs::path& target) {
  struct stat old {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::chmod(temp.c_str(), mode);
  return std::rename(temp.c_str(), target.c_str()) == 0;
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
