/*
 * Tests the dynamic signal graph. Pipes with inlets and outlets join a context, Connect and
 * Disconnect wire outlets to inlets, and the context keeps an update list holding only the pipes
 * that reach a terminal pipe (one with no outlets), with sources ahead of their readers. A loop is
 * broken at one outlet, where an OutletLimiter hands the fed-back signal on one block late and
 * bounds it. A limiter survives order rebuilds while its loop stands. The tests also cover
 * deleting pipes, moving a pipe between contexts, ResetAll, the tick clock, the Dump format and
 * SXMutex's recursive locking.
 */
#include "core/SigGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/Limiter.h"

namespace {

// Every outlet writes `value` plus the sum of all inlets; logs its name when
// processed and keeps what its first inlet read.
class TestPipe : public SXDynSigPipe {
public:
  // A non-null context registers the pipe at once; with nullptr the pipe stays loose until
  // SetContext (SetContextMovesAPipeBetweenGraphs).
  TestPipe(SXDynSigContext* c, int ins, int outs, std::string name_, std::vector<std::string>* log_,
           float value_ = 0.0f)
      : SXDynSigPipe(c, ins, outs), name(std::move(name_)), log(log_), value(value_) {}
  ~TestPipe() override {
    // deaths is set only after construction, so only pipes given a list record their destruction.
    if (deaths != nullptr) deaths->push_back(name);
  }

  void Process() override {
    if (log != nullptr) log->push_back(name);
    // Only inlet 0 is recorded. When several sources feed it, InletSignal(0) is already their sum,
    // as InletSharesOneSourceAndSumsSeveral shows with 1 + 2 = 3.
    if (InletCount() > 0) lastInput.assign(InletSignal(0).data(), InletSignal(0).data() + SXBlockSize);
    for (int o = 0; o < OutletCount(); ++o) {
      SXSignal& out = OutletSignal(o);
      out.Fill(value);
      // Every inlet is added, inlet 0 included, so each outlet holds value plus the sum of all
      // inlets.
      for (int i = 0; i < InletCount(); ++i) out.Add(InletSignal(i));
    }
  }
  // Reset only counts calls; the zeroing of outlets seen in ResetAllResetsThePipesOfTheOrder comes
  // from the context, not from this pipe.
  void Reset() override { ++resets; }

  std::string name;
  std::vector<std::string>* log;
  float value;
  std::vector<float> lastInput;
  int resets = 0;
  std::vector<std::string>* deaths = nullptr;
};

class SigGraphTest : public ::testing::Test {
protected:
  TestPipe* Make(const std::string& name, int ins, int outs, float value = 0.0f) {
    return new TestPipe(&ctx, ins, outs, name, &log, value);
  }
  std::vector<std::string> RunLogged() {
    log.clear();
    ctx.RunBlock();
    return log;
  }
  // This returns a copy of the context's current update list, in run order.
  std::vector<SXDynSigPipe*> Order() const { return ctx.updateList; }

  std::vector<std::string> log;
  SXDynSigContext ctx; // destroyed first: it deletes the pipes
};

using Names = std::vector<std::string>;

// An unconnected terminal joins the order at once and runs every block, with its inlets pointing
// at the shared SXSilentSignal rather than at buffers of their own.
TEST_F(SigGraphTest, LoneTerminalRunsEveryBlockOnSilence) {
  TestPipe* t = Make("T", 2, 0);
  EXPECT_TRUE(t->InCurrentOrder());
  EXPECT_EQ(&t->InletSignal(0), &SXSilentSignal);
  EXPECT_EQ(RunLogged(), Names{"T"});
  EXPECT_EQ(RunLogged(), Names{"T"});
  EXPECT_EQ(t->lastInput, std::vector<float>(SXBlockSize, 0.0f));
}

// gen feeds mid, but mid reaches no terminal, so neither is scheduled and gen's outlet never gets
// its 1.0.
TEST_F(SigGraphTest, PipesThatReachNoTerminalAreNeverProcessed) {
  Make("T", 1, 0);
  TestPipe* lone = Make("lone", 0, 1, 1.0f);
  TestPipe* gen = Make("gen", 0, 1, 1.0f);
  TestPipe* mid = Make("mid", 1, 1);
  ASSERT_TRUE(ctx.Connect(gen, 0, mid, 0));
  EXPECT_EQ(RunLogged(), Names{"T"});
  for (TestPipe* p : {lone, gen, mid}) EXPECT_FALSE(p->InCurrentOrder()) << p->name;
  EXPECT_EQ(gen->OutletSignal(0)[0], 0.0f); // never computed
}

TEST_F(SigGraphTest, InletSharesOneSourceAndSumsSeveral) {
  TestPipe* a = Make("A", 0, 1, 1.0f);
  TestPipe* c = Make("C", 0, 1, 2.0f);
  TestPipe* b = Make("B", 1, 0);
  SXDynSigPipe::Inlet& in = *b->inlets[0];

  // With one source the inlet aliases the source's outlet, and no summing is set up.
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  EXPECT_EQ(in.signal, &a->OutletSignal(0)); // the very object, no copy
  EXPECT_TRUE(b->summingInlets.empty());

  // A second source puts the inlet on summingInlets, and it then reads 1 + 2 = 3.
  ASSERT_TRUE(ctx.Connect(c, 0, b, 0));
  EXPECT_EQ(b->summingInlets, std::vector<SXDynSigPipe::Inlet*>{&in});
  // A and C run before B, which sums them.
  EXPECT_EQ(RunLogged(), (Names{"A", "C", "B"}));
  EXPECT_EQ(b->lastInput, std::vector<float>(SXBlockSize, 3.0f));

  // Dropping back to one source restores the direct alias and releases the sum.
  ASSERT_TRUE(ctx.Disconnect(a, 0, b, 0));
  EXPECT_EQ(in.signal, &c->OutletSignal(0));
  EXPECT_EQ(in.sum, nullptr);
  EXPECT_TRUE(b->summingInlets.empty());

  // Removing the last source returns the inlet to silence and clears the connection at both ends;
  // B still runs alone as a terminal.
  ASSERT_TRUE(ctx.Disconnect(c, 0, b, 0));
  EXPECT_EQ(in.signal, &SXSilentSignal);
  EXPECT_TRUE(in.sources.empty());
  EXPECT_TRUE(c->outlets[0]->destinations.empty());
  EXPECT_EQ(RunLogged(), Names{"B"});
}

// Duplicate connections are kept as separate entries: 1.5 counted twice reads 3.0, and one
// Disconnect removes only one of them.
TEST_F(SigGraphTest, SameConnectionTwiceSumsTheSourceTwice) {
  TestPipe* a = Make("A", 0, 1, 1.5f);
  TestPipe* b = Make("B", 1, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  ctx.RunBlock();
  EXPECT_EQ(b->lastInput, std::vector<float>(SXBlockSize, 3.0f));
  // One disconnect removes one of the two.
  ASSERT_TRUE(ctx.Disconnect(a, 0, b, 0));
  ctx.RunBlock();
  EXPECT_EQ(b->lastInput, std::vector<float>(SXBlockSize, 1.5f));
}

// The bad pairs are outlet 2 of 2, inlet 3 of 3, negative indices and both far out of range.
// Connect and Disconnect must both refuse each one.
TEST_F(SigGraphTest, IndexOutOfRangeIsRefusedAndChangesNothing) {
  TestPipe* a = Make("A", 1, 2);
  TestPipe* b = Make("B", 3, 0);
  struct Case {
    int outlet, inlet;
  } cases[] = {{2, 0}, {0, 3}, {-1, 0}, {0, -1}, {5, 7}};
  for (const Case& k : cases) {
    EXPECT_FALSE(ctx.Connect(a, k.outlet, b, k.inlet)) << k.outlet << "," << k.inlet;
    EXPECT_FALSE(ctx.Disconnect(a, k.outlet, b, k.inlet)) << k.outlet << "," << k.inlet;
  }
  // A terminal pipe has no outlet to connect from.
  EXPECT_FALSE(ctx.Connect(b, 0, a, 0));
  for (auto& o : a->outlets) EXPECT_TRUE(o->destinations.empty());
  for (auto& i : b->inlets) EXPECT_TRUE(i->sources.empty());
  EXPECT_FALSE(a->InCurrentOrder());
  // rebuildCounter stays at zero through all the refused calls, so none of them rebuilt the order.
  EXPECT_EQ(ctx.rebuildCounter, 0);
}

TEST_F(SigGraphTest, DisconnectingAMissingConnectionSucceedsWithoutChange) {
  TestPipe* a = Make("A", 0, 1, 1.0f);
  TestPipe* b = Make("B", 2, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  // Disconnecting a pair that was never connected (inlet 1) returns true and leaves the real
  // connection alone; false is kept for bad indices.
  EXPECT_TRUE(ctx.Disconnect(a, 0, b, 1));
  EXPECT_EQ(b->inlets[0]->signal, &a->OutletSignal(0));
  EXPECT_EQ(a->outlets[0]->destinations.size(), 1u);
  EXPECT_EQ(RunLogged(), (Names{"A", "B"}));
}

// A and B form a loop, and B also feeds T. A runs first, so B's outlet 0 gets the limiter. Each
// block A reads the limited copy of B's previous block, while T reads B's fresh output, which is
// A's input plus A's 0.25 passed through B.
TEST_F(SigGraphTest, LoopRunsSourcesFirstWithOneLimitedBlockOfDelay) {
  TestPipe* a = Make("A", 1, 1, 0.25f);
  TestPipe* b = Make("B", 1, 1);
  TestPipe* t = Make("T", 1, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  ASSERT_TRUE(ctx.Connect(b, 0, a, 0));
  ASSERT_TRUE(ctx.Connect(b, 0, t, 0));

  EXPECT_EQ(Order(), (std::vector<SXDynSigPipe*>{a, b, t}));
  ASSERT_EQ(ctx.limiters.size(), 1u);
  EXPECT_EQ(ctx.limiters[0]->pipe, b);
  EXPECT_EQ(ctx.limiters[0]->outlet, 0);

  for (int block = 0; block < 8; ++block) {
    // This is captured before the block, because B's outlet as the previous block left it (after
    // limiting) is what A reads in this block.
    const std::vector<float> fedBack(b->OutletSignal(0).data(), b->OutletSignal(0).data() + SXBlockSize);
    EXPECT_EQ(RunLogged(), (Names{"A", "B", "T"}));
    // A reads what the limiter left of B's previous block ...
    EXPECT_EQ(a->lastInput, fedBack) << "block " << block;
    // ... while T, later in the order, reads B's block before the limiter.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      ASSERT_EQ(t->lastInput[i], a->lastInput[i] + 0.25f) << "block " << block << " sample " << i;
  }
  // The growing loop has been pulled back under the limiter's clip level.
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_LE(std::abs(b->OutletSignal(0)[i]), 2.0f);
}

// P feeds its own inlet. The first block reads silence and the second reads the limited output of
// the first.
TEST_F(SigGraphTest, SelfLoopReadsItsOwnPreviousBlock) {
  TestPipe* p = Make("P", 1, 1, 0.5f);
  TestPipe* t = Make("T", 1, 0);
  ASSERT_TRUE(ctx.Connect(p, 0, t, 0));
  ASSERT_TRUE(ctx.Connect(p, 0, p, 0));
  EXPECT_EQ(Order(), (std::vector<SXDynSigPipe*>{p, t}));
  ASSERT_EQ(ctx.limiters.size(), 1u);
  EXPECT_EQ(ctx.limiters[0]->pipe, p);

  ctx.RunBlock();
  EXPECT_EQ(p->lastInput, std::vector<float>(SXBlockSize, 0.0f));
  const std::vector<float> limited(p->OutletSignal(0).data(), p->OutletSignal(0).data() + SXBlockSize);
  ctx.RunBlock();
  EXPECT_EQ(p->lastInput, limited);

  // Deleting P removes its links to itself and to T, so T is left alone in the order.
  delete p; // its own loop goes with it, limiter and all
  EXPECT_TRUE(ctx.limiters.empty());
  EXPECT_EQ(Order(), std::vector<SXDynSigPipe*>{t});
  EXPECT_EQ(RunLogged(), Names{"T"});
}

TEST_F(SigGraphTest, LoopsThroughOneOutletShareALimiterKeptAcrossRebuilds) {
  // B feeds T and closes two loops: B -> A -> B and B -> C -> A -> B.
  TestPipe* a = Make("A", 1, 1);
  // Both loops pass through B's outlet, so a single limiter is keyed to it. C runs before A
  // because C feeds A.
  TestPipe* b = Make("B", 1, 1);
  TestPipe* c = Make("C", 1, 1);
  TestPipe* t = Make("T", 2, 0);
  ASSERT_TRUE(ctx.Connect(b, 0, t, 0));
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  ASSERT_TRUE(ctx.Connect(b, 0, a, 0));
  ASSERT_TRUE(ctx.Connect(b, 0, c, 0));
  ASSERT_TRUE(ctx.Connect(c, 0, a, 0));
  EXPECT_EQ(Order(), (std::vector<SXDynSigPipe*>{c, a, b, t}));
  ASSERT_EQ(ctx.limiters.size(), 1u);
  SXDynSigContext::OutletLimiter* shared = ctx.limiters[0];
  shared->limiter.gain = 0.5f; // stands for state built up while running

  // An edit elsewhere rebuilds the order; the loop and its limiter stay.
  TestPipe* g = Make("G", 0, 1);
  const std::int32_t before = ctx.rebuildCounter;
  ASSERT_TRUE(ctx.Connect(g, 0, t, 1));
  // The unrelated connection to T's inlet 1 forces a rebuild, which hands the same limiter object
  // and its gain of 0.5 forward.
  EXPECT_GT(ctx.rebuildCounter, before);
  ASSERT_EQ(ctx.limiters.size(), 1u);
  EXPECT_EQ(ctx.limiters[0], shared);
  EXPECT_EQ(shared->limiter.gain, 0.5f);

  // Breaking the loops: A no longer feeds B, so A leaves the order and the
  // rebuild drops the limiter.
  ASSERT_TRUE(ctx.Disconnect(a, 0, b, 0));
  EXPECT_TRUE(ctx.limiters.empty());
  EXPECT_EQ(Order(), (std::vector<SXDynSigPipe*>{b, g, t}));
  // After the rebuild, previousLimiters holds nothing left over to reuse.
  EXPECT_TRUE(ctx.previousLimiters.empty());
}

// Removing one of A's two destinations leaves A feeding T2 and triggers no rebuild; removing the
// last one rebuilds, and A leaves the order.
TEST_F(SigGraphTest, DisconnectThatLeavesTheSourceFeedingKeepsTheOrder) {
  TestPipe* a = Make("A", 0, 1);
  TestPipe* t1 = Make("T1", 1, 0);
  TestPipe* t2 = Make("T2", 1, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, t1, 0));
  ASSERT_TRUE(ctx.Connect(a, 0, t2, 0));
  const std::int32_t counter = ctx.rebuildCounter;
  ASSERT_TRUE(ctx.Disconnect(a, 0, t1, 0));
  EXPECT_EQ(ctx.rebuildCounter, counter);
  ASSERT_TRUE(ctx.Disconnect(a, 0, t2, 0));
  EXPECT_GT(ctx.rebuildCounter, counter);
  EXPECT_FALSE(a->InCurrentOrder());
}

TEST_F(SigGraphTest, RemovingThePipeThatKeysALimiterDropsItWithoutRebuild) {
  // T <- X <- A <- X closes the loop at X's outlet; A also feeds T directly, so
  // removing X disconnects everything without reordering.
  TestPipe* x = Make("X", 1, 1, 1.0f);
  // Deleting X severs the loop and both of X's links. The limiter keyed to X goes without a
  // rebuild, and A and T keep their order with inlet 0 of each now silent.
  TestPipe* a = Make("A", 1, 1);
  TestPipe* t = Make("T", 2, 0);
  ASSERT_TRUE(ctx.Connect(x, 0, t, 0));
  ASSERT_TRUE(ctx.Connect(a, 0, x, 0));
  ASSERT_TRUE(ctx.Connect(x, 0, a, 0));
  ASSERT_TRUE(ctx.Connect(a, 0, t, 1));
  ASSERT_EQ(ctx.limiters.size(), 1u);
  ASSERT_EQ(ctx.limiters[0]->pipe, x);
  ctx.RunBlock();

  const std::int32_t counter = ctx.rebuildCounter;
  delete x;
  EXPECT_EQ(ctx.rebuildCounter, counter);
  EXPECT_TRUE(ctx.limiters.empty());
  EXPECT_EQ(Order(), (std::vector<SXDynSigPipe*>{a, t}));
  EXPECT_EQ(&a->InletSignal(0), &SXSilentSignal);
  EXPECT_EQ(&t->InletSignal(0), &SXSilentSignal);
  EXPECT_EQ(RunLogged(), (Names{"A", "T"}));
}

// Deleting the only terminal empties the order. A and B remain in allPipes in creation order, but
// nothing runs.
TEST_F(SigGraphTest, RemovingATerminalTakesItsUpstreamOutOfTheOrder) {
  TestPipe* a = Make("A", 0, 1);
  TestPipe* b = Make("B", 1, 1);
  TestPipe* t = Make("T", 1, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, b, 0));
  ASSERT_TRUE(ctx.Connect(b, 0, t, 0));
  EXPECT_EQ(RunLogged(), (Names{"A", "B", "T"}));
  delete t;
  EXPECT_TRUE(ctx.terminalPipes.empty());
  EXPECT_TRUE(Order().empty());
  EXPECT_FALSE(a->InCurrentOrder());
  EXPECT_FALSE(b->InCurrentOrder());
  EXPECT_EQ(ctx.allPipes, (std::vector<SXDynSigPipe*>{a, b}));
  EXPECT_TRUE(RunLogged().empty());
}

TEST_F(SigGraphTest, SetContextMovesAPipeBetweenGraphs) {
  TestPipe* t = Make("T", 1, 0);
  // Until it is connected, the loose pipe stays out of the order even after it joins ctx.
  auto* loose = new TestPipe(nullptr, 0, 1, "F", &log, 1.0f); // as a maker builds it
  EXPECT_FALSE(loose->InCurrentOrder());
  loose->SetContext(&ctx);
  ASSERT_TRUE(ctx.Connect(loose, 0, t, 0));
  EXPECT_EQ(RunLogged(), (Names{"F", "T"}));

  SXDynSigContext other;
  // Moving F to other disconnects it from T, whose inlet goes back to silence, and moves it
  // between the two allPipes lists. other is destroyed before ctx and takes F with it.
  loose->SetContext(&other);
  EXPECT_EQ(&t->InletSignal(0), &SXSilentSignal);
  EXPECT_EQ(ctx.allPipes, std::vector<SXDynSigPipe*>{t});
  EXPECT_EQ(other.allPipes, std::vector<SXDynSigPipe*>{loose});
  loose->SetContext(&other); // no-op
  EXPECT_EQ(other.allPipes.size(), 1u);
}

TEST_F(SigGraphTest, ResetAllResetsThePipesOfTheOrder) {
  TestPipe* a = Make("A", 0, 1);
  TestPipe* unheard = Make("U", 0, 1);
  TestPipe* t = Make("T", 1, 0);
  ASSERT_TRUE(ctx.Connect(a, 0, t, 0));
  a->OutletSignal(0).Fill(0.5f);
  unheard->OutletSignal(0).Fill(0.5f);
  ctx.ResetAll();
  EXPECT_EQ(a->resets, 1);
  EXPECT_EQ(t->resets, 1);
  EXPECT_EQ(unheard->resets, 0);
  // What an outlet last held is silence again, as a loop's reader first hears it.
  EXPECT_EQ(a->OutletSignal(0)[SXBlockSize - 1], 0.0f);
  EXPECT_EQ(unheard->OutletSignal(0)[0], 0.5f);
}

// position advances only while clockRunning, by SXBlockSize / samplesPerTick each block. The
// default 918.75 gives 256 / 918.75 = 0.27864 ticks per block, and with 256 samples per tick one
// block is exactly one tick, taking 10 to 11.
TEST_F(SigGraphTest, ClockAdvancesOnlyWhileRunning) {
  ctx.RunBlock();
  EXPECT_EQ(ctx.position.load(), 0.0);
  EXPECT_DOUBLE_EQ(ctx.samplesPerTick.load(), 918.75);
  ctx.clockRunning = true;
  for (int i = 0; i < 4; ++i) ctx.RunBlock();
  EXPECT_NEAR(ctx.position.load(), 4 * 256.0 / 918.75, 1e-12);
  EXPECT_NEAR(256.0 / 918.75, 0.27864, 1e-5);
  ctx.samplesPerTick = 256.0; // a block per tick
  ctx.position = 10.0;
  ctx.RunBlock();
  EXPECT_DOUBLE_EQ(ctx.position.load(), 11.0);
  ctx.clockRunning = false;
  ctx.RunBlock();
  EXPECT_DOUBLE_EQ(ctx.position.load(), 11.0);
}

// Every pipe is deleted, in reverse order of creation (T, C, B, A), whether it sits in a loop (A,
// B) or feeds the terminal directly (C).
TEST(SigGraphLifetime, DestroyingTheContextDeletesEveryPipeLastFirst) {
  std::vector<std::string> deaths;
  {
    SXDynSigContext ctx;
    std::vector<TestPipe*> pipes;
    for (const char* n : {"A", "B", "C", "T"})
      pipes.push_back(new TestPipe(&ctx, 1, n[0] == 'T' ? 0 : 1, n, nullptr, 1.0f));
    for (TestPipe* p : pipes) p->deaths = &deaths;
    ASSERT_TRUE(ctx.Connect(pipes[0], 0, pipes[1], 0));
    ASSERT_TRUE(ctx.Connect(pipes[1], 0, pipes[0], 0));
    ASSERT_TRUE(ctx.Connect(pipes[1], 0, pipes[3], 0));
    ASSERT_TRUE(ctx.Connect(pipes[2], 0, pipes[3], 0));
    ctx.RunBlock();
  }
  EXPECT_EQ(deaths, (Names{"T", "C", "B", "A"}));
}

// Dump prints three sections, with one line per pipe giving a tab, the class name and the address.
// G is not connected, so it appears only under All Pipes, while T is both terminal and the whole
// update list.
TEST(SigGraphDump, ListsPipesByClassAndAddress) {
  SXDynSigContext ctx;
  auto* g = new TestPipe(&ctx, 0, 1, "G", nullptr);
  auto* t = new TestPipe(&ctx, 1, 0, "T", nullptr);
  std::ostringstream os;
  ctx.Dump(os);
  std::ostringstream want;
  auto line = [&](const void* p) { want << "\t(anonymous namespace)::TestPipe\t [ " << p << " ]\n"; };
  want << "All Pipes:\n";
  line(g);
  line(t);
  want << "Terminal Pipes:\n";
  line(t);
  want << "Update List:\n";
  line(t);
  EXPECT_EQ(os.str(), want.str());
}

// The owning thread may lock twice, but another thread's TryLock fails while the mutex is held and
// succeeds once both guards are released.
TEST(SXMutexTest, RecursiveAndExclusive) {
  SXMutex m;
  {
    std::lock_guard outer(m);
    std::lock_guard inner(m); // the audio thread re-enters around each block
    auto other = std::async(std::launch::async, [&] { return m.TryLock(); });
    EXPECT_FALSE(other.get());
  }
  auto other = std::async(std::launch::async, [&] {
    const bool got = m.TryLock();
    // The helper thread unlocks after a successful TryLock so the mutex is not left held.
    if (got) m.Unlock();
    return got;
  });
  EXPECT_TRUE(other.get());
}

} // namespace
