#include "network/transport/transport_worker.h"

#include <poll.h>

#include "foundation/reporting/report.h"
#include "network/transport/transport_broadcast.h"
#include "network/transport/transport_timing.h"
#include "network/transport/transport_websocket.h"

namespace {

constexpr uint32_t kMaxPolledSockets = 64;
// Weights of the smoothed step time: mostly history, so one slow step does not dominate.
constexpr double kStepTimeNewWeight = 0.1;
constexpr double kStepTimeOldWeight = 0.9;

}  // namespace

TransportWorker::TransportWorker(const TransportSettings& value, TransportPools* poolsValue)
    : settings(value), pools(poolsValue), lastUpdateTime(TransportTimeMs()), mode(value.reactorMode > 2 ? 0 : value.reactorMode) {
  semaphoreReady = OsSemaphoreInitialize(&semaphore, 0) ? 1 : 0;
  if (semaphoreReady == 0) ENGINE_ERROR("Transport: the worker's semaphore could not be made");
  thread.name = "Transport";
}

TransportWorker::~TransportWorker() {
  StopWorker();
  for (HostEndpoint* endpoint = endpointsHead; endpoint != nullptr; endpoint = endpoint->next) endpoint->linked = 0;
  endpointsHead = nullptr;
  endpointsTail = nullptr;
  if (semaphoreReady != 0) OsSemaphoreDestroy(&semaphore);
}

bool TransportWorker::StartWorker() {
  if (mode == 2 || semaphoreReady == 0) return false;
  return thread.Run(Entry, this);
}

void TransportWorker::StopWorker() {
  stopping.store(1, std::memory_order_seq_cst);
  workPending.store(1, std::memory_order_seq_cst);
  if (!thread.IsRunning() && thread.handle == 0) return;
  thread.SignalQuit();
  if (semaphoreReady != 0) OsSemaphoreRelease(&semaphore);
  sendWake.Nudge();
  thread.WaitForExit(false);
}

void TransportWorker::WakeWorker() {
  wakeCount.fetch_add(1, std::memory_order_relaxed);
  workPending.store(1, std::memory_order_seq_cst);
  if (semaphoreReady != 0) OsSemaphoreRelease(&semaphore);
  // A worker that waits in poll sees the command now rather than at its next update.
  sendWake.Nudge();
}

void TransportWorker::ClearWorkPending() { workPending.store(0, std::memory_order_seq_cst); }

uint32_t TransportWorker::Entry(void* worker) {
  static_cast<TransportWorker*>(worker)->Loop();
  return 0;
}

void TransportWorker::Sleep() {
  waiting.store(1, std::memory_order_seq_cst);
  // Signal interruptions are retried inside the wait.
  OsSemaphoreWait(&semaphore);
  waiting.store(0, std::memory_order_seq_cst);
}

void TransportWorker::Loop() {
  while (!thread.IsQuitRequested()) {
    if (workPending.load(std::memory_order_seq_cst) != 0) {
      Step();
      if (endpointCount == 0 && !ServesWebsocket() && stopping.load(std::memory_order_seq_cst) == 0) Sleep();
    } else if (stopping.load(std::memory_order_seq_cst) == 0) {
      Sleep();
    }
  }
}

bool TransportWorker::IsIdle() const {
  return waiting.load(std::memory_order_seq_cst) != 0 && workPending.load(std::memory_order_seq_cst) == 0;
}

bool TransportWorker::QueueHostCommand(TransportHost* host, uint32_t hostState) {
  // The worker owns the receive and outgoing pools its hosts read into: a host of other pools
  // would be served from a pool another thread owns.
  if (host->pools != pools) {
    ENGINE_ERROR("Transport: a host made for other pools cannot be served by this worker");
    return false;
  }
  // The select mode waits where the wake can reach it; the polled mode takes the request at the
  // caller's next step (nothing is written, as it never waits). The fixed rate keeps its pace.
  if (hostState == kHostAddQueued && ((mode == 0 && sendWake.Handle() >= 0) || mode == 2)) host->sendWake = &sendWake;
  host->hostState.store(hostState, std::memory_order_seq_cst);
  if (!commands.Push(host)) return false;
  WakeWorker();
  return true;
}

TransportHost* TransportWorker::TakeReply() {
  TransportHost* host = static_cast<TransportHost*>(replies.Pop());
  if (host == nullptr) return nullptr;
  uint32_t expected = kHostAddQueued;
  host->hostState.compare_exchange_strong(expected, kHostLive, std::memory_order_seq_cst);
  return host;
}

bool TransportWorker::ReceiveFromCaller() {
  // Only the select mode waits with its lock let go; a polled service is stepped by its caller anyway.
  if (mode != 0 || !sendWake.TryEnterStep()) return false;
  if (endpointCount == 0) {
    sendWake.LeaveStep();
    return false;
  }
  const uint32_t now = TransportTimeMs();
  int32_t budget = settings.receivePoolSize;
  ReceiveAll(&budget, now);
  sendWake.LeaveStep();
  return true;
}

void TransportWorker::DrainCommands() {
  while (TransportHost* host = static_cast<TransportHost*>(commands.Pop())) {
    HostEndpoint* endpoint = &host->endpoint;
    const uint32_t state = host->hostState.load(std::memory_order_seq_cst);
    if (state == kHostAddQueued) {
      if (endpoint->linked == 0 && LinkHostEndpoint(endpoint)) {
        endpoint->linked = 1;
        endpoint->next = nullptr;
        endpoint->previous = endpointsTail;
        if (endpointsTail != nullptr) {
          endpointsTail->next = endpoint;
        } else {
          endpointsHead = endpoint;
        }
        endpointsTail = endpoint;
        ++endpointCount;
      }
    } else if (state == kHostRemoveQueued) {
      if (endpoint->linked != 0) {
        if (endpoint->previous != nullptr) {
          endpoint->previous->next = endpoint->next;
        } else {
          endpointsHead = endpoint->next;
        }
        if (endpoint->next != nullptr) {
          endpoint->next->previous = endpoint->previous;
        } else {
          endpointsTail = endpoint->previous;
        }
        endpoint->linked = 0;
        --endpointCount;
      }
      UnlinkHostEndpoint(endpoint);
    } else {
      ENGINE_ERROR("Transport: a host command in state %u is dropped", state);
      continue;
    }
    if (!replies.Push(host)) ENGINE_ERROR("Transport: a host command could not be answered");
  }
}

void TransportWorker::ReceiveAll(int32_t* budget, uint32_t now) {
  for (HostEndpoint* endpoint = endpointsHead; endpoint != nullptr; endpoint = endpoint->next) {
    ReceiveOnHost(endpoint, budget, now);
  }
}

void TransportWorker::UpdateAll(uint32_t now) {
  for (HostEndpoint* endpoint = endpointsHead; endpoint != nullptr; endpoint = endpoint->next) UpdateHost(endpoint, now);
  lastUpdateTime = now;
}

void TransportWorker::SendPassAll(uint32_t now) {
  for (HostEndpoint* endpoint = endpointsHead; endpoint != nullptr; endpoint = endpoint->next) {
    ScanHostConnections(endpoint, now);
  }
}

void TransportWorker::SmoothStepTime(double startMs) {
  const double duration = TransportTimeMsPrecise() - startMs;
  stepTime.store(duration * kStepTimeNewWeight + stepTime.load(std::memory_order_relaxed) * kStepTimeOldWeight,
                 std::memory_order_relaxed);
}

void TransportWorker::ServeBroadcast(BroadcastSender* sender, const uint32_t* addresses, uint32_t count) {
  broadcastAddresses = addresses;
  broadcastAddressCount = count;
  // The release publishes the addresses with the sender.
  broadcastSender.store(sender, std::memory_order_release);
}

void TransportWorker::ServeWebsocket(WebsocketHost* host) {
  websocket.store(host, std::memory_order_release);
  WakeWorker();
}

void TransportWorker::StepWebsocket() {
  WebsocketHost* host = websocket.load(std::memory_order_acquire);
  if (host == nullptr) return;
  if (host->stopRequested.load(std::memory_order_acquire) != 0) {
    ReleaseWebsocketHost(host);
    websocket.store(nullptr, std::memory_order_release);
    OsSemaphoreRelease(&host->stopped);
    return;
  }
  StepWebsocketHost(host, TransportTimeMs());
}

void TransportWorker::Step() {
  stepCount.fetch_add(1, std::memory_order_relaxed);
  // Held for the whole pass but its waits: a caller's send step may run only while none of this does.
  sendWake.EnterStep();
  DrainCommands();
  if (BroadcastSender* sender = broadcastSender.load(std::memory_order_acquire)) {
    StepBroadcastSender(sender, broadcastAddresses, broadcastAddressCount, TransportTimeMs());
  }
  switch (mode) {
    case 1: StepFixedRate(); break;
    case 2: StepPolled(); break;
    default: StepSelect(); break;
  }
  StepWebsocket();
  sendWake.LeaveStep();
}

void TransportWorker::StepSelect() {
  WebsocketHost* served = websocket.load(std::memory_order_acquire);
  if (endpointCount == 0 && served == nullptr) return;
  pollfd sockets[kMaxPolledSockets + kWebsocketMaxPolledSockets + 2];
  HostEndpoint* owners[kMaxPolledSockets];
  nfds_t count = 0;
  for (HostEndpoint* endpoint = endpointsHead; endpoint != nullptr && count < kMaxPolledSockets;
       endpoint = endpoint->next) {
    if (endpoint->socket == nullptr) continue;
    sockets[count] = {endpoint->socket->handle, POLLIN, 0};
    owners[count++] = endpoint;
  }
  const nfds_t hostSockets = count;
  // The websocket host's sockets end the wait too; the host itself is stepped after it.
  if (served != nullptr && served->stopRequested.load(std::memory_order_acquire) == 0) {
    count += GetWebsocketPollSockets(served, sockets + count, kWebsocketMaxPolledSockets + 1);
  }
  const nfds_t websocketEnd = count;
  if (sendWake.Handle() >= 0) sockets[count++] = {sendWake.Handle(), POLLIN, 0};
  // The wait ends at the next update, so timers keep their pace whatever the traffic.
  uint32_t now = TransportTimeMs();
  const int32_t sinceUpdate = static_cast<int32_t>(now - lastUpdateTime);
  const int32_t interval = static_cast<int32_t>(settings.wakeIntervalMs);
  waitMs = sinceUpdate >= interval ? 0 : interval - sinceUpdate;
  // A send asked for a pass before the wait began: look at the sockets without waiting.
  const bool mayWait = sendWake.BeginWait();
  // A caller may send an idle connection's packet itself meanwhile (its send step under the lock).
  sendWake.LeaveStep();
  const int ready = poll(sockets, count, mayWait ? waitMs : 0);
  sendWake.EnterStep();
  const bool wakeReadable = ready > 0 && count > websocketEnd && (sockets[websocketEnd].revents & POLLIN) != 0;
  const bool sendAsked = sendWake.EndWait(wakeReadable);
  if (ready > 0 && websocketEnd > hostSockets) {
    ForgetClosedSockets(served, sockets + hostSockets, static_cast<uint32_t>(websocketEnd - hostSockets));
  }
  const double start = TransportTimeMsPrecise();
  now = TransportTimeMs();
  if (ready > 0) {
    int32_t budget = settings.receivePoolSize;
    for (nfds_t i = 0; i < hostSockets; ++i) {
      if ((sockets[i].revents & (POLLIN | POLLERR)) != 0) ReceiveOnHost(owners[i], &budget, now);
    }
  }
  const bool timedOut = ready < 0 || (ready == 0 && mayWait);
  if (timedOut || static_cast<int32_t>(now - lastUpdateTime) >= interval) {
    UpdateAll(now);
  } else if (sendAsked) {
    SendPassAll(now);
  }
  SmoothStepTime(start);
}

void TransportWorker::StepFixedRate() {
  if (endpointCount == 0) return;
  const double start = TransportTimeMsPrecise();
  const uint32_t now = TransportTimeMs();
  int32_t budget = settings.receivePoolSize;
  ReceiveAll(&budget, now);
  UpdateAll(now);
  SmoothStepTime(start);
  const double rest = static_cast<double>(settings.wakeIntervalMs) - static_cast<double>(static_cast<int64_t>(StepTime()));
  if (rest <= 0) return;
  sendWake.LeaveStep();
  SleepSeconds(rest / 1000.0);
  sendWake.EnterStep();
}

void TransportWorker::StepPolled() {
  const double start = TransportTimeMsPrecise();
  const uint32_t now = TransportTimeMs();
  int32_t budget = settings.receivePoolSize;
  ReceiveAll(&budget, now);
  // A message queued into an idle connection leaves at this step, not at the next update.
  const bool sendAsked = sendWake.EndWait(false);
  if (static_cast<int32_t>(now - lastUpdateTime) > static_cast<int32_t>(settings.wakeIntervalMs)) {
    UpdateAll(now);
  } else if (sendAsked) {
    SendPassAll(now);
  }
  SmoothStepTime(start);
}
