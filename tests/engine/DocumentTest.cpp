// The patch document: makers, structural edits, tempo and clock, one block.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include "ContraptionTestKit.h"

namespace {

using namespace testkit;

struct DocumentTest : ::testing::Test {
  void SetUp() override { RegisterTestMakers(); }
  Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
};

TEST_F(DocumentTest, IsTheCurrentDocumentWhileAlive) {
  EXPECT_EQ(CurrentDocument(), &doc);
  EXPECT_EQ(CreateDocument(&dialogs, nullptr), &doc);
}

TEST_F(DocumentTest, MakersInRegistrationOrderStartingWithTheBuiltins) {
  std::vector<std::string> expected = {"SoundIn", "SoundOut"};
  for (int i = 1; i <= 7; ++i) expected.push_back("AuxOut" + std::to_string(i));
  for (int i = 1; i <= 7; ++i) expected.push_back("AuxIn" + std::to_string(i));
  ASSERT_GE(doc.GetMakerCount(), 16);
  std::string type, category;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(doc.GetMakerInfo(i, type, category));
    EXPECT_EQ(type, expected[i]);
    EXPECT_EQ(category, "Input / Output");
  }
  EXPECT_FALSE(doc.GetMakerInfo(-1, type, category));
  EXPECT_FALSE(doc.GetMakerInfo(doc.GetMakerCount(), type, category));
  EXPECT_EQ(doc.NewContraption(doc.GetMakerCount()), nullptr);
}

TEST_F(DocumentTest, TempoAndSamplesPerTick) {
  EXPECT_DOUBLE_EQ(doc.GetSamplesPerTick(), 918.75);
  EXPECT_DOUBLE_EQ(doc.GetTempo(), 120.0);
  doc.SetTempo(60.0);
  EXPECT_DOUBLE_EQ(doc.GetSamplesPerTick(), 1837.5);
  EXPECT_TRUE(doc.IsModified());
  doc.SetTempo(120.0);
  EXPECT_DOUBLE_EQ(doc.GetSamplesPerTick(), 918.75);
  // A tempo that is not a positive number would stop or run away with the clock;
  // one at the ends of the number range would be saved as a value that cannot
  // be read back.
  for (double bad : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e307, 1e-305}) {
    doc.SetTempo(bad);
    EXPECT_DOUBLE_EQ(doc.GetSamplesPerTick(), 918.75) << bad;
  }
}

TEST_F(DocumentTest, ProcessBlockAdvancesTheClockOnlyWhileItRuns) {
  PFContraption* gen = doc.NewContraptionNamed("TestGen", {});
  PFContraption* sink = doc.NewContraptionNamed("TestSink", {});
  ASSERT_TRUE(doc.Connect(gen, 0, sink, 0));
  ProcessorOf<Source>(gen).gain.SetValue(0.75);
  doc.ProcessBlock();
  EXPECT_DOUBLE_EQ(doc.GetClockPosition(), 0.0);
  EXPECT_FLOAT_EQ(sink->GetProcessor()->InletSignal(0)[255], 0.75f);

  doc.StartClock();
  EXPECT_TRUE(doc.IsClockRunning());
  doc.ProcessBlock();
  doc.ProcessBlock();
  EXPECT_NEAR(doc.GetClockPosition(), 2 * 256 / 918.75, 1e-12);
  doc.StopClock();
  doc.ProcessBlock();
  EXPECT_NEAR(doc.GetClockPosition(), 2 * 256 / 918.75, 1e-12);
}

TEST_F(DocumentTest, NewStopsTheClockAndForgetsEverything) {
  doc.NewContraptionNamed("TestGen", {});
  doc.SetTempo(90.0);
  doc.StartClock();
  doc.SetClockPosition(100.0);
  ASSERT_TRUE(doc.New());
  EXPECT_EQ(doc.GetContraptionCount(), 0);
  EXPECT_FALSE(doc.IsClockRunning());
  EXPECT_DOUBLE_EQ(doc.GetClockPosition(), 0.0);
  EXPECT_DOUBLE_EQ(doc.GetTempo(), 120.0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.NewContraptionNamed("TestGen", {})->GetName(), "TestGen_1");
}

TEST_F(DocumentTest, DisconnectAndReadingARecordFromTheClipboard) {
  PFContraption* gen = doc.NewContraptionNamed("TestGen", {});
  PFContraption* sink = doc.NewContraptionNamed("TestSink", {});
  ASSERT_TRUE(doc.Connect(gen, 0, sink, 1));
  ASSERT_TRUE(doc.Disconnect(gen, 0, sink, 1));
  EXPECT_EQ(sink->GetConnectionCount(), 0);
  EXPECT_FALSE(doc.Disconnect(gen, 0, sink, 2));

  ProcessorOf<Source>(gen).gain.SetValue(3.5);
  std::ostringstream os;
  os.imbue(std::locale::classic());
  gen->Write(os);
  std::istringstream is(os.str());
  is.imbue(std::locale::classic());
  PFContraption* copy = doc.ReadContraption(is);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "TestGen_2"); // the original still bears TestGen_1
  EXPECT_DOUBLE_EQ(ProcessorOf<Source>(copy).gain.GetValue(), 3.5);
  EXPECT_EQ(copy->GetProcessor()->Context(), doc.GetGraph());
}

// The audio thread keeps running blocks while the GUI thread edits, reads and
// clears the patch; every edit holds the graph lock, so no block ever sees a
// half-changed graph (the sanitizer build catches any that does).
TEST_F(DocumentTest, BlocksRunWhileThePatchIsEdited) {
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      std::lock_guard guard(doc.GetGraph()->lock);
      doc.ProcessBlock();
      ++blocks;
    }
  });
  // A failed assertion below returns early; the audio thread must still be
  // stopped and joined, or the program ends without the failure's message.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      thread.join();
    }
  } joiner{stop, audio};

  // Each round starts once the audio thread has run another block.
  const auto nextBlock = [&] {
    const long seen = blocks.load();
    while (blocks.load() == seen) std::this_thread::yield();
  };
  std::string saved;
  for (int round = 0; round < 30; ++round) {
    nextBlock();
    PFContraption* in = doc.NewContraptionNamed("AuxIn2", {});
    PFContraption* gen = doc.NewContraptionNamed("TestGen", {});
    PFContraption* fx = doc.NewContraptionNamed("Flanger", {});
    PFContraption* out = doc.NewContraptionNamed("AuxOut2", {});
    doc.Connect(in, 0, fx, 0);
    doc.Connect(gen, 0, fx, 0);
    doc.Connect(fx, 0, out, 0);
    doc.Connect(fx, 1, fx, 1); // a loop through its own limiter
    doc.SetTempo(60.0 + round);
    doc.Disconnect(gen, 0, fx, 0);
    doc.DeleteContraption(gen);
    if (round == 0) saved = doc.WriteText();
    std::istringstream is(saved.substr(saved.find("contraptions:")));
    std::string keyword;
    std::getline(is, keyword);
    is.get(); // the record's tab
    doc.ReadContraption(is);
    ASSERT_TRUE(doc.New());
  }
  nextBlock();
}

} // namespace
