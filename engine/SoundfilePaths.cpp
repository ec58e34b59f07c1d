#include "engine/SoundfilePaths.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/Files.h"

namespace {

using Snapshot = std::shared_ptr<const PFSoundfileLocations>;

// The published snapshot, its pointer guarded by a lock held only to copy or
// swap it (never on the audio thread, which does not look for files). Not a
// std::atomic<std::shared_ptr>: GCC 12's unlocks after a load with relaxed
// order, so the load is not ordered before the next store's write.
struct Published {
  std::mutex mutex;
  Snapshot snapshot = std::make_shared<const PFSoundfileLocations>();
};

Published& Current() {
  static Published current;
  return current;
}

// Writers copy the snapshot, change the copy and publish it; one at a time,
// so no change is lost between two of them.
template <class Change> void Replace(Change change) {
  static std::mutex writing;
  std::lock_guard hold(writing);
  auto changed = std::make_shared<PFSoundfileLocations>(*SoundfileLocations());
  change(*changed);
  Snapshot next = std::move(changed);
  Published& p = Current();
  std::lock_guard swap(p.mutex);
  p.snapshot.swap(next); // the old one goes with `next`, after the lock
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

const std::string& ProgramFolderWithSlash() {
  static const std::string dir = WithSlash(ProgramFolder().string());
  return dir;
}

} // namespace

std::shared_ptr<const PFSoundfileLocations> SoundfileLocations() {
  Published& p = Current();
  std::lock_guard hold(p.mutex);
  return p.snapshot;
}

std::vector<std::string> SoundfileSearchDirectories() { return SoundfileLocations()->searchFolders; }

void SetSoundfileSearchDirectories(std::vector<std::string> folders) {
  Replace([&](PFSoundfileLocations& l) { l.searchFolders = std::move(folders); });
}

void SetSoundfileDocumentFolder(const std::string& documentPath) {
  const auto slash = documentPath.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : documentPath.substr(0, slash);
  Replace([&](PFSoundfileLocations& l) { l.documentFolder = std::move(folder); });
}

bool IsWindowsFullPath(const std::string& name) {
  if (!name.empty() && name[0] == '\\') return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return name.size() >= 3 && letter(name[0]) && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

namespace {

// The ways a stored name can be read, in the order they are tried. A name as
// it stands comes first: on this system a backslash is an ordinary character of
// a file name. Documents written on Windows use it as a separator, so a name
// that is not a full path here is also read with "\\" as "/"; a full path here
// ("/...") never came from Windows and means that file only. A Windows full
// path has no reading: "\take.wav" as a name beside the document, or "C:"
// as a folder there, would be some other file than the one it named.
std::vector<std::string> Readings(const std::string& name) {
  if (IsWindowsFullPath(name)) return {};
  std::vector<std::string> readings{name};
  if (name[0] == '/') return readings;
  std::string windows = name;
  std::replace(windows.begin(), windows.end(), '\\', '/');
  if (windows != name) readings.push_back(std::move(windows));
  return readings;
}

std::optional<std::string> Find(const std::string& reading, const PFSoundfileLocations& where) {
  // A full path stands for itself; a bare name never depends on the working folder.
  if (reading[0] == '/') return IsRegularFile(reading) ? std::optional(reading) : std::nullopt;
  if (!where.documentFolder.empty()) {
    const std::string candidate = WithSlash(where.documentFolder) + reading;
    if (IsRegularFile(candidate)) return candidate;
  }
  for (const std::string& dir : where.searchFolders) {
    const std::string candidate = WithSlash(dir) + reading;
    if (IsRegularFile(candidate)) return candidate;
  }
  const std::string candidate = ProgramFolderWithSlash() + reading;
  if (IsRegularFile(candidate)) return candidate;
  return std::nullopt;
}

} // namespace

std::optional<std::string> FindSoundfile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const Snapshot where = SoundfileLocations();
  for (const std::string& reading : Readings(name))
    if (auto found = Find(reading, *where)) return found;
  return std::nullopt;
}

std::string ResolveSoundfilePath(const std::string& name) { return FindSoundfile(name).value_or(name); }

std::string SoundfileOutputPath(const std::string& name) {
  if (auto found = FindSoundfile(name)) return *found;
  if (name.empty()) return {};
  // A new file: a full path here as it stands; any other name is an older
  // document's, whose folders are written with "\\".
  const std::vector<std::string> readings = Readings(name);
  if (readings.empty()) return {};
  const std::string& reading = readings.back();
  if (reading[0] == '/') return reading;
  const std::string folder = SoundfileLocations()->documentFolder;
  return folder.empty() ? std::string() : WithSlash(folder) + reading;
}

std::string MakeRelativeSoundfilePath(const std::string& path) {
  if (path.empty()) return {};
  // A relative name with a backslash would also be read as an older
  // document's folders, and one that starts "C:/" as a Windows full path; the
  // full path means this file only.
  auto Relative = [&path](std::string rest) {
    return rest.find('\\') == std::string::npos && !IsWindowsFullPath(rest) ? rest : path;
  };
  // Folder names are compared as the file system does, with case, so a file
  // is never stored relative to a different folder that merely looks alike.
  auto under = [&path](const std::string& dir) {
    return !dir.empty() && dir.size() < path.size() && path.compare(0, dir.size(), dir) == 0;
  };
  for (const std::string& dir : SoundfileLocations()->searchFolders) {
    const std::string d = WithSlash(dir);
    if (under(d)) return Relative(path.substr(d.size()));
  }
  const std::string& program = ProgramFolderWithSlash();
  if (under(program)) return Relative(path.substr(program.size()));
  return path;
}

bool SoundfileExists(const std::string& name) { return FindSoundfile(name).has_value(); }
