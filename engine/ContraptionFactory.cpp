/*
 * Keeps the process-wide registry of makers and live contraptions. Makers register at start-up and
 * take their place in a list as their index, with a map for lookup by type name. Contraptions
 * register in creation order and by instance name. Creation goes through a maker, found by index
 * or by type name, which may refuse. Reading a record takes two tokens, creates the contraption,
 * moves its processor into the given graph context, then lets the contraption read the rest.
 */
#include "engine/ContraptionFactory.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <iterator>

#include "core/Processor.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"

PFContraptionFactory& ContraptionFactory() {
  static PFContraptionFactory factory;
  return factory;
}

int PFContraptionFactory::RegisterMaker(PFContraptionMaker* maker) {
  makers_.push_back(maker);
  // emplace never overwrites, so with two makers of one type name both stay in the list but lookup
  // by name finds the first.
  makersByName_.emplace(maker->GetTypeName(), maker);
  return static_cast<int>(makers_.size()) - 1;
}

void PFContraptionFactory::UnregisterMaker(PFContraptionMaker* maker) {
  // std::erase removes every occurrence, and later makers move down one place, so indices handed
  // out earlier no longer match their positions.
  std::erase(makers_, maker);
  auto it = makersByName_.find(maker->GetTypeName());
  if (it != makersByName_.end() && it->second == maker) makersByName_.erase(it);
}

PFContraptionMaker* PFContraptionFactory::GetMaker(int n) const {
  return n >= 0 && n < GetMakerCount() ? makers_[n] : nullptr;
}

PFContraptionMaker* PFContraptionFactory::FindMaker(std::string_view typeName) const {
  auto it = makersByName_.find(typeName);
  return it == makersByName_.end() ? nullptr : it->second;
}

PFContraption* PFContraptionFactory::CreateByIndex(int n) {
  PFContraptionMaker* maker = GetMaker(n);
  // Unlike Create, an index out of range gives null rather than throwing; the empty name asks for
  // an automatic one.
  if (!maker || !maker->CanCreate()) return nullptr;
  return maker->Create({});
}

PFContraption* PFContraptionFactory::Create(std::string_view typeName, std::string_view requestedName) {
  PFContraptionMaker* maker = FindMaker(typeName);
  // An unknown type throws, while a known maker that refuses returns null.
  if (!maker) throw PFUnknownContraptionTypeError(std::string(typeName));
  if (!maker->CanCreate()) return nullptr;
  return maker->Create(requestedName);
}

PFContraption* PFContraptionFactory::ReadContraption(std::istream& is, SXDynSigContext* context) {
  std::string type, name;
  if (!ReadToken(is, type) || !ReadToken(is, name)) return nullptr;
  PFContraption* contraption = Create(type, name);
  if (!contraption) return nullptr;
  // Reading the properties takes the lock of the processor's graph, so it
  // joins the graph first.
  contraption->GetProcessor()->SetContext(context);
  // A malformed rest only fails the stream; the contraption is still returned.
  contraption->Read(is);
  return contraption;
}

void PFContraptionFactory::RegisterContraption(PFContraption* contraption) {
  contraptions_.push_back(contraption);
  // A duplicate name keeps the first entry, and UnregisterContraption only erases an entry that
  // points at the contraption being removed.
  contraptionsByName_.emplace(contraption->GetName(), contraption);
}

void PFContraptionFactory::UnregisterContraption(PFContraption* contraption) {
  // Looked for from the end: a document deletes its contraptions last made first.
  if (auto it = std::find(contraptions_.rbegin(), contraptions_.rend(), contraption);
      it != contraptions_.rend())
    contraptions_.erase(std::next(it).base());
  auto it = contraptionsByName_.find(contraption->GetName());
  if (it != contraptionsByName_.end() && it->second == contraption) contraptionsByName_.erase(it);
}

PFContraption* PFContraptionFactory::GetContraption(int n) const {
  return n >= 0 && n < GetContraptionCount() ? contraptions_[n] : nullptr;
}

PFContraption* PFContraptionFactory::FindContraption(std::string_view name) const {
  auto it = contraptionsByName_.find(name);
  return it == contraptionsByName_.end() ? nullptr : it->second;
}

void PFContraptionFactory::ResetInstanceNumbers() {
  // Numbering starts again at 1 for every type.
  for (PFContraptionMaker* maker : makers_) maker->ResetInstanceNumbers();
}

bool ReadToken(std::istream& is, std::string& token) {
  // Cleared first, so a failed read leaves the token empty.
  token.clear();
  int c = is.get();
  while (c != std::char_traits<char>::eof() && std::isspace(static_cast<unsigned char>(c))) c = is.get();
  if (c == std::char_traits<char>::eof()) {
    is.setstate(std::ios::failbit);
    return false;
  }
  // A quoted token may hold spaces but never a quote; an empty pair of quotes gives an empty token
  // that still counts as read.
  if (c == '"') {
    for (c = is.get(); c != std::char_traits<char>::eof() && c != '"'; c = is.get())
      token.push_back(static_cast<char>(c));
    if (c == std::char_traits<char>::eof()) {
      // Hitting the end sets failbit as well, which is dropped here so the partial token still
      // counts as read.
      is.clear(is.rdstate() & ~std::ios::failbit); // a missing closing quote ends the token
      is.setstate(std::ios::eofbit);
    }
    return true;
  }
  while (c != std::char_traits<char>::eof() && !std::isspace(static_cast<unsigned char>(c))) {
    token.push_back(static_cast<char>(c));
    c = is.get();
  }
  if (c == std::char_traits<char>::eof())
    is.clear(std::ios::eofbit); // the token ended with the stream: still a token
  else
    is.unget();
  return true;
}
