#include "platform/Threads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

ThreadPriority SetCurrentThreadPriority(ThreadPriority priority) {
  if (priority == ThreadPriority::TimeCritical) {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
    if (param.sched_priority < 1) param.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return ThreadPriority::TimeCritical;
  }
  // Refused (no rtprio right) or asked for: ordinary scheduling.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  return ThreadPriority::Normal;
}

void EnableFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8040); // FTZ | DAZ
#elif defined(__aarch64__)
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= (1ull << 24);
  asm volatile("msr fpcr, %0" ::"r"(fpcr));
#endif
}

PfThread::PfThread(std::function<void()> body, ThreadPriority priority, const char* name) {
  thread = std::thread([this, body = std::move(body), priority, name] {
    if (name) pthread_setname_np(pthread_self(), name);
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [this] { return gate != Gate::Suspended; });
      if (gate == Gate::Cancelled) return;
    }
    SetCurrentThreadPriority(priority);
    body();
  });
}

PfThread::~PfThread() {
  {
    std::lock_guard lock(mutex);
    if (gate == Gate::Suspended) gate = Gate::Cancelled;
  }
  cv.notify_all();
  Join();
}

void PfThread::Resume() {
  {
    std::lock_guard lock(mutex);
    if (gate == Gate::Suspended) gate = Gate::Running;
  }
  cv.notify_all();
}

void PfThread::Join() {
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

PiMutex::PiMutex(bool recursive) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  if (recursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

PiMutex::~PiMutex() { pthread_mutex_destroy(&mutex); }
void PiMutex::lock() { pthread_mutex_lock(&mutex); }
bool PiMutex::try_lock() { return pthread_mutex_trylock(&mutex) == 0; }
void PiMutex::unlock() { pthread_mutex_unlock(&mutex); }

namespace {

// A deadline on the monotonic clock, or none for WaitInfinite.
struct Deadline {
  explicit Deadline(std::uint32_t timeoutMs) : infinite(timeoutMs == WaitInfinite) {
    clock_gettime(CLOCK_MONOTONIC, &at);
    if (infinite) return;
    at.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    at.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
      ++at.tv_sec;
      at.tv_nsec -= 1000000000L;
    }
  }
  bool infinite;
  timespec at{};
};

// Sleeps while `word` still holds `expected`, at most until the deadline.
// False once the deadline has passed; true on a wake-up, a changed word or a
// signal, after which the caller looks again.
bool FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const Deadline& deadline) {
  const long rc =
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
              deadline.infinite ? nullptr : &deadline.at, nullptr, FUTEX_BITSET_MATCH_ANY);
  return !(rc == -1 && errno == ETIMEDOUT);
}

void FutexWake(std::atomic<std::uint32_t>& word, int waiters) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, waiters, nullptr, nullptr,
          0);
}

} // namespace

Semaphore::Semaphore(std::int32_t initial, std::int32_t maximum_)
    : count(initial < 0 ? 0 : (initial > maximum_ ? maximum_ : initial)), maximum(maximum_) {}

bool Semaphore::Release(std::int32_t n) {
  if (n <= 0) return false;
  std::int32_t c = count.load(std::memory_order_relaxed);
  do {
    if (c > maximum - n) return false;
  } while (!count.compare_exchange_weak(c, c + n, std::memory_order_release, std::memory_order_relaxed));
  releases.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(releases, INT_MAX);
  return true;
}

WaitResult Semaphore::Wait(std::uint32_t timeoutMs) {
  Semaphore* self = this;
  return WaitAll(std::span<Semaphore* const>(&self, 1), timeoutMs);
}

WaitResult Semaphore::WaitAll(std::span<Semaphore* const> semaphores, std::uint32_t timeoutMs) {
  if (semaphores.size() > MaxWaitObjects) return WaitResult::Failed;
  // Each semaphore once, with how many counts it must give (a semaphore
  // named twice gives two); taker locks in address order, so two waits on
  // overlapping sets cannot deadlock.
  std::array<Semaphore*, MaxWaitObjects> set;
  std::array<std::int32_t, MaxWaitObjects> need;
  std::array<std::uint32_t, MaxWaitObjects> seen;
  std::copy(semaphores.begin(), semaphores.end(), set.begin());
  std::sort(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(semaphores.size()));
  std::size_t n = 0;
  for (std::size_t i = 0; i < semaphores.size(); ++i) {
    if (n > 0 && set[n - 1] == set[i]) {
      ++need[n - 1];
      continue;
    }
    set[n] = set[i];
    need[n++] = 1;
  }

  const Deadline deadline(timeoutMs);
  for (;;) {
    // Each release counter is read before the counts are looked at: a release
    // after this point changes it, so the sleep below cannot miss that release.
    for (std::size_t i = 0; i < n; ++i) seen[i] = set[i]->releases.load(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < n; ++i) set[i]->takers.lock();
    std::size_t shortOf = n;
    for (std::size_t i = 0; i < n && shortOf == n; ++i)
      if (set[i]->count.load(std::memory_order_acquire) < need[i]) shortOf = i;
    // Releases only add, and only takers holding these locks take away.
    if (shortOf == n)
      for (std::size_t i = 0; i < n; ++i) set[i]->count.fetch_sub(need[i], std::memory_order_acquire);
    for (std::size_t i = n; i > 0; --i) set[i - 1]->takers.unlock();
    if (shortOf == n) return WaitResult::Signaled;
    if (timeoutMs == 0) return WaitResult::Timeout;

    // Counted as a sleeper before the futex looks at the counter, so a
    // release either sees the sleeper or changed the counter first.
    Semaphore& s = *set[shortOf];
    s.sleepers.fetch_add(1, std::memory_order_seq_cst);
    const bool awake = FutexWait(s.releases, seen[shortOf], deadline);
    s.sleepers.fetch_sub(1, std::memory_order_relaxed);
    // The deadline passed while asleep: one last look, as a zero time-out.
    if (!awake) return WaitAll(semaphores, 0);
  }
}

Event::Event(bool manualReset, bool initialState) : state(initialState ? 1u : 0u), manual(manualReset) {}

void Event::Set() {
  state.store(1, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(state, manual ? INT_MAX : 1);
}

void Event::Reset() { state.store(0, std::memory_order_release); }

WaitResult Event::Wait(std::uint32_t timeoutMs) {
  const Deadline deadline(timeoutMs);
  auto take = [this] {
    if (manual) return state.load(std::memory_order_acquire) == 1;
    std::uint32_t set = 1;
    return state.compare_exchange_strong(set, 0, std::memory_order_acquire);
  };
  for (;;) {
    if (take()) return WaitResult::Signaled;
    if (timeoutMs == 0) return WaitResult::Timeout;
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    const bool awake = FutexWait(state, 0, deadline);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
    if (!awake) return take() ? WaitResult::Signaled : WaitResult::Timeout;
  }
}
