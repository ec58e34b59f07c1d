/*
 * Keeps the folders last used for documents, sound files and exports in one function-local static.
 * Each starts unset, and each getter falls back along a chain that ends at the program's folder.
 * Also loads and saves the sound-file search folders as numbered string values under one settings
 * key.
 */
#include "ui/FileLocations.h"

#include "platform/Files.h"
#include "platform/registry/Registry.h"

namespace {

constexpr const char* kSearchPathsKey = "\\Software\\Tallowcrest\\Patchforge\\0.8\\SFPaths";

struct Remembered {
  std::optional<std::string> document, soundfile, exports;
};

Remembered& State() {
  static Remembered state;
  return state;
}

} // namespace

std::optional<std::string> DirectoryOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Only "/" separates: "dir/a.wav" gives "dir", while "a.wav" and "/a.wav" both give "".
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string& ApplicationDirectory() {
  // Worked out once, on the first call.
  static const std::string dir = DirectoryOf(ProgramFile().string()).value_or(std::string());
  return dir;
}

void SetDocumentDirectory(const std::string& path) { State().document = DirectoryOf(path); }
void SetSoundfileDirectory(const std::string& path) { State().soundfile = DirectoryOf(path); }
void SetExportDirectory(const std::string& path) { State().exports = DirectoryOf(path); }

const std::string& DocumentDirectory() {
  // The returned reference points into the remembered state, and a later setter replaces what it
  // refers to.
  return State().document ? *State().document : ApplicationDirectory();
}

const std::string& SoundfileDirectory() {
  return State().soundfile ? *State().soundfile : DocumentDirectory();
}

const std::string& ExportDirectory() { return State().exports ? *State().exports : DocumentDirectory(); }

void LoadSoundfileSearchPaths() {
  Registry reg;
  if (!reg.OpenKeyReadOnly(kSearchPathsKey)) return;
  std::vector<std::string> dirs = SoundfileSearchDirectories();
  // Reading stops at the first missing index, so with Path_0, Path_1 and Path_3 present only the
  // first two are read.
  for (int i = 0;; ++i) {
    const std::string name = "Path_" + std::to_string(i);
    if (!reg.ValueExists(name)) break;
    dirs.push_back(reg.ReadString(name));
  }
  // If the key is missing, the list is left as it was.
  SetSoundfileSearchDirectories(std::move(dirs));
}

void SaveSoundfileSearchPaths() {
  Registry reg;
  if (!reg.OpenKey(kSearchPathsKey, true))
    throw ERegistryException("Cannot create the sound file search paths key");
  const std::vector<std::string> dirs = SoundfileSearchDirectories();
  for (std::size_t i = 0; i < dirs.size(); ++i) reg.WriteString("Path_" + std::to_string(i), dirs[i]);
  // Clears stale values above the new count. Going from 5 folders to 3 writes Path_0 to Path_2,
  // then deletes Path_3 and Path_4.
  for (std::size_t i = dirs.size();; ++i) {
    const std::string name = "Path_" + std::to_string(i);
    if (!reg.ValueExists(name)) break;
    reg.DeleteValue(name);
  }
}
