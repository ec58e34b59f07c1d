#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>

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

PfThread::PfThread(std::function<void()> body, ThreadPriority priority) {
  thread = std::thread([this, body = std::move(body), priority] {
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

// All semaphores share one lock and condition, so that waiting for several of
// them at once can take all counts in one step.
std::mutex& SemaphoreMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& SemaphoreCondition() {
  static std::condition_variable cv;
  return cv;
}

template <typename Ready>
WaitResult WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs,
                   Ready ready) {
  if (timeoutMs == WaitInfinite) {
    cv.wait(lock, ready);
    return WaitResult::Signaled;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return cv.wait_until(lock, deadline, ready) ? WaitResult::Signaled : WaitResult::Timeout;
}

} // namespace

Semaphore::Semaphore(std::int32_t initial, std::int32_t maximum_)
    : count(initial < 0 ? 0 : (initial > maximum_ ? maximum_ : initial)), maximum(maximum_) {}

bool Semaphore::Release(std::int32_t n) {
  if (n <= 0) return false;
  {
    std::lock_guard lock(SemaphoreMutex());
    if (count > maximum - n) return false;
    count += n;
  }
  SemaphoreCondition().notify_all();
  return true;
}

WaitResult Semaphore::Wait(std::uint32_t timeoutMs) {
  Semaphore* self = this;
  return WaitAll(std::span<Semaphore* const>(&self, 1), timeoutMs);
}

std::int32_t Semaphore::Count() const {
  std::lock_guard lock(SemaphoreMutex());
  return count;
}

WaitResult Semaphore::WaitAll(std::span<Semaphore* const> semaphores, std::uint32_t timeoutMs) {
  std::unique_lock lock(SemaphoreMutex());
  // A semaphore named twice needs two counts.
  auto ready = [&] {
    for (Semaphore* s : semaphores)
      if (s->count < std::count(semaphores.begin(), semaphores.end(), s)) return false;
    return true;
  };
  const WaitResult result = WaitFor(lock, SemaphoreCondition(), timeoutMs, ready);
  if (result == WaitResult::Signaled)
    for (Semaphore* s : semaphores) --s->count;
  return result;
}

Event::Event(bool manualReset, bool initialState) : manual(manualReset), state(initialState) {}

void Event::Set() {
  {
    std::lock_guard lock(mutex);
    state = true;
  }
  if (manual)
    cv.notify_all();
  else
    cv.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(mutex);
  state = false;
}

WaitResult Event::Wait(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex);
  const WaitResult result = WaitFor(lock, cv, timeoutMs, [this] { return state; });
  if (result == WaitResult::Signaled && !manual) state = false;
  return result;
}
