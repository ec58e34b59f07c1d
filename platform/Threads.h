// Threads, priorities and Win32-style semaphores and events.
#pragma once

#include <atomic>
#include <condition_variable>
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
// end without running the body; otherwise the destructor joins.
class PfThread {
public:
  PfThread(std::function<void()> body, ThreadPriority priority);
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

enum class WaitResult { Signaled, Timeout };

// Counting semaphore with the Win32 rules: Release fails, changing nothing,
// when it would lift the count past the maximum; WaitAll takes one count of
// every semaphore at once or none at all.
class Semaphore {
public:
  Semaphore(std::int32_t initial, std::int32_t maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  bool Release(std::int32_t count = 1);
  WaitResult Wait(std::uint32_t timeoutMs);
  std::int32_t Count() const;
  std::int32_t Maximum() const { return maximum; }

  // Waits until every semaphore has a count, then takes one of each together.
  static WaitResult WaitAll(std::span<Semaphore* const> semaphores, std::uint32_t timeoutMs);
  static WaitResult WaitAll(std::initializer_list<Semaphore*> semaphores, std::uint32_t timeoutMs) {
    return WaitAll(std::span<Semaphore* const>(semaphores.begin(), semaphores.size()), timeoutMs);
  }

private:
  std::int32_t count;
  const std::int32_t maximum;
};

// Win32-style event: a manual-reset event stays set until Reset; an
// auto-reset event lets one waiter through and clears itself.
class Event {
public:
  explicit Event(bool manualReset, bool initialState = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  WaitResult Wait(std::uint32_t timeoutMs);

private:
  std::mutex mutex;
  std::condition_variable cv;
  const bool manual;
  bool state;
};
