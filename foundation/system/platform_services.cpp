#include "foundation/system/platform_services.h"

#include <atomic>

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

namespace {
// 0 until recorded: then the process's initial thread, whose id is the process id. Constant
// initialisation keeps this right for static constructors that run before this file's.
std::atomic<uint32_t> gMainThreadId{0};
}  // namespace

uint32_t CurrentThreadId() { return OsCurrentThreadId(); }

uint32_t GetMainThreadId() {
  uint32_t id = gMainThreadId.load(std::memory_order_relaxed);
  return id != 0 ? id : OsProcessId();
}

void SetMainThreadId(uint32_t threadId) { gMainThreadId.store(threadId, std::memory_order_relaxed); }

int GetProcessorCount() { return OsProcessorCount(); }

double GetElapsedRealTime() {
  static const uint64_t start = OsMonotonicNanoseconds();
  return static_cast<double>(OsMonotonicNanoseconds() - start) * 1e-9;
}
