/*
 * Tests how a signal processor binds its property table once per class, writes and reads its
 * persistent values as text, and reacts to a read. The reaction is Reset first, then one
 * PropertiesChanged after every value is in, under the graph lock when there is a graph. TestGain
 * counts each of these calls; TestBuss has no properties and sums its two inlets.
 */
#include "core/Processor.h"
#include "core/Units.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

namespace {

// A gain with a costly derived value, taken only when its property changed.
class TestGain final : public SXSignalProcessor {
public:
  explicit TestGain(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

  SXPropertyTable* GetPropertyTable() override {
    return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
      // registrations is static and never reset, so it counts bindings across every test in the
      // process.
      ++registrations;
      info.AddProperty(Table, Gain, "Gain", SXGainUnits::Instance, 0.0, 2.0, true);
      info.AddProperty(Table, Mute, "Mute", SXAbstractUnits::Instance, 0.0, 1.0, true);
    });
  }

  void Reset() override { ++resets; }

  void PropertiesChanged() override {
    ++reactions;
    gainAtReaction = Gain.GetValue();
    // Is the graph lock held? Another thread must fail to take it.
    bool otherGotIt = true;
    // The trying happens on a second thread, since only a thread that does not hold the lock can
    // show that it is held. With no context, otherGotIt becomes false, so lockedAtReaction is true
    // then as well.
    std::thread([&] {
      otherGotIt = Context() && Context()->lock.TryLock();
      if (otherGotIt) Context()->lock.Unlock();
    }).join();
    lockedAtReaction = !otherGotIt;
  }

  void Process() override {
    // TestAndClearChanged clears the mark, so the factor is recomputed once per change however
    // many blocks follow. Mute, in contrast, is read every block.
    if (Gain.TestAndClearChanged()) {
      ++recomputes;
      factor = static_cast<float>(Gain.GetValue());
    }
    OutletSignal(0).SetScaled(InletSignal(0), Mute.GetValue() ? 0.0f : factor);
  }

  SXDoubleProperty Gain{1.0};
  SXStaticPropertyTable Table;
  SXBoolProperty Mute{false};

  static SXStaticPropertyTable::ClassInfo Info;
  static int registrations;

  int resets = 0, reactions = 0, recomputes = 0;
  double gainAtReaction = 0.0;
  bool lockedAtReaction = false;
  float factor = 0.0f;
};
SXStaticPropertyTable::ClassInfo TestGain::Info;
int TestGain::registrations = 0;

// No properties at all, like a buss.
class TestBuss final : public SXSignalProcessor {
public:
  TestBuss() : SXSignalProcessor(nullptr, 2, 1) {}
  void Reset() override { ++resets; }
  void Process() override { OutletSignal(0).Assign(InletSignal(0)).Add(InletSignal(1)); }
  int resets = 0;
};

std::string TextOf(SXSignalProcessor& p) {
  std::ostringstream os;
  os << p;
  return os.str();
}

} // namespace

TEST(SignalProcessor, ProcessorWithoutPropertiesReadsAndWritesAnEmptyList) {
  TestBuss buss;
  EXPECT_EQ(buss.GetPropertyTable()->GetPropertyCount(), 0);
  EXPECT_EQ(TextOf(buss), "{  }");
  std::istringstream is("{ }");
  ASSERT_TRUE(is >> buss);
  EXPECT_EQ(buss.resets, 1) << "reading resets even when the text holds no value";
}

TEST(SignalProcessor, RegistersItsClassOnce) {
  TestGain a(nullptr), b(nullptr);
  SXPropertyTable* ta = a.GetPropertyTable();
  a.GetPropertyTable();
  SXPropertyTable* tb = b.GetPropertyTable();
  // a and b share TestGain::Info, so binding a twice and b once runs the registration lambda a
  // single time, yet b's table still finds b's own members.
  EXPECT_EQ(TestGain::registrations, 1);
  ASSERT_EQ(tb->GetPropertyCount(), 2);
  EXPECT_EQ(tb->GetPropertyInfo(0)->name, ta->GetPropertyInfo(0)->name);
  EXPECT_EQ(&tb->FindProperty("Mute"), &b.Mute);
  EXPECT_EQ(TextOf(b), "{ 1, 0 }");
}

TEST(SignalProcessor, ReadingResetsThenReactsOnceUnderTheGraphLock) {
  SXDynSigContext graph;
  TestGain* gain;
  {
    std::lock_guard<SXMutex> hold(graph.lock);
    gain = new TestGain(&graph); // the graph owns it
  }
  std::istringstream is("{ 0.5, 1 }");
  ASSERT_TRUE(is >> *gain);
  EXPECT_EQ(gain->resets, 1);
  EXPECT_EQ(gain->reactions, 1);
  EXPECT_EQ(gain->gainAtReaction, 0.5) << "the reaction comes after every value was read";
  EXPECT_TRUE(gain->lockedAtReaction);
  EXPECT_TRUE(gain->Mute.GetValue());
}

TEST(SignalProcessor, ReadValuesReachTheNextBlockOnce) {
  TestGain gain(nullptr);
  gain.Process();
  EXPECT_EQ(gain.recomputes, 1) << "every property starts changed, so the first block applies it";
  gain.Process();
  // The second block sees no change mark, so nothing is recomputed.
  EXPECT_EQ(gain.recomputes, 1);

  std::istringstream is("{ 0.25 }");
  ASSERT_TRUE(is >> gain);
  gain.Process();
  gain.Process();
  // Reading marks Gain again; only the first of the next two blocks recomputes, giving 2 in all.
  EXPECT_EQ(gain.recomputes, 2);
  EXPECT_FLOAT_EQ(gain.factor, 0.25f);
}

TEST(SignalProcessor, MalformedTextFailsTheStreamButStillReacts) {
  TestGain gain(nullptr);
  std::istringstream is("{ 0.5, 1");
  EXPECT_FALSE(is >> gain);
  EXPECT_EQ(gain.Gain.GetValue(), 0.5) << "values before the fault stay assigned";
  EXPECT_EQ(gain.reactions, 1);
}
