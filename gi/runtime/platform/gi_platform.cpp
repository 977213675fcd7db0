#include "gi/runtime/platform/gi_platform.h"

#include <chrono>
#include <new>

#include "foundation/memory/memory_manager.h"

void GiWakeEvent::Create() {
  std::lock_guard<std::mutex> lock(handle.mutex);
  resetAfterWait = 1;
  handle.signalled = false;
  handle.created = true;
}

void GiWakeEvent::Destroy() {
  std::lock_guard<std::mutex> lock(handle.mutex);
  handle.created = false;
  handle.signalled = false;
  handle.raised.store(0);
}

void GiWakeEvent::Signal(uint8_t resetAfterWaitFlag) {
  const uint8_t raisedValue = static_cast<uint8_t>((resetAfterWaitFlag != 0 ? 1 : 0) + 1);
  // What the signaller wrote before (a command's index) must reach the waiter when this returns
  // early. The flag is read with a read-modify-write that leaves it as it is: when it finds the flag
  // still up, the waiter's lowering exchange comes after it in the flag's order of changes, reads
  // from it and so sees the data (release here, acquire there).
  if (handle.raised.fetch_or(0, std::memory_order_acq_rel) == raisedValue) return;
  std::lock_guard<std::mutex> lock(handle.mutex);
  if (!handle.created) return;
  resetAfterWait = resetAfterWaitFlag;
  handle.signalled = true;
  handle.raised.store(raisedValue);
  // Under the lock: the waiter cannot return (and free the event) before this call is done with it.
  handle.condition.notify_all();
}

void GiWakeEvent::Reset() {
  std::lock_guard<std::mutex> lock(handle.mutex);
  handle.signalled = false;
  // As in Wait: whoever resets and then looks at the work sees what a signaller that returned early
  // published.
  handle.raised.exchange(0, std::memory_order_acq_rel);
}

bool GiWakeEvent::Wait(uint32_t timeoutMilliseconds) {
  std::unique_lock<std::mutex> lock(handle.mutex);
  if (!handle.created) return false;
  if (timeoutMilliseconds == kGiWaitForever) {
    handle.condition.wait(lock, [this] { return handle.signalled; });
  } else if (!handle.condition.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                        [this] { return handle.signalled; })) {
    return false;
  }
  if (resetAfterWait != 0) {
    handle.signalled = false;
    // An exchange, not a store: it reads from a signaller's check above (see Signal).
    handle.raised.exchange(0, std::memory_order_acq_rel);
  }
  return true;
}

struct GiThreadRecord {
  OsThreadHandle os;
  GiThreadProcedure procedure;
  void* argument;
  OsSemaphore start;
  std::atomic<uint8_t> resumed;
  std::atomic<uint8_t> cancelled;
};

namespace {

uint32_t SuspendedThreadMain(void* parameter) {
  GiThreadRecord* record = static_cast<GiThreadRecord*>(parameter);
  OsSemaphoreWait(&record->start);
  if (record->cancelled.load() != 0) return 0;
  return record->procedure(record->argument);
}

}  // namespace

GiThreadHandle GiGetCurrentThread() { return GiThreadHandle{nullptr, OsCurrentThreadId()}; }

GiThreadHandle GiCreateThreadSuspended(GiThreadProcedure procedure, void* argument) {
  void* memory = AllocateTagged(sizeof(GiThreadRecord), alignof(GiThreadRecord), kMemoryTagDefault,
                                kAllocateNoFailureReport, __FILE__, __LINE__);
  if (memory == nullptr || procedure == nullptr) {
    if (memory != nullptr) FreeTagged(memory, kMemoryTagDefault);
    return GiThreadHandle{};
  }
  GiThreadRecord* record = new (memory) GiThreadRecord{};
  record->procedure = procedure;
  record->argument = argument;
  GiThreadHandle handle{record, 0};
  if (!OsSemaphoreInitialize(&record->start, 0)) {
    record->~GiThreadRecord();
    FreeTagged(memory, kMemoryTagDefault);
    return GiThreadHandle{};
  }
  if (!OsCreateThread(SuspendedThreadMain, record, 0, &record->os, &handle.id)) {
    OsSemaphoreDestroy(&record->start);
    record->~GiThreadRecord();
    FreeTagged(memory, kMemoryTagDefault);
    return GiThreadHandle{};
  }
  return handle;
}

bool GiSetThreadAffinity(GiThreadHandle thread, uint32_t mask) {
  if (thread.thread == nullptr) return false;
  return OsSetThreadAffinity(thread.thread->os, mask);
}

void GiResumeThread(GiThreadHandle thread) {
  if (thread.thread == nullptr || thread.thread->resumed.exchange(1) != 0) return;
  OsSemaphoreRelease(&thread.thread->start);
}

bool GiJoinThread(GiThreadHandle thread) {
  if (thread.thread == nullptr || thread.thread->os == 0) return false;
  const bool joined = OsJoinThread(thread.thread->os, nullptr);
  if (joined) thread.thread->os = 0;
  return joined;
}

void GiCloseThread(GiThreadHandle thread) {
  GiThreadRecord* record = thread.thread;
  if (record == nullptr) return;
  if (record->os != 0) {
    // Never resumed, or not joined: let it end without running and wait for it, so the record it
    // reads is not freed under it.
    if (record->resumed.exchange(1) == 0) {
      record->cancelled.store(1);
      OsSemaphoreRelease(&record->start);
    }
    OsJoinThread(record->os, nullptr);
  }
  OsSemaphoreDestroy(&record->start);
  record->~GiThreadRecord();
  FreeTagged(record, kMemoryTagDefault);
}

uint64_t GiTimerTicks() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {

uint32_t Bit(uint32_t word, int bit) { return (word >> bit) & 1u; }

}  // namespace

uint32_t GiCpuFeaturesFrom(const CpuidSource& source) {
  uint32_t registers[4] = {0, 0, 0, 0};
  source.cpuid(1, 0, registers);
  const uint32_t ecx = registers[2];
  const uint32_t edx = registers[3];
  uint32_t mask = 0;
  if (Bit(edx, 23)) mask |= kGiCpuMmx;
  if (Bit(edx, 25)) mask |= kGiCpuSse;
  if (Bit(edx, 26)) mask |= kGiCpuSse2;
  if (Bit(ecx, 0)) mask |= kGiCpuSse3;
  if (Bit(ecx, 9)) mask |= kGiCpuSsse3;
  if (Bit(ecx, 19)) mask |= kGiCpuSse41;
  if (Bit(ecx, 20)) mask |= kGiCpuSse42;
  const bool osxsave = Bit(ecx, 27) != 0;
  if (osxsave) {
    if (Bit(ecx, 28)) mask |= kGiCpuAvx;
    if (Bit(ecx, 12)) mask |= kGiCpuFma;
    if (Bit(ecx, 29)) mask |= kGiCpuF16c;
  }
  source.cpuid(0x80000000u, 0, registers);
  if (registers[0] >= 0x80000001u) {
    source.cpuid(0x80000001u, 0, registers);
    if (osxsave && Bit(registers[2], 16)) mask |= kGiCpuFma4;
  }
  return mask;
}

uint32_t GiCpuFeatures() { return GiCpuFeaturesFrom(GetHardwareCpuidSource()); }
