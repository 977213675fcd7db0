#include "foundation/threads/thread.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/os/os_time.h"

namespace {

// Nice values of the five priorities.
constexpr int kNiceOfPriority[] = {10, 5, 0, -5, -10};

const char* NameForReports(const char* name) { return name != nullptr ? name : "(unnamed)"; }

}  // namespace

int32_t GetPriorityOfNice(int niceValue) {
  int32_t best = kThreadPriorityLowest;
  for (int32_t value = kThreadPriorityLowest + 1; value <= kThreadPriorityHighest; ++value) {
    int distance = kNiceOfPriority[value] - niceValue;
    int bestDistance = kNiceOfPriority[best] - niceValue;
    if ((distance < 0 ? -distance : distance) < (bestDistance < 0 ? -bestDistance : bestDistance)) best = value;
  }
  return best;
}

int GetNiceOfPriority(int32_t value) { return kNiceOfPriority[value]; }

namespace {

// Brings the thread's nice value to the priority's and stores what is then in effect. A new thread
// starts with its creator's nice value, and without privileges a nice value only ever goes up (lower
// priority), so the request may be refused: the stored priority then follows the real one and the
// refusal is reported, so that nobody believes in a priority the thread does not have.
void ApplyPriority(Thread* thread, uint32_t threadId, int32_t value) {
  int target = kNiceOfPriority[value];
  if (OsGetThreadNice(threadId) == target || OsSetThreadNice(threadId, target)) {
    thread->priority.store(value, std::memory_order_relaxed);
    return;
  }
  int32_t effective = GetPriorityOfNice(OsGetThreadNice(threadId));
  thread->priority.store(effective, std::memory_order_relaxed);
  ENGINE_WARNING("Thread '%s' cannot take priority %d without privileges; it keeps priority %d",
                 NameForReports(thread->name), value, effective);
}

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
  // A second start would overwrite the handle of the first thread, which could then never be joined.
  if (handle != 0 || IsRunning()) {
    ENGINE_ERROR("Thread '%s' is already running or not yet joined; it is not started again", NameForReports(name));
    return false;
  }
  entry = entryFunction;
  userData = entryUserData;
  exitCode = 0;
  quitRequested.store(0, std::memory_order_seq_cst);
  running.store(1, std::memory_order_seq_cst);
  if (!OsCreateThread(ThreadEntry, this, stackSize, &handle, &threadId, processorMask)) {
    running.store(0, std::memory_order_seq_cst);
    ENGINE_ERROR("Cannot create thread '%s'", NameForReports(name));
    return false;
  }
  // Named from here too, so that whoever lists the process's threads after Run sees the name even
  // before the new thread has been scheduled to name itself.
  SetThreadNameForDebugger(threadId, name);
  return true;
}

void Thread::SetPriority(int32_t value) {
  if (value < kThreadPriorityLowest || value > kThreadPriorityHighest) {
    ENGINE_ERROR("Thread priority %d is out of range", value);
    return;
  }
  // threadId is 0 only in the moment between Run setting running and the thread existing; the
  // thread then applies the stored value itself.
  if (IsRunning() && threadId != 0) {
    ApplyPriority(this, threadId, value);
  } else {
    priority.store(value, std::memory_order_relaxed);
  }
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
  // Applied also at normal priority: the thread inherited its creator's nice value.
  ApplyPriority(thread, CurrentThreadId(), thread->priority.load(std::memory_order_relaxed));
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
