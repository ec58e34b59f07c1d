// The harnesses of texts that belong to one contraption: the first byte picks
// the type among all registered ones, the rest is the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "fuzz/FuzzSupport.h"

struct FuzzTypedText {
  PFContraptionMaker* maker = nullptr;
  PFContraption* contraption = nullptr; // fresh, in the empty document; null when none is made
  std::string text;
};

inline FuzzTypedText TypedText(const std::uint8_t* data, std::size_t size) {
  FuzzTypedText t;
  if (size == 0) return t;
  const auto& makers = FuzzMakers();
  t.maker = makers[data[0] % makers.size()];
  t.contraption = FuzzContraption(*t.maker);
  t.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  return t;
}

// One seed per registered type: its index, then what `text` gives for a fresh
// contraption of that type.
template <class Text> std::vector<std::string> SeedsPerType(Text text) {
  std::vector<std::string> seeds;
  const auto& makers = FuzzMakers();
  for (std::size_t i = 0; i < makers.size() && i < 256; ++i)
    if (PFContraption* c = FuzzContraption(*makers[i])) {
      std::string seed(1, char(i));
      seed += text(*c);
      seeds.push_back(std::move(seed));
    }
  FuzzDocument().New();
  return seeds;
}

inline std::istringstream ClassicText(std::string text) {
  std::istringstream is(std::move(text));
  is.imbue(std::locale::classic());
  return is;
}

inline std::ostringstream ClassicWriter() {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  return os;
}

// The oracle of the texts a writer makes: read into a fresh contraption of
// the type, the text must be written back as it was.
template <class Read, class Write>
void ExpectWrittenBackAlike(PFContraptionMaker& maker, const std::string& written, Read read, Write write,
                            const char* what) {
  PFContraption* c = FuzzContraption(maker);
  auto is = ClassicText(written);
  read(*c, is);
  const std::string again = write(*c);
  if (again != written) FuzzFail(what, written, again);
}
