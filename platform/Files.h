// Temporary files, free disk space and the program's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path TempFolder();

// Creates a new empty file with a unique name that starts with `prefix` in
// `folder` (the temporary folder when empty) and returns its path. Throws
// std::filesystem::filesystem_error when no file can be made.
std::filesystem::path MakeTempFile(std::string_view prefix, const std::filesystem::path& folder = {});

// The file that writing to `path` reaches: `path` itself, or where it is a
// symbolic link, the file its chain of links ends at (a relative link read
// against the link's own folder), so that a save reaches that file and keeps
// the links. A link to a file not made yet names that file, to be made there,
// when its folder exists. Nothing when the chain ends in a folder that is not
// there, loops or cannot be read.
std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path);

// Moves a finished file (made by MakeTempFile beside the file
// FileBehindLinks(target) names) over that file in one step, with its
// permissions, or those a new file gets in its folder. The file's contents
// are synced to the disk first, and the folder after. False when it cannot
// (a dangling link, a temporary file on another file system); the temporary
// file is then still there.
bool ReplaceFileWith(const std::filesystem::path& temp, const std::filesystem::path& target);

// Bytes free to an unprivileged user on the file system holding `path`;
// nothing when it cannot be asked.
std::optional<std::uint64_t> FreeDiskSpace(const std::filesystem::path& path);

// Replaces the free-space query (tests); an empty function restores it.
using FreeDiskSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
void SetFreeDiskSpaceQuery(FreeDiskSpaceQuery query);

// The running program file and its folder, found through /proc/self/exe, never
// the working directory.
std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();
