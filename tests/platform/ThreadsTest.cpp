/*
 * Tests the platform threading primitives: counting semaphores with single and all-or-nothing
 * multi-object waits, auto- and manual-reset events, threads that start suspended until Resume,
 * priority setting that falls back without throwing, and a mutex that is recursive only when
 * asked. Each test builds its own objects. The cross-thread tests pair a waiting thread with a
 * releasing or setting one, so a lost wake-up shows up as a timeout or a wrong count.
 */
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(SemaphoreTest, ReleaseFailsPastTheMaximumAndChangesNothing) {
  Semaphore s(0, 3);
  // From 0 with a maximum of 3, releasing 2 reaches 2. A second release of 2 would make 4, so it
  // must fail and leave the count at 2.
  EXPECT_TRUE(s.Release(2));
  EXPECT_FALSE(s.Release(2));
  EXPECT_EQ(s.Count(), 2);
  EXPECT_TRUE(s.Release(1));
  EXPECT_FALSE(s.Release(1));
  // At the maximum, even a release of zero is expected to report failure.
  EXPECT_FALSE(s.Release(0));
  EXPECT_EQ(s.Count(), 3);
}

TEST(SemaphoreTest, WaitTakesOneCountAndTimesOutWhenEmpty) {
  Semaphore s(1, 32);
  EXPECT_EQ(s.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(s.Wait(0), WaitResult::Timeout);
  // A 1 ms timeout on an empty semaphore also times out.
  EXPECT_EQ(s.Wait(1), WaitResult::Timeout);
  EXPECT_EQ(s.Count(), 0);
}

TEST(SemaphoreTest, WaitAllTakesEveryCountOrNone) {
  Semaphore a(1, 32), b(0, 32);
  // a holds 1 and b holds 0, so the set cannot be taken whole and nothing is taken.
  EXPECT_EQ(Semaphore::WaitAll({&a, &b}, 0), WaitResult::Timeout);
  EXPECT_EQ(a.Count(), 1) << "a failed wait-all must not take a's count";
  b.Release(2);
  EXPECT_EQ(Semaphore::WaitAll({&a, &b}, 0), WaitResult::Signaled);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Count(), 1);
  // b holds 1, and each mention needs its own count, so two are needed.
  EXPECT_EQ(Semaphore::WaitAll({&b, &b}, 0), WaitResult::Timeout) << "named twice, it needs two counts";
  EXPECT_EQ(b.Count(), 1);
}

TEST(SemaphoreTest, WaitAllWakesWhenTheLastOneIsReleasedFromAnotherThread) {
  Semaphore a(1, 32), b(0, 32);
  // The release may land before or after WaitAll begins; either way the wait must end Signaled.
  std::thread releaser([&] { b.Release(); });
  EXPECT_EQ(Semaphore::WaitAll({&a, &b}, WaitInfinite), WaitResult::Signaled);
  releaser.join();
  EXPECT_EQ(a.Count() + b.Count(), 0);
}

// Two threads wait for overlapping pairs while a third releases: every wait
// takes a whole pair, no count is lost or taken twice, and no wake-up is
// missed (the last waits would time out).
TEST(SemaphoreTest, WaitAllsOnOverlappingSetsTakeWholeSetsFromAReleasingThread) {
  constexpr int Rounds = 3000;
  // A huge maximum keeps Release from failing on its limit across every round.
  Semaphore a(0, 1 << 30), b(0, 1 << 30), c(0, 1 << 30);
  std::atomic<int> failures{0};
  auto waiter = [&](Semaphore* x, Semaphore* y) {
    for (int i = 0; i < Rounds; ++i)
      if (Semaphore::WaitAll({x, y}, 5000) != WaitResult::Signaled) ++failures;
  };
  std::thread first(waiter, &a, &b), second(waiter, &c, &b);
  // Each round gives a and c one count and b two, one for each waiter. Over 3000 rounds that is
  // 3000 pairs for each waiter, so every count ends at zero.
  for (int i = 0; i < Rounds; ++i) {
    a.Release();
    b.Release(2);
    c.Release();
  }
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(a.Count() + b.Count() + c.Count(), 0);
}

TEST(SemaphoreTest, ATimedWaitLastsItsTimeOutAndTooManyObjectsFail) {
  Semaphore s(0, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.Wait(30), WaitResult::Timeout);
  // steady_clock measures the elapsed time even if the wall clock is changed meanwhile.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // The vector holds MaxWaitObjects + 1 entries, all the same semaphore. The wait must fail on
  // size alone and take none of s's count.
  std::vector<Semaphore*> many(Semaphore::MaxWaitObjects + 1, &s);
  s.Release();
  EXPECT_EQ(Semaphore::WaitAll(many, 0), WaitResult::Failed);
  EXPECT_EQ(s.Count(), 1);
}

TEST(EventTest, ASetFromAnotherThreadWakesOneAutoResetWaiterOrEveryManualOne) {
  // An auto-reset Set passes one waiter, and the other gives up after 300 ms. A manual event stays
  // set, so both pass and an infinite wait cannot hang.
  for (const bool manual : {false, true}) {
    Event e(manual);
    std::atomic<int> through{0};
    auto waiter = [&] {
      if (e.Wait(manual ? WaitInfinite : 300) == WaitResult::Signaled) ++through;
    };
    std::thread w1(waiter), w2(waiter);
    // The pause lets both waiters block before Set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Set();
    w1.join();
    w2.join();
    EXPECT_EQ(through.load(), manual ? 2 : 1) << (manual ? "manual" : "auto");
  }
}

TEST(EventTest, AutoResetLetsOneWaiterThroughManualStaysSet) {
  // The second argument makes the event start signaled, as the first zero-timeout wait shows.
  Event autoEvent(false, true);
  EXPECT_EQ(autoEvent.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(autoEvent.Wait(0), WaitResult::Timeout);

  Event manual(true);
  EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);
}

TEST(PfThreadTest, BodyRunsOnlyAfterResume) {
  std::atomic<int> runs{0};
  Event started(true);
  {
    PfThread t(
        [&] {
          ++runs;
          started.Set();
        },
        ThreadPriority::TimeCritical);
    // Even at TimeCritical the body must not run before Resume.
    EXPECT_EQ(started.Wait(20), WaitResult::Timeout);
    EXPECT_EQ(runs.load(), 0);
    t.Resume();
    t.Join();
  }
  EXPECT_EQ(runs.load(), 1);
  {
    // Destroyed without Resume, so runs must stay 1.
    PfThread never([&] { ++runs; }, ThreadPriority::Normal);
  }
  EXPECT_EQ(runs.load(), 1) << "a thread destroyed while suspended never runs its body";
}

TEST(PfThreadTest, RefusedRealTimeFallsBackToNormalQuietly) {
  // Either answer is right depending on the machine's rtprio right; it must not throw.
  std::thread t([] {
    // Runs on a separate thread so the test runner's own priority is never changed.
    const ThreadPriority got = SetCurrentThreadPriority(ThreadPriority::TimeCritical);
    EXPECT_TRUE(got == ThreadPriority::TimeCritical || got == ThreadPriority::Normal);
    EXPECT_EQ(SetCurrentThreadPriority(ThreadPriority::Normal), ThreadPriority::Normal);
  });
  t.join();
}

TEST(PiMutexTest, RecursiveOnlyWhenAsked) {
  // The recursive mutex locked twice by one thread needs two unlocks. The plain one refuses a
  // second lock from the same thread. lock_guard checks that PiMutex meets the standard lockable
  // interface.
  PiMutex recursive(true), plain;
  recursive.lock();
  EXPECT_TRUE(recursive.try_lock());
  recursive.unlock();
  recursive.unlock();
  plain.lock();
  EXPECT_FALSE(plain.try_lock());
  plain.unlock();
  std::lock_guard guard(plain);
}
