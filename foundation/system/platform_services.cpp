/*
 * Wraps the platform's thread, clock and error calls and adds small path and string helpers. The
 * recorded main thread id is shared by all threads through a relaxed atomic, which is enough
 * because no other data is published with it.
 */
#include "foundation/system/platform_services.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/files/os_files.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

// Constant initialisation keeps this right for static constructors that run before this file's.
constinit std::atomic<uint32_t> platform_services_detail::gMainThreadId{0};

uint32_t CurrentThreadId() { return OsCurrentThreadId(); }

uint32_t GetMainThreadId() {
  uint32_t id = platform_services_detail::gMainThreadId.load(std::memory_order_relaxed);
  return id != 0 ? id : OsProcessId();
}

void SetMainThreadId(uint32_t threadId) {
  platform_services_detail::gMainThreadId.store(threadId, std::memory_order_relaxed);
}

int GetProcessorCount() { return OsProcessorCount(); }

double GetElapsedRealTime() {
  // Set during the first call, before the second clock reading, so that call returns nearly 0.
  static const uint64_t start = OsMonotonicNanoseconds();
  return static_cast<double>(OsMonotonicNanoseconds() - start) * 1e-9;
}

CoreString GetSystemErrorText(int32_t code) {
  std::string text = OsDescribeErrno(code);
  char line[320];
  // A description too long for the buffer is cut, still zero-terminated.
  std::snprintf(line, sizeof line, "%d (%s)", code, text.c_str());
  return CoreString(line);
}

CoreString ToForwardSlashes(const char* path) {
  CoreString out(path != nullptr ? path : "");
  for (size_t i = 0; i < out.Size(); ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

bool GetParentFolderPath(const char* path, CoreString& out) {
  CoreString trimmed = ToForwardSlashes(path);
  size_t length = trimmed.Size();
  while (length > 0 && trimmed[length - 1] == '/') --length;
  // For "a\b/" length is 3 and slash becomes 2, so out is "a". "/a" gives an empty out and true;
  // "a" and "/" give false.
  size_t slash = length;
  while (slash > 0 && trimmed[slash - 1] != '/') --slash;
  if (slash == 0) {
    out.Reset();
    return false;
  }
  out.Assign(trimmed.CStr(), slash - 1);
  return slash - 1 < length;
}

bool ResizeString(CoreString& text, size_t size) { return text.Resize(size, '\0'); }
