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
  const FuzzTypedText input = SplitTypedText(data, size);
  if (!input.maker) return 0;
  PFContraption* c = FuzzContraption(*input.maker);
  if (!c) return 0;
  auto is = ClassicText(input.text);
  c->GetProcessor()->ReadProperties(is);
  const std::string written = Properties(*c);
  FuzzPlay(4);

  c = FuzzContraption(*input.maker);
  auto again = ClassicText(written);
  c->GetProcessor()->ReadProperties(again);
  if (!again) FuzzFail("the written property text does not read", written, "");
  if (Properties(*c) != written) FuzzFail("the property text changed on reading", written, Properties(*c));
  return 0;
}
