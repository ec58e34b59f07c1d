#include "contraptions/Catalogue.h"

#include "contraptions/Additive10.h"
#include "contraptions/Arpeggiator.h"
#include "contraptions/Bassline.h"
#include "contraptions/BubbleBlower.h"
#include "contraptions/Busses.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Crossfader.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/DigiGrunge.h"
#include "contraptions/Drums.h"
#include "contraptions/Flanger.h"
#include "contraptions/Gains.h"
#include "contraptions/GateMatrix.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/Mixers.h"
#include "contraptions/Nebuliser.h"
#include "contraptions/ParaEQ.h"
#include "contraptions/Phaser.h"
#include "contraptions/RingAM.h"
#include "contraptions/RissetFilters.h"
#include "contraptions/RissetTones.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "contraptions/Shaper.h"
#include "contraptions/TestGen.h"
#include "engine/BuiltinMakers.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"

#include <cstdio>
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

// One maker, built from its catalogue row (type name, category, help context)
// and, for a sized family, the size its processor is made with.
template <class Maker, class... Args> void Register(Args&&... args) {
  Makers().makers.push_back(std::make_unique<Maker>(std::forward<Args>(args)...));
}

// A type whose processor class carries its catalogue row.
template <class Processor> void Add() {
  Register<PFContraptionMakerTemplate<Processor>>(Processor::TypeName, Processor::Category,
                                                  Processor::HelpContext);
}

// A type without an editor.
template <class Processor> void AddFormless() {
  Register<PFFormlessContraptionMakerTemplate<Processor>>(Processor::TypeName, Processor::Category,
                                                          Processor::HelpContext);
}

// A family with one processor class per size, made from one template over the
// size; the family's base class carries the name pattern, category and help.
template <template <int> class Family, int... N> void AddFamily(std::integer_sequence<int, N...>) {
  (Register<PFContraptionMakerTemplate<Family<N>>>(FamilyTypeName(Family<N>::TypeNamePattern, N),
                                                   Family<N>::Category, Family<N>::HelpContext),
   ...);
}

// A bus family: one processor class whose size its maker passes; the type's
// number counts inputs or stereo pairs, the processor's size is inlets.
template <class Buss> void AddBusses() {
  for (int n : FamilySizes)
    Register<PFFormless<PFSizedContraptionMakerTemplate<Buss>>>(FamilyTypeName(Buss::TypeNamePattern, n),
                                                                Buss::Category, Buss::HelpContext,
                                                                n * Buss::InletsPerInput);
}
} // namespace

std::string FamilyTypeName(const char* pattern, int size) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, size);
  return name;
}

void RegisterAllContraptionMakers() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  // In catalogue order; each further type is one line here.
  Add<PFTestSignalGenerator>();
  RegisterBuiltinMakers();
  Add<PFDrums>();
  Add<PFBassline>();
  Add<PFAdditive10>();
  Add<PFCmixReverb>();
  AddBusses<PFMonoBuss>();
  AddBusses<PFStereoBuss>();
  Add<PFCrossfader>();
  AddFamily<PFMonoMixerOf>(PFFamilySizes{});
  AddFamily<PFStereoMixerOf>(PFFamilySizes{});
  AddFamily<PFPanPotMixerOf>(PFFamilySizes{});
  Add<PFFlanger>();
  Add<PFPhaser>();
  Add<PF5Combs>();
  Add<PFDLGranulator>();
  Add<PFBubbleBlower>();
  Add<PFRingAM>();
  Add<PFSDelay>();
  Add<PFSSpat>();
  Add<PFLoopPlayer>();
  Add<PF4x4Matrix>();
  Add<PF8x8Matrix>();
  Add<PFShaper>();
  Add<PFDigiGrunge>();
  AddFormless<PFInvert>();
  Add<PFMGain>();
  Add<PFSGain>();
  Add<PFQGain>();
  Add<PFOGain>();
  Add<PFRissetFilters>();
  Add<PFMonoParametric>();
  Add<PFStereoParametric>();
  Add<PFArpeggiator>();
  Add<PFRissetTones>();
  Add<PFNebuliser>();
}
