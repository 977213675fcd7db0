#include "platform/os/os_stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int OsCaptureReturnAddresses(void** addresses, int capacity, const void* firstReturnAddress) {
  if (capacity <= 0) return 0;
  int captured = backtrace(addresses, capacity);
  // The frames of the capture itself (this function, and a sanitizer's interceptor when there is
  // one) come first: drop everything above the requested frame.
  for (int i = 0; i < captured; ++i) {
    if (addresses[i] != firstReturnAddress) continue;
    std::memmove(addresses, addresses + i, static_cast<size_t>(captured - i) * sizeof(void*));
    return captured - i;
  }
  return 0;
}

size_t OsDescribeReturnAddress(void* address, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  // A return address can lie just past the end of its function (a call that does not return): look
  // up the byte before it.
  uintptr_t lookup = reinterpret_cast<uintptr_t>(address) - 1;
  Dl_info info;
  int written;
  if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0) {
    written = std::snprintf(buffer, capacity, "%p", address);
  } else {
    const char* module = info.dli_fname != nullptr ? info.dli_fname : "?";
    const char* slash = std::strrchr(module, '/');
    if (slash != nullptr) module = slash + 1;
    if (info.dli_sname != nullptr) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
      written = std::snprintf(buffer, capacity, "%s+0x%zx (%s) [%p]", name,
                              static_cast<size_t>(reinterpret_cast<uintptr_t>(address) -
                                                  reinterpret_cast<uintptr_t>(info.dli_saddr)),
                              module, address);
      std::free(demangled);
    } else {
      written = std::snprintf(buffer, capacity, "%s+0x%zx [%p]", module,
                              static_cast<size_t>(reinterpret_cast<uintptr_t>(address) -
                                                  reinterpret_cast<uintptr_t>(info.dli_fbase)),
                              address);
    }
  }
  if (written < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(written) < capacity ? static_cast<size_t>(written) : capacity - 1;
}
