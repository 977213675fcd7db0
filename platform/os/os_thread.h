// Threads, thread identity, priorities and names, re-entrant mutexes and counting semaphores over
// POSIX threads. The foundation's Mutex, ReadWriteLock and Thread sit on these calls.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>

// A joinable thread; 0 means none.
using OsThreadHandle = uintptr_t;
using OsThreadStartRoutine = uint32_t (*)(void* parameter);

// Starts a thread running routine(parameter) on a stack of stackSize bytes (0: the default; others
// are rounded up to the page size and the platform minimum). The new thread writes its handle and its
// id into *handle and *threadId before the routine begins, and the call returns only after that, so
// both are valid on the creating thread and inside the routine alike. False, with both left
// untouched, when the thread could not be created. A non-zero affinityMask (bit i: processor i)
// is set on the thread before it starts, limited to the processors this thread may use; a mask
// naming none of them leaves the thread unpinned.
bool OsCreateThread(OsThreadStartRoutine routine, void* parameter, size_t stackSize, OsThreadHandle* handle,
                    uint32_t* threadId, uint64_t affinityMask = 0);
// Moves a running thread onto the processors of the mask, with the same limits as OsCreateThread.
// False when the mask names no usable processor or the platform refuses.
bool OsSetThreadAffinity(OsThreadHandle handle, uint64_t affinityMask);
// Waits for the thread to end, releases it and gives the routine's result. Each handle is joined
// once. False for no handle or the calling thread's own.
bool OsJoinThread(OsThreadHandle handle, uint32_t* exitCode);
bool OsIsCurrentThread(OsThreadHandle handle);

// The kernel id of the calling thread (cached per thread; correct again in a forked child). Inline:
// the memory system asks on every medium allocation and free.
namespace os_thread_detail {
// 0 until the thread first asks, and again in a forked child.
extern constinit thread_local uint32_t tCachedThreadId;
uint32_t CacheCurrentThreadId();
}  // namespace os_thread_detail
inline uint32_t OsCurrentThreadId() {
  uint32_t id = os_thread_detail::tCachedThreadId;
  return id != 0 ? id : os_thread_detail::CacheCurrentThreadId();
}
// The process id, which is also the id of the process's initial thread.
uint32_t OsProcessId();
// Logical processors this process may run on (its affinity mask), at least 1.
int OsProcessorCount();

// Sets the nice value of one thread of this process. Raising priority (negative values) needs
// privileges: a refusal is not an error, and the call then returns false.
bool OsSetThreadNice(uint32_t threadId, int niceValue);
int OsGetThreadNice(uint32_t threadId);
// How many times OsSetThreadNice was called in this process; lets tests see whether a priority was
// applied at all.
// entry point for tests' checks: how often a thread's priority was applied; game has no reader.
uint64_t OsThreadNiceCallCount();

// Names a thread of this process for debuggers and tools; the platform keeps 15 bytes.
constexpr size_t kOsThreadNameLength = 15;
void OsSetThreadName(uint32_t threadId, const char* name);

// Gives up the rest of the time slice.
void OsYieldThread();
// One spin-wait hint to the processor.
inline void OsSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A re-entrant mutex: the owner may lock it again; each lock needs one unlock.
struct OsMutex {
  pthread_mutex_t mutex;
};
void OsMutexInitialize(OsMutex* mutex);
void OsMutexDestroy(OsMutex* mutex);
void OsMutexLock(OsMutex* mutex);
bool OsMutexTryLock(OsMutex* mutex);
void OsMutexUnlock(OsMutex* mutex);

// A counting semaphore, unnamed and private to the process; its count may reach 0x7fffffff.
struct OsSemaphore {
  sem_t semaphore;
};
constexpr uint32_t kOsSemaphoreMaxCount = 0x7fffffff;
bool OsSemaphoreInitialize(OsSemaphore* semaphore, uint32_t initialCount);
void OsSemaphoreDestroy(OsSemaphore* semaphore);
// Adds one to the count, waking one waiter if there is one.
void OsSemaphoreRelease(OsSemaphore* semaphore);
// Waits until the count is positive and takes one; resumes after signal interruptions.
void OsSemaphoreWait(OsSemaphore* semaphore);
bool OsSemaphoreTryWait(OsSemaphore* semaphore);
// Waits at most the given time; false when the count stayed 0.
bool OsSemaphoreTimedWait(OsSemaphore* semaphore, uint32_t milliseconds);
// The same wait on any semaphore (a named one from sem_open, too): false when it was not taken in time.
bool TimedWaitOnSemaphore(sem_t* semaphore, uint32_t milliseconds);
