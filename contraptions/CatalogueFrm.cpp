#include "contraptions/CatalogueFrm.h"

#include "contraptions/CmixReverbFrm.h"
#include "contraptions/FlangerFrm.h"
#include "contraptions/ParaEQFrm.h"
#include "contraptions/PhaserFrm.h"
#include "contraptions/RissetGlideFrm.h"
#include "contraptions/TestGenFrm.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"

namespace {
template <class Form> void Attach(const char* typeName) {
  if (PFContraptionMaker* m = ContraptionFactory().FindMaker(typeName))
    m->AttachForm([](PFContraption& c) -> TContraptionForm* { return new Form(&c); });
}
} // namespace

void AttachContraptionEditors() {
  // In catalogue order; each further editor is one line here.
  Attach<TTestGenForm>("TestGen");
  Attach<TNastyReverbForm>("NastyReverb");
  Attach<TFlangerForm>("Flanger");
  Attach<TPhaserForm>("Phaser");
  Attach<TRissetFiltersForm>("RissetFilters");
  Attach<TParaEQForm>("MParaEQ");
  Attach<TParaEQForm>("SParaEQ");
  Attach<TRissetTonesForm>("RissetTones");
}
