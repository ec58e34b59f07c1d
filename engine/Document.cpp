/*
 * Keeps the one current patch document and drives its signal graph: contraptions made through the
 * global factory are bound to this document's graph, and every structural edit holds the graph
 * lock while it runs. Notices and editors are shown only after that lock is released. The clock
 * and tempo live in atomic fields of the graph, so any thread can read or set them. Loops over the
 * factory's list skip contraptions whose processor belongs to another graph.
 */
#include "engine/Document.h"

#include <cmath>
#include <mutex>

#include "core/Processor.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/IOPool.h"
#include "engine/Notices.h"
#include "engine/PropertyControllerTable.h"
#include "engine/SoundfilePaths.h"

namespace {
// Set by the first document constructed and cleared only by that document's destructor. A later
// document never takes its place while the first one lives.
PFDocument* currentDocument = nullptr;
// The clock counts 24 ticks per beat. Positions and samples per tick are measured in these ticks.
constexpr double TicksPerBeat = 24.0;
} // namespace

PFDocument* CreateDocument(PFDocumentDialogs* dialogs, std::unique_ptr<PFDocAppData> appData) {
  // The constructor records itself in currentDocument, so the new object is reached through it.
  // When a document already exists, the arguments are ignored and the unused appData is destroyed
  // on return.
  if (!currentDocument) new PFDocument(dialogs, std::move(appData)); // becomes the current one
  return currentDocument;
}

PFDocument* CurrentDocument() { return currentDocument; }

void DocumentChanged() {
  if (currentDocument) currentDocument->SetModified();
}

PFDocument::PFDocument(PFDocumentDialogs* dialogs, std::unique_ptr<PFDocAppData> appData)
    : CXDocument(dialogs), pfDialogs_(dialogs), graph_(std::make_unique<SXDynSigContext>()),
      appData_(std::move(appData)) {
  // A document that is not current leaves the global sound file folder alone, because
  // SetSoundfileFolder checks this same pointer.
  if (!currentDocument) currentDocument = this;
}

PFDocument::~PFDocument() {
  // Contraptions go first, because the deletion takes graph_->lock, so the graph must still exist.
  // The folder is reset before currentDocument is cleared, because SetSoundfileFolder acts only
  // while this document is the current one.
  DeleteAllContraptions();
  graph_.reset();
  appData_.reset();
  DeleteIOContraptionPool();
  SetSoundfileFolder("");
  if (currentDocument == this) currentDocument = nullptr;
}

void PFDocument::SetSoundfileFolder(const std::string& documentPath) {
  if (currentDocument == this) SetSoundfileDocumentFolder(documentPath);
}

void PFDocument::DeleteAllContraptions() {
  std::lock_guard guard(graph_->lock);
  PFContraptionFactory& factory = ContraptionFactory();
  // Contraptions of this graph only, last created first.
  for (int i = factory.GetContraptionCount() - 1; i >= 0; --i) {
    PFContraption* c = factory.GetContraption(i);
    // Contraptions bound to another graph stay in the factory untouched.
    if (c->GetProcessor()->Context() == graph_.get()) delete c;
  }
}

void PFDocument::ClearContents() {
  DeleteAllContraptions();
  // Empty for New; the file's own folder when a read replaces the contents.
  SetSoundfileFolder(readingPath_);
  StopClock();
  SetClockPosition(0.0);
  SetTempo(120.0);
}

void PFDocument::Message(const std::string& text, const std::string& caption) {
  if (pfDialogs_) pfDialogs_->ShowMessage(text, caption);
}

int PFDocument::GetMakerCount() const { return ContraptionFactory().GetMakerCount(); }

bool PFDocument::GetMakerInfo(int n, std::string& typeName, std::string& category) const {
  PFContraptionMaker* maker = ContraptionFactory().GetMaker(n);
  if (!maker) return false;
  typeName = maker->GetTypeName();
  category = maker->GetCategory();
  return true;
}

bool PFDocument::CanCreate(int n) const {
  PFContraptionMaker* maker = ContraptionFactory().GetMaker(n);
  return maker && maker->CanCreate();
}

PFContraption* PFDocument::NewContraption(int makerIndex) {
  PFContraption* made = nullptr;
  {
    std::lock_guard guard(graph_->lock);
    made = ContraptionFactory().CreateByIndex(makerIndex);
    // The processor joins this graph before the lock is released, so ProcessBlock, WriteText and
    // the other graph-filtered loops count it from then on.
    if (made) made->GetProcessor()->SetContext(graph_.get());
  }
  ShowPendingNotices(); // a box under the lock would stop the audio
  if (made) SetModified();
  return made;
}

PFContraption* PFDocument::NewContraptionNamed(std::string_view typeName, std::string_view requestedName) {
  PFContraption* made = nullptr;
  {
    // The guard lets go of the lock before an unknown type's exception leaves.
    std::lock_guard guard(graph_->lock);
    made = ContraptionFactory().Create(typeName, requestedName);
    if (made) made->GetProcessor()->SetContext(graph_.get());
  }
  ShowPendingNotices();
  if (made) SetModified();
  return made;
}

PFContraption* PFDocument::ReadContraption(std::istream& is) {
  PFContraption* made = nullptr;
  {
    // Declared before the guard, so it is destroyed after the guard: the lock is released first,
    // and only then does the deferral end.
    PFDeferredFormOpening deferred; // no editor opens under the lock
    std::lock_guard guard(graph_->lock);
    made = ContraptionFactory().ReadContraption(is, graph_.get());
  }
  ShowPendingNotices();
  if (made) {
    // Only the form the read marked for opening is opened, now that the lock is free.
    made->GetFormState().OpenMarkedForm();
    SetModified();
  }
  return made;
}

void PFDocument::DeleteContraption(PFContraption* contraption) {
  if (!contraption) return;
  {
    std::lock_guard guard(graph_->lock);
    delete contraption;
  }
  SetModified();
}

namespace {
bool IndexInRange(int index, int count) { return index >= 0 && index < count; }
} // namespace

bool PFDocument::Connect(PFContraption* source, int outlet, PFContraption* destination, int inlet) {
  bool done = false;
  // Null contraptions or out-of-range indices return false without touching the graph.
  if (source && destination && IndexInRange(outlet, source->GetOutletCount()) &&
      IndexInRange(inlet, destination->GetInletCount())) {
    std::lock_guard guard(graph_->lock);
    done = graph_->Connect(source->GetProcessor(), outlet, destination->GetProcessor(), inlet);
  }
  SetModified();
  return done;
}

bool PFDocument::Disconnect(PFContraption* source, int outlet, PFContraption* destination, int inlet) {
  bool done = false;
  if (source && destination && IndexInRange(outlet, source->GetOutletCount()) &&
      IndexInRange(inlet, destination->GetInletCount())) {
    std::lock_guard guard(graph_->lock);
    done = graph_->Disconnect(source->GetProcessor(), outlet, destination->GetProcessor(), inlet);
  }
  SetModified();
  return done;
}

int PFDocument::GetContraptionCount() const { return ContraptionFactory().GetContraptionCount(); }
PFContraption* PFDocument::GetContraption(int n) const { return ContraptionFactory().GetContraption(n); }

void PFDocument::ResetProcessors() {
  std::lock_guard lock(graph_->lock);
  const PFContraptionFactory& factory = ContraptionFactory();
  for (int i = 0, n = factory.GetContraptionCount(); i < n; ++i) {
    const PFContraption* c = factory.GetContraption(i);
    PFPropertyControllerTable* table = c->FindControllerTable();
    // Glides stop only for this graph's contraptions, and before ResetAll clears the pipes.
    if (table && c->GetProcessor() && c->GetProcessor()->Context() == graph_.get()) table->StopGlides();
  }
  graph_->ResetAll();
}

void PFDocument::ProcessBlock() {
  // The controllers first, at the song position, per contraption in creation
  // order, so the graph runs with the values they set. The lock is recursive:
  // the engine already holds it, an offline render may not.
  std::lock_guard lock(graph_->lock);
  // One position is read for the whole block, so every controller updates at the same song
  // position.
  const double position = graph_->position.load(std::memory_order_relaxed);
  const PFContraptionFactory& factory = ContraptionFactory();
  for (int i = 0, n = factory.GetContraptionCount(); i < n; ++i) {
    const PFContraption* c = factory.GetContraption(i);
    PFPropertyControllerTable* table = c->FindControllerTable();
    if (table && c->GetProcessor() && c->GetProcessor()->Context() == graph_.get()) table->Update(position);
  }
  graph_->RunBlock();
}

void PFDocument::StartClock() { graph_->clockRunning.store(true); }
void PFDocument::StopClock() { graph_->clockRunning.store(false); }
bool PFDocument::IsClockRunning() const { return graph_->clockRunning.load(); }
double PFDocument::GetClockPosition() const { return graph_->position.load(); }
void PFDocument::SetClockPosition(double ticks) { graph_->position.store(ticks); }
double PFDocument::GetSamplesPerTick() const { return graph_->samplesPerTick.load(); }

namespace {
// Rejects NaN, infinities, zero and negative values.
bool Usable(double v) { return std::isfinite(v) && v > 0.0; }
} // namespace

// For example, 918.75 samples per tick gives 44100 / 918.75 = 48, then 48 * 60 / 24 = 120 beats
// per minute.
double PFDocument::TempoOf(double samplesPerTick) {
  return 44100.0 / samplesPerTick * 60.0 * (1.0 / TicksPerBeat);
}

void PFDocument::SetSamplesPerTick(double samples) {
  // Unlike SetTempo, this does not mark the document modified. A value is kept only if the tempo
  // derived from it is also usable.
  if (Usable(samples) && Usable(TempoOf(samples))) graph_->samplesPerTick.store(samples);
}

double PFDocument::GetTempo() const { return TempoOf(GetSamplesPerTick()); }

double PFDocument::SamplesPerTickOf(double bpm) {
  // A zero or broken tempo would stop or explode the clock; one near the ends
  // of the number range plays, but its file could not be read back.
  if (!Usable(bpm)) return 0.0;
  // For example, 120 bpm gives 44100 / (2 * 24) = 918.75. A tiny positive tempo such as 1e-320
  // overflows to infinity here and is refused with 0.
  const double samples = 44100.0 / (bpm * (1.0 / 60.0) * TicksPerBeat);
  return Usable(samples) && Usable(TempoOf(samples)) ? samples : 0.0;
}

void PFDocument::SetTempo(double bpm) {
  const double samples = SamplesPerTickOf(bpm);
  // A refused tempo leaves both the clock and the modified flag unchanged.
  if (samples == 0.0) return;
  graph_->samplesPerTick.store(samples);
  SetModified();
}
