// A document file through the program's own open path, version 0.5 upgrade
// included; whatever it loads is saved and opened again (which must succeed),
// saved again (the two saves must be the same bytes) and then played.
#include <cstdint>
#include <string>

#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/PropertyControllerTable.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Every registered type in one document, once plain and once with a stored
// preset and every controller asked for, as after the automation pane's
// rebuild.
std::vector<std::string> EveryType() {
  std::vector<std::string> seeds;
  PFDocument& doc = FuzzDocument();
  for (bool controllers : {false, true}) {
    doc.New();
    for (int i = 0; i < int(FuzzMakers().size()); ++i) {
      PFContraption* c = doc.NewContraption(i);
      if (!c || !controllers) continue;
      c->StorePreset(0);
      PFPropertyControllerTable* table = c->GetControllerTable();
      table->GetPresetController();
      for (int p = 0; p < c->GetProcessor()->GetPropertyTable()->GetPropertyCount(); ++p)
        table->GetController(p);
    }
    seeds.push_back(doc.WriteText());
  }
  doc.New();
  return seeds;
}

FuzzGeneratedSeeds generated(EveryType);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PFDocument& doc = FuzzDocument();
  doc.New();
  const std::string path = FuzzPath("song.pfg");
  WriteFuzzFile(path, data, size);
  doc.OpenFile(path);

  const std::string saved = doc.WriteText();
  WriteFuzzFile(path, saved);
  // A refusal would leave the loaded document, so the texts alone miss it.
  if (!doc.OpenFile(path)) FuzzFail("the document's own save was refused when opened again", saved, "");
  const std::string again = doc.WriteText();
  if (again != saved) FuzzFail("saving what was opened changed the document", saved, again);

  FuzzPlay(4);
  return 0;
}
