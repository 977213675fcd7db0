// Reports (through the report handler) and log lines captured without allocating, for the memory
// manager's own tests: the capture works while allocations fail on purpose and whichever heaps
// serve the program. The first kMaxReports reports are kept and every one is counted; the log lines
// go to one fixed buffer and are kept off the log.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"

struct FixedCapturedReport {
  uint32_t flags;
  char text[4096];
};

class FixedReportCapture {
 public:
  static constexpr int kMaxReports = 8;

  FixedReportCapture() {
    count_ = 0;
    logLength_ = 0;
    log_[0] = 0;
  }

  // Every report made while the capture lives, kept or not.
  int Total() const { return count_.load(); }
  // The reports kept, in order: At(0) to At(Count() - 1).
  int Count() const { return std::min(count_.load(), kMaxReports); }
  const FixedCapturedReport& At(int index) const { return reports_[index]; }
  // The last report kept; one without flags or text when there is none.
  const FixedCapturedReport& Last() const {
    static const FixedCapturedReport kNone{0, {}};
    return Count() == 0 ? kNone : reports_[Count() - 1];
  }
  // The text of the first kept report with these flags, or null.
  const char* Find(uint32_t flags) const {
    for (int i = 0; i < Count(); ++i) {
      if (reports_[i].flags == flags) return reports_[i].text;
    }
    return nullptr;
  }
  std::string Log() const { return std::string(log_, logLength_); }

 private:
  static void Record(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    const int index = count_.fetch_add(1);
    if (index >= kMaxReports) return;
    reports_[index].flags = flags;
    std::snprintf(reports_[index].text, sizeof reports_[index].text, "%s", text);
  }
  static bool RecordLine(int, const char* format, va_list arguments) {
    if (logLength_ < sizeof log_ - 1) {
      const int length = std::vsnprintf(log_ + logLength_, sizeof log_ - logLength_, format, arguments);
      if (length > 0) logLength_ = std::min(logLength_ + static_cast<size_t>(length), sizeof log_ - 1);
    }
    return false;
  }

  ScopedReportHooks hooks_{Record, RecordLine};
  static inline FixedCapturedReport reports_[kMaxReports];
  static inline std::atomic<int> count_{0};
  static inline char log_[0x4000];
  static inline size_t logLength_ = 0;
};
