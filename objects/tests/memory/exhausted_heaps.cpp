#include "objects/tests/memory/exhausted_heaps.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "platform/os/system_allocator.h"

namespace {

constexpr size_t kReportTextBytes = 8192;
int32_t gErrors = 0;
char gReportTexts[kReportTextBytes];
size_t gReportTextLength = 0;

void CountReport(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
  const ReportSeverity severity = GetReportSeverity(flags);
  if (severity == kReportSeverityError || severity == kReportSeverityException) ++gErrors;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (gReportTextLength + length + 1 < kReportTextBytes) {
    std::memcpy(gReportTexts + gReportTextLength, text, length);
    gReportTextLength += length;
    gReportTexts[gReportTextLength++] = '\n';
    gReportTexts[gReportTextLength] = '\0';
  }
}

bool RefuseEverything(size_t, void*) { return true; }

}  // namespace

ExhaustedHeaps::ExhaustedHeaps() {
  gErrors = 0;
  gReportTextLength = 0;
  gReportTexts[0] = '\0';
  SetSystemAllocationFailureHook(&RefuseEverything, nullptr);
  // The group's regions first, so that every block the thread's temporary heap hands out afterwards is
  // its own (it falls back to tag 3 when full) and goes back to it under tag 1.
  Take(kMemoryTagFallback);
  Take(kMemoryTagThreadTemp);
  SetReportHandler(&CountReport);
}

void ExhaustedHeaps::Take(MemoryTag tag) {
  // Every power of two down to the small blocks: blocks a heap keeps ready for one size class (its
  // exact-size lists and thread bins) serve only requests near that size.
  for (size_t size : {size_t{1} << 20, size_t{1} << 16, size_t{1} << 15, size_t{1} << 14, size_t{1} << 13,
                      size_t{1} << 12, size_t{1} << 11, size_t{1} << 10, size_t{512}, size_t{256}, size_t{160}}) {
    while (void* block = AllocateTagged(size, 16, tag, kAllocateNoFailureReport, __FILE__, __LINE__)) {
      Held* held = static_cast<Held*>(block);
      *held = {held_, tag};
      held_ = held;
    }
  }
}

ExhaustedHeaps::~ExhaustedHeaps() {
  SetReportHandler(nullptr);
  // Newest first, as the temporary heap wants.
  while (held_ != nullptr) {
    Held* next = held_->next;
    FreeTagged(held_, held_->tag);
    held_ = next;
  }
  SetSystemAllocationFailureHook(nullptr, nullptr);
}

int32_t ExhaustedHeaps::GetErrorCount() const { return gErrors; }

bool ExhaustedHeaps::SawReportContaining(const char* text) const { return std::strstr(gReportTexts, text) != nullptr; }
