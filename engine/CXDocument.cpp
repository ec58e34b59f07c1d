#include "engine/CXDocument.h"

CXDocument::CXDocument(CXDocumentDialogs* dialogs) : dialogs_(dialogs) {}

CXDocument::~CXDocument() = default;

std::string CXDocument::TitleOf(const std::string& path) {
  if (path.empty()) return {};
  // A document's own path is one of this machine: "\\" is part of a name.
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string CXDocument::GetTitle() const { return TitleOf(path_); }

void CXDocument::GetCommandStates(bool& canSave, bool& canRevert) const {
  canSave = modified_ || !HasPath();
  canRevert = modified_ && HasPath();
}

// Asks to save a modified document; false means the command must stop.
bool CXDocument::SaveCheck() {
  if (!modified_) return true;
  bool cancel = false;
  bool ok = true;
  if (dialogs_->AskSaveChanges(cancel)) ok = Save();
  if (cancel) ok = false;
  return ok;
}

bool CXDocument::New() {
  if (!SaveCheck()) return false;
  ClearContents();
  path_.clear();
  modified_ = false;
  return true;
}

// The shared end of Open, OpenFile and Revert.
bool CXDocument::ReadAndSettle(const std::string& path) {
  bool replaced = false;
  const std::string wanted = path; // path may be our own path_
  const bool ok = ReadFile(wanted, replaced);
  if (ok)
    path_ = wanted;
  else if (replaced)
    path_.clear(); // whatever was loaded must not overwrite the file by a plain Save
  else
    return false;
  modified_ = KeepModifiedAfterRead();
  return true;
}

bool CXDocument::OpenFile(const std::string& path) {
  if (!SaveCheck()) return false;
  if (path.empty()) return true;
  return ReadAndSettle(path);
}

bool CXDocument::Open() {
  if (!SaveCheck()) return false;
  const auto name = dialogs_->AskOpenFileName();
  if (!name || name->empty()) return true;
  return ReadAndSettle(*name);
}

bool CXDocument::Save() {
  if (!HasPath()) return SaveAs();
  if (!WriteFile(path_)) return false;
  modified_ = false;
  return true;
}

bool CXDocument::SaveAs() {
  const auto name = dialogs_->AskSaveFileName();
  if (!name || name->empty()) return false;
  if (!WriteFile(*name)) return false;
  path_ = *name;
  modified_ = false;
  return true;
}

bool CXDocument::Revert() {
  if (!HasPath()) return false;
  if (!dialogs_->ConfirmRevert()) return false;
  return ReadAndSettle(path_);
}

bool CXDocument::QueryClose() {
  if (!modified_) return true;
  bool cancel = false;
  if (!dialogs_->AskSaveChanges(cancel)) return !cancel;
  const bool saved = Save();
  return saved && !cancel;
}
