// Engine threads. Every engine thread is started through Thread, which gives it a name, a priority
// and its own temporary stack heap, and lets its owner ask it to quit and wait for its end. Also the
// thread-level sleep and the naming of threads for debuggers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/system/platform_services.h"
#include "platform/os/os_thread.h"

// The thread's body; its result becomes the thread's exit code.
using ThreadEntryFunction = uint32_t (*)(void* userData);

// Thread priorities, lowest to highest; other values are not to be passed.
constexpr int32_t kThreadPriorityLowest = 0;
constexpr int32_t kThreadPriorityBelowNormal = 1;
constexpr int32_t kThreadPriorityNormal = 2;
constexpr int32_t kThreadPriorityAboveNormal = 3;
constexpr int32_t kThreadPriorityHighest = 4;

constexpr uint32_t kDefaultThreadTempHeapSize = 0x10000;

class Thread {
 public:
  // Not started, priority normal, a 64 KiB temporary heap.
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread running entry(userData) on a stack of stackSize bytes (0: the default). A
  // non-zero processor mask (bit i: processor i) pins the thread before it starts, to those of its
  // processors this process may use (none of them: not pinned). False, with an error reported and running cleared, when
  // the platform could not create the thread; false, with an error reported and nothing changed,
  // while an earlier start is running or not yet joined.
  bool Run(ThreadEntryFunction entry, void* userData, size_t stackSize = 0, uint64_t processorMask = 0);
  // Applies the priority at once while the thread runs, else when it starts. When the platform
  // refuses it (raising priority needs privileges) a warning is reported and the priority stored is
  // the one the thread really has.
  void SetPriority(int32_t value);
  // Asks the entry function, which polls IsQuitRequested, to return.
  void SignalQuit();
  // Optionally asks the thread to quit, then joins it.
  void WaitForExit(bool signalQuit);
  // Waits for the thread's end, keeps its exit code and releases it. From the thread itself this is
  // reported as an error and does not wait.
  void Join();

  bool IsRunning() const { return running.load(std::memory_order_acquire) != 0; }
  bool IsQuitRequested() const { return quitRequested.load(std::memory_order_acquire) != 0; }

  OsThreadHandle handle;                // 0 when not started or after Join
  uint32_t threadId;                    // the platform id, written by thread creation
  void* userData;                       // argument of the entry function
  ThreadEntryFunction entry;
  std::atomic<uint8_t> running;         // 1 from Run until the entry function has returned
  std::atomic<uint8_t> quitRequested;   // set by SignalQuit
  std::atomic<int32_t> priority;        // kThreadPriorityLowest..kThreadPriorityHighest
  uint32_t tempHeapSize;                // bytes of the thread's temporary stack heap
  const char* name;                     // shown to debuggers; not owned
  uint32_t exitCode;                    // the entry function's result, kept by Join; 0 from Run until then
};

// The priority whose nice value is nearest to niceValue (the lower priority on a tie), and the nice
// value of a priority.
int32_t GetPriorityOfNice(int niceValue);
// entry point for tests' checks: the nice value a priority maps to; game has no reader.
int GetNiceOfPriority(int32_t value);

// The start routine of every Thread (the parameter is the Thread): heap, priority and name, then the
// entry function, then the heaps are released. Returns the entry's result.
uint32_t ThreadEntry(void* thread);

// Names a thread of this process for debuggers and system tools (kept to 15 bytes). Null does
// nothing.
void SetThreadNameForDebugger(uint32_t threadId, const char* name);

// Sleeps for the given seconds, truncated to whole milliseconds; 0 gives up the rest of the time
// slice.
void SleepSeconds(double seconds);
