// Process-wide services the foundation relies on: thread identity, the main thread, the processor
// count and the real-time clock.
#pragma once

#include <cstdint>

// The calling thread's platform id.
uint32_t CurrentThreadId();

// The id of the main thread. It starts as the process's initial thread (the one that runs the static
// constructors and main) and the start-up code records it again.
uint32_t GetMainThreadId();
void SetMainThreadId(uint32_t threadId);
inline bool IsMainThread() { return CurrentThreadId() == GetMainThreadId(); }

// Logical processors available to this process.
int GetProcessorCount();

// Seconds since the first call.
double GetElapsedRealTime();
