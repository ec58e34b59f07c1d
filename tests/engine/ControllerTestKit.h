// A document with a control server and message post of its own, one
// contraption in it and a controller table for that contraption, so that
// controller tests touch neither the global server nor the global post.
#pragma once

#include <memory>

#include "ContraptionTestKit.h"
#include "engine/MidiControl.h"
#include "engine/PropertyControllerTable.h"

namespace testkit {

struct ControllerDocument {
  // GUI thread, as the editor adds a contraption; the type must be registered.
  void Add(const char* type) {
    contraption = doc.NewContraptionNamed(type, "");
    table = std::make_unique<PFPropertyControllerTable>(contraption, server, post);
  }

  Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
  PFMessagePost post;
  PFMidiControlServer server{post};
  PFContraption* contraption = nullptr;
  std::unique_ptr<PFPropertyControllerTable> table;
};

} // namespace testkit
