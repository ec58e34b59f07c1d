#include "contraptions/Catalogue.h"

#include "contraptions/CmixReverb.h"
#include "contraptions/Flanger.h"
#include "contraptions/ParaEQ.h"
#include "contraptions/Phaser.h"
#include "contraptions/RissetFilters.h"
#include "contraptions/RissetTones.h"
#include "contraptions/TestGen.h"
#include "engine/BuiltinMakers.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"

#include <memory>
#include <vector>

namespace {
// The makers live until exit and go in the reverse order of registration.
class MakerList {
public:
  ~MakerList() {
    while (!makers.empty()) makers.pop_back();
  }
  std::vector<std::unique_ptr<PFContraptionMaker>> makers;
};

MakerList& Makers() {
  // The factory is made first so it outlives the makers it points at.
  ContraptionFactory();
  static MakerList list;
  return list;
}

// A type whose processor class carries its catalogue row.
template <class Processor> void Add() {
  Makers().makers.push_back(std::make_unique<PFContraptionMakerTemplate<Processor>>(
      Processor::TypeName, Processor::Category, Processor::HelpContext));
}
} // namespace

void RegisterAllContraptionMakers() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  // In catalogue order; each further type is one line here.
  Add<PFTestSignalGenerator>();
  RegisterBuiltinMakers();
  Add<PFCmixReverb>();
  Add<PFFlanger>();
  Add<PFPhaser>();
  Add<PFRissetFilters>();
  Add<PFMonoParametric>();
  Add<PFStereoParametric>();
  Add<PFRissetTones>();
}
