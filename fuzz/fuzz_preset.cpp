// A copied preset on the clipboard ("preset: ", the type, its values), pasted
// into a fresh contraption of any registered type and recalled. Input that
// does not begin with the tag gets the picked type's tag put before it, so
// most inputs reach the values. What was pasted is copied, pasted into
// another slot and copied again: the two texts must match.
#include "engine/Contraption.h"
#include "fuzz/FuzzText.h"

namespace {

std::string Tag(const PFContraption& c) {
  std::string tag = "preset: ";
  tag += c.GetTypeName();
  tag += ' ';
  return tag;
}

FuzzGeneratedSeeds generated([] {
  return SeedsPerType([](PFContraption& c) {
    c.StorePreset(0);
    return c.PresetClipboardText(0).substr(Tag(c).size());
  });
});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzTypedText input = TypedText(data, size);
  PFContraption* c = input.contraption;
  if (!c) return 0;
  const bool tagged = input.text.rfind("preset:", 0) == 0;
  std::string text = tagged ? std::string() : Tag(*c);
  text += input.text;
  Clipboard().SetText(text);
  c->PastePreset(0);
  c->RecallPreset(0);
  FuzzPlay(2);

  const std::string copied = c->PresetClipboardText(0);
  Clipboard().SetText(copied);
  c->PastePreset(1);
  if (c->PresetClipboardText(1).substr(Tag(*c).size()) != copied.substr(Tag(*c).size()))
    FuzzFail("a pasted preset copies otherwise", copied, c->PresetClipboardText(1));
  return 0;
}
