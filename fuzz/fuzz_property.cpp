// A contraption's property text, as documents and the patch clipboard carry
// it: read into a fresh contraption of any registered type, written, read into
// another and written again (the two texts must match), then played.
#include "core/Processor.h"
#include "fuzz/FuzzText.h"

namespace {

std::string Properties(PFContraption& c) {
  auto os = ClassicWriter();
  c.GetProcessor()->WriteProperties(os);
  return os.str();
}

FuzzGeneratedSeeds generated([] { return SeedsPerType(Properties); });

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzTypedText input = TypedText(data, size);
  if (!input.contraption) return 0;
  auto read = [](PFContraption& c, std::istream& is) { c.GetProcessor()->ReadProperties(is); };
  auto is = ClassicText(input.text);
  read(*input.contraption, is);
  const std::string written = Properties(*input.contraption);
  FuzzPlay(4);
  ExpectWrittenBackAlike(*input.maker, written, read, Properties, "the property text changed on reading");
  return 0;
}
