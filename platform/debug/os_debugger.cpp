/*
 * Reads the tracer's process id from the kernel's status text, and raises SIGTRAP only when there
 * is one.
 */
#include "platform/debug/os_debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool OsIsDebuggerPresent() {
  FILE* status = std::fopen("/proc/self/status", "r");
  // An unreadable status counts as no debugger, so OsBreakIntoDebugger then does nothing.
  if (status == nullptr) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}

void OsBreakIntoDebugger() {
  if (OsIsDebuggerPresent()) std::raise(SIGTRAP);
}
