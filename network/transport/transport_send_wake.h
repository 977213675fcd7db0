// How a caller's send reaches a transport worker that waits in poll: an event descriptor in the
// worker's poll set, written only while the worker waits and only when a connection that had nothing
// to send gets a message it may send at once. A stream of sends into a busy connection costs no
// system call; a message into an idle one leaves at once instead of at the worker's next update.
#pragma once

#include <atomic>
#include <cstdint>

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

 private:
  int handle = -1;
  std::atomic<uint8_t> waiting{0};
  std::atomic<uint8_t> nudged{0};
};
