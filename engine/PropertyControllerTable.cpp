/*
 * Keeps one contraption's controllers: a preset controller made on first request and a vector of
 * slots, one per processor property, sized once and filled as controllers are asked for.
 * Controllers are built outside the graph lock and only moved into place under it, so Update on
 * the audio thread sees either no controller or a whole one. Write puts out the preset's text or
 * ". ", then each slot's text and a space, or ". " for an empty slot, or a lone "*" when the slots
 * were never sized. Read takes that same text back, creating controllers through GetController as
 * entries appear.
 */
#include "engine/PropertyControllerTable.h"

#include "core/Processor.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"

#include <istream>
#include <ostream>

namespace {

// The property table of the contraption's processor, or null.
SXPropertyTable* PropertiesOf(const PFContraption* contraption) {
  SXSignalProcessor* processor = contraption ? contraption->GetProcessor() : nullptr;
  return processor ? processor->GetPropertyTable() : nullptr;
}

} // namespace

PFPropertyControllerTable::PFPropertyControllerTable(PFContraption* c, PFMidiControlServer& s,
                                                     PFMessagePost& p)
    : contraption(c), server(s), post(p) {}

PFPropertyControllerTable::~PFPropertyControllerTable() {
  presetController.reset();
  for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) slot->reset();
}

SXMutex* PFPropertyControllerTable::GetGraphLock() const {
  SXSignalProcessor* processor = contraption ? contraption->GetProcessor() : nullptr;
  SXDynSigContext* context = processor ? processor->Context() : nullptr;
  return context ? &context->lock : nullptr;
}

bool PFPropertyControllerTable::HasControllers() const { return presetController || !slots.empty(); }

// The lock is held only for the pointer move; building the controller happens before it is taken.
PFPresetPropertyController* PFPropertyControllerTable::GetPresetController() {
  if (!presetController) {
    auto made = std::make_unique<PFPresetPropertyController>(this);
    auto graph = SXHoldLock(GetGraphLock());
    presetController = std::move(made);
  }
  return presetController.get();
}

std::unique_ptr<PFPropertyController> PFPropertyControllerTable::MakeController(int index) const {
  SXPropertyTable* properties = PropertiesOf(contraption);
  const SXPropertyInfo* info = properties ? properties->GetPropertyInfo(index) : nullptr;
  // An empty range leaves nothing to control.
  if (!info || info->minimum == info->maximum) return nullptr;
  SXProperty& property = properties->GetProperty(static_cast<unsigned>(index));
  // MakeController is const, but each controller keeps a writable pointer back to its table.
  PFPropertyControllerTable* self = const_cast<PFPropertyControllerTable*>(this);
  switch (property.GetTypeId()) {
  case SXProperty::BoolType:
    return std::make_unique<PFBoolPropertyController>(self, info, index,
                                                      static_cast<SXBoolProperty*>(&property));
  case SXProperty::IntType:
    return std::make_unique<PFIntegerPropertyController>(self, info, index,
                                                         static_cast<SXIntProperty*>(&property));
  case SXProperty::DoubleType:
    return std::make_unique<PFDoublePropertyController>(self, info, index,
                                                        static_cast<SXDoubleProperty*>(&property));
  case SXProperty::RangeType:
    return std::make_unique<PFRangePropertyController>(self, info, index,
                                                       static_cast<SXRangeProperty*>(&property));
  default:
    return nullptr;
  }
}

PFPropertyController* PFPropertyControllerTable::GetController(int index) {
  SXPropertyTable* properties = PropertiesOf(contraption);
  const int count = properties ? properties->GetPropertyCount() : 0;
  if (count <= 0 || index < 0 || index >= count) return nullptr;
  // Once sized, the slot count stays fixed: with 4 slots and a processor now having 6 properties,
  // index 5 goes to FindController and gets null.
  if (!slots.empty() && (index >= static_cast<int>(slots.size()) || slots[index]))
    return FindController(index);
  // Made outside the lock (no source yet, so the dispatch cannot reach it) and
  // published under it, so Update never sees half of it.
  SizeSlots();
  std::unique_ptr<PFPropertyController> made = MakeController(index);
  if (made) {
    auto graph = SXHoldLock(GetGraphLock());
    slots[index] = std::move(made);
  }
  // When MakeController gives null, the slot stays empty and null is returned; a later request
  // tries again.
  return slots[index].get();
}

void PFPropertyControllerTable::SizeSlots() {
  SXPropertyTable* properties = PropertiesOf(contraption);
  const int count = properties ? properties->GetPropertyCount() : 0;
  // Sizing happens once, at the property count seen then; later calls leave the vector as it is.
  if (!slots.empty() || count <= 0) return;
  auto graph = SXHoldLock(GetGraphLock());
  slots.resize(static_cast<std::size_t>(count));
}

PFPropertyController* PFPropertyControllerTable::FindController(int index) const {
  if (index < 0 || index >= static_cast<int>(slots.size())) return nullptr;
  return slots[index].get();
}

void PFPropertyControllerTable::Update(double time) {
  if (presetController) presetController->Update(time);
  for (const auto& slot : slots)
    if (slot) slot->Update(time);
}

void PFPropertyControllerTable::StopGlides() {
  for (const auto& slot : slots)
    if (slot) slot->StopGlide();
}

std::ostream& PFPropertyControllerTable::Write(std::ostream& os) const {
  if (presetController)
    presetController->Write(os);
  else
    os.write(". ", 2);
  // "*" tells never-sized slots apart from sized but empty ones, which write ". " per slot.
  if (slots.empty()) {
    os.put('*');
    return os;
  }
  for (const auto& slot : slots) {
    if (slot) {
      slot->Write(os);
      os.put(' ');
    } else {
      os.write(". ", 2);
    }
  }
  return os;
}

std::istream& PFPropertyControllerTable::Read(std::istream& is) {
  char c = 0;
  if (!(is >> c)) return is;
  // A leading '.' means no preset controller and is consumed; anything else is put back for the
  // preset controller's own reader.
  if (c != '.') {
    is.putback(c);
    if (!GetPresetController()->Read(is)) return is;
  }
  // A failed read or "*" ends the line here, leaving the slots unsized.
  if (!(is >> c) || c == '*') return is;
  is.putback(c);
  // Slots were written, so they were sized: sized again, the line is written
  // back as it was, even when no entry makes a controller.
  SizeSlots();
  SXPropertyTable* properties = PropertiesOf(contraption);
  const int count = properties ? properties->GetPropertyCount() : 0;
  // Entries beyond the current property count stay unread in the stream.
  for (int i = 0; i < count; ++i) {
    // A text written before the processor had this many properties ends here.
    if ((is >> std::ws).peek() == std::istream::traits_type::eof()) {
      // Leaves only eofbit set, so the stream does not test as failed after a text that ends
      // early.
      is.clear(std::ios_base::eofbit);
      return is;
    }
    // The space after '.' is skipped by std::ws at the top of the next pass.
    if (is.peek() == '.') {
      is.get();
      continue;
    }
    PFPropertyController* controller = GetController(i);
    // The entry names no kind, so it cannot be skipped by itself: stop here.
    if (!controller) return is;
    // A controller that fails to parse its entry leaves the stream in the state its Read set, and
    // reading stops.
    if (!controller->Read(is)) return is;
  }
  return is;
}

std::istream& operator>>(std::istream& is, PFPropertyControllerTable& table) { return table.Read(is); }
std::ostream& operator<<(std::ostream& os, const PFPropertyControllerTable& table) { return table.Write(os); }
