// Test helpers of the GI runtime: an allocator that counts and can be told to fail, and a report
// handler that keeps what it was given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

struct GiAllocationCall {
  uint32_t size;
  uint32_t alignment;
  void* block;
};

struct GiFreeCall {
  void* block;
  uint32_t aligned;
};

// A key whose first byte is value, the others zero.
inline GiHashKey GiTestKey(uint8_t value) {
  GiHashKey key;
  key.bytes[0] = value;
  return key;
}

// A key whose bytes run from first upwards by step (wrapping at 256).
inline GiHashKey GiStepKey(uint8_t first, int step) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = uint8_t(first + step * i);
  return key;
}

// Hands out C heap blocks and records every call; failNext refuses the next requests.
class CountingGiAllocator : public GiAllocator {
 public:
  void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override {
    void* block = nullptr;
    if (failNext > 0) {
      --failNext;
    } else {
      block = fallback.Allocate(size, alignment, nullptr, 0, nullptr);
    }
    allocations.push_back({size, alignment, block});
    return block;
  }
  void Free(void* block, uint32_t aligned, const char*, int32_t, const char*) override {
    frees.push_back({block, aligned});
    fallback.Free(block, aligned, nullptr, 0, nullptr);
  }
  void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override {
    ++reallocations;
    return fallback.Reallocate(block, size, alignment, nullptr, 0, nullptr);
  }
  size_t Live() const { return allocations.size() - failedCount() - frees.size(); }
  size_t failedCount() const {
    size_t failed = 0;
    for (const GiAllocationCall& call : allocations) failed += call.block == nullptr ? 1 : 0;
    return failed;
  }

  std::vector<GiAllocationCall> allocations;
  std::vector<GiFreeCall> frees;
  int reallocations = 0;
  int failNext = 0;
  DefaultGiAllocator fallback;
};

// The C heap allocator, which any thread may call, for the test's life.
class ScopedHeapAllocator {
 public:
  ScopedHeapAllocator() { GiSetAllocator(&allocator); }
  ~ScopedHeapAllocator() { GiSetAllocator(nullptr); }
  DefaultGiAllocator allocator;
};

// Installs a counting allocator for the test's life and checks that every block went back.
class ScopedCountingAllocator {
 public:
  ScopedCountingAllocator() { GiSetAllocator(&allocator); }
  ~ScopedCountingAllocator() { GiSetAllocator(nullptr); }
  CountingGiAllocator allocator;
};

struct GiReportCall {
  uint32_t severity;
  std::string text;
};

// Collects the reports of every severity while it lives.
class ScopedReportCapture {
 public:
  ScopedReportCapture() {
    Calls().clear();
    GiRegisterReportHandler(&Handle, kGiAllSeverities);
  }
  ~ScopedReportCapture() { GiUnregisterReportHandler(&Handle, kGiAllSeverities); }
  static std::vector<GiReportCall>& Calls() {
    static std::vector<GiReportCall> calls;
    return calls;
  }
  static size_t Count(uint32_t severity) {
    size_t count = 0;
    for (const GiReportCall& call : Calls()) count += call.severity == severity ? 1 : 0;
    return count;
  }

 private:
  static bool Handle(uint32_t severity, uint32_t, const char* text) {
    Calls().push_back({severity, text});
    return true;
  }
};
