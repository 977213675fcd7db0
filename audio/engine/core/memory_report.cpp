/*
 * Counts an object tree's memory by category. GetMemoryUse walks the tree twice through
 * ReportOnce, first with a null report to clear the marks, then with a real one to count, and sums
 * the counters its masks select.
 */
#include "audio/engine/core/memory_report.h"

#include <cstring>

#include "audio/engine/core/audio_result.h"

namespace {

// The bit index of a single-bit category below limit, or -1.
int SingleBitIndex(uint32_t category, int limit) {
  // 0x20 gives index 5; 0x30 has two bits and gives -1.
  if (category == 0 || (category & (category - 1)) != 0) return -1;
  int index = __builtin_ctz(category);
  return index < limit ? index : -1;
}

}  // namespace

void MemoryReport::Init() { std::memset(this, 0, sizeof(*this)); }

void MemoryReport::Add(MemoryReport* report, bool secondSet, uint32_t category, uint32_t bytes) {
  if (report == nullptr) return;
  int index = SingleBitIndex(category, secondSet ? kMemoryReportSecondCount : kMemoryReportFirstCount);
  if (index < 0) return;
  (secondSet ? report->second : report->first)[index] += bytes;
  report->total += bytes;
}

uint32_t MemoryReport::Sum(uint32_t firstMask, uint32_t secondMask) const {
  uint32_t sum = 0;
  for (int i = 0; i < kMemoryReportFirstCount; ++i)
    if ((firstMask >> i) & 1u) sum += first[i];
  for (int i = 0; i < kMemoryReportSecondCount; ++i)
    if ((secondMask >> i) & 1u) sum += second[i];
  return sum;
}

int32_t ReportOnce(ReportedObject* object, MemoryReport* report) {
  if (object == nullptr) return kAudioOk;
  if (report == nullptr) {
    object->memoryReported = false;
    return object->ReportMemory(nullptr);
  }
  if (object->memoryReported) return kAudioOk;
  int32_t result = object->ReportMemory(report);
  // Marked only after success, so an object whose report failed can be reported again.
  if (result == kAudioOk) object->memoryReported = true;
  return result;
}

int32_t GetMemoryUse(ReportedObject* object, uint32_t firstMask, uint32_t secondMask, uint32_t* total,
                     MemoryReport* record) {
  if (total == nullptr || object == nullptr) return kAudioInvalidArgument;
  *total = 0;
  MemoryReport local;
  local.Init();
  // Marks left by an earlier query would make the second walk skip those objects and come out
  // short.
  int32_t result = ReportOnce(object, nullptr);
  if (result != kAudioOk) return result;
  result = ReportOnce(object, &local);
  if (result != kAudioOk) return result;
  // Reached only when both walks succeeded; after a failure the record is untouched and the total
  // is 0.
  if (record != nullptr) *record = local;
  *total = local.Sum(firstMask, secondMask);
  return kAudioOk;
}
