// Registers the program as a handler of ".pfg" documents the desktop's way:
// a shared-mime-info package and a desktop entry under the user's data
// folder. The user's own choice of default handler is never touched.
// GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kDocumentMimeType = "application/x-patchforge-document";

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path XdgDataHome();

// One argument of a desktop entry's Exec line, quoted and escaped so the
// launcher gives it back unchanged; nothing when it holds a character a
// desktop entry cannot carry.
std::optional<std::string> QuoteExecArgument(const std::string& arg);
std::optional<std::string> DesktopEntryText(const std::string& programPath);
std::string MimePackageText();

// Runs a program (absolute path) with arguments, without a shell.
using ProgramRunner = std::function<void(const std::string& program, const std::vector<std::string>& args)>;

// Writes the mime package and the desktop entry below `dataHome`, each only
// when its content changed, and then asks the desktop databases to update
// (when their tools are installed). Returns whether anything was written;
// a file that cannot be written is skipped.
bool RegisterFileAssociation(const std::filesystem::path& programPath, const std::filesystem::path& dataHome,
                             const ProgramRunner& run);
// The running program, the user's data folder, the tools started detached.
bool RegisterFileAssociation();
