// Reading memory of this process at addresses that may not be mapped, without faulting: the read
// goes through the kernel, which answers failure for an unreadable range. Safe in signal handlers.
#pragma once

#include <cstddef>

// Copies size bytes at address into out; false (out unchanged or partly written) when any byte of
// the range cannot be read.
bool OsReadMemory(const void* address, void* out, size_t size);
