// The patch clipboard's text, pasted as the main window's Paste does, twice
// (the second paste meets the names of the first), then played.
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "engine/Contraption.h"
#include "engine/Document.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Every registered type's record, wired in a chain where outlets meet inlets.
std::vector<std::string> EveryType() {
  PFDocument& doc = FuzzDocument();
  doc.New();
  std::vector<PFContraption*> made;
  for (int i = 0; i < int(FuzzMakers().size()); ++i)
    if (PFContraption* c = doc.NewContraption(i)) made.push_back(c);
  std::ostringstream text, wires;
  text.imbue(std::locale::classic());
  text << "contraptions:\n";
  wires << "connections:\n";
  for (std::size_t i = 0; i < made.size(); ++i) {
    text << '\t';
    made[i]->Write(text);
    text << '\n';
    if (i + 1 < made.size() && made[i]->GetOutletCount() > 0 && made[i + 1]->GetInletCount() > 0)
      wires << '\t' << made[i]->GetName() << "\t0\t" << made[i + 1]->GetName() << "\t0\n";
  }
  doc.New();
  text << wires.str() << "end\n";
  return {text.str()};
}

FuzzGeneratedSeeds generated(EveryType);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PFDocument& doc = FuzzDocument();
  doc.New();
  const std::string text(reinterpret_cast<const char*>(data), size);
  doc.PastePatchText(text);
  doc.PastePatchText(text);
  FuzzPlay(2);
  return 0;
}
