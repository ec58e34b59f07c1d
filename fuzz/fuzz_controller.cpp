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
  const FuzzTypedText input = TypedText(data, size);
  if (!input.contraption) return 0;
  auto read = [](PFContraption& c, std::istream& is) { c.GetControllerTable()->Read(is); };
  auto is = ClassicText(input.text);
  read(*input.contraption, is);
  const std::string written = Controllers(*input.contraption);

  PFDocument& doc = FuzzDocument();
  doc.StartClock();
  for (double at : {0.0, 1.5, 96.0, 7680.0, 1e9}) {
    doc.SetClockPosition(at);
    FuzzPlay(1);
  }
  doc.StopClock();
  ExpectWrittenBackAlike(*input.maker, written, read, Controllers, "the controller text changed on reading");
  return 0;
}
