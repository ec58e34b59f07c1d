// The registry of contraption types (makers, in "New" menu order) and of the
// live contraptions (in creation order and by instance name).
#pragma once

#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class PFContraption;
class PFContraptionMaker;
class SXDynSigContext;

// A document or the patch clipboard names a type that no maker provides.
class PFUnknownContraptionTypeError : public std::runtime_error {
public:
  explicit PFUnknownContraptionTypeError(std::string typeName)
      : std::runtime_error("Unknown contraption type: " + typeName), typeName_(std::move(typeName)) {}
  const std::string& TypeName() const { return typeName_; }

private:
  std::string typeName_;
};

class PFContraptionFactory {
public:
  // Start-up, before other threads run. Returns the maker's index.
  int RegisterMaker(PFContraptionMaker* maker);
  void UnregisterMaker(PFContraptionMaker* maker);
  int GetMakerCount() const { return static_cast<int>(makers_.size()); }
  // Null for n out of range.
  PFContraptionMaker* GetMaker(int n) const;
  PFContraptionMaker* FindMaker(std::string_view typeName) const;

  // GUI thread, graph lock held. Null when the maker makes none now.
  PFContraption* CreateByIndex(int n);
  // GUI thread, graph lock held. Throws PFUnknownContraptionTypeError.
  PFContraption* Create(std::string_view typeName, std::string_view requestedName);
  // GUI thread, graph lock held: two names, the contraption, its processor into
  // `context`, then the rest of the record. Throws PFUnknownContraptionTypeError
  // before reading more than the names. A malformed record fails the stream and
  // the contraption stays (the caller decides).
  PFContraption* ReadContraption(std::istream& is, SXDynSigContext* context);

  // GUI thread, graph lock held (the engine walks the list per block).
  void RegisterContraption(PFContraption* contraption);
  void UnregisterContraption(PFContraption* contraption);
  int GetContraptionCount() const { return static_cast<int>(contraptions_.size()); }
  PFContraption* GetContraption(int n) const;
  PFContraption* FindContraption(std::string_view name) const;

  void ResetInstanceNumbers();

private:
  std::vector<PFContraptionMaker*> makers_;
  std::vector<PFContraption*> contraptions_;
  std::map<std::string, PFContraptionMaker*, std::less<>> makersByName_;
  std::map<std::string, PFContraption*, std::less<>> contraptionsByName_;
};

// The one factory of the process, made on first use; it lives until exit so
// the makers registered at start-up stay registered across documents.
PFContraptionFactory& ContraptionFactory();

// One word: skips white space, then a quoted text up to its closing quote or a
// bare word up to white space. Fails the stream when nothing is there.
bool ReadToken(std::istream& is, std::string& token);
