// Test helpers: a scope that routes reports and log lines to hooks of its own, one that collects the
// reports made inside it (and keeps their lines off the log), one that collects the log lines
// written inside it, and one that makes every system allocation above a size fail.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "platform/os/system_allocator.h"

struct CapturedReport {
  std::string text;
  uint32_t flags;
  int32_t contextObjectId;
  int32_t line;  // the source line the report names
};

// Sends the reports to handler and the log lines to filter while it lives; both go back to the
// defaults after.
class ScopedReportHooks {
 public:
  ScopedReportHooks(ReportHandler handler, LogFilterHook filter) {
    SetReportHandler(handler);
    SetLogFilterHook(filter);
  }
  ~ScopedReportHooks() {
    SetReportHandler(nullptr);
    SetLogFilterHook(nullptr);
  }
  ScopedReportHooks(const ScopedReportHooks&) = delete;
  ScopedReportHooks& operator=(const ScopedReportHooks&) = delete;
};

class ReportCapture {
 public:
  using Report = CapturedReport;
  ReportCapture() : reports(Reports()) { Reports().clear(); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  static std::vector<CapturedReport>& Reports() {
    static std::vector<CapturedReport> reports;
    return reports;
  }
  size_t Count() const { return Reports().size(); }
  // The text of the last report, empty when there is none.
  std::string Last() const { return Reports().empty() ? std::string() : Reports().back().text; }
  void Clear() { Reports().clear(); }
  // The reports raised while this scope lives, in order.
  std::vector<CapturedReport>& reports;

 private:
  static void Record(const char* text, int32_t, const char*, int32_t line, uint32_t flags, int32_t contextObjectId,
                     int32_t, intptr_t) {
    Reports().push_back({text != nullptr ? text : "", flags, contextObjectId, line});
  }
  static bool DropLine(int, const char*, va_list) { return false; }
  ScopedReportHooks hooks_{Record, DropLine};
};

// Collects the log lines written while it lives.
class LogLineCapture {
 public:
  LogLineCapture() {
    Lines().clear();
    SetLogFilterHook(Record);
  }
  ~LogLineCapture() { SetLogFilterHook(nullptr); }
  LogLineCapture(const LogLineCapture&) = delete;
  LogLineCapture& operator=(const LogLineCapture&) = delete;
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  size_t CountContaining(const char* text) const {
    size_t count = 0;
    for (const std::string& line : Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

 private:
  static bool Record(int, const char* format, va_list arguments) {
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    vsnprintf(line, sizeof(line), format, copy);
    va_end(copy);
    Lines().push_back(line);
    return false;
  }
};

class FailAllocationsAbove {
 public:
  explicit FailAllocationsAbove(size_t limit) : limit_(limit) { SetSystemAllocationFailureHook(Fail, &limit_); }
  ~FailAllocationsAbove() { SetSystemAllocationFailureHook(nullptr, nullptr); }
  FailAllocationsAbove(const FailAllocationsAbove&) = delete;
  FailAllocationsAbove& operator=(const FailAllocationsAbove&) = delete;

 private:
  static bool Fail(size_t size, void* limit) { return size > *static_cast<size_t*>(limit); }
  size_t limit_;
};
