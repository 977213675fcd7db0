// The transport worker: one thread per service that owns the sockets of its hosts, runs their
// receive and update steps in one of three reactor modes and sleeps on a semaphore while it serves
// nothing. The caller thread reaches it through the command and reply queues and WakeWorker, and
// while the worker waits it may take the worker's step lock to send or receive for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/thread.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_queues.h"
#include "network/transport/transport_send_wake.h"
#include "network/transport/transport_settings.h"
#include "platform/os/os_thread.h"

class TransportWorker {
 public:
  TransportWorker(const TransportSettings& settings, TransportPools* pools);
  ~TransportWorker();
  TransportWorker(const TransportWorker&) = delete;
  TransportWorker& operator=(const TransportWorker&) = delete;

  // Starts the thread (not in reactor mode 2, where the owner calls Step itself).
  bool StartWorker();
  void StopWorker();
  void WakeWorker();
  void ClearWorkPending();
  // One pass: host commands, the reactor step of the mode.
  void Step();

  // Caller thread, when it finds nothing to receive: reads what waits on the sockets of the hosts
  // this thread serves, here and now, when the thread waits in poll (true when it could); the
  // datagram that ends its wait then needs no wake of the worker, nor its wait for a processor,
  // before the caller sees it.
  bool ReceiveFromCaller();
  // Caller thread: queues a host's add (state 1) or remove (state 2) command and wakes the worker.
  bool QueueHostCommand(TransportHost* host, uint32_t hostState);
  // Caller thread: the next host the worker has answered, or null.
  TransportHost* TakeReply();
  // Caller thread, once: the service's broadcast sender and its addresses, stepped from then on.
  void ServeBroadcast(struct BroadcastSender* sender, const uint32_t* addresses, uint32_t count);
  // Caller thread: the service's websocket host, served from the next step on until its
  // stopRequested is set; the worker then releases it and signals its semaphore.
  void ServeWebsocket(struct WebsocketHost* host);
  bool ServesWebsocket() const { return websocket.load(std::memory_order_acquire) != nullptr; }

  bool IsThreadRunning() const { return thread.IsRunning(); }
  uint32_t ThreadId() const { return thread.threadId; }
  double StepTime() const { return stepTime.load(std::memory_order_relaxed); }
  uint32_t EndpointCount() const { return endpointCount; }
  // Passes run and wakes asked for since the start; a worker with nothing to serve adds to neither.
  uint64_t StepCount() const { return stepCount.load(std::memory_order_relaxed); }
  uint64_t WakeCount() const { return wakeCount.load(std::memory_order_relaxed); }
  // Asleep on its semaphore with no work asked for: it runs no pass until the next wake.
  bool IsIdle() const;

 private:
  static uint32_t Entry(void* worker);
  void Loop();
  void Sleep();
  void DrainCommands();
  void ReceiveAll(int32_t* budget, uint32_t now);
  void UpdateAll(uint32_t now);
  void SendPassAll(uint32_t now);
  void SmoothStepTime(double startMs);
  void StepSelect();
  void StepFixedRate();
  void StepPolled();

  TransportSettings settings;
  TransportPools* pools;
  HostEndpoint* endpointsHead = nullptr;
  HostEndpoint* endpointsTail = nullptr;
  uint32_t endpointCount = 0;
  SpscQueue commands{16};
  SpscQueue replies{16};
  std::atomic<uint8_t> stopping{0};
  std::atomic<uint8_t> workPending{0};
  std::atomic<uint8_t> waiting{0};
  std::atomic<uint64_t> stepCount{0};
  std::atomic<uint64_t> wakeCount{0};
  Thread thread;
  OsSemaphore semaphore;
  // Reactor mode 0 waits on it beside the sockets, so that a send into an idle connection goes out at
  // once rather than at the next update.
  TransportSendWake sendWake;
  uint8_t semaphoreReady = 0;
  int32_t waitMs = 10000;
  uint32_t lastUpdateTime;
  std::atomic<double> stepTime{0};
  uint8_t mode;
  void StepWebsocket();
  std::atomic<struct BroadcastSender*> broadcastSender{nullptr};
  std::atomic<struct WebsocketHost*> websocket{nullptr};
  const uint32_t* broadcastAddresses = nullptr;
  uint32_t broadcastAddressCount = 0;
};
