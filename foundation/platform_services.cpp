// Interim forms until the thread layer lands.
#include "foundation/platform_services.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
// Starts as the process id, which on Linux is also the kernel thread id of the initial thread, so
// it matches CurrentThreadId there before SetMainThreadId is called.
std::atomic<uint32_t> gMainThreadId{static_cast<uint32_t>(getpid())};
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t GetMainThreadId() { return gMainThreadId.load(std::memory_order_relaxed); }
void SetMainThreadId(uint32_t threadId) { gMainThreadId.store(threadId, std::memory_order_relaxed); }
int GetProcessorCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }
double GetElapsedRealTime() { return 0.0; }
