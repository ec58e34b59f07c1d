// A contraption's controller text (its line in "controllers:"): MIDI mappings,
// automation and the preset controller, read into a fresh contraption of any
// registered type, played at several song positions, and written, read and
// written again (the two texts must match).
#include "engine/Document.h"
#include "engine/PropertyControllerTable.h"
#include "fuzz/FuzzText.h"

namespace {

std::string Controllers(PFContraption& c) {
  auto os = ClassicWriter();
  c.GetControllerTable()->Write(os);
  return os.str();
}

// Every controller asked for, with its defaults: the text of a table after the
// automation pane's rebuild.
std::string AllControllers(PFContraption& c) {
  PFPropertyControllerTable* table = c.GetControllerTable();
  table->GetPresetController();
  for (int p = 0; p < c.GetProcessor()->GetPropertyTable()->GetPropertyCount(); ++p) table->GetController(p);
  return Controllers(c);
}

FuzzGeneratedSeeds generated([] { return SeedsPerType(AllControllers); });

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzTypedText input = SplitTypedText(data, size);
  if (!input.maker) return 0;
  PFContraption* c = FuzzContraption(*input.maker);
  if (!c) return 0;
  auto is = ClassicText(input.text);
  c->GetControllerTable()->Read(is);
  const std::string written = Controllers(*c);

  PFDocument& doc = FuzzDocument();
  doc.StartClock();
  for (double at : {0.0, 1.5, 96.0, 7680.0, 1e9}) {
    doc.SetClockPosition(at);
    FuzzPlay(1);
  }
  doc.StopClock();

  c = FuzzContraption(*input.maker);
  auto again = ClassicText(written);
  c->GetControllerTable()->Read(again);
  if (Controllers(*c) != written)
    FuzzFail("the controller text changed on reading", written, Controllers(*c));
  return 0;
}
