// How a caller's send reaches a transport worker that waits in poll: an event descriptor in the
// worker's poll set, written only while the worker waits and only when a connection that had nothing
// to send gets a message it may send at once. A stream of sends into a busy connection costs no
// system call; a message into an idle one leaves at once instead of at the worker's next update.
// Beside it, the worker's step lock: the worker holds it for all its work on its hosts and lets go of
// it only while it waits, so that a caller who takes it may run an idle connection's send step on
// its own thread, and the worker need not be woken (nor wait for a processor) for that packet.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

class TransportSendWake {
 public:
  TransportSendWake();
  ~TransportSendWake();
  TransportSendWake(const TransportSendWake&) = delete;
  TransportSendWake& operator=(const TransportSendWake&) = delete;

  // -1 when the descriptor could not be made (reported); the worker then keeps its update pace.
  int Handle() const { return handle; }
  // Any thread: asks for a send pass; the descriptor is written only when the worker waits.
  void Nudge();
  // Worker, before it waits: false when a pass is asked for already, so the worker must not wait.
  bool BeginWait();
  // Worker, after its wait (or at a polled step, which never waits): empties the descriptor when poll
  // found it readable; true when a send pass was asked for (the request is taken).
  bool EndWait(bool readable);

  // The worker around its step (re-entrant, so that a caller who steps a polled service may send).
  void EnterStep() { OsMutexLock(&stepLock); }
  void LeaveStep() { OsMutexUnlock(&stepLock); }
  // Caller: true when the worker waits (or is between steps) and the step lock is now the caller's.
  bool TryEnterStep() { return OsMutexTryLock(&stepLock); }

 private:
  OsMutex stepLock;
  int handle = -1;
  std::atomic<uint8_t> waiting{0};
  std::atomic<uint8_t> nudged{0};
};
