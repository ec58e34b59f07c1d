// Finding plug-ins: every "*.so" file under the folder "VSTplugins" beside
// the program file, searched recursively, becomes one contraption type with
// its maker and one item of the "VST Plugins" menu, whose submenus mirror the
// subfolders. Only the makers are made here; a library is loaded by the first
// contraption of its type.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class VSTContraptionMaker;

// One item of the "VST Plugins" menu: a plug-in (its maker's factory index)
// or a subfolder (index -1) with its items, subfolders first, then plug-ins,
// each group in case-insensitive order.
struct PFVSTPluginMenu {
  std::string caption;
  int makerIndex = -1;
  std::vector<PFVSTPluginMenu> items;
};

// The type name of a plug-in file: the name without its final ".so", every
// blank, control character and double quote made "_" (type names go into
// blank- and tab-separated document fields). Empty for a file that is no
// plug-in: no ".so" ending, or nothing before it.
std::string VSTTypeNameOfFile(std::string_view fileName);

// Whether menu caption a sorts before b: case-insensitive, ties by the bytes
// so the order never depends on the order a folder lists its entries in.
bool VSTMenuOrder(std::string_view a, std::string_view b);

// GUI thread, at start-up. The maker of a plug-in library: the one made by an
// earlier scan of the same file, else a new one. Null, with a notice
// (Notices.h), when another contraption type already has the name, so a
// document never silently gets one type for another.
VSTContraptionMaker* RegisterVSTPlugin(const std::string& typeName, const std::string& libraryPath);

// GUI thread, at start-up. Scans `folder` and its subfolders (a folder reached
// again through a symbolic link is skipped) into `parent`, registering a
// maker per plug-in. True when at least one plug-in was added below `parent`.
// A folder that cannot be listed adds nothing.
bool ScanVSTPluginFolder(const std::filesystem::path& folder, PFVSTPluginMenu& parent);

// The folder "VSTplugins" beside the program file, or the one a test set.
std::filesystem::path VSTPluginFolder();
// Tests: the folder VSTPluginFolder names from now on; empty restores it.
void SetVSTPluginFolder(std::filesystem::path folder);
