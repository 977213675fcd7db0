// Process-wide services the foundation relies on: thread identity, the main thread, the processor
// count and the real-time clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "platform/os/os_thread.h"

// The calling thread's platform id.
uint32_t CurrentThreadId();

// The id of the main thread. It starts as the process's initial thread (the one that runs the static
// constructors and main) and the start-up code records it again.
uint32_t GetMainThreadId();
void SetMainThreadId(uint32_t threadId);
namespace platform_services_detail {
// 0 until recorded: then the process's initial thread, whose id is the process id.
extern constinit std::atomic<uint32_t> gMainThreadId;
}  // namespace platform_services_detail
// GetMainThreadId's test without a call: the memory system asks on every medium allocation and free.
inline bool IsMainThread() {
  uint32_t main = platform_services_detail::gMainThreadId.load(std::memory_order_relaxed);
  return OsCurrentThreadId() == (main != 0 ? main : OsProcessId());
}

// Logical processors available to this process.
int GetProcessorCount();

// Seconds since the first call.
double GetElapsedRealTime();

// The system's text for an error number, as "code (text)".
// entry point for callers outside the engine that describe a system error code: nothing in game calls it.
CoreString GetSystemErrorText(int32_t code);
// The path with every '\' turned into '/'.
CoreString ToForwardSlashes(const char* path);
// Backslashes become slashes and trailing separators are dropped; out is the text before the last
// '/'. True when there was one and out is shorter than the trimmed path.
// entry point for callers outside the engine that want a path's parent folder: nothing in game calls it.
bool GetParentFolderPath(const char* path, CoreString& out);
// Grows the string with zero characters or cuts it to size.
// entry point for callers outside the engine that resize a string: nothing in game calls it.
bool ResizeString(CoreString& text, size_t size);
