// Temporary files, free disk space and the program's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path TempFolder();

// Creates a new empty file with a unique name that starts with `prefix` in
// `folder` (the temporary folder when empty) and returns its path. A prefix
// too long for the folder's longest name is cut short, at a whole character,
// so a file beside any file the folder holds can be named after it. Throws
// std::filesystem::filesystem_error when no file can be made.
std::filesystem::path MakeTempFile(std::string_view prefix, const std::filesystem::path& folder = {});

// Why a file cannot be written where the system itself names no error.
enum class FileError {
  // A link that lies in a sticky folder anyone may write to (/tmp) and
  // belongs neither to the user nor to the folder's owner.
  ForeignLinkInSharedFolder = 1,
  // Something other than a regular file (a device, a pipe) is in the way.
  NotARegularFile,
};
const std::error_category& FileErrorCategory();
std::error_code make_error_code(FileError e);
template <> struct std::is_error_code_enum<FileError> : std::true_type {};

// What a failed system call left in errno; an input/output error where it
// left none, so that a failure never passes for success.
std::error_code LastFileError();

// The kernel's rule for following a link in a sticky, world-writable folder
// (fs.protected_symlinks): only its owner's and the folder owner's links are
// followed there, so no one can plant a link in /tmp that another user's
// program then writes through. Elsewhere every link is followed.
bool MayFollowLink(uid_t linkOwner, uid_t folderOwner, mode_t folderMode, uid_t user);

// The file that writing to `path` reaches: `path` itself, or where it is a
// symbolic link, the file its chain of links ends at (a relative link read
// against the link's own folder), so that a save reaches that file and keeps
// the links. A link to a file not made yet names that file, to be made there,
// when its folder exists. Every link of the chain is followed only as the
// kernel would let the effective user follow it (MayFollowLink), whatever the
// system's own setting. Nothing, with the reason in `ec`, when the chain ends
// in a folder that is not there or cannot be entered, loops, or holds a link
// that may not be followed.
std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path, std::error_code& ec);
inline std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path) {
  std::error_code ec;
  return FileBehindLinks(path, ec);
}

// Moves a finished file (made by MakeTempFile beside the file
// FileBehindLinks(target) names) over that file in one step. It takes the
// permissions of the regular file it replaces, read without following a link,
// but in a sticky folder anyone may write to (/tmp) only from a file of the
// user's own; else those a new file gets in its folder. It is given them only
// once it holds the name: until then only its owner may read it. The file's
// contents are synced to the disk first, and the folder after. False, with
// the reason in `ec`, when it cannot (a dangling link, a temporary file on
// another file system, another user's file in /tmp); the temporary file is
// then still there.
bool ReplaceFileWith(const std::filesystem::path& temp, const std::filesystem::path& target,
                     std::error_code& ec);
inline bool ReplaceFileWith(const std::filesystem::path& temp, const std::filesystem::path& target) {
  std::error_code ec;
  return ReplaceFileWith(temp, target, ec);
}
// ReplaceFileWith's move once the links are followed: `file` is what
// FileBehindLinks named, whatever stands there by now. A link put there since
// is replaced, never followed.
bool ReplaceFileBehindLinksWith(const std::filesystem::path& temp, const std::filesystem::path& file,
                                std::error_code& ec);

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
