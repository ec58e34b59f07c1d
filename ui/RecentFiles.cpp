/*
 * Keeps the recently used document list in memory and moves it to and from the settings tree. The
 * constructor reads "File_N" values in index order, skipping blanks and repeats. AddFile reorders
 * only the in-memory list, and Save writes it back. BuildMenu turns the current list into numbered
 * menu actions.
 */
#include "ui/RecentFiles.h"

#include <algorithm>

#include <QAction>
#include <QMenu>

#include "platform/registry/Registry.h"

namespace {
std::string ValueName(int i) { return "File_" + std::to_string(i); }
} // namespace

CXReloadManager::CXReloadManager(std::string key) : key_(std::move(key)) {
  Registry reg;
  // A key that cannot be opened leaves the list empty.
  if (!reg.OpenKeyReadOnly(key_)) return;
  for (int i = 0; i < kMaxFiles; ++i) {
    if (!reg.ValueExists(ValueName(i))) continue;
    const std::string path = reg.ReadString(ValueName(i));
    // A hand-edited file may repeat an entry; the list never shows it twice.
    if (!path.empty() && std::find(files_.begin(), files_.end(), path) == files_.end())
      files_.push_back(path);
  }
}

void CXReloadManager::AddFile(const std::string& path) {
  if (path.empty()) return;
  if (auto it = std::find(files_.begin(), files_.end(), path); it != files_.end()) files_.erase(it);
  // Example: a full list of ten plus a new path is cut to nine, and the insert brings it back to
  // ten, dropping the oldest entry.
  if (files_.size() >= std::size_t(kMaxFiles)) files_.resize(kMaxFiles - 1);
  files_.insert(files_.begin(), path);
}

void CXReloadManager::Save() const {
  Registry reg;
  if (!reg.OpenKey(key_, true)) throw ERegistryException("Cannot create the settings key " + key_);
  for (std::size_t i = 0; i < files_.size(); ++i) reg.WriteString(ValueName(int(i)), files_[i]);
  // Indices beyond the list are deleted, so a shorter list does not leave old entries that the
  // constructor would read back.
  for (int i = int(files_.size()); i < kMaxFiles; ++i)
    if (reg.ValueExists(ValueName(i))) reg.DeleteValue(ValueName(i));
}

void CXReloadManager::BuildMenu(QMenu* parent, const std::function<void(const std::string&)>& open) const {
  parent->clear();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string path = files_[i];
    // A "&" in the path is shown, not taken as a mnemonic.
    QString shown = QString::fromStdString(path);
    shown.replace("&", "&&");
    QAction* item = parent->addAction(QStringLiteral("&%1 ").arg(i) + shown);
    item->setData(QString::fromStdString(path));
    // The path and the callback are copied into the action, so the action still works after the
    // caller's function object is gone.
    QObject::connect(item, &QAction::triggered, parent, [open, path] {
      if (open) open(path);
    });
  }
  // Both the submenu and the action that opens it are disabled when there are no entries.
  parent->setEnabled(!parent->isEmpty());
  parent->menuAction()->setEnabled(!parent->isEmpty());
}
