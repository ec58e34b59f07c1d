// The document's questions to the user and the application's own sections
// of the document file (the panes' layout). GUI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Document.h"

class QWidget;

// The document's questions, asked through the application's dialog service.
class ForgeDocDialogs : public PFDocumentDialogs {
public:
  // `owner` parents the file dialogs. `waitForMouseUp` runs after a file
  // dialog closed (WaitForMouseUp unless a test gives another).
  explicit ForgeDocDialogs(QWidget* owner, std::function<void()> waitForMouseUp = {});

  bool AskSaveChanges(bool& cancel) override;
  bool ConfirmRevert() override;
  std::optional<std::string> AskOpenFileName() override;
  std::optional<std::string> AskSaveFileName() override;
  void ReportUnknownContraptions(const std::vector<std::string>& typeNames) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;

private:
  QWidget* owner_;
  std::function<void()> waitForMouseUp_;
  std::string lastSaveName_;
};

// What the document file keeps of the main window's panes; the main window
// implements it.
class TPaneLayout {
public:
  virtual ~TPaneLayout() = default;
  virtual int PatcherPaneWidth() const = 0;
  // The widest the patcher pane may be: the content area's width less 30.
  virtual int MaxPatcherPaneWidth() const = 0;
  virtual void SetPatcherPaneWidth(int width) = 0;
  virtual bool PatcherPaneVisible() const = 0;
  // As View > Patcher does it, so the other pane fills the space.
  virtual void SetPatcherPaneVisible(bool visible) = 0;
  virtual bool PropertiesPaneVisible() const = 0;
  virtual void SetPropertiesPaneVisible(bool visible) = 0;
};

// The "splitter:" and "visual1:" sections. Owned by the document; the
// layout must outlive it.
class ForgeDocAppData : public PFDocAppData {
public:
  explicit ForgeDocAppData(TPaneLayout& layout) : layout_(layout) {}
  bool ReadSection(const std::string& keyword, std::istream& is) override;
  void WriteSections(std::ostream& os) override;

private:
  void ApplyWidth(int width);
  TPaneLayout& layout_;
};
