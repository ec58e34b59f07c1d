// The patch document: the signal graph with its clock, the contraptions made
// through the factory, the structural edits under the graph lock, and the
// ".pfg" file format.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CXDocument.h"

class PFContraption;
class SXDynSigContext;

// What a paste of the patch clipboard's text made.
struct PFPastedPatch {
  struct Wire {
    PFContraption* source;
    int outlet;
    PFContraption* destination;
    int inlet;
  };
  std::vector<PFContraption*> contraptions; // in the text's order
  std::vector<Wire> connections;            // those the graph took
  std::vector<std::string> problems;        // one message per record of an unknown type
};

// The document's dialogs: the base questions, the report of unavailable
// contraption types, and its plain error messages (an OK box).
class PFDocumentDialogs : public CXDocumentDialogs {
public:
  // One entry per contraption that could not be made, so a type may repeat.
  virtual void ReportUnknownContraptions(const std::vector<std::string>& typeNames) = 0;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

// The application's own sections of the document file.
class PFDocAppData {
public:
  virtual ~PFDocAppData() = default;
  // True when the keyword is one of the application's sections; its item
  // lines are then read from the stream. False reads nothing.
  virtual bool ReadSection(const std::string& keyword, std::istream& is) = 0;
  // Written right after the "tempo:" section.
  virtual void WriteSections(std::ostream& os) = 0;
};

class PFDocument : public CXDocument {
public:
  // GUI thread. The document keeps `dialogs` (not owned) and owns `appData`
  // (which may be null: no application sections). The first document alive is
  // the current one.
  PFDocument(PFDocumentDialogs* dialogs, std::unique_ptr<PFDocAppData> appData);
  // GUI thread; no block may be running. Deletes every contraption, last first.
  ~PFDocument() override;

  SXDynSigContext* GetGraph() const { return graph_.get(); }

  // GUI thread.
  int GetMakerCount() const;
  // False for n out of range.
  bool GetMakerInfo(int n, std::string& typeName, std::string& category) const;
  bool CanCreate(int n) const;

  // GUI thread; takes the graph lock. Null when nothing was made.
  PFContraption* NewContraption(int makerIndex);
  // GUI thread; takes the graph lock. Throws PFUnknownContraptionTypeError
  // after releasing it.
  PFContraption* NewContraptionNamed(std::string_view typeName, std::string_view requestedName);
  // GUI thread; takes the graph lock. The contraption record (patch clipboard).
  PFContraption* ReadContraption(std::istream& is);
  // GUI thread; takes the graph lock per edit. The patch clipboard's text
  // ("contraptions:" records, "connections:" between them): every record of a
  // known type goes in under a free name, wires only between pasted ones.
  PFPastedPatch PastePatchText(const std::string& text);
  // GUI thread; takes the graph lock. Also used by Delete and Cut.
  void DeleteContraption(PFContraption* contraption);
  // GUI thread; takes the graph lock. False when an index is out of range.
  bool Connect(PFContraption* source, int outlet, PFContraption* destination, int inlet);
  bool Disconnect(PFContraption* source, int outlet, PFContraption* destination, int inlet);

  // Any thread; the factory's list, which changes only under the graph lock.
  int GetContraptionCount() const;
  PFContraption* GetContraption(int n) const;

  // Before an offline render: the controllers' glides end and every pipe of
  // the graph forgets what it played. GUI thread, engine stopped; takes the
  // graph lock.
  void ResetProcessors();
  // Audio thread with the graph lock held (or an offline render, engine
  // stopped; the lock is taken either way). The controllers, then the graph.
  void ProcessBlock();

  // Any thread: the clock fields are atomic.
  void StartClock();
  void StopClock();
  bool IsClockRunning() const;
  double GetClockPosition() const;
  void SetClockPosition(double ticks);
  double GetSamplesPerTick() const;
  void SetSamplesPerTick(double samples);
  double GetTempo() const;
  // GUI thread. Ignores a tempo that is not a usable one.
  void SetTempo(double bpm);
  // The samples per tick of a tempo, or 0 for a tempo the document cannot keep:
  // not a positive number, or so far out that the clock's value would not turn
  // back into a number when the file is written (the file holds the tempo).
  static double SamplesPerTickOf(double bpm);
  // The tempo the clock plays at a number of samples per tick.
  static double TempoOf(double samplesPerTick);

  // The whole document as ".pfg 0.6" text, lines ended by CR LF. GUI thread.
  std::string WriteText();

protected:
  // GUI thread; takes the graph lock while it deletes.
  void ClearContents() override;
  bool ReadFile(const std::string& path, bool& replaced) override;
  bool WriteFile(const std::string& path) override;
  bool KeepModifiedAfterRead() const override { return keepModified_; }

private:
  void DeleteAllContraptions();
  void Message(const std::string& text, const std::string& caption);
  // Waits for the sound files the read asked for; names those that failed.
  void ReportSampleLoads(std::uint64_t mark);
  // Reads a document text after its header; reports what went wrong.
  bool ReadBody(const std::string& text, std::size_t start, bool& replaced);

  // Where the sound files the document names are looked for first.
  void SetSoundfileFolder(const std::string& documentPath);

  PFDocumentDialogs* pfDialogs_;
  // The file being read, while ReadFile runs: its contents name their sound
  // files relative to its folder.
  std::string readingPath_;
  std::unique_ptr<SXDynSigContext> graph_;
  std::unique_ptr<PFDocAppData> appData_;
  bool keepModified_ = false;
};

// GUI thread. Creates the document when none exists and returns the current one.
PFDocument* CreateDocument(PFDocumentDialogs* dialogs, std::unique_ptr<PFDocAppData> appData);
PFDocument* CurrentDocument();
// Marks the current document modified; nothing without one.
void DocumentChanged();

// Converts the rest of a version 0.5 document (after its header line) to
// version 0.6 text, header included. Stops at the end of the input.
void UpgradeDocumentFormat(std::istream& in, std::ostream& out);
void UpgradeSDelayRecord(std::istream& in, std::ostream& out);
void UpgradeModulatorRecord(std::istream& in, std::ostream& out);
