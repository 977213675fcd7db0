#include "network/transport/transport_send_wake.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "foundation/reporting/report.h"
#include "network/transport/transport_socket.h"

TransportSendWake::TransportSendWake() : handle(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  OsMutexInitialize(&stepLock);
  if (handle < 0) ENGINE_ERROR("Transport: the worker's send wake could not be made: %s", FormatSocketError(errno));
}

TransportSendWake::~TransportSendWake() {
  if (handle >= 0) close(handle);
  OsMutexDestroy(&stepLock);
}

void TransportSendWake::Nudge() {
  // Only the first request until the worker takes it decides whether to write; the worker's own
  // check of the flag before it waits pairs with the check of waiting here, so that either the worker
  // sees the request or this sees the worker waiting.
  if (nudged.exchange(1, std::memory_order_seq_cst) != 0) return;
  if (waiting.load(std::memory_order_seq_cst) == 0 || waiting.exchange(0, std::memory_order_seq_cst) == 0) return;
  if (handle < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes the worker; nothing else can fail on a valid descriptor.
  if (write(handle, &one, sizeof(one)) < 0 && errno != EAGAIN) {
    LogFormatted("Transport: the worker's send wake could not be written: %s\n", FormatSocketError(errno));
  }
}

bool TransportSendWake::BeginWait() {
  waiting.store(1, std::memory_order_seq_cst);
  if (nudged.load(std::memory_order_seq_cst) == 0) return true;
  waiting.store(0, std::memory_order_seq_cst);
  return false;
}

bool TransportSendWake::EndWait(bool readable) {
  waiting.store(0, std::memory_order_seq_cst);
  if (readable && handle >= 0) {
    uint64_t count = 0;
    if (read(handle, &count, sizeof(count)) < 0 && errno != EAGAIN) {
      LogFormatted("Transport: the worker's send wake could not be read: %s\n", FormatSocketError(errno));
    }
  }
  return nudged.exchange(0, std::memory_order_seq_cst) != 0;
}
