#include "engine/BuiltinMakers.h"

#include <memory>
#include <vector>

#include "engine/ContraptionFactory.h"
#include "engine/IOPool.h"
#include "engine/SoundIn.h"
#include "engine/SoundOut.h"

namespace {
// Makers live until exit; the factory only points at them.
std::vector<std::unique_ptr<PFContraptionMaker>>& Makers() {
  ContraptionFactory(); // made first, so it outlives the makers at exit
  static std::vector<std::unique_ptr<PFContraptionMaker>> makers;
  return makers;
}

template <class Maker, class... Args> void Add(Args&&... args) {
  Makers().push_back(std::make_unique<Maker>(std::forward<Args>(args)...));
}
} // namespace

void RegisterBuiltinMakers() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  // In catalogue order; each further type is one line here.
  Add<PFSoundInMaker>();
  Add<PFSoundOutMaker>();
  for (int i = 1; i <= 7; ++i) Add<PFAuxOutMaker>(i);
  for (int i = 1; i <= 7; ++i) Add<PFAuxInMaker>(i);
}
