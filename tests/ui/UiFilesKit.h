#pragma once
// Test doubles for the dialog service and a settings file of the test's own.
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/registry/Registry.h"
#include "support/QtApp.h"
#include "ui/App.h"

namespace uifiles {

// The program registers its file association at every start; in tests that
// goes to a folder of the test program's own, never the user's data folder.
class PrivateDataHome : public ::testing::Environment {
public:
  void SetUp() override {
    folder_ = MakeTempFile("pfxdg");
    std::filesystem::remove(folder_);
    std::filesystem::create_directories(folder_);
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

private:
  std::filesystem::path folder_;
};

inline ::testing::Environment* const kPrivateDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

struct Shown {
  std::string text, caption;
  TMsgButtons buttons;
  TMsgIcon icon;
};

// Answers every question from queues and remembers what was asked.
class FakeDialogs final : public TDialogService {
public:
  FakeDialogs() { SetDialogService(this); }
  ~FakeDialogs() override { SetDialogService(nullptr); }

  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) override {
    boxes.push_back({text, caption, buttons, icon});
    if (answers.empty()) return TModalResult::OK;
    const TModalResult r = answers.front();
    answers.pop_front();
    return r;
  }
  int ShowModal(QDialog& dialog) override {
    modalShown.push_back(dialog.objectName().toStdString());
    if (!onModal) return QDialog::Rejected;
    return onModal(dialog);
  }
  std::optional<std::string> AskOpenFileName(QWidget*, const std::string& title, const std::string&,
                                             const std::string& directory) override {
    fileTitles.push_back(title);
    fileDirectories.push_back(directory);
    return fileAnswer;
  }
  std::optional<std::string> AskSaveFileName(QWidget*, const std::string& title, const std::string&,
                                             const std::string&, const std::string& directory) override {
    fileTitles.push_back(title);
    fileDirectories.push_back(directory);
    return fileAnswer;
  }

  std::deque<TModalResult> answers;
  std::vector<Shown> boxes;
  std::function<int(QDialog&)> onModal;
  std::vector<std::string> modalShown;
  std::optional<std::string> fileAnswer;
  std::vector<std::string> fileTitles, fileDirectories;
};

// A fresh temporary folder, with the settings tree kept in it.
class TempSettings : public ::testing::Test {
protected:
  void SetUp() override {
    dir = MakeTempFile("pfui");
    std::filesystem::remove(dir);
    std::filesystem::create_directories(dir);
    SetRegistryFile(dir / "settings.reg");
  }
  void TearDown() override {
    SetRegistryFile({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const std::string& rel) const { return (dir / rel).string(); }
  // Makes an empty file (and its folders).
  std::string Touch(const std::string& rel) const {
    const auto p = dir / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p).put('x');
    return p.string();
  }

  std::filesystem::path dir;
};

// Folders a process watches for changes (its inotify watches); "self" or a
// process id.
inline int FolderWatches(const std::string& process = "self") {
  int watches = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + process + "/fdinfo", ec)) {
    std::ifstream in(fd.path());
    for (std::string line; std::getline(in, line);) watches += line.rfind("inotify wd:", 0) == 0;
  }
  return watches;
}

} // namespace uifiles
