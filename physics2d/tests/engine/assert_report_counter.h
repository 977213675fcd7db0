// Counts the assert reports raised while it lives (the pool's debug checks report that way).
#pragma once

#include <cstdint>

#include "foundation/reporting/report.h"

class AssertReportCounter {
 public:
  AssertReportCounter() {
    count_ = 0;
    AddReportListener(&AssertReportCounter::Listen);
  }
  ~AssertReportCounter() { RemoveReportListener(&AssertReportCounter::Listen); }
  AssertReportCounter(const AssertReportCounter&) = delete;
  AssertReportCounter& operator=(const AssertReportCounter&) = delete;
  int Count() const { return count_; }

 private:
  static void Listen(const CoreString*, const CoreString*, int32_t severity, uint8_t) {
    if (severity == kReportSeverityAssert) ++count_;
  }
  static inline int count_ = 0;
};
