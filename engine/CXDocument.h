// An application-neutral document: path, title, modified flag and the file
// commands New, Open, Save, Save As, Revert and the close question. Every
// question to the user goes through CXDocumentDialogs, so the class shows no
// window of its own.
#pragma once

#include <optional>
#include <string>

// The questions a document asks; the user interface implements them.
class CXDocumentDialogs {
public:
  virtual ~CXDocumentDialogs() = default;
  // True means save; cancel (false on entry) is set when the user cancels.
  virtual bool AskSaveChanges(bool& cancel) = 0;
  virtual bool ConfirmRevert() = 0;
  // The file to open or save to; nothing when the user cancels.
  virtual std::optional<std::string> AskOpenFileName() = 0;
  virtual std::optional<std::string> AskSaveFileName() = 0;
};

class CXDocument {
public:
  // GUI thread, as is every operation of the document base.
  explicit CXDocument(CXDocumentDialogs* dialogs);
  virtual ~CXDocument();
  CXDocument(const CXDocument&) = delete;
  CXDocument& operator=(const CXDocument&) = delete;

  // Empty path while untitled.
  const std::string& GetPath() const { return path_; }
  bool HasPath() const { return !path_.empty(); }
  // The file name without folder and last extension; empty while untitled.
  std::string GetTitle() const;
  bool IsModified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Can save: modified or untitled. Can revert: modified and titled.
  void GetCommandStates(bool& canSave, bool& canRevert) const;

  bool New();
  bool Open();
  bool OpenFile(const std::string& path);
  bool Save();
  bool SaveAs();
  bool Revert();
  bool QueryClose();

  // The title rule on its own: text after the last "/",
  // without its last extension unless the only "." is the first character.
  static std::string TitleOf(const std::string& path);

protected:
  virtual void ClearContents() = 0;
  // replaced (false on entry) is set as soon as the old contents are gone.
  virtual bool ReadFile(const std::string& path, bool& replaced) = 0;
  virtual bool WriteFile(const std::string& path) = 0;
  // Whether the last read should leave the document modified (a converted
  // older format, or a read that stopped half way), asked right after it.
  virtual bool KeepModifiedAfterRead() const { return false; }

  CXDocumentDialogs* dialogs_;

private:
  bool SaveCheck();
  bool ReadAndSettle(const std::string& path);

  std::string path_;
  bool modified_ = false;
};
