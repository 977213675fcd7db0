#include "foundation/threads/thread.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/os/os_time.h"

namespace {

// Nice values of the five priorities. Raising priority needs privileges the process may lack; the
// platform then keeps the thread where it was, which is acceptable for a scheduling hint.
constexpr int kNiceOfPriority[] = {10, 5, 0, -5, -10};

void ApplyPriority(uint32_t threadId, int32_t value) {
  if (value < kThreadPriorityLowest || value > kThreadPriorityHighest) {
    ENGINE_ERROR("Thread priority %d is out of range", value);
    return;
  }
  OsSetThreadNice(threadId, kNiceOfPriority[value]);
}

const char* NameForReports(const char* name) { return name != nullptr ? name : "(unnamed)"; }

}  // namespace

Thread::Thread()
    : handle(0),
      threadId(0),
      userData(nullptr),
      entry(nullptr),
      running(0),
      quitRequested(0),
      priority(kThreadPriorityNormal),
      tempHeapSize(kDefaultThreadTempHeapSize),
      name(nullptr),
      exitCode(0) {}

bool Thread::Run(ThreadEntryFunction entryFunction, void* entryUserData, size_t stackSize, uint64_t processorMask) {
  (void)processorMask;
  entry = entryFunction;
  userData = entryUserData;
  exitCode = 0;
  quitRequested.store(0, std::memory_order_seq_cst);
  running.store(1, std::memory_order_seq_cst);
  if (!OsCreateThread(ThreadEntry, this, stackSize, &handle, &threadId)) {
    running.store(0, std::memory_order_seq_cst);
    ENGINE_ERROR("Cannot create thread '%s'", NameForReports(name));
    return false;
  }
  return true;
}

void Thread::SetPriority(int32_t value) {
  if (priority.load(std::memory_order_relaxed) == value) return;
  priority.store(value, std::memory_order_relaxed);
  // threadId is 0 only in the moment between Run setting running and the thread existing; the
  // thread then applies the stored value itself.
  if (IsRunning() && threadId != 0) ApplyPriority(threadId, value);
}

void Thread::SignalQuit() { quitRequested.store(1, std::memory_order_seq_cst); }

void Thread::WaitForExit(bool signalQuit) {
  if (IsRunning() && signalQuit) SignalQuit();
  Join();
  running.store(0, std::memory_order_seq_cst);
}

void Thread::Join() {
  if (OsIsCurrentThread(handle)) {
    ENGINE_ERROR("Thread '%s' cannot join itself", NameForReports(name));
    return;
  }
  // Joining also waits for the short tail after the entry function (the heap release), which must
  // be over before the heaps are torn down; so it waits whether or not running is still set.
  if (handle != 0) {
    uint32_t result = 0;
    if (OsJoinThread(handle, &result)) exitCode = result;
    handle = 0;
  }
}

uint32_t ThreadEntry(void* parameter) {
  Thread* thread = static_cast<Thread*>(parameter);
  InitializeThreadHeap(thread->tempHeapSize);
  int32_t value = thread->priority.load(std::memory_order_relaxed);
  if (value != kThreadPriorityNormal) ApplyPriority(CurrentThreadId(), value);
  SetThreadNameForDebugger(CurrentThreadId(), thread->name);
  uint32_t result = thread->entry(thread->userData);
  // The owner may reuse or free the Thread once running is clear: nothing below touches it.
  thread->running.store(0, std::memory_order_seq_cst);
  ThreadHeapCleanup();
  return result;
}

void SetThreadNameForDebugger(uint32_t threadId, const char* name) {
  if (name == nullptr) return;
  OsSetThreadName(threadId, name);
}

void SleepSeconds(double seconds) {
  double milliseconds = seconds * 1000.0;
  if (!(milliseconds >= 1.0)) {
    OsYieldThread();
    return;
  }
  OsSleepMilliseconds(milliseconds >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(milliseconds));
}
