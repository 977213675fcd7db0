/*
 * Wraps pthreads, POSIX semaphores and Linux scheduling calls behind handles and plain integer
 * ids. A new thread reports its handle and id through a record on its creator's stack, and the
 * creator waits for that signal before returning. Thread and process ids are cached, and a fork
 * handler clears them in the child. Semaphore waits resume when a signal interrupts them.
 */
#include "platform/os/os_thread.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Filled by the creating thread; the new thread copies what it needs and signals `ready`, after
// which the record (on the creator's stack) may be gone.
struct StartRecord {
  OsThreadStartRoutine routine;
  void* parameter;
  OsThreadHandle* handle;
  uint32_t* threadId;
  sem_t ready;
};

void* StartTrampoline(void* argument) {
  StartRecord* start = static_cast<StartRecord*>(argument);
  // Everything needed later is copied out of the record first, since it must not be touched after
  // sem_post.
  OsThreadStartRoutine routine = start->routine;
  void* parameter = start->parameter;
  *start->handle = static_cast<OsThreadHandle>(pthread_self());
  *start->threadId = OsCurrentThreadId();
  sem_post(&start->ready);
  uint32_t result = routine(parameter);
  // The 32-bit result travels inside the pointer value, so nothing is allocated; OsJoinThread
  // narrows it back.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

void WaitOnSemaphore(sem_t* semaphore) {
  // A signal handler can interrupt sem_wait. Without the retry, OsCreateThread could return while
  // the new thread still uses its record.
  while (sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

// The process id is asked on every main-thread test before start-up records the main thread, so
// it is kept too (getpid is a system call).
std::atomic<uint32_t> gCachedProcessId{0};

// A forked child runs on one thread whose id is the child's pid: forget the parent's ids.
void ForgetCachedThreadIdInChild() {
  // The handler runs on the child's only thread, so clearing this one thread-local copy is enough.
  os_thread_detail::tCachedThreadId = 0;
  gCachedProcessId.store(0, std::memory_order_relaxed);
}

void RegisterForkHandler() {
  // Registered before the first id is cached anywhere, so every cached id is covered.
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetCachedThreadIdInChild);
  (void)registered;
}

std::atomic<uint64_t> gNiceCallCount{0};

// The mask's processors that the calling thread may use; false when there are none.
bool UsableProcessors(uint64_t mask, cpu_set_t* set) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Process id 0 means the calling thread, so the result follows that thread's own affinity.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  CPU_ZERO(set);
  for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
    if (((mask >> cpu) & 1u) != 0 && CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, set);
  }
  // With processors 0 and 1 allowed, mask 0b1010 leaves processor 1, while mask 0b100 leaves none
  // and gives false.
  return CPU_COUNT(set) > 0;
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(OsThreadHandle), "a thread handle must hold a pthread_t");

bool OsCreateThread(OsThreadStartRoutine routine, void* parameter, size_t stackSize, OsThreadHandle* handle,
                    uint32_t* threadId, uint64_t affinityMask) {
  // The new thread writes the outputs itself, so that the routine can rely on them from its start.
  StartRecord start{routine, parameter, handle, threadId, {}};
  // The count starts at 0, so the creator blocks until the trampoline posts.
  if (sem_init(&start.ready, 0, 0) != 0) return false;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  bool ok = true;
  // A stackSize of 0 keeps the default stack size. Other sizes are raised to the system minimum
  // and rounded up to whole pages.
  if (stackSize != 0) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    size_t size = stackSize;
    if (minimum > 0 && size < static_cast<size_t>(minimum)) size = static_cast<size_t>(minimum);
    // Adding page - 1 to a size this large could wrap around to a tiny stack, so creation fails
    // instead.
    if (size > SIZE_MAX - page) {
      ok = false;
    } else {
      // With 4096-byte pages, 20000 becomes 24095 / 4096 = 5 pages, or 20480 bytes.
      size = (size + page - 1) / page * page;
      ok = pthread_attr_setstacksize(&attributes, size) == 0;
    }
  }
  cpu_set_t processors;
  // A mask without usable processors is ignored here and the thread still starts, whereas
  // OsSetThreadAffinity returns false for it. Setting the attribute before creation places the
  // routine on its processors from the start.
  if (ok && affinityMask != 0 && UsableProcessors(affinityMask, &processors)) {
    ok = pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors) == 0;
  }
  pthread_t thread;
  if (ok) ok = pthread_create(&thread, &attributes, StartTrampoline, &start) == 0;
  pthread_attr_destroy(&attributes);
  // Wait only when a thread was created; otherwise nobody would post and this would block forever.
  if (ok) WaitOnSemaphore(&start.ready);
  sem_destroy(&start.ready);
  return ok;
}

bool OsJoinThread(OsThreadHandle handle, uint32_t* exitCode) {
  if (handle == 0) return false;
  pthread_t thread = static_cast<pthread_t>(handle);
  // A thread cannot wait for its own end, so joining itself is refused up front.
  if (pthread_equal(thread, pthread_self())) return false;
  void* result = nullptr;
  if (pthread_join(thread, &result) != 0) return false;
  if (exitCode != nullptr) *exitCode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
  return true;
}

bool OsSetThreadAffinity(OsThreadHandle handle, uint64_t affinityMask) {
  cpu_set_t processors;
  // The mask is filtered by the processors the calling thread may use, not those of the target
  // thread.
  if (handle == 0 || !UsableProcessors(affinityMask, &processors)) return false;
  return pthread_setaffinity_np(static_cast<pthread_t>(handle), sizeof processors, &processors) == 0;
}

bool OsIsCurrentThread(OsThreadHandle handle) {
  return handle != 0 && pthread_equal(static_cast<pthread_t>(handle), pthread_self());
}

// Zero marks an id not cached yet, which works because no Linux thread has id 0.
constinit thread_local uint32_t os_thread_detail::tCachedThreadId = 0;

uint32_t os_thread_detail::CacheCurrentThreadId() {
  RegisterForkHandler();
  uint32_t id = static_cast<uint32_t>(gettid());
  tCachedThreadId = id;
  return id;
}

uint32_t OsProcessId() {
  // Relaxed order is enough: threads that race on the first call all store the same process id,
  // and no other data depends on it.
  uint32_t id = gCachedProcessId.load(std::memory_order_relaxed);
  if (id != 0) return id;
  RegisterForkHandler();
  id = static_cast<uint32_t>(getpid());
  gCachedProcessId.store(id, std::memory_order_relaxed);
  return id;
}

// Prefers the processors the calling thread may run on, so a thread limited to 2 of 8 gets 2. The
// online count is the fallback, and the result is at least 1.
int OsProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

bool OsSetThreadNice(uint32_t threadId, int niceValue) {
  // Counts calls, including those where setpriority then fails.
  gNiceCallCount.fetch_add(1, std::memory_order_relaxed);
  // On Linux PRIO_PROCESS with a thread id changes that one thread.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValue) == 0;
}

int OsGetThreadNice(uint32_t threadId) {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

uint64_t OsThreadNiceCallCount() { return gNiceCallCount.load(std::memory_order_relaxed); }

void OsSetThreadName(uint32_t threadId, const char* name) {
  if (name == nullptr) return;
  char truncated[kOsThreadNameLength + 1];
  std::strncpy(truncated, name, kOsThreadNameLength);
  // strncpy writes no terminator when the name fills the whole length, so it is set by hand.
  truncated[kOsThreadNameLength] = 0;
  if (threadId == OsCurrentThreadId()) {
    pthread_setname_np(pthread_self(), truncated);
    return;
  }
  // Another thread of this process: its name is the task's comm file.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", threadId);
  int file = open(path, O_WRONLY | O_CLOEXEC);
  // The file does not open when the id names no live thread of this process; the name is then
  // dropped silently.
  if (file < 0) return;
  ssize_t written = write(file, truncated, std::strlen(truncated));
  (void)written;
  close(file);
}

void OsYieldThread() { sched_yield(); }

void OsMutexInitialize(OsMutex* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A recursive mutex lets its owner lock again, and it is released only after as many unlocks as
  // locks. OsMutexTryLock therefore also succeeds for the owner.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void OsMutexDestroy(OsMutex* mutex) { pthread_mutex_destroy(&mutex->mutex); }
void OsMutexLock(OsMutex* mutex) { pthread_mutex_lock(&mutex->mutex); }
bool OsMutexTryLock(OsMutex* mutex) { return pthread_mutex_trylock(&mutex->mutex) == 0; }
void OsMutexUnlock(OsMutex* mutex) { pthread_mutex_unlock(&mutex->mutex); }

static_assert(kOsSemaphoreMaxCount <= SEM_VALUE_MAX, "semaphores must count to 0x7fffffff");

bool OsSemaphoreInitialize(OsSemaphore* semaphore, uint32_t initialCount) {
  return sem_init(&semaphore->semaphore, 0, initialCount) == 0;
}

void OsSemaphoreDestroy(OsSemaphore* semaphore) { sem_destroy(&semaphore->semaphore); }
void OsSemaphoreRelease(OsSemaphore* semaphore) { sem_post(&semaphore->semaphore); }
void OsSemaphoreWait(OsSemaphore* semaphore) { WaitOnSemaphore(&semaphore->semaphore); }

bool OsSemaphoreTryWait(OsSemaphore* semaphore) {
  while (sem_trywait(&semaphore->semaphore) != 0) {
    // Only an interruption is retried; a count of zero returns false at once.
    if (errno != EINTR) return false;
  }
  return true;
}

bool OsSemaphoreTimedWait(OsSemaphore* semaphore, uint32_t milliseconds) {
  return TimedWaitOnSemaphore(&semaphore->semaphore, milliseconds);
}

bool TimedWaitOnSemaphore(sem_t* semaphore, uint32_t milliseconds) {
  timespec deadline{};
  // sem_timedwait takes an absolute CLOCK_REALTIME time, so the deadline must be built from that
  // clock.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // Nanoseconds must stay below one second or sem_timedwait rejects the deadline. Waiting 1500 ms
  // from 10.7 s gives 11 s and 1200000000 ns, carried to 12.2 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The deadline is fixed, so retrying after a signal does not lengthen the wait.
  while (sem_timedwait(semaphore, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}
