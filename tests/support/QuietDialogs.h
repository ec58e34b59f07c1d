// Document dialogs for documents that are only run, never edited by a person:
// changes are dropped without asking, a revert goes ahead, no file is picked
// unless a test sets saveName, and reports and messages go nowhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/Document.h"

struct QuietDialogs : PFDocumentDialogs {
  bool AskSaveChanges(bool& cancel) override {
    cancel = false;
    return false;
  }
  bool ConfirmRevert() override { return true; }
  std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
  std::optional<std::string> AskSaveFileName() override { return saveName; }
  void ReportUnknownContraptions(const std::vector<std::string>&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}

  std::optional<std::string> saveName;
};
