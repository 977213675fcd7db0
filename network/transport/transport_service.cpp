/*
 * Keeps a table of transport hosts for the calling thread and passes their adds and removals as
 * commands to a worker that serves their sockets. A host goes from the table into an add command,
 * joins the active list when the worker's reply is taken, and is destroyed after the reply to its
 * remove command. ProcessHostCommands moves hosts along this path, so it has to keep being called,
 * as Receive does. Operations by host id look the host up first and then hand over to free
 * functions that work on that host. The table, lists, receive cursor and command count are plain
 * fields without a lock, so calls that touch them must not overlap.
 */
#include "network/transport/transport_service.h"

#include <netinet/in.h>

#include <cstring>
#include <new>

#include "foundation/memory/frame_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_broadcast.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_relay.h"
#include "network/transport/transport_timing.h"
#include "network/transport/transport_websocket.h"

namespace {

constexpr MemoryTag kMemoryTagHostTable = 68;
// Two receives that find nothing this close together are a caller that waits for a datagram; a
// frame, or a rest of a send interval, lies well beyond it.
constexpr double kSpinningReceiveGapMs = 0.1;

// One counter for the whole process, shared by the two functions at the end and not tied to a
// service object.
uint32_t gTransportIdCounter = 0;

}  // namespace

// A host has a single next/previous pair and a single listed flag, so it can be on one list at a
// time. Append does not look at the flag: the host must be off every list first, or the links of
// its old neighbours are left pointing into the new list.
void TransportHostList::Append(TransportHost* host) {
  host->next = nullptr;
  host->previous = tail;
  if (tail != nullptr) {
    tail->next = host;
  } else {
    head = host;
  }
  tail = host;
  host->listed = 1;
}

// Does nothing for a host that is on no list, so callers may unlink without asking first. The flag
// does not say which list holds the host; it must be this one, because at either end it is this
// list's head or tail that moves.
void TransportHostList::Unlink(TransportHost* host) {
  if (host->listed == 0) return;
  if (host->previous != nullptr) {
    host->previous->next = host->next;
  } else {
    head = host->next;
  }
  if (host->next != nullptr) {
    host->next->previous = host->previous;
  } else {
    tail = host->previous;
  }
  host->next = host->previous = nullptr;
  host->listed = 0;
}

// Takes the hosts off the list but does not destroy them; the host table is what the destructor
// goes through to free them.
void TransportHostList::Clear() {
  while (head != nullptr) Unlink(head);
}

TransportService::TransportService() : TransportService(TransportSettings{}) {}

// A failure here is reported but does not stop construction, so worker may stay null and AddHost
// and AddWebsocketHost test for it. With reactorMode 2 no thread is started, and the worker
// advances only when something calls its Step.
TransportService::TransportService(const TransportSettings& value) : settings(value), pools(value) {
  hosts.tag = kMemoryTagHostTable;
  broadcastAddressCount = 16;
  StartSockets();
  worker = new (std::nothrow) TransportWorker(settings, &pools);
  if (worker == nullptr) {
    ENGINE_ERROR("No memory for the transport worker");
  } else if (settings.reactorMode != 2 && !worker->StartWorker()) {
    ENGINE_ERROR("The transport worker thread could not be started");
  }
  // The count is clamped to what the array holds: -1 becomes 0, 20 becomes 16, and 3 stays 3. With
  // 0, StartBroadcastDiscovery refuses to start.
  const int32_t found = GetBroadcastAddresses(broadcastAddresses, 16);
  broadcastAddressCount = found < 0 ? 0 : (found > 16 ? 16 : static_cast<uint32_t>(found));
}

// The order matters: the thread stops first, so nothing else uses the hosts while their endpoints
// are unlinked. The worker goes before the broadcast sender and the websocket host it was given to
// serve, and the websocket heap goes after the host that was created on it.
TransportService::~TransportService() {
  if (worker != nullptr) {
    if (settings.reactorMode != 2) worker->StopWorker();
    // The worker thread is gone: its side of every host it served is released here.
    if (websocketHost != nullptr) ReleaseWebsocketHost(websocketHost);
    for (size_t i = 0; i < hosts.size; ++i) {
      if (hosts[i] != nullptr && hosts[i]->endpoint.linked != 0) UnlinkHostEndpoint(&hosts[i]->endpoint);
    }
    delete worker;
    worker = nullptr;
  }
  DestroyBroadcastSender(broadcastSender);
  broadcastSender = nullptr;
  DestroyWebsocketHost(websocketHost);
  websocketHost = nullptr;
  if (websocketHeap != nullptr) DeleteTagged(websocketHeap, kMemoryTagTransport);
  websocketHeap = nullptr;
  // The lists run through the hosts' own links, so they are emptied while those hosts still exist;
  // clearing them after the loop below would read freed memory.
  pendingAdd.Clear();
  pendingRemove.Clear();
  activeHosts.Clear();
  receiveCursor = nullptr;
  // The table holds hosts in each state, including those whose add or remove was never answered,
  // so one pass over it reaches them whatever list they were on.
  for (size_t i = 0; i < hosts.size; ++i) {
    if (hosts[i] == nullptr) continue;
    DestroyTransportHost(hosts[i]);
    hosts[i] = nullptr;
  }
  hosts.FreeStorage();
}

void TransportService::StartSockets() {
  // POSIX sockets need no library start; the counters restart with it.
  socketsStarted = 1;
  receivedMessageCount.store(0, std::memory_order_relaxed);
  sentMessageCount.store(0, std::memory_order_relaxed);
}

// Looks up without a report, unlike IsValidHost: a negative id, an id past the table and an empty
// slot all give null. A host that is being removed is still returned until its slot is cleared.
TransportHost* TransportService::HostOf(int32_t hostId) {
  if (hostId < 0 || static_cast<size_t>(hostId) >= hosts.size) return nullptr;
  return hosts[static_cast<size_t>(hostId)];
}

// Returns the new id without waiting for the worker. The id passes IsValidHost at once, but
// Receive looks at the host only after the worker's reply has put it on the active list. Each
// failure returns -1 and leaves no host in the table.
int32_t TransportService::AddHost(const HostLayout& layout, const char* address, uint16_t port, int32_t extraA,
                                  int32_t extraB) {
  // The sum is made in 32 bits so that it cannot wrap before the range check: 65000 default and
  // 1000 special connections give 66000 and are refused, where 16 bits would give 464 and pass.
  const uint32_t total = uint32_t{layout.defaultConnectionCount} + static_cast<uint32_t>(layout.specialSettings.size());
  if (total < 1 || total > 65534) {
    ENGINE_ERROR("Transport: a host of %u connections is not possible (1 to 65534)", total);
    return -1;
  }
  // Takes the lowest empty slot, or the end of the table when there is none. With slots 0 and 2 in
  // use and 1 empty, the new host gets id 1, so ids are used again after a removal. A host whose
  // removal is not answered yet still occupies its slot and counts towards the limit.
  size_t slot = hosts.size;
  for (size_t i = 0; i < hosts.size; ++i) {
    if (hosts[i] == nullptr) {
      slot = i;
      break;
    }
  }
  if (slot >= static_cast<size_t>(kTransportMaxHosts)) {
    ENGINE_ERROR("Transport: all %d host slots are in use", kTransportMaxHosts);
    return -1;
  }
  if (worker == nullptr) {
    ENGINE_ERROR("Transport: the service has no worker");
    return -1;
  }
  TransportHost* host = CreateTransportHost(layout, address, port, &pools);
  if (host == nullptr) return -1;
  // Any non-zero extra value ends in failure: the host just made is destroyed,
  // AddHostWithExtraSettings writes the report, and its return value is not passed on.
  if (extraA != 0 || extraB != 0) {
    DestroyTransportHost(host);
    AddHostWithExtraSettings(layout, address, port, extraA, extraB, nullptr);
    return -1;
  }
  // The table grows only now, when the host exists, so an earlier failure adds no empty slot.
  // PushBack is the last step that can fail before the host is entered, and the host is still
  // owned here, hence the destroy.
  if (slot == hosts.size) {
    if (hosts.PushBack(nullptr) == nullptr) {
      ENGINE_ERROR("Transport: no memory for the host table");
      DestroyTransportHost(host);
      return -1;
    }
  }
  // The slot and the host's id, service and counter are set before the command is queued, because
  // from then on the worker thread may use the host.
  hosts[slot] = host;
  host->hostId = static_cast<int32_t>(slot);
  host->service = this;
  host->receivedMessageCounter = &receivedMessageCount;
  // A queued command wakes the worker, also one idle on its semaphore.
  if (!QueueCommand(host, kHostAddQueued)) {
    host->hostState.store(kHostCreated, std::memory_order_seq_cst);
    pendingAdd.Append(host);
  }
  // Takes waiting replies and at once retries an add that could not be queued just above.
  ProcessHostCommands();
  return static_cast<int32_t>(slot);
}

int32_t TransportService::AddWebsocketHost(const HostLayout& layout, const char* address, uint16_t port) {
  if (websocketHost != nullptr) {
    ENGINE_ERROR("Transport: the service has a websocket host already");
    return -1;
  }
  if (worker == nullptr) {
    ENGINE_ERROR("Transport: the service has no worker");
    return -1;
  }
  // The heap is made for the first websocket host and kept when that host is removed, so a later
  // one uses it again; the destructor frees it.
  if (websocketHeap == nullptr) {
    // 128 messages of the largest packet per block, and room for the library's headroom.
    constexpr uint32_t kHeapBlockExtra = 4096;
    const uint32_t blockSize =
        128u * (uint32_t{settings.maxPacketSize} + static_cast<uint32_t>(sizeof(PacketBuffer))) + kHeapBlockExtra;
    websocketHeap = NewTagged<FrameHeap>(kMemoryTagTransport, blockSize, 32u, "Transport websocket");
    if (websocketHeap == nullptr) {
      ENGINE_ERROR("Transport: no memory for the websocket frame heap");
      return -1;
    }
  }
  WebsocketHost* host = CreateWebsocketHost(layout, address, port,
                                            websocketOrigin.Size() != 0 ? websocketOrigin.CStr() : nullptr, &pools,
                                            websocketHeap);
  if (host == nullptr) {
    ENGINE_ERROR("Transport: the websocket host on port %u could not be started", static_cast<unsigned>(port));
    return -1;
  }
  // The id lies far outside the table's 0 to 15, so it cannot clash with a UDP host. It is set
  // before ServeWebsocket, after which the worker thread may use the host.
  host->hostId = kWebsocketHostId;
  websocketHost = host;
  // The store publishes the host; it also wakes a worker that sleeps for want of UDP hosts.
  worker->ServeWebsocket(host);
  return kWebsocketHostId;
}

void TransportService::SetWebsocketAllowedOrigin(const char* origin) { websocketOrigin = origin != nullptr ? origin : ""; }

uint16_t TransportService::GetWebsocketPort() const {
  return websocketHost != nullptr ? websocketHost->listenPort.load(std::memory_order_acquire) : 0;
}

// Blocks until the worker signals that it has let the host go, unlike the removal of a UDP host,
// which is finished by a later ProcessHostCommands. The stop flag is stored before both wake
// calls, so a worker woken by them finds it set.
bool TransportService::RemoveWebsocketHost() {
  if (websocketHost == nullptr) {
    ENGINE_ERROR("Transport: there is no websocket host");
    return false;
  }
  WebsocketHost* host = websocketHost;
  host->stopRequested.store(1, std::memory_order_seq_cst);
  worker->WakeWorker();
  WakeWebsocketHost(host);
  // The worker lets the library go on its own thread; a service without a worker thread steps it here.
  const bool threaded = worker->IsThreadRunning();
  // There is no limit on the number of rounds, only on each wait. Without a worker thread nobody
  // else would signal the semaphore, so each wait that times out is followed by a step on this
  // thread.
  while (!OsSemaphoreTimedWait(&host->stopped, 1)) {
    if (!threaded) worker->Step();
  }
  websocketHost = nullptr;
  DestroyWebsocketHost(host);
  return true;
}

int32_t TransportService::AddHostWithExtraSettings(const HostLayout&, const char*, int32_t, int32_t, int32_t,
                                                   const TransportExtraSettings*) {
  ENGINE_ERROR("Transport: hosts with extra settings are not supported on this platform");
  return 0;
}

// True means that the removal is done or under way. What has to happen depends on how far the
// host's add has come, so replies are taken first: an add that was answered meanwhile is then
// handled as a live host.
bool TransportService::RemoveHost(int32_t hostId) {
  if (hostId == kWebsocketHostId) return RemoveWebsocketHost();
  ProcessHostCommands();
  TransportHost* host = HostOf(hostId);
  if (hosts.size == 0 || hostId < 0 || static_cast<size_t>(hostId) >= hosts.size || host == nullptr) {
    ENGINE_ERROR("Transport: host %d cannot be removed (%u host slots)", hostId, HostTableSize());
    return false;
  }
  switch (host->hostState.load(std::memory_order_seq_cst)) {
    // The add never got into the worker's queue, so the worker does not know this host and it can
    // be destroyed here and now.
    case kHostCreated:
      pendingAdd.Unlink(host);
      hosts[static_cast<size_t>(hostId)] = nullptr;
      DestroyTransportHost(host);
      return true;
    // The worker still owes a reply to the add, so the host may not be freed yet. It waits in
    // pendingRemove, and ProcessHostCommands queues the remove command once that reply has been
    // taken.
    case kHostAddQueued:
      host->removing = 1;
      pendingRemove.Append(host);
      return true;
    case kHostRemoveQueued:
      host->removing = 1;
      ENGINE_REPORT(kReportWarning, "Transport: host %d is already being removed", hostId);
      return false;
    default:
      break;
  }
  // A live host leaves the active list at once, so Receive delivers no more of its events. The
  // cursor must not stay on it, since its next link is now null and the host itself is freed
  // later.
  activeHosts.Unlink(host);
  if (receiveCursor == host) receiveCursor = nullptr;
  host->removing = 1;
  // When the queue takes no command, the state goes back to live and the host waits in
  // pendingRemove. The retry there skips hosts in state kHostAddQueued, so the state decides
  // whether this one is tried again.
  if (!QueueCommand(host, kHostRemoveQueued)) {
    host->hostState.store(kHostLive, std::memory_order_seq_cst);
    pendingRemove.Append(host);
  }
  return true;
}

// Tells whether the caller may still use the id, and reports the reason when not. A host counts as
// gone from the moment its removal is asked for, although its slot is filled until the worker has
// answered.
bool TransportService::IsValidHost(int32_t hostId) {
  if (hostId == kWebsocketHostId) {
    if (websocketHost != nullptr) return true;
    ENGINE_ERROR("Transport: there is no websocket host");
    return false;
  }
  if (hostId < 0 || static_cast<size_t>(hostId) >= hosts.size) {
    ENGINE_ERROR("Transport: host %d is out of range (%u host slots)", hostId, HostTableSize());
    return false;
  }
  TransportHost* host = hosts[static_cast<size_t>(hostId)];
  if (host == nullptr) {
    ENGINE_ERROR("Transport: host %d does not exist", hostId);
    return false;
  }
  if (host->removing != 0) {
    ENGINE_ERROR("Transport: host %d is being removed", hostId);
    return false;
  }
  return true;
}

// Each command that is accepted adds one to commandsInFlight, and ProcessHostCommands takes one
// off for each reply. A command queued past this method would make the count wrap below zero when
// its reply arrives.
bool TransportService::QueueCommand(TransportHost* host, uint32_t state) {
  if (!worker->QueueHostCommand(host, state)) return false;
  ++commandsInFlight;
  return true;
}

// Works in three steps: take the worker's replies, let the worker rest if nothing is left, then
// queue the adds and removes that wait. Returns false when there is no worker or no work of any
// kind, which lets Receive stop early.
bool TransportService::ProcessHostCommands() {
  if (worker == nullptr) return false;
  while (TransportHost* host = worker->TakeReply()) {
    --commandsInFlight;
    const uint32_t state = host->hostState.load(std::memory_order_seq_cst);
    if (state == kHostAddQueued || state == kHostLive) {
      // Suppose a host is removed while its add is queued. This reply makes it live, but it is
      // listed in pendingRemove and so does not join activeHosts. The last loop below then queues
      // its remove command, and the reply to that destroys it.
      host->hostState.store(kHostLive, std::memory_order_seq_cst);
      // A host removed while its add was on the way waits in pendingRemove instead.
      if (host->listed == 0) activeHosts.Append(host);
    } else if (state == kHostRemoveQueued) {
      // The worker has let the socket go: the host is destroyed here, on the caller's thread.
      if (host->hostId >= 0 && static_cast<size_t>(host->hostId) < hosts.size &&
          hosts[static_cast<size_t>(host->hostId)] == host) {
        hosts[static_cast<size_t>(host->hostId)] = nullptr;
      }
      // Repeats the clean-up that RemoveHost does, so that no cursor or list can refer to the host
      // when it is freed; for a host already off its list the unlink does nothing.
      if (receiveCursor == host) receiveCursor = nullptr;
      activeHosts.Unlink(host);
      DestroyTransportHost(host);
    }
  }
  // A command still on its way keeps the worker awake too, or it would never be answered.
  if (activeHosts.Empty() && pendingAdd.Empty() && pendingRemove.Empty() && commandsInFlight == 0 &&
      websocketHost == nullptr) {
    // Reached only when no host is active or waiting, no reply is due and there is no websocket
    // host.
    worker->ClearWorkPending();
    return false;
  }
  for (TransportHost* host = pendingAdd.head; host != nullptr;) {
    // The next host is read before Unlink, which clears the link. When the queue refuses a
    // command, the host goes to the end of the list and the loop stops; the rest is tried at the
    // next call.
    TransportHost* next = host->next;
    pendingAdd.Unlink(host);
    if (!QueueCommand(host, kHostAddQueued)) {
      host->hostState.store(kHostCreated, std::memory_order_seq_cst);
      pendingAdd.Append(host);
      break;
    }
    host = next;
  }
  for (TransportHost* host = pendingRemove.head; host != nullptr;) {
    TransportHost* next = host->next;
    // The remove command may follow only after the add was answered, so a host has one command
    // under way at a time. A host still in state kHostAddQueued is passed over and stays in the
    // list.
    if (host->hostState.load(std::memory_order_seq_cst) != kHostAddQueued) {
      pendingRemove.Unlink(host);
      if (!QueueCommand(host, kHostRemoveQueued)) {
        host->hostState.store(kHostLive, std::memory_order_seq_cst);
        pendingRemove.Append(host);
        break;
      }
    }
    host = next;
  }
  return true;
}

// Writes the error only on failure; for a good id it leaves the value as it was, to be set by the
// operation that follows.
TransportHost* TransportService::ValidHost(int32_t hostId, TransportError* error) {
  if (!IsValidHost(hostId)) {
    *error = kTransportBadHost;
    return nullptr;
  }
  return hosts[static_cast<size_t>(hostId)];
}

// The websocket host is asked first, so its events come before those of the UDP hosts. An error
// from a UDP host ends the call even when there is no event, and the caller has to look at both.
TransportEvent TransportService::Receive(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                         uint32_t bufferSize, uint32_t* receivedSize, TransportError* error) {
  *error = kTransportOk;
  if (!ProcessHostCommands()) return kTransportEventNothing;
  if (websocketHost != nullptr) {
    const TransportEvent event =
        WebsocketReceive(websocketHost, connectionId, channelId, buffer, bufferSize, receivedSize, error);
    if (event != kTransportEventNothing) {
      *hostId = kWebsocketHostId;
      return event;
    }
  }
  TransportEvent event = ReceiveQueued(hostId, connectionId, channelId, buffer, bufferSize, receivedSize, error);
  if (event != kTransportEventNothing || *error != kTransportOk) {
    lastEmptyReceive = -1;
    return event;
  }
  // A caller that asks again at once after finding nothing waits for a datagram: what already waits
  // on the sockets is read here when the worker waits, so that it is delivered without the worker's
  // wake (and its wait for a processor), and the queues are looked at once more. A caller that
  // polls once a frame or after a rest is served by the worker alone and spends no system call.
  const double now = TransportTimeMsPrecise();
  // An empty receive at 500.00 ms and another at 500.05 ms are 0.05 ms apart, below the 0.1 limit,
  // and count as spinning; a gap of 16 ms does not. After an event the stored time is -1, so the
  // first empty receive that follows never counts.
  const bool spinning = lastEmptyReceive >= 0 && now - lastEmptyReceive < kSpinningReceiveGapMs;
  lastEmptyReceive = now;
  if (spinning && worker != nullptr && activeHosts.head != nullptr && worker->ReceiveFromCaller()) {
    event = ReceiveQueued(hostId, connectionId, channelId, buffer, bufferSize, receivedSize, error);
    if (event != kTransportEventNothing) lastEmptyReceive = -1;
  }
  return event;
}

// Gives the hosts turns, so that a busy one cannot keep the others from being heard. With hosts A,
// B and C and the cursor on C, the first pass looks at C and the second at A and B. If B has an
// event, the cursor moves to C for the next call.
TransportEvent TransportService::ReceiveQueued(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId,
                                               void* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                                               TransportError* error) {
  TransportHost* start = receiveCursor != nullptr ? receiveCursor : activeHosts.head;
  // From the cursor to the end, then from the start of the list up to the cursor.
  for (int pass = 0; pass < 2; ++pass) {
    TransportHost* from = pass == 0 ? start : activeHosts.head;
    TransportHost* until = pass == 0 ? nullptr : start;
    for (TransportHost* host = from; host != until && host != nullptr; host = host->next) {
      const TransportEvent event =
          ReceiveOnTransportHost(host, connectionId, channelId, buffer, bufferSize, receivedSize, error);
      if (event != kTransportEventNothing || *error != kTransportOk) {
        *hostId = host->hostId;
        // After the last host this is null, which makes the next call start at the head of the
        // list.
        receiveCursor = host->next;
        return event;
      }
    }
    // When the first pass began at the head it has seen the whole list, and a second would ask the
    // same hosts again. An empty list ends here too, as both pointers are null.
    if (start == activeHosts.head) break;
  }
  return kTransportEventNothing;
}

TransportEvent TransportService::ReceiveFromHost(int32_t hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                                 uint32_t bufferSize, uint32_t* receivedSize, TransportError* error) {
  ProcessHostCommands();
  // The websocket host has no slot in the table, so its id is handled before the table lookup.
  // Without such a host the id goes on to ValidHost, which reports it and sets the error.
  if (hostId == kWebsocketHostId && websocketHost != nullptr) {
    return WebsocketReceive(websocketHost, connectionId, channelId, buffer, bufferSize, receivedSize, error);
  }
  TransportHost* host = ValidHost(hostId, error);
  if (host == nullptr) return kTransportEventNothing;
  return ReceiveOnTransportHost(host, connectionId, channelId, buffer, bufferSize, receivedSize, error);
}

uint16_t TransportService::Connect(int32_t hostId, const char* address, uint16_t port, uint16_t exceptionConnectionId,
                                   TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  // The leading :: is needed here and in the methods like it: the member has the same name as the
  // free function and would hide it.
  return host != nullptr ? ::Connect(host, address, port, exceptionConnectionId, error) : 0;
}

uint16_t TransportService::ConnectToEndPoint(int32_t hostId, const void* socketAddress, uint32_t length,
                                             uint16_t exceptionConnectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::ConnectToEndPoint(host, socketAddress, length, exceptionConnectionId, error) : 0;
}

bool TransportService::Disconnect(int32_t hostId, uint16_t connectionId, TransportError* error) {
  if (hostId == kWebsocketHostId && websocketHost != nullptr) return WebsocketDisconnect(websocketHost, connectionId, error);
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && ::Disconnect(host, connectionId, error);
}

namespace {

bool CheckSendSize(uint32_t size, TransportError* error) {
  if (size == 0) {
    ENGINE_ERROR("Transport: a message of 0 bytes cannot be sent");
    *error = kTransportMalformedMessage;
    return false;
  }
  // The largest message allowed is one byte below the limit of 0xFFF8, that is 65527 bytes.
  if (size >= kTransportSendLimit) {
    ENGINE_ERROR("Transport: a message of %u bytes is too large to send", size);
    *error = kTransportMessageTooLarge;
    return false;
  }
  return true;
}

}  // namespace

bool TransportService::Send(int32_t hostId, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
                            TransportError* error) {
  if (hostId == kWebsocketHostId && websocketHost != nullptr) {
    // A websocket message of no payload still carries its channel byte.
    if (!WebsocketSend(websocketHost, connectionId, channelId, data, size, error)) return false;
    sentMessageCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  TransportHost* host = ValidHost(hostId, error);
  // The host is checked before the size, so a call with both wrong gets the bad host error.
  if (host == nullptr || !CheckSendSize(size, error)) return false;
  if (!SendOnHost(host, connectionId, channelId, data, size, error)) return false;
  // Only a send that was accepted is counted; the returns above leave the counter alone.
  sentMessageCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool TransportService::QueueMultiSend(int32_t hostId, uint8_t channelId, const void* data, uint32_t size,
                                      TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && CheckSendSize(size, error) && HostQueueMultiSend(host, channelId, data, size, error);
}

bool TransportService::SendQueued(int32_t hostId, uint16_t connectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && HostSendQueued(host, connectionId, error);
}

bool TransportService::FinishMultiSend(int32_t hostId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && HostFinishMultiSend(host, error);
}

bool TransportService::GetConnectionInfo(int32_t hostId, uint16_t connectionId, char* addressText, int32_t* port,
                                         uint64_t* firstRelayId, uint16_t* secondRelayId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && ::GetConnectionInfo(host, connectionId, addressText, port, firstRelayId, secondRelayId, error);
}

// One sender is made at the first start and used again for later ones. Its fields may be written
// only while its state is kBroadcastStopped, so after a stop request a new start is refused until
// the state has reached that value.
bool TransportService::StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version,
                                               int32_t subversion, const void* payload, uint32_t length,
                                               uint32_t interval, TransportError* error) {
  if (port < 1 || port > 65534 || key < 0 || version < 0 || subversion < 0) {
    ENGINE_ERROR("Transport: broadcast to port %d with key %d, version %d and subversion %d is not possible", port, key,
                 version, subversion);
    *error = kTransportInvalidOperation;
    return false;
  }
  TransportHost* host = ValidHost(hostId, error);
  if (host == nullptr) return false;
  if (broadcastAddressCount == 0) {
    ENGINE_ERROR("Transport: the machine has no broadcast address");
    *error = kTransportInvalidOperation;
    return false;
  }
  // Without a payload the given length is ignored, so it can neither fail the size check nor make
  // the packet copy from null.
  if (payload == nullptr) length = 0;
  if (length > static_cast<uint32_t>(settings.maxPacketSize) - kBroadcastHeaderLength) {
    ENGINE_ERROR("Transport: a broadcast payload of %u bytes is larger than %u", length,
                 static_cast<uint32_t>(settings.maxPacketSize) - kBroadcastHeaderLength);
    *error = kTransportMessageTooLarge;
    return false;
  }
  if (broadcastSender == nullptr) {
    broadcastSender = CreateBroadcastSender();
    if (broadcastSender == nullptr) {
      *error = kTransportOutOfResources;
      return false;
    }
    worker->ServeBroadcast(broadcastSender, broadcastAddresses, broadcastAddressCount);
  } else if (broadcastSender->state.load(std::memory_order_acquire) != kBroadcastStopped) {
    ENGINE_ERROR("Transport: broadcast discovery is running already");
    *error = kTransportInvalidOperation;
    return false;
  }
  // The worker reads the sender only while its state is 1, which is set last.
  broadcastSender->destinationPort = htons(static_cast<uint16_t>(port));
  broadcastSender->lastSendTime = TransportTimeMs();
  broadcastSender->interval = interval;
  if (!FillBroadcastPacket(broadcastSender, GetHostPort(host), static_cast<uint32_t>(key),
                           static_cast<uint32_t>(version), static_cast<uint32_t>(subversion), payload, length)) {
    *error = kTransportOutOfResources;
    return false;
  }
  // This store hands the filled packet to the worker. On the failure return above, the state stays
  // stopped and the worker leaves the sender alone.
  broadcastSender->state.store(kBroadcastRunning, std::memory_order_seq_cst);
  *error = kTransportOk;
  return true;
}

void TransportService::StopBroadcastDiscovery() {
  if (broadcastSender == nullptr) {
    ENGINE_ERROR("Transport: broadcast discovery was never started");
    return;
  }
  uint32_t expected = kBroadcastRunning;
  // Only a running sender is changed to stop requested. A plain store could turn one that has
  // already stopped back into a pending request, and a second call while a request is pending
  // changes nothing.
  broadcastSender->state.compare_exchange_strong(expected, kBroadcastStopRequested, std::memory_order_seq_cst);
}

bool TransportService::IsBroadcastDiscoveryRunning() const {
  return broadcastSender != nullptr && broadcastSender->state.load(std::memory_order_acquire) != kBroadcastStopped;
}

bool TransportService::SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion,
                                               TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  if (host == nullptr) return false;
  ::SetBroadcastCredentials(&host->broadcastCredentials, static_cast<uint32_t>(key), static_cast<uint32_t>(version),
                            static_cast<uint32_t>(subversion));
  *error = kTransportOk;
  return true;
}

namespace {

// The node stays the host's own; callers here only read from it and do not free it.
const MessageNode* CurrentBroadcast(TransportHost* host, TransportError* error) {
  if (host->broadcastEvent == nullptr) {
    ENGINE_ERROR("Transport: the host's last event is not a broadcast");
    *error = kTransportInvalidOperation;
  }
  return host->broadcastEvent;
}

}  // namespace

bool TransportService::GetBroadcastConnectionInfo(int32_t hostId, char* addressText, int32_t* port,
                                                  TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  if (host == nullptr) return false;
  const MessageNode* node = CurrentBroadcast(host, error);
  if (node == nullptr) return false;
  GetAddressNameAndPort(node->buffer->address, node->buffer->addressLength, addressText, 255, port);
  *error = kTransportOk;
  return true;
}

// Does not use up the event, so it may be called again. For a message of 40 bytes and a buffer of
// 32, receivedSize becomes 40 and the call fails with kTransportMessageTooLarge; a second call
// with 40 bytes then gets the message.
bool TransportService::GetBroadcastConnectionMessage(int32_t hostId, void* buffer, uint32_t size,
                                                     uint32_t* receivedSize, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  if (host == nullptr) return false;
  const MessageNode* node = CurrentBroadcast(host, error);
  if (node == nullptr) return false;
  *receivedSize = node->length;
  if (buffer == nullptr || size < node->length) {
    *error = kTransportMessageTooLarge;
    return false;
  }
  if (node->length != 0) std::memcpy(buffer, node->data, node->length);
  *error = kTransportOk;
  return true;
}

bool TransportService::ConnectHostToRelay(int32_t hostId, const char* address, uint16_t port, uint64_t firstId,
                                          uint64_t secondId, uint16_t nodeNumber, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && ::ConnectHostToRelay(host, address, port, firstId, secondId, nodeNumber, error);
}

TransportEvent TransportService::PollRelayHostEvent(int32_t hostId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::PollRelayHostEvent(host, error) : kTransportEventNothing;
}

bool TransportService::DisconnectHostFromRelay(int32_t hostId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr && ::DisconnectHostFromRelay(host, error);
}

uint16_t TransportService::ConnectToRelayPeer(int32_t hostId, const char* address, uint16_t port, uint16_t specialId,
                                              uint16_t relaySlotId, uint64_t firstId, uint64_t secondId,
                                              uint16_t nodeNumber, uint32_t bytesPerSecond, double burstFactor,
                                              TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::ConnectToRelayPeer(host, address, port, specialId, relaySlotId, firstId, secondId,
                                                nodeNumber, bytesPerSecond, burstFactor, error)
                         : 0;
}

// For this and the four queries below, 0 is also what a bad host id returns, so only the error
// tells that apart from a measured 0.
uint32_t TransportService::GetRoundTripTime(int32_t hostId, uint16_t connectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::GetRoundTripTime(host, connectionId, error) : 0;
}
uint32_t TransportService::GetLostPacketCount(int32_t hostId, uint16_t connectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::GetLostPacketCount(host, connectionId, error) : 0;
}
uint32_t TransportService::GetOutgoingPacketRate(int32_t hostId, uint16_t connectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::GetOutgoingPacketRate(host, connectionId, error) : 0;
}
uint32_t TransportService::GetIncomingPacketRate(int32_t hostId, uint16_t connectionId, TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::GetIncomingPacketRate(host, connectionId, error) : 0;
}
uint32_t TransportService::GetRemoteDelay(int32_t hostId, uint16_t connectionId, uint32_t peerTime,
                                          TransportError* error) {
  TransportHost* host = ValidHost(hostId, error);
  return host != nullptr ? ::GetRemoteDelay(host, connectionId, peerTime, error) : 0;
}

// Valid indexes are 0 to 254, direction 0 is incoming and 1 is outgoing. Anything else is dropped
// without a report, and GetPacketStatistic answers 0 for it.
void TransportService::SetPacketStatistic(int32_t direction, int32_t index, uint32_t value) {
  if (index < 0 || index >= 255) return;
  if (direction == 0) incomingPacketStats[index] = value;
  if (direction == 1) outgoingPacketStats[index] = value;
}

uint32_t TransportService::GetPacketStatistic(int32_t direction, int32_t index) const {
  if (index < 0 || index >= 255) return 0;
  return direction == 0 ? incomingPacketStats[index] : direction == 1 ? outgoingPacketStats[index] : 0;
}

uint32_t TakeTransportIdCounter() { return gTransportIdCounter++; }

// With the counter at 5, a value of 9 sets it to 10 and returns 10, while a value of 3 leaves it
// at 5 and returns 3. The result is therefore the counter only when it was raised.
uint32_t RaiseTransportIdCounter(uint32_t value) {
  if (value > gTransportIdCounter) {
    gTransportIdCounter = value + 1;
    return gTransportIdCounter;
  }
  return value;
}
