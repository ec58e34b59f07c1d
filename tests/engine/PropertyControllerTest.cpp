// Property controllers and their table: MIDI values through limits, curve and
// smoothing, automation, the table's on-demand slots, and the controller text
// with the checks that keep a damaged document away from the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "ControllerTestKit.h"

namespace {

using namespace testkit;

// One property of every kind, plus two that take no controller.
class Controlled : public SXSignalProcessor {
public:
  explicit Controlled(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {}
  void Process() override { OutletSignal(0).Fill(static_cast<float>(level.GetValue())); }

  // Registers the properties once through the shared static classInfo, in the order the Index enum
  // below follows; every index the tests pass to the table depends on this order matching the
  // enum.
  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(table, on, "On", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, steps, "Steps", SXAbstractUnits::Instance, 0.0, 10.0, true);
      info.AddProperty(table, level, "Level", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, band, "Band", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, file, "File", SXAbstractUnits::Instance, 0.0, 1.0, true);
      // Minimum and maximum are both 5, which is why the table gives this property no controller.
      info.AddProperty(table, fixed, "Fixed", SXAbstractUnits::Instance, 5.0, 5.0, true);
      // These limits reappear as a controller's default limits, and as what the limit text -1 -1
      // stands for.
      info.AddProperty(table, cutoff, "Cutoff", SXAbstractUnits::Instance, 20.0, 20000.0, true);
    });
  }

  SXStaticPropertyTable table;
  SXBoolProperty on{false};
  SXIntProperty steps{0};
  SXDoubleProperty level{0.2};
  // Starts at 0.25 to 0.75 on limits 0 to 1, so a range controller derives centre (0.25 + 0.75) /
  // 2 = 0.5 and width 0.5.
  SXRangeProperty band{0.25f, 0.75f};
  SXCStringProperty file;
  SXDoubleProperty fixed{5.0};
  SXDoubleProperty cutoff{1000.0};
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

// Must list the properties in their AddProperty order; PropertyCount (7) is both the expected slot
// count and the first index out of range.
enum Index { On, Steps, Level, Band, File, Fixed, Cutoff, PropertyCount };

// The first two properties of Controlled only, as after a type lost properties.
class Smaller : public SXSignalProcessor {
public:
  explicit Smaller(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {}
  void Process() override { OutletSignal(0).Fill(0.0f); }

  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(table, on, "On", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, steps, "Steps", SXAbstractUnits::Instance, 0.0, 10.0, true);
    });
  }

  SXStaticPropertyTable table;
  SXBoolProperty on{false};
  SXIntProperty steps{0};
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

// The static flag lets every test call this while the makers, as function-local statics, are
// constructed once and live for the whole run.
void RegisterControlledMakers() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterTestMakers();
  static PFContraptionMakerTemplate<Controlled> controlled("Controlled", "Effects", 0);
  static PFContraptionMakerTemplate<Smaller> smaller("Smaller", "Effects", 0);
}

// Every message from Midi is stamped with this time and dispatched up to the same time, so it is
// due at once.
constexpr std::uint32_t Now = 1000;

struct ControllerTest : ::testing::Test, ControllerDocument {
  void SetUp() override {
    RegisterControlledMakers();
    Add("Controlled");
  }

  Controlled& P() { return ProcessorOf<Controlled>(contraption); }

  // Records a failure naming the index when the slot is empty or holds another kind of controller.
  template <class C> C& Get(int index) {
    auto* c = dynamic_cast<C*>(table->GetController(index));
    EXPECT_NE(c, nullptr) << "controller " << index;
    return *c;
  }

  // Runs the server's receive and dispatch back to back on this thread, so a controller's target
  // is set when this returns.
  void Midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    server.HandleMidiMessage(status, data1, data2, Now);
    server.DispatchUntil(Now);
  }
  // Any 14-bit value, through pitch bend on channel 0.
  void Bend(int value) { Midi(0xE0, value & 0x7F, value >> 7); }

  static std::string Text(const PFPropertyController& c) {
    std::ostringstream os;
    os << c;
    return os.str();
  }
  static std::string Text(const PFPropertyControllerTable& t) {
    std::ostringstream os;
    os << t;
    return os.str();
  }
};

// ---------------------------------------------------------------------------
// The table

TEST_F(ControllerTest, SlotsAreSizedOnFirstRequestAndKindsFollowThePropertyType) {
  EXPECT_FALSE(table->HasControllers());
  // The table text starts with the preset controller's entry; a dot marks an empty entry, and *
  // here stands for a table whose slots were never made.
  EXPECT_EQ(Text(*table), ". *");
  EXPECT_EQ(table->GetController(-1), nullptr);
  EXPECT_EQ(table->GetController(PropertyCount), nullptr);
  EXPECT_FALSE(table->HasControllers()) << "an index out of range must not size the slots";

  // A property that takes no controller still sizes the slots.
  EXPECT_EQ(table->GetController(File), nullptr);
  EXPECT_TRUE(table->HasControllers());
  EXPECT_EQ(table->GetSlotCount(), PropertyCount);
  // One dot for the preset controller, then one for each of the seven slots; none holds a
  // controller yet.
  EXPECT_EQ(Text(*table), ". . . . . . . . ");

  EXPECT_NE(dynamic_cast<PFBoolPropertyController*>(table->GetController(On)), nullptr);
  EXPECT_NE(dynamic_cast<PFIntegerPropertyController*>(table->GetController(Steps)), nullptr);
  EXPECT_NE(dynamic_cast<PFDoublePropertyController*>(table->GetController(Level)), nullptr);
  EXPECT_NE(dynamic_cast<PFRangePropertyController*>(table->GetController(Band)), nullptr);
  // Fixed has equal minimum and maximum, so its slot stays empty even though a controller was
  // requested.
  EXPECT_EQ(table->GetController(Fixed), nullptr) << "equal minimum and maximum";
  // A repeated request returns the controller made by the first one instead of replacing it.
  EXPECT_EQ(table->GetController(Level), table->GetController(Level)) << "made once";

  auto& range = Get<PFRangePropertyController>(Band);
  EXPECT_FLOAT_EQ(range.centre, 0.5f);
  EXPECT_FLOAT_EQ(range.width, 0.5f);
  // Only the range kind has a second client, used for the width; the other kinds return null for
  // it.
  EXPECT_NE(range.GetSecondaryMidiClient(), nullptr);
  EXPECT_NE(range.GetSecondaryMidiClient(), range.GetPrimaryMidiClient());
  EXPECT_EQ(Get<PFDoublePropertyController>(Level).GetSecondaryMidiClient(), nullptr);
}

TEST_F(ControllerTest, ControllersAreCreatedOnlyUnderTheGraphLock) {
  // Another thread holds the graph lock, as the audio thread does while it
  // walks the table; creating a controller must wait for it.
  std::atomic<bool> holding{false}, release{false}, created{false};
  // Stands in for the audio thread: it holds the graph lock until the main thread sets release.
  std::thread audio([&] {
    std::lock_guard lock(doc.GetGraph()->lock);
    holding = true;
    while (!release) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  // Stands in for the GUI thread: its request has to make the slots and so has to wait for the
  // lock.
  std::thread gui([&] {
    table->GetController(Level);
    created = true;
  });
  // Gives the GUI thread time to get past the request if it could; created still false afterwards
  // shows that it is blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(created) << "the slots grew while the graph lock was held elsewhere";
  release = true;
  audio.join();
  gui.join();
  EXPECT_TRUE(created);
}

TEST_F(ControllerTest, TableTextsReadIntoAFreshTable) {
  // Each read gets a new table built from the same contraption, server and post, so nothing left
  // from an earlier read can show up.
  auto fresh = [&] { return std::make_unique<PFPropertyControllerTable>(contraption, server, post); };

  auto none = fresh();
  std::istringstream empty(". *");
  empty >> *none;
  EXPECT_TRUE(empty);
  EXPECT_FALSE(none->HasControllers());

  auto presetOnly = fresh();
  // A preset entry followed by *: the table then counts as having controllers even though it has
  // no slots.
  std::istringstream preset("-1 -1 0 { } 0 0 30 -1 192 3 0 {  } *");
  preset >> *presetOnly;
  ASSERT_TRUE(preset);
  EXPECT_TRUE(presetOnly->HasControllers());
  EXPECT_EQ(presetOnly->GetSlotCount(), 0);
  EXPECT_EQ(Text(*presetOnly->GetPresetController()), "-1 -1 0 { } 0 0 30 -1 192 3 0 {  } ");

  // Written with slots, read back: the same text.
  table->GetPresetController();
  // Non-default smoothing and a non-default source, so the round trip compares something other
  // than default texts.
  Get<PFIntegerPropertyController>(Steps).SetSmoothing(0.5f);
  Get<PFDoublePropertyController>(Cutoff).GetPrimaryMidiClient()->SetSource(0xB0, 1, 74);
  const std::string written = Text(*table);
  auto copy = fresh();
  std::istringstream is(written);
  is >> *copy;
  ASSERT_TRUE(is) << written;
  EXPECT_EQ(Text(*copy), written);
  // FindController only looks and never creates, so a slot written as a dot stays null after the
  // read.
  EXPECT_EQ(copy->FindController(Level), nullptr) << "empty slots stay empty";
}

TEST_F(ControllerTest, TableTextsOfOtherPropertyCountsReadWhatFits) {
  // Only the first three slots get controllers; the entries from Band to Cutoff are written as
  // dots.
  table->GetController(On);
  table->GetController(Steps);
  table->GetController(Level);
  const std::string written = Text(*table);

  // Fewer properties now: only the first two entries are read.
  PFContraption* small = doc.NewContraptionNamed("Smaller", "");
  // The Smaller table takes the preset entry and the On and Steps entries and ignores the rest
  // without marking the stream as failed.
  PFPropertyControllerTable smaller(small, server, post);
  std::istringstream is(written);
  is >> smaller;
  EXPECT_TRUE(is);
  EXPECT_EQ(smaller.GetSlotCount(), 2);
  EXPECT_NE(smaller.FindController(1), nullptr);

  // More properties now: the text ends early and the rest stay without controllers.
  PFPropertyControllerTable grown(contraption, server, post);
  // The preset entry is a dot, then one entry for On, then the text ends; Steps and the later
  // slots get no controller.
  std::istringstream shortText(". -1 -1 0 { } 0 0 30 -1 0 0 0 {  }  ");
  shortText >> grown;
  EXPECT_FALSE(shortText.fail());
  EXPECT_NE(grown.FindController(On), nullptr);
  EXPECT_EQ(grown.FindController(Steps), nullptr);

  // An entry for a property that takes no controller any more ends the reading.
  PFPropertyControllerTable changed(contraption, server, post);
  // Five dots cover the preset, On, Steps, Level and Band, so the full entry falls on File, which
  // takes no controller.
  std::istringstream stale(". . . . . 0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  }  . ");
  stale >> changed;
  EXPECT_FALSE(stale.fail());
  EXPECT_EQ(changed.FindController(File), nullptr);
}

// ---------------------------------------------------------------------------
// MIDI values

TEST_F(ControllerTest, BoolSwitchesAtHalfScaleAndOnlyOnChange) {
  // Source is pitch bend on channel 0, the message Bend sends.
  Get<PFBoolPropertyController>(On).GetPrimaryMidiClient()->SetSource(0xE0, 0, 0);
  // The switch point is half of the 14-bit scale: 8191 stays off and 8192 switches on.
  Bend(8191);
  EXPECT_FALSE(P().on.GetValue());
  Bend(8192);
  EXPECT_TRUE(P().on.GetValue());
  // Clears the changed mark so the next step can show that the same value again leaves the
  // property untouched.
  P().on.ClearChanged();
  Bend(8192);
  EXPECT_TRUE(P().on.GetValue());
  EXPECT_FALSE(P().on.IsChanged()) << "the same value again must not touch the property";
  Bend(0);
  EXPECT_FALSE(P().on.GetValue());
}

TEST_F(ControllerTest, PresetControllerRecallsFilledSlotsBelowTwentyOnTheGuiThread) {
  // Slot 19 holds level 0.9 and slot 3 holds level 0.1; the level is then set to 0.5, which no
  // slot holds, so any recall shows.
  P().level.SetValue(0.9);
  contraption->StorePreset(19);
  P().level.SetValue(0.1);
  contraption->StorePreset(3);
  // Current preset -1 stands for no preset selected.
  contraption->ClearCurrentPreset();
  P().level.SetValue(0.5);
  PFPresetPropertyController* preset = table->GetPresetController();
  preset->GetPrimaryMidiClient()->SetSource(0xC0, 0, 0);
  // MIDI program change, then the GUI thread's next turn.
  auto select = [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    Midi(status, data1, data2);
    post.Deliver();
  };

  select(0xC0, 20); // beyond the slots
  select(0xC0, 7);  // an empty slot
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.5);
  EXPECT_EQ(contraption->GetCurrentPreset(), -1);
  // Unlike select, no Deliver follows, so the recall stays posted until the next Deliver.
  Midi(0xC0, 19);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.5) << "the audio thread never recalls a preset itself";
  post.Deliver();
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.9);
  EXPECT_EQ(contraption->GetCurrentPreset(), 19);

  // A controller value n selects slot n too; 100 is no slot.
  preset->GetPrimaryMidiClient()->SetSource(0xB0, 0, 80);
  // Control change 80 on channel 0 with value 3 selects slot 3, as program change 3 would.
  select(0xB0, 80, 3);
  EXPECT_EQ(contraption->GetCurrentPreset(), 3);
  select(0xB0, 80, 100);
  EXPECT_EQ(contraption->GetCurrentPreset(), 3);

  // A slot posted for a controller that is gone by delivery is dropped.
  Midi(0xB0, 80, 19);
  // The table and its preset controller go away while the slot-19 request is still posted; Deliver
  // then runs nothing and the preset stays 3.
  table.reset();
  EXPECT_EQ(post.Deliver(), 0);
  EXPECT_EQ(contraption->GetCurrentPreset(), 3);
}

TEST_F(ControllerTest, IntegerMapsBetweenItsLimitsAndRoundsHalvesUp) {
  auto& steps = Get<PFIntegerPropertyController>(Steps);
  steps.GetPrimaryMidiClient()->SetSource(0xE0, 0, 0);
  // The top value 16383 gives exactly the upper limit 10, and half scale 8192 gives 5, but only
  // the target changes until Update runs.
  Bend(16383);
  EXPECT_DOUBLE_EQ(steps.target, 10.0);
  EXPECT_EQ(P().steps.GetValue(), 0) << "nothing happens before the update";
  table->Update(0.0);
  EXPECT_EQ(P().steps.GetValue(), 10);
  Bend(8192);
  EXPECT_DOUBLE_EQ(steps.target, 5.0);
  table->Update(0.0);
  EXPECT_EQ(P().steps.GetValue(), 5);

  // Inverted limits invert the control.
  steps.lowerLimit = 10.0;
  steps.upperLimit = 0.0;
  Bend(0);
  table->Update(0.0);
  EXPECT_EQ(P().steps.GetValue(), 10);

  struct Case {
    double x;
    int rounded;
  };
  // Halves round upward (2.5 to 3, -2.5 to -2), values beyond the int32 range saturate at its
  // ends, and NaN becomes 0.
  for (const Case c : {Case{2.5, 3},
                       {2.49, 2},
                       {-2.3, -2},
                       {-2.5, -2},
                       {-2.7, -3},
                       {-2.0000001, -2},
                       {1e12, INT32_MAX},
                       {-1e12, INT32_MIN},
                       {NAN, 0}})
    EXPECT_EQ(PFIntegerPropertyController::Round(c.x), c.rounded) << c.x;
}

TEST_F(ControllerTest, IntegerGlideEndsWhenTheRoundedValuesMeet) {
  auto& steps = Get<PFIntegerPropertyController>(Steps);
  // Smoothing of 0.1 s makes the integer property climb over several updates instead of jumping to
  // 10.
  steps.SetSmoothing(0.1f);
  steps.target = 10.0;
  int updates = 0;
  while (P().steps.GetValue() != 10 && updates < 1000) {
    table->Update(0.0);
    ++updates;
  }
  EXPECT_GT(updates, 1);
  // The glide stops when the rounded current value equals the target; from then on current holds
  // the target exactly.
  EXPECT_DOUBLE_EQ(steps.current, 10.0) << "snapped to the target once it rounds the same";
  P().steps.ClearChanged();
  table->Update(0.0);
  EXPECT_FALSE(P().steps.IsChanged()) << "an idle controller leaves the property alone";
}

TEST_F(ControllerTest, SmoothingCoefficients) {
  auto& level = Get<PFDoublePropertyController>(Level);
  struct Case {
    float seconds;
    double pole;
  };
  // Smoothing of 1 s gives pole 0.9642 and gain 0.0358; zero, negative and NaN times give pole 0
  // and gain 1, so the value jumps straight to its target.
  for (const Case c : {Case{1.0f, 0.9642}, {0.1f, 0.6971}, {0.0f, 0.0}, {-1.0f, 0.0}, {NAN, 0.0}}) {
    level.SetSmoothing(c.seconds);
    EXPECT_NEAR(level.GetSmoothingPole(), c.pole, 5e-5) << c.seconds;
    EXPECT_NEAR(level.GetSmoothingGain(), 1.0 - c.pole, 5e-5) << c.seconds;
  }
}

TEST_F(ControllerTest, DoubleGlidesAndSnapsToItsTarget) {
  auto& level = Get<PFDoublePropertyController>(Level);
  level.SetSmoothing(1.0f);
  level.target = 0.8;
  int updates = 0;
  // The 0.2 to 0.8 glide with 1 s smoothing takes exactly 561 updates before the property equals
  // the target.
  while (P().level.GetValue() != 0.8 && updates < 2000) {
    table->Update(0.0);
    ++updates;
  }
  EXPECT_EQ(updates, 561) << "about 3.26 s of blocks";

  // With no smoothing a single update puts the property on its target.
  level.SetSmoothing(0.0f);
  level.target = 0.3;
  table->Update(0.0);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.3);

  // A target of 0 is approached without the relative snap.
  level.SetSmoothing(1.0f);
  level.target = 0.0;
  // With target 0 each update only scales the value by the pole, so after five updates it is 0.3
  // times 0.9642 to the fifth, about 0.25.
  for (int i = 0; i < 5; ++i) table->Update(0.0);
  EXPECT_NEAR(P().level.GetValue(), 0.3 * std::pow(level.GetSmoothingPole(), 5), 1e-12);
}

TEST_F(ControllerTest, MovingThePropertyDuringAGlideEndsIt) {
  auto& level = Get<PFDoublePropertyController>(Level);
  level.SetSmoothing(1.0f);
  level.target = 1.0;
  for (int i = 0; i < 10; ++i) table->Update(0.0);
  // A change made to the property directly, not through the controller; the next updates take it
  // as the new target.
  P().level.SetValue(0.05); // the knob
  table->Update(0.0);
  table->Update(0.0);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.05);
  EXPECT_DOUBLE_EQ(level.target, 0.05);
}

TEST_F(ControllerTest, RangeCentreAndWidthSetBothEnds) {
  auto& band = Get<PFRangePropertyController>(Band);
  band.lowerLimit = 100.0;
  band.upperLimit = 200.0;
  band.GetPrimaryMidiClient()->SetSource(0xE0, 0, 0);
  // The primary client sets the centre from channel 0 and the secondary client sets the width from
  // channel 1, both by pitch bend.
  band.GetSecondaryMidiClient()->SetSource(0xE0, 1, 0);
  auto send = [&](int channel, double fraction) {
    // Rounds the fraction to a 14-bit value: 0.9 gives lround(14744.7) = 14745, then low seven
    // bits go first, as in Bend.
    const int v = static_cast<int>(std::lround(fraction * 16383));
    Midi(static_cast<std::uint8_t>(0xE0 | channel), v & 0x7F, v >> 7);
  };
  // Through trunc(x * 16383) and the identity curve.
  band.centre = 0.5f;
  band.width = 0.2f;
  band.RetargetFromCentreAndWidth();
  EXPECT_NEAR(band.targetLow, 100.0 + 100.0 * 6553 / 16384, 1e-4);
  EXPECT_NEAR(band.targetHigh, 100.0 + 100.0 * 9829 / 16384, 1e-4);
  table->Update(0.0);
  EXPECT_FLOAT_EQ(P().band.GetLow(), band.targetLow);
  EXPECT_FLOAT_EQ(P().band.GetHigh(), band.targetHigh);

  // Centre 0.9 with width 1.0 puts the top end past 1, so it is clamped, while the low end, 0.9 -
  // 0.5 = 0.4, comes out close to the earlier 6553 step.
  send(0, 0.9);
  send(1, 1.0);
  EXPECT_EQ(band.targetHigh, 200.0f) << "clamped to the top: exactly the upper limit";
  EXPECT_NEAR(band.targetLow, 100.0 + 100.0 * 6553 / 16384, 2e-2);

  // Smoothed ends arrive and then rest.
  band.SetSmoothing(0.5f);
  int updates = 0;
  while ((band.currentLow != band.targetLow || band.currentHigh != band.targetHigh) && updates < 5000) {
    table->Update(0.0);
    ++updates;
  }
  EXPECT_LT(updates, 5000) << "the glide must end";
  EXPECT_EQ(P().band.GetHigh(), 200.0f);
}

TEST_F(ControllerTest, RangeGlideNearOneEndsAlthoughFloatStepsAreCoarse) {
  auto& band = Get<PFRangePropertyController>(Band);
  // A 10 s glide ending at 0.999f: near 1 the float steps are about 6e-8, and the loop bound makes
  // an endless glide fail instead of hanging.
  band.SetSmoothing(10.0f);
  band.targetLow = 0.25f;
  band.targetHigh = 0.999f;
  int updates = 0;
  while (band.currentHigh != band.targetHigh && updates < 100000) {
    table->Update(0.0);
    ++updates;
  }
  EXPECT_LT(updates, 100000);
}

// ---------------------------------------------------------------------------
// Automation

TEST_F(ControllerTest, AutomatedDoublePlaysItsBreakpointsWhateverMidiSends) {
  auto& level = Get<PFDoublePropertyController>(Level);
  level.GetPrimaryMidiClient()->SetSource(0xE0, 0, 0);
  // Straight line from 0 at position 0 to 1 at position 96; the bend sent next goes to the target
  // only, and Update plays the breakpoints instead.
  level.breakpoints = {{0.0, 0.0}, {96.0, 1.0}};
  level.automationState = PFPropertyController::Automated;
  Bend(16383);
  table->Update(48.0);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.5);
  // Past the last breakpoint the property keeps that breakpoint's value.
  table->Update(200.0);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 1.0);

  // No breakpoints (only a document can do that): the property is left alone.
  level.breakpoints.clear();
  P().level.SetValue(0.7);
  table->Update(48.0);
  EXPECT_DOUBLE_EQ(P().level.GetValue(), 0.7);

  // A newly automated controller starts with the present value at time 0.
  EXPECT_EQ(level.Record(0.0), 0);
  P().level.SetValue(0.1);
  EXPECT_EQ(level.Record(24.0), 1);
  EXPECT_EQ(level.breakpoints, (PFDoubleBreakpointList{{0.0, 0.7}, {24.0, 0.1}}));
}

TEST_F(ControllerTest, AutomatedRangeAndRecording) {
  auto& band = Get<PFRangePropertyController>(Band);
  EXPECT_EQ(band.Record(0.0), 0);
  EXPECT_EQ(band.breakpoints, (PFRangeBreakpointList{{0.0, 0.25f, 0.75f}}));
  band.breakpoints.push_back({96.0, 0.75f, 1.0f});
  band.automationState = PFPropertyController::Automated;
  // Half-way between (0.25, 0.75) and (0.75, 1.0), so low is 0.5 and high is 0.875.
  table->Update(48.0);
  EXPECT_FLOAT_EQ(P().band.GetLow(), 0.5f);
  EXPECT_FLOAT_EQ(P().band.GetHigh(), 0.875f);
  // The integer and preset kinds record nothing and answer -1.
  EXPECT_EQ(Get<PFIntegerPropertyController>(Steps).Record(0.0), -1);
  EXPECT_EQ(table->GetPresetController()->Record(0.0), -1);
}

// ---------------------------------------------------------------------------
// Text

TEST_F(ControllerTest, DefaultTexts) {
  // Written limits default to the property's own range, and the curve to the identity from (0, 0)
  // to (16384, 1).
  EXPECT_EQ(Text(Get<PFDoublePropertyController>(Cutoff)),
            "20 20000 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ");
  EXPECT_EQ(Text(*table->GetPresetController()), "-1 -1 0 { } 0 0 30 -1 0 0 0 {  } ");
  EXPECT_EQ(Text(Get<PFRangePropertyController>(Band)),
            "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 0 0 0 {  } ");
}

TEST_F(ControllerTest, EveryKindRoundTripsThroughItsText) {
  // A second contraption of the same type receives the texts.
  PFContraption* other = doc.NewContraptionNamed("Controlled", "");
  PFPropertyControllerTable copy(other, server, post);

  auto& band = Get<PFRangePropertyController>(Band);
  // Every field below gets a non-default value, with inverted limits, so a round trip that loses
  // any field changes the text.
  band.lowerLimit = 0.9;
  band.upperLimit = 0.1;
  band.SetSmoothing(0.25f);
  ASSERT_TRUE(band.curve.SetPoints({{0, 0.0}, {4096, 0.5}, {16384, 1.0}}));
  band.automationState = PFPropertyController::Automated;
  band.flag = true;
  band.panelHeight = 100;
  band.panePosition = 2;
  band.GetPrimaryMidiClient()->SetSource(0xF0, 3, 7);
  band.GetSecondaryMidiClient()->SetSource(0xB0, 3, 80);
  band.breakpoints = {{0.0, 0.1f, 0.2f}, {48.5, 0.3f, 0.9f}};

  auto& level = Get<PFDoublePropertyController>(Level);
  level.SetSmoothing(1.5f);
  level.GetPrimaryMidiClient()->SetSource(0xD0, 15, 0);
  level.breakpoints = {{0.0, 0.125}, {12.0, 0.75}};

  auto& steps = Get<PFIntegerPropertyController>(Steps);
  steps.lowerLimit = 2.0;
  steps.breakpoints = {{1.0, 4}};

  auto& on = Get<PFBoolPropertyController>(On);
  on.timepoints = {{3.0, true}};
  on.panePosition = 0;
  PFPresetPropertyController* preset = table->GetPresetController();
  preset->timepoints = {{0.0, 4}, {96.0, 19}};
  preset->GetPrimaryMidiClient()->SetSource(0xC0, 9, 0);

  // For each kind the text read into the copy must be written back unchanged.
  for (int index : {On, Steps, Level, Band}) {
    const std::string text = Text(*table->GetController(index));
    std::istringstream is(text);
    is >> *copy.GetController(index);
    ASSERT_TRUE(is) << text;
    EXPECT_EQ(Text(*copy.GetController(index)), text);
  }
  std::istringstream is(Text(*preset));
  is >> *copy.GetPresetController();
  EXPECT_EQ(Text(*copy.GetPresetController()), Text(*preset));

  auto& readBand = static_cast<PFRangePropertyController&>(*copy.GetController(Band));
  EXPECT_EQ(readBand.curve, band.curve);
  EXPECT_EQ(readBand.automationState.load(), PFPropertyController::Automated);
  EXPECT_FLOAT_EQ(readBand.GetSmoothing(), 0.25f);
  EXPECT_DOUBLE_EQ(readBand.GetSmoothingPole(), band.GetSmoothingPole());
  // Centre and width come from the present range, normalised by the limits read.
  EXPECT_NEAR(readBand.width, (0.75 - 0.9) / -0.8 - (0.25 - 0.9) / -0.8, 1e-6);

  // Sources read are registered: the copy answers MIDI.
  P().level.SetValue(0.0);
  // Channel pressure on channel 15 with value 127; the copy's Level, whose source was read from
  // text, gets target 127 * 128 / 16384 = 0.9921875.
  Midi(0xDF, 127);
  EXPECT_DOUBLE_EQ(static_cast<PFDoublePropertyController&>(*copy.GetController(Level)).target,
                   127.0 * 128 / 16384);
}

TEST_F(ControllerTest, LimitsOfMinusOneStandForThePropertyRange) {
  auto& cutoff = Get<PFDoublePropertyController>(Cutoff);
  // Both limits are set to 50 first, so the test shows that -1 -1 sets them to the property's
  // range and does not leave them unchanged.
  cutoff.lowerLimit = cutoff.upperLimit = 50.0;
  std::istringstream is("-1 -1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ");
  is >> cutoff;
  ASSERT_TRUE(is);
  EXPECT_EQ(cutoff.lowerLimit, 20.0);
  EXPECT_EQ(cutoff.upperLimit, 20000.0);
}

TEST_F(ControllerTest, DamagedTextsFailAndLeaveTheControllerAsItWas) {
  // Each text breaks one rule: a NaN, infinite or overflowing number, a curve with falling, NaN or
  // short x values, a missing curve, breakpoints out of time order or NaN, a field out of range,
  // or a text cut off at its breakpoint list.
  const char* damaged[] = {
      "nan 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 inf 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1e999 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1 nan { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1 0 { {0,0}, {9000,0.2}, {8000,0.4}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1 0 { {0,0}, {8000,nan}, {16384,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1 0 { {0,0}, {16000,1} } 0 0 30 -1 0 0 0 {  } ",
      "0 1 0 0 0 30 -1 0 0 0 {  } ",
      "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 { 48 0.5, 0 0.1 } ",
      "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 { 0 nan } ",
      "0 1 0 { {0,0}, {16384,1} } 0 7 30 -1 0 0 0 {  } ",
      "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 176 0 0 0 ",
      "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 176 0 ",
  };
  auto& level = Get<PFDoublePropertyController>(Level);
  // Values apart from the defaults, so a read that applied only some fields before failing would
  // change the text.
  level.lowerLimit = 0.25;
  level.SetSmoothing(2.0f);
  const std::string before = Text(level);
  for (const char* text : damaged) {
    std::istringstream is(text);
    is >> level;
    EXPECT_TRUE(is.fail()) << text;
    EXPECT_EQ(Text(level), before) << text;
  }

  // The server refuses a source no message can have; the document hears of it.
  std::istringstream badSource("0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 176 0 120 {  } ");
  badSource >> level;
  EXPECT_TRUE(badSource.fail());
  EXPECT_EQ(Text(level), before);
  // All or none: a width source refused puts the centre's back.
  auto& band = Get<PFRangePropertyController>(Band);
  const std::string bandBefore = Text(band);
  // The centre source 176 0 7 is accepted before the width source is refused, so it must be put
  // back before the read fails.
  std::istringstream badWidth("0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 176 0 7 224 0 5 {  } ");
  badWidth >> band;
  EXPECT_TRUE(badWidth.fail());
  EXPECT_EQ(Text(band), bandBefore);

  // The preset and bool kinds hold "{ }" where the curve would be.
  std::istringstream notBraces("-1 -1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ");
  notBraces >> *table->GetPresetController();
  EXPECT_TRUE(notBraces.fail());
}

// ---------------------------------------------------------------------------
// In the document

// The reset before an offline render ends every glide where its value
// stands: the render plays the values the document holds, not where a MIDI
// move was heading.
TEST(ControllerDocument, TheRenderResetEndsGlidesWhereTheValuesStand) {
  RegisterControlledMakers();
  Dialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  PFContraption* c = doc.NewContraptionNamed("Controlled", "");
  PFPropertyControllerTable& t = *c->GetControllerTable();
  auto* steps = dynamic_cast<PFIntegerPropertyController*>(t.GetController(Steps));
  auto* level = dynamic_cast<PFDoublePropertyController*>(t.GetController(Level));
  auto* band = dynamic_cast<PFRangePropertyController*>(t.GetController(Band));
  ASSERT_TRUE(steps && level && band);
  // Each controller gets 1 s smoothing and a distant target; the asserts below confirm that forty
  // updates leave all three short of their targets.
  steps->SetSmoothing(1.0f);
  level->SetSmoothing(1.0f);
  band->SetSmoothing(1.0f);
  steps->target = 10.0;
  level->target = 1.0;
  band->targetLow = 0.5f;
  band->targetHigh = 0.9f;
  for (int i = 0; i < 40; ++i) t.Update(0.0);
  Controlled& p = ProcessorOf<Controlled>(c);
  const std::int32_t s = p.steps.GetValue();
  const double l = p.level.GetValue();
  const SXRangeProperty::Range b = p.band.GetValue();
  ASSERT_LT(s, 10);
  ASSERT_LT(l, 1.0);
  ASSERT_LT(b.high, 0.9f);

  // After the reset, forty more updates must not move any of them: each glide ended where its
  // value stood.
  doc.ResetProcessors();
  for (int i = 0; i < 40; ++i) t.Update(0.0);
  EXPECT_EQ(p.steps.GetValue(), s);
  EXPECT_EQ(p.level.GetValue(), l);
  EXPECT_EQ(p.band.GetValue().low, b.low);
  EXPECT_EQ(p.band.GetValue().high, b.high);
}

TEST(ControllerDocument, ControllersRoundTripPlayPerBlockAndRefuseDamagedValues) {
  namespace fs = std::filesystem;
  RegisterControlledMakers();
  Dialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  PFContraption* c = doc.NewContraptionNamed("Controlled", "");
  auto* level = dynamic_cast<PFDoublePropertyController*>(c->GetControllerTable()->GetController(Level));
  ASSERT_NE(level, nullptr);
  level->SetSmoothing(1.5f);
  level->breakpoints = {{0.0, 0.5}, {96.0, 1.0}};
  level->automationState = PFPropertyController::Automated;
  c->GetControllerTable()->GetPresetController()->GetPrimaryMidiClient()->SetSource(0xC0, 0, 0);
  const std::string good = doc.WriteText();
  // Lines in the written document end with CR LF; the section holds a tab, the contraption's name
  // and the table text, with the Level entry after the preset entry and two dots.
  const std::size_t section = good.find("controllers:\r\n");
  ASSERT_NE(section, std::string::npos);
  EXPECT_EQ(good.substr(section),
            "controllers:\r\n\t" + c->GetName() +
                "\t-1 -1 0 { } 0 0 30 -1 192 0 0 {  } . . 0 1 1.5 { {0,0}, {16384,1} } 2 0 30 -1 0 0 0 "
                "{ 0 0.5, 96 1 }  . . . . \r\nend\r\n");

  // The process id in the name keeps test runs started at the same time from sharing the file.
  const fs::path path = fs::temp_directory_path() / ("pf-controllers-" + std::to_string(::getpid()) + ".pfg");
  // Writes the text, clears earlier dialog messages, opens it as a document and returns the last
  // contraption's Level controller, or null when none was read.
  auto open = [&](const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    dialogs.messages.clear();
    doc.OpenFile(path.string());
    fs::remove(path);
    PFContraption* read = doc.GetContraption(doc.GetContraptionCount() - 1);
    return dynamic_cast<PFDoublePropertyController*>(read->GetControllerTable()->FindController(Level));
  };

  PFDoublePropertyController* read = open(good);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(doc.WriteText(), good);
  ASSERT_NE(read, nullptr);
  // The document's block plays the automation at the song position.
  doc.SetClockPosition(48.0);
  doc.ProcessBlock();
  EXPECT_DOUBLE_EQ(
      ProcessorOf<Controlled>(doc.GetContraption(doc.GetContraptionCount() - 1)).level.GetValue(), 0.75);

  std::string damaged = good;
  // The search starts at the controllers section, so only the smoothing field of the controller
  // text is damaged.
  damaged.replace(damaged.find(" 1.5 ", section), 5, " nan ");
  read = open(damaged);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].find("controllers of"), std::string::npos) << dialogs.messages[0];
  ASSERT_NE(read, nullptr);
  // The contraption still loads, and one dialog message names the controllers; the rejected entry
  // leaves a controller with default smoothing 0 that is not automated.
  EXPECT_EQ(read->GetSmoothing(), 0.0f) << "nothing of a damaged controller is taken";
  EXPECT_EQ(read->automationState.load(), PFPropertyController::NotAutomated);
}

} // namespace
