// Memory held by engine objects, by category. An object adds its own size into its category and asks
// what it owns to do the same through ReportOnce, so that an object with several holders is counted
// once; the caller sums the categories it wants.
#pragma once

#include <cstddef>
#include <cstdint>

// Categories of the first set.
constexpr uint32_t kMemoryCategoryNames = 0x2;
constexpr uint32_t kMemoryCategoryOutputObjects = 0x10;
constexpr uint32_t kMemoryCategoryVoices = 0x20;  // voices, the history block pool, channel and buffer pools
constexpr uint32_t kMemoryCategoryMixGroups = 0x40;
constexpr uint32_t kMemoryCategoryCodecs = 0x80;
constexpr uint32_t kMemoryCategoryFiles = 0x100;
constexpr uint32_t kMemoryCategorySounds = 0x200;
constexpr uint32_t kMemoryCategoryCapture = 0x400;
constexpr uint32_t kMemoryCategoryConnections = 0x2000;
constexpr uint32_t kMemoryCategoryEffectUnits = 0x4000;
constexpr uint32_t kMemoryCategoryOutputBuffers = 0x8000;
constexpr uint32_t kMemoryCategoryProfiling = 0x10000;
constexpr uint32_t kMemoryCategoryOutputs = 0x20000;
constexpr uint32_t kMemoryCategoryReverbAreas = 0x40000;
constexpr uint32_t kMemoryCategorySyncPoints = 0x200000;

constexpr int kMemoryReportFirstCount = 22;
constexpr int kMemoryReportSecondCount = 26;

struct MemoryReport {
  void Init();
  // Adds bytes to the counter of category (a single bit of the chosen set) and to the total; any
  // other category adds nothing. A null report does nothing.
  static void Add(MemoryReport* report, bool secondSet, uint32_t category, uint32_t bytes);
  // The sum of the counters whose bits are set in the masks.
  uint32_t Sum(uint32_t firstMask, uint32_t secondMask) const;

  uint32_t first[kMemoryReportFirstCount];
  uint32_t second[kMemoryReportSecondCount];
  uint32_t total;
};

// What an object reporting through ReportOnce provides: its reported flag and its own report, which
// adds its size and asks what it owns (with a null report it resets the flags of what it owns).
struct ReportedObject {
  virtual int32_t ReportMemory(MemoryReport* report) = 0;
  bool memoryReported = false;

 protected:
  ~ReportedObject() = default;
};

// With a null report: clears the object's flag and lets its report reset what it owns. With a report:
// nothing when the object was counted already; otherwise runs its report and marks it on success.
int32_t ReportOnce(ReportedObject* object, MemoryReport* report);

// The query of an object's memory: clears the flags of its tree, reports it into a fresh report,
// copies the counters to record when given and writes the masked sum to total (37 for a null total
// or object).
// entry point for tests' checks: an object tree's reported memory; game has no reader.
int32_t GetMemoryUse(ReportedObject* object, uint32_t firstMask, uint32_t secondMask, uint32_t* total,
                     MemoryReport* record);
