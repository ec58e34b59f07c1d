// The controllers of one contraption: its preset controller and one slot per
// property of its processor, each made on first request and owned until the
// table goes with its contraption. Updated once per block before the graph
// runs; its text is the contraption's line in the document's "controllers:"
// section.
#pragma once

#include "engine/PropertyController.h"

#include <iosfwd>
#include <memory>
#include <vector>

class PFContraption;
class SXMutex;
class SXSignalProcessor;

class PFPropertyControllerTable {
public:
  // GUI thread. Controllers register their MIDI clients with `server`; the
  // preset controller hands its recalls to the GUI thread through `post`.
  explicit PFPropertyControllerTable(PFContraption* contraption,
                                     PFMidiControlServer& server = PFMidiControlServer::Global(),
                                     PFMessagePost& post = PFMessagePost::Global());
  // GUI thread, graph lock held: the preset controller, then the slots from
  // the last to the first.
  ~PFPropertyControllerTable();
  PFPropertyControllerTable(const PFPropertyControllerTable&) = delete;
  PFPropertyControllerTable& operator=(const PFPropertyControllerTable&) = delete;

  PFContraption* GetContraption() const { return contraption; }
  PFMidiControlServer& GetServer() const { return server; }
  PFMessagePost& GetPost() const { return post; }

  // GUI thread. Whether a line is written for the contraption: a preset
  // controller exists, or the slots were sized (even when all are empty).
  bool HasControllers() const;

  // GUI thread; takes the graph lock to create. Never null.
  PFPresetPropertyController* GetPresetController();
  // GUI thread; takes the graph lock to size the slots or create. Null for an
  // index outside the properties, a property whose minimum equals its maximum
  // and a type no controller serves (text, eight values).
  PFPropertyController* GetController(int index);
  // GUI thread. The slot's controller without creating one; null when none.
  PFPropertyController* FindController(int index) const;
  int GetSlotCount() const { return static_cast<int>(slots.size()); }

  // Audio thread, graph lock held, once per block before the graph runs.
  // Time is the song position in ticks. No allocation, no further lock.
  void Update(double time);
  // Every controller's glide ended where its value stands, before an offline
  // render. Editing thread, graph lock held, no block running.
  void StopGlides();

  // GUI thread. Takes the graph lock while controllers are made and set up.
  // Reads as many entries as the processor has properties now; stops quietly
  // at an entry whose property no longer takes a controller, or where the text
  // ends between entries. A damaged entry leaves the stream failed.
  std::istream& Read(std::istream& is);
  // GUI thread.
  std::ostream& Write(std::ostream& os) const;

  // The lock Update runs under: the graph lock of the contraption's processor,
  // or none while the processor is in no graph. Editors of a controller's
  // breakpoint list hold it while they change the list.
  SXMutex* GetGraphLock() const;

private:
  std::unique_ptr<PFPropertyController> MakeController(int index) const;
  // One empty slot per property, once; takes the graph lock.
  void SizeSlots();

  PFContraption* contraption;
  PFMidiControlServer& server;
  PFMessagePost& post;
  std::unique_ptr<PFPresetPropertyController> presetController;
  std::vector<std::unique_ptr<PFPropertyController>> slots;
};

std::istream& operator>>(std::istream& is, PFPropertyControllerTable& table);
std::ostream& operator<<(std::ostream& os, const PFPropertyControllerTable& table);
