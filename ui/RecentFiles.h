// The documents closed most recently, newest first, behind File > Reopen,
// kept in the settings tree as "File_0" ... "File_9". GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QMenu;

class CXReloadManager {
public:
  static constexpr int kMaxFiles = 10;

  // Reads the list from `key` when it exists; missing indices are skipped.
  explicit CXReloadManager(std::string key);
  // Writes nothing: the owner saves explicitly when it closes, where a
  // failure can still be reported.
  ~CXReloadManager() = default;

  // Puts the path at the head; an entry already there moves up instead of
  // appearing twice, and the oldest beyond ten falls off. Empty does nothing.
  void AddFile(const std::string& path);
  const std::vector<std::string>& Files() const { return files_; }

  // Writes the entries and removes the values of indices no longer in use.
  // Raises ERegistryException when the settings cannot be written.
  void Save() const;

  // Replaces the menu's items by "&0 path", "&1 path", ...; a click hands
  // its path to `open`. The menu is enabled when it has an item.
  void BuildMenu(QMenu* parent, const std::function<void(const std::string&)>& open) const;

private:
  std::string key_;
  std::vector<std::string> files_;
};
