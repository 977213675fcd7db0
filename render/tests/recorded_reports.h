// Test helper: the reports render's fixtures record, text and flags, in one list from
// StartRecordingReports on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"

struct RecordedReport {
  std::string text;
  uint32_t flags;
};

// The list the handler records into.
inline std::vector<RecordedReport>& RecordedReportList() {
  static std::vector<RecordedReport> reports;
  return reports;
}

inline void RecordReportInList(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t,
                               intptr_t) {
  RecordedReportList().push_back({text, flags});
}

// Clears the list and installs the handler that records into it.
inline void StartRecordingReports() {
  RecordedReportList().clear();
  SetReportHandler(&RecordReportInList);
}

// How many of reports carry any of flags.
inline size_t CountReports(const std::vector<RecordedReport>& reports, uint32_t flags) {
  size_t count = 0;
  for (const RecordedReport& report : reports) count += (report.flags & flags) != 0 ? 1 : 0;
  return count;
}
