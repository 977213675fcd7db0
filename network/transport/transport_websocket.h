// The websocket host of a transport service (host id 0xFFFE): a plain websocket server through which
// browser clients exchange the same messages as UDP peers, the channel id travelling in the first
// byte of every binary message. The library runs on the transport worker thread only; the caller
// thread sends and receives through single-producer queues of nodes, as for UDP hosts.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>

#include "foundation/memory/frame_heap.h"
#include "foundation/threads/mutex.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_queues.h"
#include "network/transport/transport_timing.h"
#include "platform/os/os_thread.h"

struct lws;
struct lws_context;

constexpr uint32_t kWebsocketOutgoingQueueNodes = 255;
// A connection's id ring and poll table are sized by these.
constexpr uint32_t kWebsocketMaxPolledSockets = 256;
// Bytes of the ping payload.
constexpr uint32_t kWebsocketPingLength = 5;

struct WebsocketConnection {
  WheelLink timer;  // first: the keep-alive wheel hands back this link
  lws* handle = nullptr;
  uint32_t lastActivity = 0;
  uint16_t connectionId = 0;
  std::atomic<uint32_t> state{kConnectionFree};  // 1, 8, 12, 2 or 3 of ConnectionState
  SpscQueue* outgoing = nullptr;
  uint8_t pingPending = 0;
};

// A block of the event or request pool. A node without buffer is a connection event (events) or a
// disconnect (requests).
struct WebsocketNode {
  PoolNodeLinks links;
  uint8_t* buffer = nullptr;  // outgoing: headroom, then the channel byte and the payload; incoming: the payload
  uint32_t length = 0;        // outgoing: channel byte and payload; incoming: payload
  uint16_t connectionId = 0;
  uint8_t channel = 0;
};

struct WebsocketHost {
  TransportPools* pools = nullptr;
  FrameHeap* heap = nullptr;  // the service's
  CompiledHostLayout layout;
  // Free ids 1..count. The caller returns ids, and the worker takes them (and returns them when an
  // event cannot be queued), so the ring has a lock.
  Mutex idLock;
  uint16_t* freeIds = nullptr;
  uint32_t freeRead = 0;
  uint32_t freeWrite = 0;
  TimingWheel keepAlive;
  int32_t hostId = -1;
  WebsocketConnection* connections = nullptr;  // count + 1, id 0 unused
  uint32_t connectionCount = 0;                 // defaultConnectionCount
  lws_context* context = nullptr;               // worker
  PacketPool* eventNodes = nullptr;             // worker-owned
  PacketPool* requestNodes = nullptr;           // caller-owned
  WebsocketNode* currentEvent = nullptr;        // caller
  WebsocketNode* currentRequest = nullptr;      // worker
  char pingPayload[kWebsocketPingLength + 1] = {};
  char* address = nullptr;  // the bind address; loopback when none was given
  char* allowedOrigin = nullptr;  // null: every Origin header is accepted
  uint16_t port = 0;
  std::atomic<uint16_t> listenPort{0};  // the port the worker's context listens on, 0 before
  std::atomic<uint8_t> stopRequested{0};
  OsSemaphore stopped;
  uint8_t semaphoreReady = 0;
  uint8_t contextCreated = 0;
  // The library's sockets (worker) and a wake-up the caller signals when it queues a request.
  pollfd sockets[kWebsocketMaxPolledSockets] = {};
  uint32_t socketCount = 0;
  int wakeHandle = -1;
  std::atomic<uint8_t> wakePending{0};
  void* protocols = nullptr;  // the library's protocol table of the context
  uint32_t queuedWrites = 0;  // worker: messages in the connections' outgoing queues
};

// Caller thread. Null (reported) when the host cannot be built or the probe context cannot be made.
WebsocketHost* CreateWebsocketHost(const HostLayout& layout, const char* address, uint16_t port,
                                   const char* allowedOrigin, TransportPools* pools, FrameHeap* heap);
// Caller thread, once the worker has let the host go.
void DestroyWebsocketHost(WebsocketHost* host);
bool WebsocketSend(WebsocketHost* host, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
                   TransportError* error);
bool WebsocketDisconnect(WebsocketHost* host, uint16_t connectionId, TransportError* error);
TransportEvent WebsocketReceive(WebsocketHost* host, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                uint32_t size, uint32_t* receivedSize, TransportError* error);
// entry point for tests' checks: a websocket connection's state; game has no reader.
uint32_t GetWebsocketConnectionState(const WebsocketHost* host, uint16_t connectionId);

// Worker thread: one service step (context, requests, keep-alive, the library without waiting).
void StepWebsocketHost(WebsocketHost* host, uint32_t now);
// Worker thread: destroys the library context; the host is the caller's again.
void ReleaseWebsocketHost(WebsocketHost* host);
// Any thread: makes the worker's wait end.
void WakeWebsocketHost(WebsocketHost* host);
// Worker thread: the sockets to wait on (the library's and the wake-up), at most capacity; the count.
uint32_t GetWebsocketPollSockets(WebsocketHost* host, pollfd* out, uint32_t capacity);
// Worker thread: drops the sockets a wait found closed.
void ForgetClosedSockets(WebsocketHost* host, const pollfd* polled, uint32_t count);
