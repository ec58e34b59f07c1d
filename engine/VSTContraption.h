// VST 2 plug-ins as contraptions: the maker of one plug-in library, the
// processor that runs one plug-in instance in the graph with one double
// property (0 to 1) per parameter, and the host callback every plug-in gets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "engine/MidiControl.h"
#include "platform/vst/VSTInterface.h"

class VSTLibrary;

inline constexpr const char* kVSTPluginCategory = "VST Plugins";
inline constexpr int kVSTPluginHelpContext = 1025;

// Cuts a text the plug-in wrote at `maxLength` characters, then skips its
// leading blanks and removes its trailing ones; returns where it starts in
// the buffer. Names and labels are cut at 8, value texts at 9.
char* TrimVSTParameterName(char* buffer, int maxLength);

// The host callback handed to every plug-in's entry point. Any thread: a
// plug-in calls it from its editor and from its processing.
std::intptr_t VSTAudioMaster(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                             void* ptr, float opt);

// What the processor tells the editor open on it. GUI thread.
class PFVSTEditorLink {
public:
  // The plug-in changed parameter `index` itself; its property holds the value.
  virtual void PluginParameterChanged(int index) = 0;

protected:
  ~PFVSTEditorLink() = default;
};

// The counts of an instance as its maker checked them; the plug-in's record
// is not read for them again, since a plug-in may change it at any call.
struct VSTCounts {
  int inputs = 0;
  int outputs = 0;
  int parameters = 0;
};

class VSTSignalProcessor final : public SXSignalProcessor, private PFMessageReceiver {
public:
  // Texts the plug-in writes go into buffers of this size, zero-filled and
  // terminated by the host: many write far past the interface's small limits.
  static constexpr int TextBufferSize = 4096;
  // Editor rectangles beyond this many pixels a side are cut to it.
  static constexpr int MaxEditorSide = 4096;
  // Posted to the GUI thread: reports to serve; a call that threw (wParam
  // the VSTCall).
  static constexpr unsigned NotesMessage = PFWM_USER + 0x30;
  static constexpr unsigned FailedMessage = PFWM_USER + 0x31;
  // The calls into the plug-in, as the user is told of one that threw.
  enum class VSTCall : std::uint8_t { Dispatcher, SetParameter, GetParameter, Process };

  // GUI thread. An open instance with the counts its maker checked; one
  // property per parameter that both the counts and the class information
  // give, holding the plug-in's own value with its changed bit clear, so
  // nothing is sent until one is written.
  VSTSignalProcessor(SXDynSigContext* context, AEffect* effect, const VSTCounts& counts,
                     const SXDynamicPropertyTable::ClassInfo& info,
                     PFMessagePost& post = PFMessagePost::Global());
  // GUI thread, graph lock held: the host forgets the effect, waiting for
  // callbacks under way on other threads, then closes it.
  ~VSTSignalProcessor() override;

  // Every call into the plug-in below stops what it throws there: the call
  // counts as failed (a value read keeps the property's, a block plays
  // silence, a text is empty, an answer 0) and the user is told on the GUI
  // thread, once per instance.

  // Mains off and on, then the changed parameters. Graph lock held.
  void Reset() override;
  // The suspend and resume a host gives before a render, in which a plug-in
  // forgets its tail: mains off, the sample rate and block size of the
  // opening, mains on; then the changed parameters. Editing thread, graph
  // lock held, no block running.
  void Clear() override;
  // Audio thread, graph lock held.
  void Process() override;
  SXPropertyTable* GetPropertyTable() override { return &table_; }
  void PropertiesChanged() override { PushChangedParameters(); }

  // Graph lock held: every property whose changed bit is set goes to the
  // plug-in, the bit cleared, in index order.
  void PushChangedParameters();
  // Graph lock held: the property's value goes to the plug-in, clamped to 0
  // to 1 (the property keeps what was written).
  void SendParameter(int index);
  // GUI thread, graph lock held: property `index` takes `value`, its changed
  // bit left clear, and the plug-in gets it.
  void SetParameter(int index, double value);
  // The plug-in's own value of a parameter, clamped to 0 to 1. GUI thread.
  double GetParameter(int index);
  // A parameter's name (effGetParamName), value text (effGetParamDisplay) or
  // unit label (effGetParamLabel), trimmed. GUI thread; after a change of the
  // parameter, graph lock held.
  std::string ParameterText(std::int32_t opcode, int index);
  int ParameterCount() const { return table_.GetPropertyCount(); }

  // The plug-in's own editor. GUI thread, without the graph lock.
  bool HasEditor() const { return (effect_->flags & effFlagsHasEditor) != 0; }
  // Its size in pixels; 0 x 0 when the plug-in gives none or an empty one.
  void EditorSize(int& width, int& height);
  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

  // Any thread (audioMasterAutomate): a parameter the plug-in changed itself.
  // A report that tells back the host's own write of that parameter, from
  // inside that setParameter, carries nothing new and is dropped. Any other
  // valid index is read again (getParameter) on the GUI thread once the
  // plug-in is out of the call it reported in, since many report before they
  // store; the value reported counts only for a plug-in without
  // getParameter, as some report another than the one they took (knobs of
  // Debian's 3BandEQ and MVerb do), which would be saved but not played. The
  // property takes the value, clamped to 0 to 1 (NaN is dropped), with its
  // changed bit left alone, so it is not sent back; the editor, or else the
  // contraption, learns of the report.
  void TakeAutomation(std::int32_t index, float reported);
  // Any thread (audioMasterEndEdit, audioMasterUpdateDisplay): parameter
  // `index`, or every one for -1, may have changed inside the plug-in. Read
  // again as above; only a value that differs counts as an edit.
  void TakePluginValues(int index);

  AEffect* Effect() const { return effect_; }

  // The editor open on this processor; it sets and clears this. GUI thread.
  PFVSTEditorLink* editorForm = nullptr;

private:
  // What a report asks, per parameter: bits for the GUI thread to serve;
  // the same bits staged by another thread still inside the call it
  // reported in, until it leaves it; and the same bits of a report from
  // outside any call (a plug-in's own thread), until the GUI thread takes the
  // message that tells of them.
  enum NoteBits : std::uint8_t { Reported = 1, Read = 2, Ready = Reported | Read };
  static constexpr int StagedShift = 2, AwayShift = 4;

  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void AutomatedOnGuiThread(int index);
  // Property `index` takes a value the plug-in gave; false when NaN or the
  // same as the property's as the plug-in sees it (so 0.3 stays 0.3).
  bool TakeValue(int index, float value);
  SXDoubleProperty& Parameter(int index) const;
  bool OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

  // Any thread: `what` noted for parameter `index` (-1 every one).
  void Note(int index, std::uint8_t what);
  // Any thread, once it is in no call into the plug-in any more: the notes
  // it staged are served (GUI thread) or posted to the GUI thread.
  void LeftCalls();
  void PostNotes();
  // Notes of the group at `shift` become ready to serve.
  void MakeReady(int shift);
  // GUI thread: each noted parameter read again. What the plug-in reports
  // while it is read is served in one more round, no further.
  void ServeNotes();
  // Any thread, no allocation: a call threw; the user is told once.
  void Failed(VSTCall call);
  void TellFailure(VSTCall call);

  // `f` as one call into the plug-in: reports made meanwhile on this thread
  // wait until the outermost such call is over.
  template <class F> void AsOneCall(F&& f);
  // One call into the plug-in (`writing`: the parameter it sends, or -1):
  // its result, or `failed` when it threw.
  template <class R, class F> R CallPlugin(VSTCall call, int writing, R failed, F&& f);

  AEffect* effect_;
  SXDynamicPropertyTable table_;
  // The plug-in reads copies of its inlets: it may write into its inputs, and
  // an inlet may be another processor's outlet or the shared silent signal.
  std::unique_ptr<SXSignal[]> inputCopies_;
  std::vector<float*> inputs_;
  std::vector<float*> outputs_;
  PFMessagePost& post_;
  PFMessagePost::ReceiverId receiver_;
  std::thread::id guiThread_;

  std::unique_ptr<std::atomic<std::uint8_t>[]> notes_; // per parameter
  std::atomic<std::uint8_t> noteAll_{0};               // the same for every parameter
  std::atomic<bool> notesReady_{false};
  std::atomic<bool> notesStaged_{false};
  std::atomic<bool> notesAway_{false};
  std::atomic<bool> notesPosted_{false};
  int serving_ = 0;      // GUI thread: the round of ServeNotes under way, 0 none
  bool closing_ = false; // GUI thread
  std::atomic<bool> failureTold_{false};
};

// The type of one plug-in library. The library is loaded by the first
// creation and stays loaded; every contraption gets its own instance.
class VSTContraptionMaker final : public PFContraptionMaker {
public:
  // More pins than this refuse a plug-in (no patcher node could show them).
  static constexpr int MaxPins = 256;
  // More parameters than this refuse a plug-in: real ones stay in the
  // thousands, and each costs a descriptor, a property and a document value.
  static constexpr int MaxParameters = 65536;

  // Start-up, GUI thread: registers with the factory.
  VSTContraptionMaker(std::string typeName, std::string libraryPath);
  ~VSTContraptionMaker() override;

  // GUI thread, graph lock held. Null after queueing its failure notices
  // (Notices.h), which the caller shows once the lock is released.
  PFContraption* Create(std::string_view requestedName) override;
  TContraptionForm* CreateForm(PFContraption& contraption) override;
  bool HasForm() const override;
  // GUI thread, at start-up: the editor of every plug-in type.
  static void AttachFormToAll(FormFactory factory);

  const std::string& LibraryPath() const { return libraryPath_; }
  const SXDynamicPropertyTable::ClassInfo& ClassInfo() const { return classInfo_; }

private:
  // A new, open instance with its checked counts; false once the notices
  // are queued. What the plug-in throws goes to the caller, with `effect`
  // the instance to close, or null.
  bool OpenInstance(AEffect*& effect, VSTCounts& counts);
  // The class information from an instance's parameter names, the first
  // time; Create clears it again when the attempt fails.
  void DescribeParameters(AEffect* effect, int count);
  static FormFactory& Forms();

  SXDynamicPropertyTable::ClassInfo classInfo_;
  std::string libraryPath_;
  std::unique_ptr<VSTLibrary> library_;
  VSTEntryPoint entry_ = nullptr;
};
