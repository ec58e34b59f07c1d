// Property controllers: MIDI control and automation of one property of a
// contraption's processor (or, for the preset controller, of its choice of
// preset). MIDI values arrive on the audio thread during the block's dispatch
// and set a target; once per block Update plays the automation or glides the
// property toward the target, and sets it.
#pragma once

#include "core/Property.h"
#include "core/PropertyTable.h"
#include "engine/Automation.h"
#include "engine/MidiControl.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>

class PFPropertyControllerTable;

class PFPropertyController {
public:
  static constexpr std::uint8_t NotAutomated = 0;
  static constexpr std::uint8_t Automated = 2;

  // GUI thread; the table publishes a new controller under the graph lock.
  PFPropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info);
  // GUI thread, graph lock held: the MIDI clients leave the server here.
  virtual ~PFPropertyController();
  PFPropertyController(const PFPropertyController&) = delete;
  PFPropertyController& operator=(const PFPropertyController&) = delete;

  // GUI thread. The client whose source the dialogs show and set; the range
  // kind's primary is its centre, its secondary its width.
  virtual PFMidiControlClient* GetPrimaryMidiClient() { return nullptr; }
  virtual PFMidiControlClient* GetSecondaryMidiClient() { return nullptr; }

  // Audio thread, graph lock held, once per block; time is the song position
  // in ticks. No allocation, no further lock.
  virtual void Update(double time) = 0;
  // Ends a glide where the value stands, so an offline render plays the
  // values the document holds, not where a MIDI move was heading. Editing
  // thread, graph lock held, no block running.
  virtual void StopGlide() {}
  // GUI thread; takes the graph lock (the list is walked by Update). Inserts a
  // breakpoint holding the property's present value; its index, or -1 for the
  // kinds that do not record.
  virtual int Record(double time) = 0;

  // GUI thread; takes the graph lock and then the control server's lock while
  // it applies what it read. A text that cannot be read, or that holds a
  // non-finite number, an out-of-order curve or list, or a MIDI source the
  // server refuses, leaves the stream failed and the controller as it was.
  virtual std::istream& Read(std::istream& is) = 0;
  // GUI thread.
  virtual std::ostream& Write(std::ostream& os) const = 0;

  const SXPropertyInfo* GetPropertyInfo() const { return info; }
  PFPropertyControllerTable* GetTable() const { return table; }

  // Set by the automation pane on the GUI thread; read by Update.
  std::atomic<std::uint8_t> automationState{NotAutomated};
  bool flag = false;
  std::int32_t panelHeight = 30;
  std::int32_t panePosition = -1;
  // GUI thread, not stored: the automation pane automated this controller
  // itself. A controller read from a document never has it, so the pane never
  // builds a panel (which starts the breakpoints anew) over stored automation.
  bool paneChannel = false;

protected:
  struct BasePart {
    std::uint8_t automationState = NotAutomated;
    bool flag = false;
    std::int32_t panelHeight = 30;
    std::int32_t panePosition = -1;
  };
  struct Source {
    std::uint8_t type = 0;
    int channel = 0;
    int number = 0;
  };

  void WriteBase(std::ostream& os) const;
  static void WriteSource(std::ostream& os, const PFMidiControlClient& client);
  static bool ReadBase(std::istream& is, BasePart& base);
  static bool ReadSource(std::istream& is, Source& source);
  void ApplyBase(const BasePart& base);
  // Applies up to two sources, all or none: when the server refuses one, the
  // ones set before are put back and the stream fails.
  static bool ApplySources(std::istream& is, PFMidiControlClient& first, const Source& firstSource,
                           PFMidiControlClient* second = nullptr, const Source* secondSource = nullptr);
  // The contraption is told on its editor's next refresh (audio thread).
  void PropertyChanged(SXProperty& property) const;
  // The whole text of the kinds without limits, curve or smoothing (preset
  // and bool): a fixed placeholder for those, the base, one source, the list.
  // GUI thread; the read takes the graph lock while it applies.
  template <class List>
  std::ostream& WriteWithoutContinuous(std::ostream& os, const PFMidiControlClient& midi,
                                       const List& list) const;
  template <class List>
  std::istream& ReadWithoutContinuous(std::istream& is, PFMidiControlClient& midi, List& list);

  const SXPropertyInfo* info;
  PFPropertyControllerTable* table;
};

std::istream& operator>>(std::istream& is, PFPropertyController& controller);
std::ostream& operator<<(std::ostream& os, const PFPropertyController& controller);

// Program change or controller value n selects preset slot n (0 to 19). A
// recall writes every property (texts too) and lets the processor react (it
// may load a file), so the audio thread only posts the slot and the GUI
// thread recalls it on its next turn.
class PFPresetPropertyController final : public PFPropertyController, private PFMessageReceiver {
public:
  static constexpr int PresetSlots = 20;
  static constexpr unsigned SelectMessage = PFWM_USER + 0x20;

  // GUI thread.
  explicit PFPresetPropertyController(PFPropertyControllerTable* table);
  ~PFPresetPropertyController() override;

  PFMidiControlClient* GetPrimaryMidiClient() override { return &midi; }
  void Update(double) override {}
  int Record(double) override { return -1; }
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Audio thread, during the dispatch (server's lock held): posts the slot.
  void OnMidiValue(int value);
  // GUI thread: recalls a filled slot below 20 and tells the editor; other
  // slots do nothing. Takes the graph lock for the processor's reaction.
  void SelectPreset(int slot);

  PFPresetTimepointList timepoints; // stored only

private:
  // GUI thread, from the post's delivery.
  void ReceiveMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  PFMessagePost& post;
  PFMessagePost::ReceiverId receiver;
  PFMidiControlCallback<PFPresetPropertyController> midi;
};

// On at values of 8192 and more.
class PFBoolPropertyController final : public PFPropertyController {
public:
  // GUI thread.
  PFBoolPropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info, int index,
                           SXBoolProperty* property);
  ~PFBoolPropertyController() override;

  PFMidiControlClient* GetPrimaryMidiClient() override { return &midi; }
  void Update(double) override {}
  int Record(double) override { return -1; }
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Audio thread, during the dispatch (server's lock held).
  void OnMidiValue(int value);

  PFBoolTimepointList timepoints; // stored only
  const int propertyIndex;
  SXBoolProperty* const property;

private:
  PFMidiControlCallback<PFBoolPropertyController> midi;
};

// The kinds that map a MIDI value between two limits through a curve and
// glide to it through a one-pole smoother running at the block rate.
class PFContinuousPropertyController : public PFPropertyController {
public:
  // GUI thread, control server's lock held (the dispatch maps with the
  // present limits and curve). Seconds <= 0 (or not a number) turns smoothing off.
  void SetSmoothing(float seconds);
  float GetSmoothing() const { return smoothing; }
  // Any thread: read by Update without a lock.
  double GetSmoothingGain() const { return smoothingGain.load(std::memory_order_relaxed); }
  double GetSmoothingPole() const { return smoothingPole.load(std::memory_order_relaxed); }

  // Property units; lower above upper inverts the control. Changed under the
  // control server's lock.
  double lowerLimit = -1.0;
  double upperLimit = -1.0;
  PFMIDIMappingCurve curve;

protected:
  PFContinuousPropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info);

  struct ContinuousPart {
    double lower = -1.0;
    double upper = -1.0;
    float smoothing = 0.0f;
    PFMIDIMappingCurve curve;
  };

  void WriteContinuous(std::ostream& os) const;
  static bool ReadContinuous(std::istream& is, ContinuousPart& part);
  // Limits of -1 and -1 stand for the property's own range.
  void ApplyContinuous(ContinuousPart part);
  // lower + curve(value) x (upper - lower)
  double MapToLimits(int value) const { return lowerLimit + curve.Map(value) * (upperLimit - lowerLimit); }
  // The whole text of a continuous kind: its continuous part, the base, one
  // or two sources and the list, which must be in time order where `ordered`.
  // GUI thread; the read takes the graph lock, then the server's lock while it
  // applies the limits, curve and smoothing.
  template <class List>
  std::ostream& WriteWithContinuous(std::ostream& os, const List& list, const PFMidiControlClient& first,
                                    const PFMidiControlClient* second = nullptr) const;
  template <class List>
  std::istream& ReadWithContinuous(std::istream& is, List& list, bool ordered, PFMidiControlClient& first,
                                   PFMidiControlClient* second = nullptr);
  // Called by the read with the server's lock held, once the new limits are in place.
  virtual void LimitsApplied() {}

private:
  float smoothing = 0.0f;
  std::atomic<double> smoothingGain{1.0};
  std::atomic<double> smoothingPole{0.0};
};

class PFIntegerPropertyController final : public PFContinuousPropertyController {
public:
  // GUI thread.
  PFIntegerPropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info, int index,
                              SXIntProperty* property);
  ~PFIntegerPropertyController() override;

  PFMidiControlClient* GetPrimaryMidiClient() override { return &midi; }
  void Update(double time) override;
  void StopGlide() override;
  int Record(double) override { return -1; }
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Audio thread, during the dispatch (server's lock held).
  void OnMidiValue(int value);

  // Nearest integer, halves upward.
  static std::int32_t Round(double x);

  PFIntegerBreakpointList breakpoints; // stored only
  const int propertyIndex;
  SXIntProperty* const property;
  double target;
  double current;

private:
  PFMidiControlCallback<PFIntegerPropertyController> midi;
};

class PFDoublePropertyController final : public PFContinuousPropertyController {
public:
  // GUI thread.
  PFDoublePropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info, int index,
                             SXDoubleProperty* property);
  ~PFDoublePropertyController() override;

  PFMidiControlClient* GetPrimaryMidiClient() override { return &midi; }
  void Update(double time) override;
  void StopGlide() override;
  int Record(double time) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Audio thread, during the dispatch (server's lock held).
  void OnMidiValue(int value);

  // Played while automated. Update walks it: change it only with the graph lock held.
  PFDoubleBreakpointList breakpoints;
  const int propertyIndex;
  SXDoubleProperty* const property;
  double target;
  double current;

private:
  PFMidiControlCallback<PFDoublePropertyController> midi;
};

// Two sources: the centre and the width of the range, as fractions of the
// span from the lower to the upper limit.
class PFRangePropertyController final : public PFContinuousPropertyController {
public:
  // GUI thread.
  PFRangePropertyController(PFPropertyControllerTable* table, const SXPropertyInfo* info, int index,
                            SXRangeProperty* property);
  ~PFRangePropertyController() override;

  PFMidiControlClient* GetPrimaryMidiClient() override { return &centreMidi; }
  PFMidiControlClient* GetSecondaryMidiClient() override { return &widthMidi; }
  void Update(double time) override;
  void StopGlide() override;
  int Record(double time) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Audio thread, during the dispatch (server's lock held).
  void OnCenterMidiValue(int value);
  void OnWidthMidiValue(int value);
  // The targets of the present centre and width. Audio thread in the
  // dispatch, or GUI thread with the server's lock held.
  void RetargetFromCentreAndWidth();

  // Played while automated. Update walks it: change it only with the graph lock held.
  PFRangeBreakpointList breakpoints;
  const int propertyIndex;
  SXRangeProperty* const property;
  float centre = 0.5f;
  float width = 0.0f;
  float targetLow;
  float targetHigh;
  float currentLow;
  float currentHigh;

private:
  void NormaliseFromProperty();
  void LimitsApplied() override { NormaliseFromProperty(); }

  PFMidiControlCallback<PFRangePropertyController> centreMidi;
  PFMidiControlCallback<PFRangePropertyController> widthMidi;
};
