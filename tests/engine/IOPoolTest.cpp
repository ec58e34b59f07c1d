// The input/output pool and the aux contraptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "ContraptionTestKit.h"
#include "engine/IOPool.h"

namespace {

using namespace testkit;

// Each test gets its own Dialogs and document, with the test makers registered first. Make asks
// the document for a contraption by type name with no arguments and gets null when it is refused.
struct IOPoolTest : ::testing::Test {
  void SetUp() override { RegisterTestMakers(); }
  PFContraption* Make(std::string_view type) { return doc.NewContraptionNamed(type, {}); }

  Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
};

TEST_F(IOPoolTest, EachAuxTypeExistsOnce) {
  PFContraptionMaker* maker = ContraptionFactory().FindMaker("AuxIn3");
  ASSERT_NE(maker, nullptr);
  EXPECT_EQ(maker->GetCategory(), "Input / Output");
  EXPECT_EQ(maker->GetHelpContext(), 1024);
  ASSERT_NE(Make("AuxIn3"), nullptr);
  // Once AuxIn3 exists, the pool reports input 3 as taken, and both the maker and the document
  // refuse another.
  EXPECT_TRUE(IOContraptionPool().InputInUse(3));
  EXPECT_FALSE(maker->CanCreate());
  EXPECT_FALSE(doc.CanCreate(maker->GetIndex()));

  // A second request gets nothing and leaves the modified flag alone.
  const auto path = std::filesystem::temp_directory_path() / "pf-iopool-once.pfg";
  // Saving clears the modified flag, so the later IsModified check shows the three refused
  // requests did not set it.
  dialogs.saveName = path.string();
  ASSERT_TRUE(doc.Save());
  const int count = doc.GetContraptionCount();
  EXPECT_EQ(doc.NewContraption(maker->GetIndex()), nullptr);
  EXPECT_EQ(Make("AuxIn3"), nullptr);
  {
    // The direct Create call is made while holding the graph's lock, and it too returns null.
    std::lock_guard guard(doc.GetGraph()->lock);
    EXPECT_EQ(maker->Create({}), nullptr);
  }
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetContraptionCount(), count);
  std::filesystem::remove(path);
}

TEST_F(IOPoolTest, ADeletedAuxOutComesBackWithTheSameProcessorUnconnected) {
  PFContraption* gen = Make("TestGen");
  PFContraption* out = Make("AuxOut2");
  SXSignalProcessor* processor = out->GetProcessor();
  ASSERT_TRUE(doc.Connect(gen, 0, out, 1));
  doc.DeleteContraption(out);
  EXPECT_FALSE(IOContraptionPool().OutputInUse(2));
  // Deleting frees output slot 2 and clears the processor's context, but the same processor object
  // comes back below.
  EXPECT_EQ(processor->Context(), nullptr);

  PFContraption* again = Make("AuxOut2");
  EXPECT_EQ(again->GetProcessor(), processor);
  // The connection into inlet 1 did not survive: the recreated contraption has none, and the
  // processor's owner is the new one.
  EXPECT_EQ(again->GetConnectionCount(), 0);
  EXPECT_EQ(processor->owner, again);
}

TEST_F(IOPoolTest, InputSignalsOnlyWhileTheInputIsHeard) {
  PFContraption* in = Make("AuxIn1");
  PFContraption* out = Make("AuxOut1");
  PFIOContraptionPool& pool = IOContraptionPool();
  SXSignal* left = nullptr;
  SXSignal* right = nullptr;
  EXPECT_FALSE(pool.GetInputSignals(1, left, right));
  EXPECT_EQ(left, nullptr);

  ASSERT_TRUE(doc.Connect(in, 0, out, 0));
  // Once connected, the input is heard, and the two signals are outlets 0 and 1 of the AuxIn1
  // processor.
  ASSERT_TRUE(pool.GetInputSignals(1, left, right));
  EXPECT_EQ(left, &in->GetProcessor()->OutletSignal(0));
  EXPECT_EQ(right, &in->GetProcessor()->OutletSignal(1));

  // What the engine writes into the input reaches the aux output's samples.
  left->Fill(0.5f);
  right->Fill(-0.25f);
  doc.ProcessBlock();
  const SXSignal* l = nullptr;
  const SXSignal* r = nullptr;
  ASSERT_TRUE(pool.GetOutputSamples(1, l, r));
  // Outlet 0 feeds inlet 0 of AuxOut1, so sample 17 carries the 0.5 written on the left. The right
  // inlet is unconnected and reads the shared silent signal.
  EXPECT_FLOAT_EQ((*l)[17], 0.5f);
  EXPECT_EQ(r, &SXSilentSignal);

  for (int bad : {-1, 8}) EXPECT_FALSE(pool.GetInputSignals(bad, left, right));
}

TEST_F(IOPoolTest, OutputSamplesOfAnUnconnectedAuxOutAreSilent) {
  PFIOContraptionPool& pool = IOContraptionPool();
  const SXSignal* l = nullptr;
  const SXSignal* r = nullptr;
  EXPECT_FALSE(pool.GetOutputSamples(4, l, r));
  Make("AuxOut4");
  doc.ProcessBlock();
  ASSERT_TRUE(pool.GetOutputSamples(4, l, r));
  // After AuxOut4 exists and a block has run, both channels point at the shared SXSilentSignal
  // rather than null.
  EXPECT_EQ(l, &SXSilentSignal);
  EXPECT_EQ(r, &SXSilentSignal);
}

TEST_F(IOPoolTest, ClearingTheDocumentReturnsTheProcessorsAtOnce) {
  Make("AuxIn5");
  Make("AuxOut5");
  // New returns slot 5 to the pool straight away, so AuxIn5 can be made again.
  ASSERT_TRUE(doc.New());
  EXPECT_FALSE(IOContraptionPool().InputInUse(5));
  EXPECT_FALSE(IOContraptionPool().OutputInUse(5));
  EXPECT_NE(Make("AuxIn5"), nullptr);
}

// Stands in for the sound input, which comes with the sound files.
class FakeSoundIn : public PFPooledProcessor {
public:
  explicit FakeSoundIn(int* returns) : PFPooledProcessor(nullptr, 0, 2), returns_(returns) {}
  void Process() override {}
  // Counts each return through the caller's integer, which the test reads back.
  void ReturnToPool() override { ++*returns_; }

private:
  int* returns_;
};

TEST_F(IOPoolTest, SlotZeroTakesTheSoundProcessorOnceItExists) {
  PFIOContraptionPool& pool = IOContraptionPool();
  EXPECT_EQ(pool.AcquireSoundIn(), nullptr); // not built yet
  int returns = 0;
  // With a creator set, the first acquire builds the processor, and a second acquire gets null
  // while slot zero holds it.
  PFIOContraptionPool::SetSoundInCreator([&] { return std::make_unique<FakeSoundIn>(&returns); });
  PFPooledProcessor* p = pool.AcquireSoundIn();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.GetSoundIn(), p);
  EXPECT_EQ(pool.AcquireSoundIn(), nullptr);
  {
    std::lock_guard guard(doc.GetGraph()->lock);
    pool.ReleaseSoundIn();
  }
  // Release returns the processor once through ReturnToPool and empties the slot. The next acquire
  // gets the same object rather than a new one.
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(pool.GetSoundIn(), nullptr);
  EXPECT_EQ(pool.AcquireSoundIn(), p);
  pool.ReleaseSoundIn();
  // The creator is set on the class, so it is cleared for the tests that follow.
  PFIOContraptionPool::SetSoundInCreator(nullptr);
}

} // namespace
