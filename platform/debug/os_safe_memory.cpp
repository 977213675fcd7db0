/*
 * Has the kernel copy from the process's own pid and accepts only a full-length transfer.
 */
#include "platform/debug/os_safe_memory.h"

#include <sys/uio.h>
#include <unistd.h>

bool OsReadMemory(const void* address, void* out, size_t size) {
  if (size == 0) return true;
  iovec local{out, size};
  iovec remote{const_cast<void*>(address), size};
  ssize_t read = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  // An error (-1) and a short count both differ from size.
  return read == static_cast<ssize_t>(size);
}
