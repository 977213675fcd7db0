// Fuzz targets of the session layer: reports and log lines dropped, once per process, so that a run
// prints only what the fuzzer itself says.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/reporting/report.h"

inline void DropReportsOnce() {
  static const bool quiet = [] {
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    return true;
  }();
  (void)quiet;
}
