#include "ui/FileLocations.h"

#include <algorithm>
#include <filesystem>

#include "engine/Document.h"
#include "platform/Files.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSearchPathsKey = "\\Software\\Tallowcrest\\Patchforge\\0.8\\SFPaths";

struct Remembered {
  std::optional<std::string> document, soundfile, exports;
  std::vector<std::string> searchDirectories;
};

Remembered& State() {
  static Remembered state;
  return state;
}

// Files named by a document count only when they are regular files.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string ProgramDirectoryWithSlash() { return WithSlash(ApplicationDirectory()); }

} // namespace

std::optional<std::string> DirectoryOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string& ApplicationDirectory() {
  static const std::string dir = DirectoryOf(ProgramFile().string()).value_or(std::string());
  return dir;
}

void SetDocumentDirectory(const std::string& path) { State().document = DirectoryOf(path); }
void SetSoundfileDirectory(const std::string& path) { State().soundfile = DirectoryOf(path); }
void SetExportDirectory(const std::string& path) { State().exports = DirectoryOf(path); }

const std::string& DocumentDirectory() {
  return State().document ? *State().document : ApplicationDirectory();
}

const std::string& SoundfileDirectory() {
  return State().soundfile ? *State().soundfile : DocumentDirectory();
}

const std::string& ExportDirectory() { return State().exports ? *State().exports : DocumentDirectory(); }

std::vector<std::string>& SoundfileSearchDirectories() { return State().searchDirectories; }

void LoadSoundfileSearchPaths() {
  Registry reg;
  if (!reg.OpenKeyReadOnly(kSearchPathsKey)) return;
  for (int i = 0;; ++i) {
    const std::string name = "Path_" + std::to_string(i);
    if (!reg.ValueExists(name)) break;
    State().searchDirectories.push_back(reg.ReadString(name));
  }
}

void SaveSoundfileSearchPaths() {
  Registry reg;
  if (!reg.OpenKey(kSearchPathsKey, true))
    throw ERegistryException("Cannot create the sound file search paths key");
  const auto& dirs = State().searchDirectories;
  for (std::size_t i = 0; i < dirs.size(); ++i) reg.WriteString("Path_" + std::to_string(i), dirs[i]);
  for (std::size_t i = dirs.size();; ++i) {
    const std::string name = "Path_" + std::to_string(i);
    if (!reg.ValueExists(name)) break;
    reg.DeleteValue(name);
  }
}

std::string ResolveSoundfilePath(const std::string& name) {
  if (name.empty()) return {};
  std::string local = name;
  std::replace(local.begin(), local.end(), '\\', '/');

  if (PFDocument* doc = CurrentDocument(); doc && doc->HasPath()) {
    if (auto dir = DirectoryOf(doc->GetPath()); dir && !dir->empty() && local[0] != '/') {
      const std::string candidate = WithSlash(*dir) + local;
      if (IsFile(candidate)) return candidate;
    }
  }
  for (const std::string& dir : State().searchDirectories) {
    const std::string candidate = WithSlash(dir) + local;
    if (IsFile(candidate)) return candidate;
  }
  const std::string candidate = ProgramDirectoryWithSlash() + local;
  if (IsFile(candidate)) return candidate;
  // Only a full path stands for itself; a bare name never depends on the working folder.
  if (local[0] == '/' && IsFile(local)) return local;
  return name;
}

std::string MakeRelativeSoundfilePath(const std::string& path) {
  if (path.empty()) return {};
  // Folder names are compared as the file system does, with case, so a file
  // is never stored relative to a different folder that merely looks alike.
  auto under = [&path](const std::string& dir) {
    return !dir.empty() && dir.size() < path.size() && path.compare(0, dir.size(), dir) == 0;
  };
  for (const std::string& dir : State().searchDirectories) {
    const std::string d = WithSlash(dir);
    if (under(d)) return path.substr(d.size());
  }
  const std::string program = ProgramDirectoryWithSlash();
  if (under(program)) return path.substr(program.size());
  return path;
}

bool SoundfileExists(const std::string& name) { return IsFile(ResolveSoundfilePath(name)); }
