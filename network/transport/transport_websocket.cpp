/*
 * Serves WebSocket clients through libwebsockets on a worker thread and trades messages and
 * connection events with a caller thread. Outbound data goes from WebsocketSend through the
 * request pool, MoveRequests and the connection's outgoing queue to OnWritable; inbound data goes
 * from OnReceive through the event pool to WebsocketReceive. A connection's atomic state is shared
 * by both sides: the worker sets connected and closed, the caller answers with established and
 * free, and either may start a disconnect. StepWebsocketHost drives the worker's half, since the
 * library's callbacks run inside its service calls. CreateWebsocketHost comes first, and
 * DestroyWebsocketHost may run only when no thread steps or uses the host any more.
 */
#include "network/transport/transport_websocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <libwebsockets.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

constexpr const char* kProtocolName = "game-transport";
constexpr char kPingText[] = "alive";
// sizeof counts the terminating zero, hence the + 1: the text has five letters and six bytes, and
// a ping carries just the letters.
static_assert(sizeof(kPingText) == kWebsocketPingLength + 1, "the ping payload has its fixed length");
constexpr const char* kLoopbackAddress = "127.0.0.1";
// Service passes of one step while messages wait to be written.
constexpr uint32_t kWebsocketWritePasses = 64;

void EmitLibraryLine(int, const char* line) { LogFormatted("Websocket: %s", line); }

// Null comes back both for a null text and for lack of memory, so a caller that must tell them
// apart checks its input too.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(AllocateAligned(length + 1, kMemoryTagTransport, 16, __FILE__, __LINE__));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void FreeText(char* text) {
  if (text != nullptr) FreeTagged(text, kMemoryTagTransport);
}

const ConnectionSettings& Defaults(const WebsocketHost* host) { return host->layout.defaultSettings.settings; }

// The ring has one entry more than there are ids, so equal positions can only mean empty. With 3
// connections, ids 1 to 3 fill entries 0 to 2 of 4 and freeWrite starts at 3. The lock is needed
// because the worker takes ids while the caller gives them back.
bool TakeFreeId(WebsocketHost* host, uint16_t* id) {
  MutexLock lock(host->idLock);
  if (host->freeRead == host->freeWrite) return false;
  *id = host->freeIds[host->freeRead];
  host->freeRead = (host->freeRead + 1) % (host->connectionCount + 1);
  return true;
}

// An id must be returned once per use, or two clients would share a record. It joins the end of
// the ring, so the ids that have been free longer are used before it.
void ReturnFreeId(WebsocketHost* host, uint16_t id) {
  MutexLock lock(host->idLock);
  host->freeIds[host->freeWrite] = id;
  host->freeWrite = (host->freeWrite + 1) % (host->connectionCount + 1);
}

void FreeBuffer(WebsocketHost* host, WebsocketNode* node) {
  if (node->buffer != nullptr) host->heap->Deallocate(node->buffer);
  node->buffer = nullptr;
}

// Worker: a request node goes back to the caller's pool.
void ReleaseRequest(WebsocketHost* host, WebsocketNode* node) {
  FreeBuffer(host, node);
  ReleaseNodeRemote(host->requestNodes, node);
}

// Caller: an event node goes back to the worker's pool.
void ReleaseEvent(WebsocketHost* host, WebsocketNode* node) {
  FreeBuffer(host, node);
  ReleaseNodeRemote(host->eventNodes, node);
}

void DrainOutgoing(WebsocketHost* host, WebsocketConnection& record) {
  while (WebsocketNode* node = static_cast<WebsocketNode*>(record.outgoing->Pop())) {
    // Balances the increment in MoveRequests. A count left too high would make StepWebsocketHost
    // run its extra passes and the poll ask for POLLOUT with nothing to write.
    --host->queuedWrites;
    ReleaseRequest(host, node);
  }
}

// Worker: a connection event for the caller. False when no node could be had.
bool QueueConnectionEvent(WebsocketHost* host, uint16_t connectionId) {
  void* block = host->eventNodes->TakeNode();
  if (block == nullptr) return false;
  // The node gets no buffer, which is how WebsocketReceive tells a connection event from a
  // message. Whether it means a connect or a close is read from the record's state at that time.
  WebsocketNode* node = new (block) WebsocketNode;
  node->connectionId = connectionId;
  if (host->eventNodes->PushEvent(node)) return true;
  host->eventNodes->allocator.Deallocate(node);
  return false;
}

// Schedule refuses an item that is still in a wheel, so the timer is taken out first. Traffic
// thereby pushes the next ping a full interval away.
void Reschedule(WebsocketHost* host, WebsocketConnection& record, uint32_t now) {
  Unschedule(&host->keepAlive, &record.timer);
  Schedule(&host->keepAlive, &record.timer, kWheelPings, Defaults(host).pingInterval, now);
}

// Worker: the record leaves the keep-alive and its queue, and the caller is told; without a node the
// id is free again at once. The library closes the connection on the -1 the callers return.
void CloseRecord(WebsocketHost* host, WebsocketConnection& record) {
  Unschedule(&host->keepAlive, &record.timer);
  record.pingPending = 0;
  DrainOutgoing(host, record);
  // HandleKeepAlive and the disconnect branch of MoveRequests test the handle for null before they
  // ask for a callback, so it must not outlive the library's connection.
  record.handle = nullptr;
  if (QueueConnectionEvent(host, record.connectionId)) {
    record.state.store(kConnectionClosed, std::memory_order_seq_cst);
    return;
  }
  ENGINE_ERROR("Websocket: the close of connection %u could not be queued", static_cast<unsigned>(record.connectionId));
  record.state.store(kConnectionFree, std::memory_order_seq_cst);
  ReturnFreeId(host, record.connectionId);
}

// A connected client counts as live before the caller has seen it: its messages queue up behind
// its connection event.
bool IsLive(uint32_t state) { return state == kConnectionConnected || state == kConnectionEstablished; }

int OnEstablished(WebsocketHost* host, lws* wsi, WebsocketConnection** user) {
  *user = nullptr;
  uint16_t id = 0;
  const bool haveId = TakeFreeId(host, &id);
  // Id and node are both in hand before a record is touched, so a shortage of nodes leaves just
  // the id to give back.
  void* block = haveId ? host->eventNodes->TakeNode() : nullptr;
  if (block == nullptr) {
    if (haveId) ReturnFreeId(host, id);
    LogFormatted("Websocket: no connection id for a client; it is closed\n");
    // Its writable callback finds no record and closes it.
    lws_callback_on_writable(wsi);
    return 0;
  }
  WebsocketConnection& record = host->connections[id];
  const uint32_t now = TransportTimeMs();
  record.handle = wsi;
  record.lastActivity = now;
  record.pingPending = 0;
  // Stored before the event is pushed. WebsocketReceive may pop the event at once, and it reports
  // a connection only when it finds the state connected.
  record.state.store(kConnectionConnected, std::memory_order_seq_cst);
  *user = &record;
  WebsocketNode* node = new (block) WebsocketNode;
  node->connectionId = id;
  if (!host->eventNodes->PushEvent(node)) {
    host->eventNodes->allocator.Deallocate(node);
    ENGINE_ERROR("Websocket: the connection of client %u could not be queued", static_cast<unsigned>(id));
    record.state.store(kConnectionFree, std::memory_order_seq_cst);
    record.handle = nullptr;
    *user = nullptr;
    ReturnFreeId(host, id);
    lws_callback_on_writable(wsi);
    return 0;
  }
  // Comes after the push has worked, so the failure path above has no timer to take out of the
  // wheel.
  Schedule(&host->keepAlive, &record.timer, kWheelPings, Defaults(host).pingInterval, now);
  return 0;
}

// Splits a frame into its channel, the first byte, and the payload behind it: a frame of 5 bytes
// gives a channel and a length of 4. The return value is 0 on all paths, so a message that is
// dropped does not cost the client its connection.
int OnReceive(WebsocketHost* host, lws* wsi, WebsocketConnection* record, const uint8_t* bytes, size_t length) {
  if (record == nullptr || !IsLive(record->state.load(std::memory_order_acquire))) return 0;
  // An empty frame carries not even a channel id: nothing to deliver, nothing changes.
  if (length == 0) return 0;
  // Only a message that arrives whole in one callback is taken, because a later fragment would
  // have no channel byte in front.
  if (!lws_is_first_fragment(wsi) || !lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0) {
    LogFormatted("Websocket: a message of connection %u larger than the receive buffer is dropped\n",
                 static_cast<unsigned>(record->connectionId));
    return 0;
  }
  void* block = host->eventNodes->TakeEventNode();
  if (block == nullptr) {
    ENGINE_ERROR("Websocket: no event node; a message of connection %u is dropped",
                 static_cast<unsigned>(record->connectionId));
    return 0;
  }
  // This is just a warning; the allocation below is still tried and decides.
  if (length > host->heap->GetBlockSizeBytes()) {
    ENGINE_WARNING("Websocket: a message of %zu bytes is larger than a block of the frame heap", length);
  }
  const size_t payload = length - 1;
  // A frame with nothing but its channel id still gets one byte, because a node without a buffer
  // would be read as a connection event. Its length stays 0.
  uint8_t* buffer = static_cast<uint8_t*>(host->heap->Allocate(payload == 0 ? 1 : payload, 16));
  if (buffer == nullptr) {
    host->eventNodes->allocator.Deallocate(block);
    ENGINE_ERROR("Websocket: no memory for a message of %zu bytes", length);
    return 0;
  }
  std::memcpy(buffer, bytes + 1, payload);
  WebsocketNode* node = new (block) WebsocketNode;
  node->buffer = buffer;
  node->length = static_cast<uint32_t>(payload);
  node->connectionId = record->connectionId;
  node->channel = bytes[0];
  if (!host->eventNodes->PushEvent(node)) {
    ENGINE_ERROR("Websocket: a message of connection %u could not be queued", static_cast<unsigned>(record->connectionId));
    host->heap->Deallocate(buffer);
    host->eventNodes->allocator.Deallocate(node);
  }
  // Reached even when the event could not be queued: the frame shows that the client is alive,
  // whatever became of its content.
  const uint32_t now = TransportTimeMs();
  record->lastActivity = now;
  Reschedule(host, *record, now);
  return 0;
}

// Does one thing per callback, in this order: a queued message, a pending ping, the close. A
// disconnecting client therefore still gets what already stands in its outgoing queue. The user
// pointer is the session memory that OnEstablished filled with the record.
int OnWritable(WebsocketHost* host, lws* wsi, WebsocketConnection** user) {
  WebsocketConnection* record = *user;
  if (record == nullptr) return -1;  // a client that got no record
  if (WebsocketNode* node = static_cast<WebsocketNode*>(record->outgoing->Pop())) {
    --host->queuedWrites;
    // WebsocketSend left LWS_PRE bytes free in front of the message, and lws_write builds the
    // frame header there. A smaller result than the length counts as a failed write, which is
    // logged, and the node is released all the same.
    if (node->buffer != nullptr &&
        lws_write(wsi, node->buffer + LWS_PRE, node->length, LWS_WRITE_BINARY) < static_cast<int>(node->length)) {
      LogFormatted("Websocket: a message to connection %u could not be written\n",
                   static_cast<unsigned>(record->connectionId));
    }
    ReleaseRequest(host, node);
    // The library gives one writable callback per request, so whatever is still to do has to ask
    // for the next one.
    if (record->outgoing->Count() != 0 || record->pingPending != 0 ||
        record->state.load(std::memory_order_acquire) == kConnectionDisconnecting) {
      lws_callback_on_writable(wsi);
    }
    return 0;
  }
  if (record->pingPending != 0) {
    // The ping needs the same LWS_PRE bytes of room in front as a message.
    uint8_t ping[LWS_PRE + kWebsocketPingLength];
    std::memcpy(ping + LWS_PRE, host->pingPayload, kWebsocketPingLength);
    lws_write(wsi, ping + LWS_PRE, kWebsocketPingLength, LWS_WRITE_PING);
    record->pingPending = 0;
    if (record->state.load(std::memory_order_acquire) == kConnectionDisconnecting) lws_callback_on_writable(wsi);
    return 0;
  }
  if (record->state.load(std::memory_order_acquire) == kConnectionDisconnecting) {
    *user = nullptr;
    // The session pointer is already null here, so the closed callback that follows the -1 finds
    // no record and can't close it or queue its event a second time.
    CloseRecord(host, *record);
    return -1;
  }
  return 0;
}

// Runs before the handshake is accepted; Callback turns false into a refusal. The comparison is
// exact, so a difference in case, scheme or port refuses the client. A request without an origin
// is refused as well, because allowedOrigin is either null or a text that is not empty.
bool OriginAllowed(const WebsocketHost* host, lws* wsi) {
  if (host->allowedOrigin == nullptr) return true;
  char origin[256] = {};
  if (lws_hdr_copy(wsi, origin, sizeof(origin), WSI_TOKEN_ORIGIN) < 0) return false;
  if (std::strcmp(origin, host->allowedOrigin) == 0) return true;
  LogFormatted("Websocket: a client from origin '%s' is refused\n", origin);
  return false;
}

// The library's own wait is not used: the worker waits on the sockets of every host at once. The
// library does not hand out its sockets, so the host notes each client socket as it is accepted and
// finds its listening socket once after the context is made.
void AddSocket(WebsocketHost* host, int fd) {
  if (fd < 0) return;
  // A socket listed twice would be polled twice, and RemoveSocket would leave one of the two
  // entries behind.
  for (uint32_t i = 0; i < host->socketCount; ++i) {
    if (host->sockets[i].fd == fd) return;
  }
  if (host->socketCount == kWebsocketMaxPolledSockets) {
    LogFormatted("Websocket: more than %u sockets; one is served only at the step interval\n",
                 kWebsocketMaxPolledSockets);
    return;
  }
  host->sockets[host->socketCount++] = {fd, POLLIN, 0};
}

void RemoveSocket(WebsocketHost* host, int fd) {
  for (uint32_t i = 0; i < host->socketCount; ++i) {
    if (host->sockets[i].fd == fd) {
      // The last entry fills the gap, so the order of the table is not kept. A descriptor that is
      // not listed changes nothing.
      host->sockets[i] = host->sockets[--host->socketCount];
      return;
    }
  }
}

// Looks at the process's open descriptors for a listening socket on the given port. Port 0, which
// ListenPortOf gives on failure, matches none: a listening socket has a real port and a failed
// conversion gives -1. Without /proc the host still works, but a new client does not end the poll.
void AddListeningSocket(WebsocketHost* host, uint16_t port) {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return;
  const int own = dirfd(directory);
  while (dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Passes over the entries that are no numbers, such as the two dot entries, and the descriptor
    // that reads this directory.
    if (end == entry->d_name || *end != 0 || fd == own) continue;
    int listening = 0;
    socklen_t length = sizeof(listening);
    // getsockopt fails on files, pipes and the like, so this one test drops them together with
    // sockets that do not listen.
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) {
      continue;
    }
    sockaddr_storage address{};
    socklen_t addressLength = sizeof(address);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) continue;
    int32_t boundPort = -1;
    char text[64];
    GetAddressNameAndPort(&address, addressLength, text, sizeof(text), &boundPort);
    if (boundPort == port) AddSocket(host, static_cast<int>(fd));
  }
  closedir(directory);
}

// The library calls this from within its service and context calls, so it runs on the thread that
// makes them. For a client the user memory holds one pointer to its record, null until
// OnEstablished has set it. A non-zero result refuses or closes the connection.
int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
  lws_context* context = lws_get_context(wsi);
  WebsocketHost* host = context != nullptr ? static_cast<WebsocketHost*>(lws_context_user(context)) : nullptr;
  if (host == nullptr) return 0;
  WebsocketConnection** slot = static_cast<WebsocketConnection**>(user);
  switch (reason) {
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED:
      AddSocket(host, lws_get_socket_fd(wsi));
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      RemoveSocket(host, lws_get_socket_fd(wsi));
      return 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return OriginAllowed(host, wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
      return slot != nullptr ? OnEstablished(host, wsi, slot) : 0;
    case LWS_CALLBACK_CLOSED:
      // A record is still attached when the client, the network or the end of the context closed
      // the connection, not OnWritable. The pointer is cleared first so that no later callback
      // reaches a record that may already serve another client.
      if (slot != nullptr && *slot != nullptr) {
        WebsocketConnection* record = *slot;
        *slot = nullptr;
        const uint32_t state = record->state.load(std::memory_order_acquire);
        if (state != kConnectionClosed && state != kConnectionFree) CloseRecord(host, *record);
      }
      return -1;
    case LWS_CALLBACK_RECEIVE:
      return OnReceive(host, wsi, slot != nullptr ? *slot : nullptr, static_cast<const uint8_t*>(in), length);
    case LWS_CALLBACK_RECEIVE_PONG:
      // A pong counts like a message: it renews the activity time and moves the next ping on,
      // which keeps a silent but answering client connected.
      if (slot != nullptr && *slot != nullptr && IsLive((*slot)->state.load(std::memory_order_acquire))) {
        const uint32_t now = TransportTimeMs();
        (*slot)->lastActivity = now;
        Reschedule(host, **slot, now);
      }
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      return slot != nullptr ? OnWritable(host, wsi, slot) : -1;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, length);
  }
}

// Used twice, for the trial in CreateWebsocketHost and for the worker's own server in its first
// step, and both must get the same settings.
lws_context* CreateContext(WebsocketHost* host) {
  static bool logLevelSet = false;
  if (!logLevelSet) {
    lws_set_log_level(LLL_ERR, EmitLibraryLine);
    logLevelSet = true;
  }
  // The table belongs to the host because the library goes on reading it while the context lives.
  // It has two entries: one protocol and a zeroed one that ends the list.
  lws_protocols* protocols = static_cast<lws_protocols*>(host->protocols);
  std::memset(protocols, 0, sizeof(lws_protocols) * 2);
  protocols[0].name = kProtocolName;
  protocols[0].callback = Callback;
  protocols[0].per_session_data_size = sizeof(WebsocketConnection*);
  protocols[0].rx_buffer_size = Defaults(host).websocketReceiveBufferSize;
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof(info));
  info.port = host->port;
  info.iface = host->address[0] != 0 ? host->address : nullptr;
  info.protocols = protocols;
  // With -1 the library leaves the group and user of the process as they are.
  info.gid = -1;
  info.uid = -1;
  // With IPv6 on, the library takes an IPv4 address text for no interface and listens everywhere; an
  // IPv4 address is served by an IPv4 socket instead.
  in_addr ipv4{};
  info.options = inet_pton(AF_INET, host->address, &ipv4) == 1 ? LWS_SERVER_OPTION_DISABLE_IPV6 : 0;
  // Callback gets the host back from here through lws_context_user.
  info.user = host;
  return lws_create_context(&info);
}

// Asks the library for the port it really listens on, since a host made with port 0 gets one from
// the system. A missing vhost or a value that is no port gives 0.
uint16_t ListenPortOf(lws_context* context) {
  lws_vhost* vhost = lws_get_vhost_by_name(context, "default");
  const int port = vhost != nullptr ? lws_get_vhost_listen_port(vhost) : 0;
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

struct KeepAliveContext {
  WebsocketHost* host;
  uint32_t now;
};

// The record is found by casting the link, so the timer must stay the first member of
// WebsocketConnection. With a ping interval of 1000, a time-out of 5000 and the last activity at
// 10000, runs up to 15000 just ask for a ping; the first one from 15001 on starts the disconnect.
void HandleKeepAlive(void* context, WheelLink* item, WheelList) {
  KeepAliveContext* keepAlive = static_cast<KeepAliveContext*>(context);
  WebsocketHost* host = keepAlive->host;
  WebsocketConnection& record = *reinterpret_cast<WebsocketConnection*>(item);
  uint32_t state = record.state.load(std::memory_order_acquire);
  // A free or closed record is not scheduled again and so drops out of the wheel here.
  if (!IsLive(state) && state != kConnectionDisconnecting) return;
  if (IsAfter(keepAlive->now, record.lastActivity + Defaults(host).disconnectTimeout) && IsLive(state)) {
    LogFormatted("Websocket: connection %u stopped answering and is closed\n", static_cast<unsigned>(record.connectionId));
    // An exchange, because the caller may change the state at the same moment. If it fails, the
    // newer state stands and the next run of the timer looks again.
    record.state.compare_exchange_strong(state, kConnectionDisconnecting, std::memory_order_seq_cst);
  }
  record.pingPending = 1;
  // Also asked for when the record is disconnecting: the callback sends the ping and then asks for
  // the one that closes.
  if (record.handle != nullptr) lws_callback_on_writable(record.handle);
  // The record stays in the wheel, so that a client that no longer answers is closed in the end.
  Schedule(&host->keepAlive, &record.timer, kWheelPings, Defaults(host).pingInterval, keepAlive->now);
}

void MoveRequests(WebsocketHost* host) {
  // Bounds the work of one step while the caller goes on sending: a send pool of 256 nodes gives
  // at most 255 requests, and a pool of 0 or 1 still gives one.
  const uint32_t limit = host->layout.sendPoolSize > 1 ? host->layout.sendPoolSize - 1u : 1u;
  for (uint32_t moved = 0; moved < limit; ++moved) {
    // A request that found its connection's queue full earlier goes first. Taking a newer one
    // before it would change the order of that connection's messages.
    WebsocketNode* node = host->currentRequest;
    host->currentRequest = nullptr;
    if (node == nullptr) node = static_cast<WebsocketNode*>(host->requestNodes->PopEvent());
    if (node == nullptr) return;
    WebsocketConnection& record = host->connections[node->connectionId];
    const uint32_t state = record.state.load(std::memory_order_acquire);
    // WebsocketSend does not look at the state, so it is decided here. A message whose connection
    // is not established is released by the last branch, also when WebsocketDisconnect changed the
    // state while it was still waiting in the request queue.
    if (state == kConnectionEstablished && node->buffer != nullptr) {
      if (!record.outgoing->Push(node)) {
        // The node is kept and the round ends, so requests for other connections wait behind it
        // until the next step.
        host->currentRequest = node;
        return;
      }
      ++host->queuedWrites;
      lws_callback_on_writable(record.handle);
    } else if (state == kConnectionDisconnecting && node->buffer == nullptr) {
      // The request carries no work of its own. It brings about a writable callback, in which
      // OnWritable closes once the queue is empty.
      if (record.handle != nullptr) lws_callback_on_writable(record.handle);
      ReleaseRequest(host, node);
    } else {
      ReleaseRequest(host, node);
    }
  }
}

// wakePending joins signals together: just the first one since the worker last cleared it writes
// to the eventfd. If the write fails the flag is taken back, so that the next signal tries again.
void SignalWake(WebsocketHost* host) {
  if (host->wakeHandle < 0 || host->wakePending.exchange(1, std::memory_order_acq_rel) != 0) return;
  // An eventfd takes exactly 8 bytes, the amount added to its counter.
  const uint64_t one = 1;
  if (write(host->wakeHandle, &one, sizeof(one)) < 0) host->wakePending.store(0, std::memory_order_release);
}

}  // namespace

// Builds everything except the lasting server context, which the worker makes in its first step.
// Each failure once the host exists goes through DestroyWebsocketHost, so that function must cope
// with a host at any stage of building. Pools and heap are borrowed, and the heap must outlive the
// host because message buffers go back to it.
WebsocketHost* CreateWebsocketHost(const HostLayout& layout, const char* address, uint16_t port,
                                   const char* allowedOrigin, TransportPools* pools, FrameHeap* heap) {
  // Ids run from 1 to the count and travel as uint16_t; 0 is never given out, and the sending
  // calls refuse it.
  if (layout.defaultConnectionCount < 1 || layout.defaultConnectionCount > 65533) {
    ENGINE_ERROR("Websocket: a host of %u connections is not possible", static_cast<unsigned>(layout.defaultConnectionCount));
    return nullptr;
  }
  WebsocketHost* host = NewTagged<WebsocketHost>(kMemoryTagTransport);
  if (host == nullptr) {
    ENGINE_ERROR("Websocket: no memory for the host");
    return nullptr;
  }
  host->pools = pools;
  host->heap = heap;
  host->wakeHandle = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  host->semaphoreReady = OsSemaphoreInitialize(&host->stopped, 0) ? 1 : 0;
  const bool compiled = CompileHostLayout(layout, &host->layout);
  const uint32_t count = layout.defaultConnectionCount;
  host->connectionCount = count;
  host->freeIds = static_cast<uint16_t*>(
      AllocateAligned(sizeof(uint16_t) * (count + 1), kMemoryTagTransport, 16, __FILE__, __LINE__));
  // One record more than connections lets an id serve as the index directly; record 0 belongs to
  // no client.
  host->connections = static_cast<WebsocketConnection*>(
      AllocateAligned(sizeof(WebsocketConnection) * (count + 1), kMemoryTagTransport, 16, __FILE__, __LINE__));
  host->protocols = AllocateAligned(sizeof(lws_protocols) * 2, kMemoryTagTransport, 16, __FILE__, __LINE__);
  // Done before the check for missing resources, because DestroyWebsocketHost runs the destructor
  // of all count + 1 records as soon as the array exists.
  if (host->connections != nullptr) {
    for (uint32_t id = 0; id <= count; ++id) new (&host->connections[id]) WebsocketConnection;
  }
  if (!compiled || host->freeIds == nullptr || host->connections == nullptr || host->protocols == nullptr ||
      host->wakeHandle < 0 || host->semaphoreReady == 0) {
    ENGINE_ERROR("Websocket: no resources for a host of %u connections", count);
    DestroyWebsocketHost(host);
    return nullptr;
  }
  host->eventNodes = NewTagged<PacketPool>(kMemoryTagTransport, static_cast<uint32_t>(sizeof(WebsocketNode)),
                                           uint32_t{host->layout.receivePoolSize});
  host->requestNodes = NewTagged<PacketPool>(kMemoryTagTransport, static_cast<uint32_t>(sizeof(WebsocketNode)),
                                             uint32_t{host->layout.sendPoolSize});
  const ConnectionSettings& settings = Defaults(host);
  // The wheel must hold the longest delay in use plus one slot. A ping interval of 1000 and a
  // time-out of 5000 give a granularity of 500, a span of 5500 and 12 slots.
  const uint32_t granularity = settings.pingInterval > 1 ? settings.pingInterval / 2 : 1;
  const uint32_t span = (settings.disconnectTimeout > settings.pingInterval ? settings.disconnectTimeout
                                                                             : settings.pingInterval) + granularity;
  if (host->eventNodes == nullptr || host->requestNodes == nullptr ||
      !CreateTimingWheel(&host->keepAlive, granularity, span, TransportTimeMs())) {
    ENGINE_ERROR("Websocket: no memory for the host's pools");
    DestroyWebsocketHost(host);
    return nullptr;
  }
  for (uint32_t id = 1; id <= count; ++id) {
    WebsocketConnection& record = host->connections[id];
    record.connectionId = static_cast<uint16_t>(id);
    record.outgoing = NewTagged<SpscQueue>(kMemoryTagTransport, kWebsocketOutgoingQueueNodes);
    if (record.outgoing == nullptr) {
      ENGINE_ERROR("Websocket: no memory for the queues of the host");
      DestroyWebsocketHost(host);
      return nullptr;
    }
    host->freeIds[host->freeWrite++] = static_cast<uint16_t>(id);
  }
  std::memcpy(host->pingPayload, kPingText, sizeof(kPingText));
  // Without an address only this machine may connect.
  host->address = CopyText(address != nullptr && address[0] != 0 ? address : kLoopbackAddress);
  host->allowedOrigin = allowedOrigin != nullptr && allowedOrigin[0] != 0 ? CopyText(allowedOrigin) : nullptr;
  host->port = port;
  // A failed copy of the origin must end the creation: allowedOrigin would be null, which
  // OriginAllowed takes as no restriction.
  if (host->address == nullptr || (allowedOrigin != nullptr && allowedOrigin[0] != 0 && host->allowedOrigin == nullptr)) {
    ENGINE_ERROR("Websocket: no memory for the host's address");
    DestroyWebsocketHost(host);
    return nullptr;
  }
  // A context made and destroyed at once proves that the worker's can be made.
  lws_context* probe = CreateContext(host);
  if (probe == nullptr) {
    LogFormatted("Websocket: no server can be made on '%s' port %u\n", host->address, static_cast<unsigned>(port));
    DestroyWebsocketHost(host);
    return nullptr;
  }
  lws_context_destroy(probe);
  // The trial context can have entered sockets through Callback. They are closed by now, and their
  // numbers may soon belong to something else.
  host->socketCount = 0;
  return host;
}

// The order matters. The context goes first, as its closing callbacks still use records, queues
// and wheel; then the waiting nodes are given back, then the records, and the pools that own the
// nodes come after them. Null is accepted.
void DestroyWebsocketHost(WebsocketHost* host) {
  if (host == nullptr) return;
  if (host->context != nullptr) ReleaseWebsocketHost(host);
  if (host->currentEvent != nullptr) ReleaseEvent(host, host->currentEvent);
  host->currentEvent = nullptr;
  if (host->currentRequest != nullptr) ReleaseRequest(host, host->currentRequest);
  host->currentRequest = nullptr;
  // This also collects the close events that the end of the context has just queued.
  if (host->eventNodes != nullptr) {
    while (WebsocketNode* node = static_cast<WebsocketNode*>(host->eventNodes->PopEvent())) ReleaseEvent(host, node);
  }
  if (host->requestNodes != nullptr) {
    while (WebsocketNode* node = static_cast<WebsocketNode*>(host->requestNodes->PopEvent())) ReleaseRequest(host, node);
  }
  if (host->connections != nullptr) {
    for (uint32_t id = 0; id <= host->connectionCount; ++id) {
      WebsocketConnection& record = host->connections[id];
      if (record.outgoing != nullptr) {
        // The nodes in an outgoing queue come from the request pool, which is why that pool is
        // deleted further down.
        DrainOutgoing(host, record);
        DeleteTagged(record.outgoing, kMemoryTagTransport);
      }
      record.~WebsocketConnection();
    }
    FreeTagged(host->connections, kMemoryTagTransport);
  }
  // Frees the slot lists without following the links in them, so it does not matter that the
  // records they point to are gone.
  DestroyTimingWheel(&host->keepAlive);
  if (host->eventNodes != nullptr) DeleteTagged(host->eventNodes, kMemoryTagTransport);
  if (host->requestNodes != nullptr) DeleteTagged(host->requestNodes, kMemoryTagTransport);
  if (host->freeIds != nullptr) FreeTagged(host->freeIds, kMemoryTagTransport);
  if (host->protocols != nullptr) FreeTagged(host->protocols, kMemoryTagTransport);
  FreeText(host->address);
  FreeText(host->allowedOrigin);
  if (host->semaphoreReady != 0) OsSemaphoreDestroy(&host->stopped);
  if (host->wakeHandle >= 0) close(host->wakeHandle);
  ReleaseCompiledHostLayout(&host->layout);
  DeleteTagged(host, kMemoryTagTransport);
}

// Copies the message and queues it for the worker, so the caller's data is free again on return
// and true means queued, not delivered. The block holds LWS_PRE spare bytes, the channel byte and
// the data: a size of 4 gives a node length of 5. All failures set error and leave nothing queued.
bool WebsocketSend(WebsocketHost* host, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
                   TransportError* error) {
  if (connectionId == 0 || connectionId > host->connectionCount) {
    *error = kTransportBadConnection;
    return false;
  }
  if (size != 0 && data == nullptr) {
    ENGINE_ERROR("Websocket: a message of %u bytes without data", size);
    *error = kTransportInvalidOperation;
    return false;
  }
  void* block = host->requestNodes->TakeEventNode();
  if (block == nullptr) {
    *error = kTransportOutOfResources;
    return false;
  }
  const size_t total = size_t{size} + 1 + LWS_PRE;
  if (total > host->heap->GetBlockSizeBytes()) {
    ENGINE_WARNING("Websocket: a message of %u bytes is larger than a block of the frame heap", size);
  }
  uint8_t* buffer = static_cast<uint8_t*>(host->heap->Allocate(total, 16));
  if (buffer == nullptr) {
    // Nothing has been queued yet, so the block goes straight back to the allocator on the thread
    // that took it, not by the remote way of ReleaseRequest.
    host->requestNodes->allocator.Deallocate(block);
    ENGINE_ERROR("Websocket: no memory for a message of %u bytes", size);
    *error = kTransportOutOfResources;
    return false;
  }
  buffer[LWS_PRE] = channelId;
  if (size != 0) std::memcpy(buffer + LWS_PRE + 1, data, size);
  WebsocketNode* node = new (block) WebsocketNode;
  node->connectionId = connectionId;
  node->channel = channelId;
  node->buffer = buffer;
  node->length = size + 1;
  if (!host->requestNodes->PushEvent(node)) {
    host->heap->Deallocate(buffer);
    host->requestNodes->allocator.Deallocate(node);
    *error = kTransportOutOfResources;
    return false;
  }
  // Comes after the push, so that the woken worker finds the request.
  SignalWake(host);
  *error = kTransportOk;
  return true;
}

bool WebsocketDisconnect(WebsocketHost* host, uint16_t connectionId, TransportError* error) {
  if (connectionId == 0 || connectionId > host->connectionCount ||
      host->connections[connectionId].state.load(std::memory_order_acquire) != kConnectionEstablished) {
    *error = kTransportInvalidOperation;
    return false;
  }
  // Taken before the state changes: without a node the connection simply stays established and the
  // caller may try again.
  void* block = host->requestNodes->TakeEventNode();
  if (block == nullptr) {
    *error = kTransportOutOfResources;
    return false;
  }
  WebsocketNode* node = new (block) WebsocketNode;
  node->connectionId = connectionId;
  uint32_t expected = kConnectionEstablished;
  // The worker may have closed the connection or begun its time-out since the check above. Then
  // the exchange fails and the worker's state is kept.
  if (!host->connections[connectionId].state.compare_exchange_strong(expected, kConnectionDisconnecting,
                                                                     std::memory_order_seq_cst)) {
    host->requestNodes->allocator.Deallocate(node);
    *error = kTransportInvalidOperation;
    return false;
  }
  if (!host->requestNodes->PushEvent(node)) {
    // The keep-alive still closes the connection, as its state says so.
    host->requestNodes->allocator.Deallocate(node);
  }
  SignalWake(host);
  *error = kTransportOk;
  return true;
}

// Hands over at most one event per call, so a caller repeats it until it gets nothing. Messages
// and connection events share one queue and come out in the order the worker pushed them. It is
// also here that a connected client becomes established and that the id of a closed one is freed.
TransportEvent WebsocketReceive(WebsocketHost* host, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                uint32_t size, uint32_t* receivedSize, TransportError* error) {
  *error = kTransportOk;
  uint32_t ignoredSize = 0;
  if (receivedSize == nullptr) receivedSize = &ignoredSize;
  *receivedSize = 0;
  for (;;) {
    // A message that did not fit the buffer of an earlier call is offered again before anything
    // newer.
    WebsocketNode* node = host->currentEvent;
    host->currentEvent = nullptr;
    if (node == nullptr) node = static_cast<WebsocketNode*>(host->eventNodes->PopEvent());
    if (node == nullptr) return kTransportEventNothing;
    // Copied now because a connection event's node is given back before the id is used.
    const uint16_t id = node->connectionId;
    if (node->buffer == nullptr) {
      ReleaseEvent(host, node);
      WebsocketConnection& record = host->connections[id];
      uint32_t expected = kConnectionConnected;
      if (record.state.compare_exchange_strong(expected, kConnectionEstablished, std::memory_order_seq_cst)) {
        *connectionId = id;
        *channelId = kTransportEventChannel;
        return kTransportEventConnected;
      }
      // The failed exchange has put the state it found into expected.
      if (expected == kConnectionClosed) {
        // The state is set before the id is returned. The worker may take the id at once and store
        // connected, which a later store of free would overwrite.
        record.state.store(kConnectionFree, std::memory_order_seq_cst);
        ReturnFreeId(host, id);
        *connectionId = id;
        *channelId = kTransportEventChannel;
        return kTransportEventDisconnected;
      }
      // The event has nothing left to report. For example, a client that left before the caller
      // read its connect has two events: the first finds closed and reports the disconnect, the
      // second finds free and is skipped.
      continue;
    }
    *connectionId = id;
    *channelId = node->channel;
    *receivedSize = node->length;
    // The size is already in receivedSize and the node is kept, so the caller can come back with
    // enough room: 100 bytes offered a buffer of 64 give the error and 100, and a second call with
    // 100 gets the message. A null buffer asks for the size in the same way.
    if (buffer == nullptr || size < node->length) {
      host->currentEvent = node;
      *error = kTransportMessageTooLarge;
      return kTransportEventDataReceived;
    }
    std::memcpy(buffer, node->buffer, node->length);
    ReleaseEvent(host, node);
    return kTransportEventDataReceived;
  }
}

// Gives the state of this moment; the worker may change it right after. Ids out of range read as
// free.
uint32_t GetWebsocketConnectionState(const WebsocketHost* host, uint16_t connectionId) {
  if (connectionId == 0 || connectionId > host->connectionCount) return kConnectionFree;
  return host->connections[connectionId].state.load(std::memory_order_acquire);
}

// One round of the worker: new requests are moved and timers run before the library is serviced,
// so what they ask for can be written in the same step.
void StepWebsocketHost(WebsocketHost* host, uint32_t now) {
  if (host->contextCreated == 0) {
    host->context = CreateContext(host);
    // Set even when the context could not be made, so the failure is reported once and later steps
    // return without trying again.
    host->contextCreated = 1;
    if (host->context == nullptr) {
      ENGINE_ERROR("Websocket: the server on '%s' port %u could not be made", host->address,
                   static_cast<unsigned>(host->port));
    } else {
      const uint16_t listening = ListenPortOf(host->context);
      AddListeningSocket(host, listening);
      host->listenPort.store(listening, std::memory_order_release);
    }
  }
  if (host->context == nullptr) return;
  // Cleared before MoveRequests reads the queue, so a request whose signal is used up here is
  // found in this step. Cleared after it, the signal of a request pushed in between would be lost.
  if (host->wakePending.exchange(0, std::memory_order_acq_rel) != 0) {
    uint64_t value = 0;
    if (read(host->wakeHandle, &value, sizeof(value)) < 0) {
      // Nothing was pending after all; the flag is clear either way.
    }
  }
  MoveRequests(host);
  KeepAliveContext context{host, now};
  AdvanceTimingWheel(&host->keepAlive, now, HandleKeepAlive, &context);
  // A negative wait services what is ready without waiting. The library writes one message per
  // writable callback, so queued messages take further passes.
  lws_service(host->context, -1);
  // The limit keeps a client whose socket takes nothing from holding up the step. What is left is
  // counted in queuedWrites, which makes GetWebsocketPollSockets ask for POLLOUT.
  for (uint32_t pass = 0; pass < kWebsocketWritePasses && host->queuedWrites != 0; ++pass) lws_service(host->context, -1);
}

// Ending the context closes the remaining clients through Callback, and their close events stay
// readable for the caller. contextCreated keeps its value, so a later step makes no new server.
void ReleaseWebsocketHost(WebsocketHost* host) {
  if (host->context != nullptr) lws_context_destroy(host->context);
  host->context = nullptr;
  host->socketCount = 0;
}

// Writes at most capacity entries, the wake handle first, so that a short array loses client
// sockets before it loses the wake-up.
uint32_t GetWebsocketPollSockets(WebsocketHost* host, pollfd* out, uint32_t capacity) {
  uint32_t count = 0;
  if (capacity > 0 && host->wakeHandle >= 0) out[count++] = {host->wakeHandle, POLLIN, 0};
  // With messages still queued the wait ends as soon as a socket can take them.
  const short events = static_cast<short>(POLLIN | (host->queuedWrites != 0 ? POLLOUT : 0));
  for (uint32_t i = 0; i < host->socketCount && count < capacity; ++i) out[count++] = {host->sockets[i].fd, events, 0};
  return count;
}

// poll marks a descriptor that is no longer open with POLLNVAL and returns at once for it, so an
// entry left in the table would keep the worker from ever waiting.
void ForgetClosedSockets(WebsocketHost* host, const pollfd* polled, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if ((polled[i].revents & POLLNVAL) != 0) RemoveSocket(host, polled[i].fd);
  }
}

void WakeWebsocketHost(WebsocketHost* host) { SignalWake(host); }
