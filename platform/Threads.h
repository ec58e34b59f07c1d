// Threads, priorities and Win32-style semaphores and events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <pthread.h>
#include <span>
#include <thread>

// Time-out meaning "wait for ever".
inline constexpr std::uint32_t WaitInfinite = 0xFFFFFFFFu;

enum class ThreadPriority { Normal, TimeCritical };

// Gives the calling thread a priority. Time-critical asks for real-time
// scheduling; without the right to it the thread stays at normal priority and
// nothing complains. Returns the priority the thread really has now.
ThreadPriority SetCurrentThreadPriority(ThreadPriority priority);

// Flush-to-zero and denormals-are-zero for the calling thread (audio threads).
void EnableFlushToZero();

// A thread created suspended, like CreateThread with CREATE_SUSPENDED: the body
// runs only after Resume. Destroying a thread that was never resumed lets it
// end without running the body; otherwise the destructor joins. A name (at
// most 15 characters) shows in the system's thread lists.
class PfThread {
public:
  PfThread(std::function<void()> body, ThreadPriority priority, const char* name = nullptr);
  ~PfThread();
  PfThread(const PfThread&) = delete;
  PfThread& operator=(const PfThread&) = delete;

  void Resume();
  void Join();
  bool Joinable() const { return thread.joinable(); }

private:
  enum class Gate { Suspended, Running, Cancelled };
  std::mutex mutex;
  std::condition_variable cv;
  Gate gate = Gate::Suspended;
  std::thread thread;
};

// A mutex with priority inheritance, so a normal-priority holder is lifted
// while a time-critical thread waits for it. Recursive when asked.
class PiMutex {
public:
  explicit PiMutex(bool recursive = false);
  ~PiMutex();
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

private:
  pthread_mutex_t mutex;
};

enum class WaitResult { Signaled, Timeout, Failed };

// Counting semaphore with the Win32 rules: Release fails, changing nothing,
// when it would lift the count past the maximum; WaitAll takes one count of
// every semaphore at once or none at all.
//
// Each semaphore keeps its own state. Release never blocks: it lifts an
// atomic count and wakes sleepers through a futex, so a device callback can
// release from a real-time thread without waiting for anyone. Only takers
// share a small priority-inheriting lock per semaphore, which makes taking
// from several at once one step.
class Semaphore {
public:
  // As many as one wait can name, as on Win32.
  static constexpr std::size_t MaxWaitObjects = 64;

  Semaphore(std::int32_t initial, std::int32_t maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Any thread, real-time ones included.
  bool Release(std::int32_t count = 1);
  WaitResult Wait(std::uint32_t timeoutMs);
  std::int32_t Count() const { return count.load(std::memory_order_acquire); }
  std::int32_t Maximum() const { return maximum; }

  // Waits until every semaphore has a count, then takes one of each together.
  // Failed when more than MaxWaitObjects are named.
  static WaitResult WaitAll(std::span<Semaphore* const> semaphores, std::uint32_t timeoutMs);
  static WaitResult WaitAll(std::initializer_list<Semaphore*> semaphores, std::uint32_t timeoutMs) {
    return WaitAll(std::span<Semaphore* const>(semaphores.begin(), semaphores.size()), timeoutMs);
  }

private:
  std::atomic<std::int32_t> count;
  std::atomic<std::uint32_t> releases{0}; // futex word, changed by every release
  std::atomic<std::int32_t> sleepers{0};
  PiMutex takers;
  const std::int32_t maximum;
};

// Win32-style event: a manual-reset event stays set until Reset; an
// auto-reset event lets one waiter through and clears itself. Set never
// blocks.
class Event {
public:
  explicit Event(bool manualReset, bool initialState = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  WaitResult Wait(std::uint32_t timeoutMs);

private:
  std::atomic<std::uint32_t> state; // futex word: 1 set, 0 clear
  std::atomic<std::int32_t> sleepers{0};
  const bool manual;
};
