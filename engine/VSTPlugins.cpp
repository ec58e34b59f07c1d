/*
 * Walks the plug-in folder depth-first, turning each ".so" file into a registered maker and each
 * subfolder that holds at least one plug-in into a submenu. Scan sorts a folder's entries with
 * VSTMenuOrder, handles its subfolders before its files, and inserts each item in sorted place, so
 * submenus always come before plug-ins. One ScanVSTPluginFolder call shares a set of device and
 * inode pairs across the whole tree, so a folder reached twice is scanned once.
 */
#include "engine/VSTPlugins.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "engine/ContraptionFactory.h"
#include "engine/Notices.h"
#include "engine/VSTContraption.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Plug-in makers live until exit; the factory only points at them.
std::vector<std::unique_ptr<VSTContraptionMaker>>& Makers() {
  ContraptionFactory(); // made first, so it outlives the makers at exit
  static std::vector<std::unique_ptr<VSTContraptionMaker>> makers;
  return makers;
}

fs::path& FolderOverride() {
  static fs::path folder;
  return folder;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Inserts `item` among items[from..] before the first that does not sort below it.
void InsertSorted(std::vector<PFVSTPluginMenu>& items, std::size_t from, PFVSTPluginMenu item) {
  auto at = std::find_if(items.begin() + static_cast<std::ptrdiff_t>(from), items.end(),
                         [&](const PFVSTPluginMenu& i) { return !VSTMenuOrder(i.caption, item.caption); });
  items.insert(at, std::move(item));
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

bool Scan(const fs::path& folder, PFVSTPluginMenu& parent, Visited& visited) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!visited.emplace(st.st_dev, st.st_ino).second) return false; // a link back into the tree

  std::error_code ec;
  std::vector<fs::path> folders, files;
  // A listing error ends the loop and the folder is dropped whole. An entry whose kind cannot be
  // read is treated as neither folder nor file and is skipped.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind))
      folders.push_back(it->path());
    else if (it->is_regular_file(kind))
      files.push_back(it->path());
  }
  if (ec) return false;
  // Makers register in a fixed order, whatever order the folder lists.
  auto byName = [](const fs::path& a, const fs::path& b) {
    return VSTMenuOrder(a.filename().string(), b.filename().string());
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);

  bool found = false;
  for (const fs::path& sub : folders) {
    PFVSTPluginMenu submenu{sub.filename().string(), -1, {}};
    // A subfolder that cannot be listed or holds no plug-in gets no submenu.
    if (!Scan(sub, submenu, visited)) continue;
    InsertSorted(parent.items, 0, std::move(submenu));
    found = true;
  }
  // Plug-ins are inserted only at or after this index, so they stay behind every submenu added
  // above.
  const std::size_t firstPlugin = parent.items.size();
  for (const fs::path& file : files) {
    const std::string type = VSTTypeNameOfFile(file.filename().string());
    if (type.empty()) continue;
    VSTContraptionMaker* maker = RegisterVSTPlugin(type, file.string());
    // A name clash returns null after its notice is posted; the file is left out of the menu.
    if (!maker) continue;
    InsertSorted(parent.items, firstPlugin, {type, maker->GetIndex(), {}});
    found = true;
  }
  return found;
}

} // namespace

std::string VSTTypeNameOfFile(std::string_view fileName) {
  constexpr std::string_view suffix = ".so";
  // "x.so" gives "x", while ".so" alone and "x.SO" give empty.
  if (fileName.size() <= suffix.size() || !fileName.ends_with(suffix)) return {};
  std::string type(fileName.substr(0, fileName.size() - suffix.size()));
  for (char& c : type) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept. For example, "My Synth.so" becomes "My_Synth".
    if (u <= 0x20 || u == 0x7f || c == '"') c = '_';
  }
  return type;
}

bool VSTMenuOrder(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]);
  // With an equal case-folded prefix the shorter name comes first, so "eq" sorts before "EQ2".
  // "EQ" and "eq" tie by bytes, which puts "EQ" first.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

VSTContraptionMaker* RegisterVSTPlugin(const std::string& typeName, const std::string& libraryPath) {
  PFContraptionMaker* existing = ContraptionFactory().FindMaker(typeName);
  if (!existing) {
    Makers().push_back(std::make_unique<VSTContraptionMaker>(typeName, libraryPath));
    return Makers().back().get();
  }
  auto* plugin = dynamic_cast<VSTContraptionMaker*>(existing);
  // Scanning the same file again returns its maker. A VST maker of another library, or a non-VST
  // type, of that name refuses this one.
  if (plugin && plugin->LibraryPath() == libraryPath) return plugin;
  PostNotice({"The plug-in " + libraryPath + " is not available: the contraption type " + typeName +
                  " exists already" + (plugin ? " (the plug-in " + plugin->LibraryPath() + ")." : "."),
              kVSTPluginCategory, true});
  return nullptr;
}

bool ScanVSTPluginFolder(const fs::path& folder, PFVSTPluginMenu& parent) {
  Visited visited;
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  // If the absolute path cannot be formed, the folder is scanned as given.
  return Scan(ec ? folder : absolute, parent, visited);
}

fs::path VSTPluginFolder() {
  return FolderOverride().empty() ? ProgramFolder() / "VSTplugins" : FolderOverride();
}

void SetVSTPluginFolder(fs::path folder) { FolderOverride() = std::move(folder); }
