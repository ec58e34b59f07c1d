// Where the user's files are: the folders last used for documents, sound
// files and exports, and the sound-file search folders against which sample
// names stored in documents are resolved and made relative. GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/SoundfilePaths.h"

// The text before the path's last "/" ("" when it has none); nothing for an
// empty path.
std::optional<std::string> DirectoryOf(const std::string& path);

// The folder of the program file, without a trailing "/".
const std::string& ApplicationDirectory();

// Each setter takes a full file path and remembers its folder; an empty path
// forgets it. Each getter falls back as its comment says.
void SetDocumentDirectory(const std::string& path);
// else the program's folder
const std::string& DocumentDirectory();
void SetSoundfileDirectory(const std::string& path);
// else the document folder, else the program's folder
const std::string& SoundfileDirectory();
void SetExportDirectory(const std::string& path);
// else the document folder, else the program's folder
const std::string& ExportDirectory();

// The search folders (engine/SoundfilePaths.h) in the settings tree, "SFPaths":
// "Path_0", "Path_1", ... Loading appends to the list; saving also removes
// the values of entries that were dropped. A value that cannot be written
// raises ERegistryException.
void LoadSoundfileSearchPaths();
void SaveSoundfileSearchPaths();
