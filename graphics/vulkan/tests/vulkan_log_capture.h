// Collects the log lines written while it lives (and keeps them off the log).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"

// Installs a filter hook that formats each log line into a shared list, which tests then read or
// count. The hook is a plain function with no object to reach, so the list is static, and only one
// capture should live at a time.
class VulkanLogCapture {
 public:
  VulkanLogCapture() {
    Lines().clear();
    SetLogFilterHook(Keep);
  }
  ~VulkanLogCapture() { SetLogFilterHook(nullptr); }
  VulkanLogCapture(const VulkanLogCapture&) = delete;
  VulkanLogCapture& operator=(const VulkanLogCapture&) = delete;

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // How many lines contain text.
  static int CountContaining(const std::string& text) {
    int count = 0;
    // Adds 0 or 1 per line, so a line holding the text twice counts once.
    for (const std::string& line : Lines()) count += line.find(text) != std::string::npos;
    return count;
  }

 private:
  static bool Keep(int, const char* format, va_list arguments) {
    char line[1024];
    va_list copy;
    // vsnprintf uses up the list it is given, so it works on a copy and the caller's stays usable.
    // Lines are cut at 1023 characters.
    va_copy(copy, arguments);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    Lines().push_back(line);
    return false;
  }
};
