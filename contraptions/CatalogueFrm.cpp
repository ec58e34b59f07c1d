/*
 * Attaches each library editor to the maker of its contraption type. The factory is searched by
 * type name, and a maker that is found gets a function that builds the editor on a contraption.
 * Families share one editor class across every size in FamilySizes, their names made from the
 * family's pattern. A name the factory does not know is skipped silently, so a name here that
 * differs from the registered one leaves that type without an editor.
 */
#include "contraptions/CatalogueFrm.h"

#include <string>

#include "contraptions/Additive10Frm.h"
#include "contraptions/ArpeggiatorFrm.h"
#include "contraptions/BasslineFrm.h"
#include "contraptions/BubbleBlowerFrm.h"
#include "contraptions/Catalogue.h"
#include "contraptions/CmixReverbFrm.h"
#include "contraptions/Combs5Frm.h"
#include "contraptions/Crossfader.h"
#include "contraptions/CrossfaderFrm.h"
#include "contraptions/DLGranulatorFrm.h"
#include "contraptions/DigiGrungeFrm.h"
#include "contraptions/DrumsFrm.h"
#include "contraptions/FlangerFrm.h"
#include "contraptions/Gains.h"
#include "contraptions/GainsFrm.h"
#include "contraptions/GateMatrix.h"
#include "contraptions/GateMatrixFrm.h"
#include "contraptions/LoopPlayerFrm.h"
#include "contraptions/Mixers.h"
#include "contraptions/MonoMixerFrm.h"
#include "contraptions/NebuliserFrm.h"
#include "contraptions/PanPotMixerFrm.h"
#include "contraptions/ParaEQFrm.h"
#include "contraptions/PhaserFrm.h"
#include "contraptions/RingAMFrm.h"
#include "contraptions/RissetGlideFrm.h"
#include "contraptions/SDelayFrm.h"
#include "contraptions/SSpatFrm.h"
#include "contraptions/ShaperFrm.h"
#include "contraptions/StereoMixerFrm.h"
#include "contraptions/TestGenFrm.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"

namespace {
template <class Form> void Attach(const std::string& typeName) {
  // A null maker means the type was not registered; nothing is attached and no error is raised.
  if (PFContraptionMaker* m = ContraptionFactory().FindMaker(typeName))
    m->AttachForm([](PFContraption& c) -> TContraptionForm* { return new Form(&c); });
}

// One editor class for every size of a family, named by the family's pattern.
template <class Form> void AttachFamily(const char* pattern) {
  // With the sizes 2, 3, 4, 6, 8 and 12, one pattern gives six names and six lookups.
  for (int size : FamilySizes) Attach<Form>(FamilyTypeName(pattern, size));
}
} // namespace

void AttachContraptionEditors() {
  // In catalogue order; each further editor is one line here.
  Attach<TTestGenForm>("TestGen");
  Attach<TDrumsForm>("Drums");
  Attach<TBasslineForm>("Bassline");
  Attach<TAdditive10Form>("10Harmonics");
  Attach<TNastyReverbForm>("NastyReverb");
  Attach<TCrossfaderForm>(PFCrossfader::TypeName);
  // Mixer families get editors; the bus families registered beside them are formless and get none
  // here.
  AttachFamily<TMonoMixerForm>(PFMonoMixer::TypeNamePattern);
  AttachFamily<TStereoMixerForm>(PFStereoMixer::TypeNamePattern);
  AttachFamily<TPanPotMixerForm>(PFPanPotMixer::TypeNamePattern);
  Attach<TFlangerForm>("Flanger");
  Attach<TPhaserForm>("Phaser");
  Attach<TCombs5Form>("5Combs");
  Attach<TDLGranulatorForm>("DLGranulator");
  Attach<TBubbleBlowerForm>("BubbleBlower");
  Attach<TRingAMForm>("RingAM");
  Attach<TSDelayForm>("SDelay");
  Attach<TSSpatForm>("SSpat");
  Attach<TLoopPlayerForm>("LoopPlayer");
  // Both matrix sizes share one editor class.
  Attach<TGateMatrixForm>(PF4x4Matrix::TypeName);
  Attach<TGateMatrixForm>(PF8x8Matrix::TypeName);
  Attach<TShaperForm>("Shaper");
  Attach<TDigiGrunge>("DigiGrunge");
  // The four gain types share TGainForm, each looked up by its own constant.
  for (const char* gain : {PFMGain::TypeName, PFSGain::TypeName, PFQGain::TypeName, PFOGain::TypeName})
    Attach<TGainForm>(gain);
  Attach<TRissetFiltersForm>("RissetFilters");
  // The mono and stereo parametric equalisers share TParaEQForm.
  Attach<TParaEQForm>("MParaEQ");
  Attach<TParaEQForm>("SParaEQ");
  Attach<TArpeggiatorForm>("Arpeggiator");
  Attach<TRissetTonesForm>("RissetTones");
  Attach<TNebuliserForm>("Nebuliser");
}
