// A transport host: one bound UDP socket with a fixed table of connections, its worker-side
// endpoint (receive lists, timing wheel), the packet dispatcher, the handshake and the connection
// state machine. The caller thread moves a ConnectionSlot between states only by compare-and-swap
// and fenced stores; TransportConnection records and sockets are touched only under the worker's
// step lock (by the worker, or by a caller that took it while the worker waits).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "network/transport/transport_queues.h"
#include "network/transport/transport_send_wake.h"
#include "network/transport/transport_settings.h"
#include "network/transport/transport_socket.h"
#include "network/transport/transport_timing.h"
#include "network/transport/transport_wire.h"

// ConnectionSlot::state values.
enum ConnectionState : uint32_t {
  kConnectionReserved = 0,      // taken by Connect or an incoming request while it is set up
  kConnectionFree = 1,
  kConnectionDisconnecting = 2,  // the caller asked for a disconnect
  kConnectionClosed = 3,         // a Disconnected event waits for the caller
  kConnectionConnecting = 4,     // connect requests are being sent
  kConnectionConnected = 8,      // a Connected event waits for the caller
  kConnectionEstablished = 12,   // the caller has seen Connected
  kConnectionAccepted = 20,      // waiting for the peer's ping or first data packet
};

struct ConnectionSlot {
  uint16_t connectionId = 0;
  std::atomic<uint32_t> state{kConnectionFree};
  std::atomic<uint8_t> disconnectReason{0};
  const uint8_t* channels = nullptr;
  const CompiledConnectionSettings* settings = nullptr;
  SpscQueue* outgoingQueue = nullptr;  // the message queue of the send path
  struct CallerChannel* channelRecords = nullptr;
  uint32_t channelCount = 0;
  // Set by the worker when a send step found the outgoing queue empty, with the time the connection
  // may send next; the caller's next send then asks the worker for a send pass (once, by exchange).
  std::atomic<uint8_t> sendIdle{1};
  std::atomic<uint32_t> idleSendTime{0};
};

struct MessageNode;

// Reassembly of one fragmented message on the caller side.
struct FragmentAssembly {
  uint8_t outgoingGroup = 0;  // 1..255; 0 is skipped
  uint8_t incomingGroup = 0;  // 0: none in progress
  uint8_t received = 0;
  uint8_t expected = 0;
  MessageNode* fragments[128] = {};
};

// The caller's record of one channel of a connection.
struct CallerChannel {
  uint8_t channelId = 0;
  uint8_t flags = 0;
  std::atomic<void*> receiveNewest{nullptr};  // newest-only: the newest received node
  std::atomic<void*> sendNewest{nullptr};     // newest-only: the newest node to send
  FragmentAssembly* assembly = nullptr;       // fragmenting kinds only
};

constexpr uint32_t kOrderingRingSize = 66;

struct OrderingRing {
  uint8_t position = 0;
  uint8_t nextExpected = 1;
  MessageNode* slots[kOrderingRingSize] = {};
};

// The worker's record of one channel of a connection.
struct WorkerChannel {
  uint8_t channelId = 0;
  uint8_t flags = 0;
  uint8_t headerLength = 3;
  uint8_t outgoingSequence = 0;
  uint8_t lastReceived = 0;      // sequence byte or fragment group
  uint8_t fragmentsOutstanding = 0;
  uint8_t groupCount = 0;        // the count of the group in progress
  CallerChannel* caller = nullptr;
  OrderingRing* ordering = nullptr;  // sequenced reliable kinds only
};

constexpr uint32_t kResendRingMax = 64;

// RelayState::state values.
enum RelayStateValue : uint32_t {
  kRelayNone = 1,
  kRelayDisconnectRequested = 2,  // host
  kRelayDisconnected = 3,         // host: a Disconnected relay event waits for the caller
  kRelayConnecting = 4,
  kRelayConnected = 8,   // host: registered, not yet reported to the caller
  kRelayEstablished = 12,  // host: registered and reported; connection: relayed
};

// The relay record of a host (its registration with the relay server) or of a connection (its relay
// slot). The caller fills it while the state is 1 and then stores 4; the worker reads it from then on.
struct RelayState {
  uint32_t firstIdLow = 0;
  uint32_t firstIdHigh = 0;
  uint32_t secondIdLow = 0;
  uint32_t secondIdHigh = 0;
  uint16_t nodeNumber = 0;
  std::atomic<uint32_t> state{kRelayNone};
  uint8_t attemptsLeft = 0;
  uint16_t relayHostId = 0;    // host: assigned by the relay
  uint16_t firstRelayId = 0;   // connection: the prefix's first id
  uint16_t secondRelayId = 0;  // connection: the prefix's second id
  uint32_t lastSendTime = 0;
  uint8_t address[kSocketAddressBytes] = {};
  uint32_t addressLength = 0;
};

// The worker's record of a connection. The statistics the connection queries read from the
// application's thread while the worker updates them are atomics (relaxed: each is a value on its own).
struct TransportConnection {
  WheelLink timer;  // first: the wheels hand back this link
  uint16_t connectionId = 0;
  uint16_t remoteConnectionId = 0;
  uint16_t peerIncarnationId = 0;  // 0 until learnt
  ConnectionSlot* slot = nullptr;
  uint8_t peerAddress[kSocketAddressBytes] = {};
  uint32_t peerAddressLength = 0;
  const CompiledConnectionSettings* settings = nullptr;
  uint32_t lastReceiveTime = 0;
  uint16_t outgoingPacketCounter = 0;
  uint16_t incarnationId = 0;
  // Received-packet window: the newest packet id and a bit per earlier id.
  uint16_t newestPacketId = 0;
  uint8_t windowStarted = 0;
  uint64_t receivedWindow = 0;
  uint32_t lostPackets = 0;
  uint8_t connectAttemptsLeft = 0;
  uint8_t fastPingsLeft = 32;
  // Round trip from pings.
  uint32_t lastPeerPingTime = 0;
  uint32_t lastPeerPingArrival = 0;
  uint8_t peerPingSeen = 0;
  std::atomic<uint32_t> smoothedRoundTrip{0};
  uint32_t packetsSentInInterval = 0;
  uint32_t packetsReceivedInInterval = 0;
  std::atomic<uint32_t> lastIntervalSent{0};
  std::atomic<uint32_t> lastIntervalReceived{0};
  uint8_t overflowPercent = 0;
  uint8_t lossPercent = 0;
  // Data packets.
  PacketBuffer* pendingPacket = nullptr;
  MessageNode* pendingMessage = nullptr;
  MessageNode* ring[kResendRingMax] = {};
  uint8_t ringAcked[kResendRingMax] = {};
  uint8_t ringSlots = 32;
  uint8_t ringNewest = 31;
  uint8_t ringCount = 0;
  uint16_t outgoingMessageId = 0;
  uint16_t newestReceivedMessageId = 0;
  uint64_t ackMask = ~uint64_t{0};
  uint8_t ackFlushCredit = 0;
  uint32_t lastFlushTime = 0;
  uint32_t nextSendTime = 0;
  std::atomic<uint32_t> sendInterval{10};
  WorkerChannel* channelRecords = nullptr;
  uint32_t channelCount = 0;
  // Flow control.
  uint32_t minRtt = 0xFFFFFFFFu;
  std::atomic<uint32_t> clockOffset{0};
  std::atomic<uint8_t> rttSampled{0};
  uint32_t receivedBytes = 0;
  uint32_t droppedBytes = 0;
  uint32_t expectedPackets = 0;
  std::atomic<uint32_t> lostPacketsTotal{0};
  uint8_t peerOverflowPercent = 0;
  uint8_t peerLossPercent = 0;
  uint32_t bucketRate = 0;
  uint32_t bucketCapacity = 0;  // 0: unlimited
  uint32_t bucketTokens = 0;
  uint32_t bucketRefillTime = 0;
  RelayState relay;
};

constexpr uint32_t kConnectRequestListCapacity = 50;
constexpr uint32_t kDisconnectListCapacity = 50;
constexpr uint32_t kPingListCapacity = 200;

struct TransportHost;

// The service's three pools, all owned by the worker thread except the message buffers (caller).
struct TransportPools {
  explicit TransportPools(const TransportSettings& settings);
  TransportSettings settings;
  PacketPool receive;
  PacketPool messageBuffers;
  PacketPool outgoing;
};

// The worker's side of a host.
struct HostEndpoint {
  HostEndpoint* next = nullptr;
  HostEndpoint* previous = nullptr;
  uint8_t linked = 0;
  TransportHost* host = nullptr;
  TransportPools* pools = nullptr;
  const CompiledHostLayout* layout = nullptr;
  UdpSocket* socket = nullptr;
  uint32_t readLength = 0;
  PacketBuffer* sparePacket = nullptr;
  // Receive buffers a batched read took and did not fill, kept for the next read: a read that finds
  // one datagram or none then takes no buffer from the pool and gives none back.
  PacketBuffer* readSpares[kMaxDatagramBatch] = {};
  uint32_t readSpareCount = 0;
  PacketBuffer* connectRequests[kConnectRequestListCapacity] = {};
  uint32_t connectRequestCount = 0;
  PacketBuffer* disconnects[kDisconnectListCapacity] = {};
  uint32_t disconnectCount = 0;
  PacketBuffer* pings[kPingListCapacity] = {};
  uint32_t pingCount = 0;
  TimingWheel wheel;
  uint32_t scanCursor = 0;
};

// hostState values.
constexpr uint32_t kHostCreated = 0;
constexpr uint32_t kHostAddQueued = 1;
constexpr uint32_t kHostRemoveQueued = 2;
constexpr uint32_t kHostLive = 3;

// The broadcast credentials of a host as a broadcast packet carries them from byte 5: the 36-byte
// block (the key, then 32 zero bytes), the version and the subversion, all big-endian. Kept as 32-bit
// words so that the caller may set them while the worker compares; all zero until set.
constexpr uint32_t kBroadcastCredentialWords = 11;
struct BroadcastCredentials {
  std::atomic<uint32_t> words[kBroadcastCredentialWords] = {};
};

struct TransportHost {
  CompiledHostLayout layout;
  TransportPools* pools = nullptr;
  uint32_t hostTag = 0;
  ConnectionSlot* slots = nullptr;              // connectionCount entries, id 0 included
  TransportConnection* connections = nullptr;   // connectionCount entries
  PacketPool* eventNodes = nullptr;             // worker-owned: events for the caller
  PacketPool* sendNodes = nullptr;              // caller-owned: messages of the send path
  std::atomic<uint32_t> hostState{kHostCreated};
  int32_t hostId = -1;
  uint8_t removing = 0;
  TransportHost* next = nullptr;  // the service's lists
  TransportHost* previous = nullptr;
  uint8_t listed = 0;
  class TransportService* service = nullptr;
  CallerChannel* callerChannels = nullptr;
  WorkerChannel* workerChannels = nullptr;
  uint32_t maxMessageSize = 0;
  MessageNode* currentEvent = nullptr;  // a message the caller has not finished reading
  // The broadcast the caller received last, until its next receive call.
  MessageNode* broadcastEvent = nullptr;
  BroadcastCredentials broadcastCredentials;
  RelayState relay;
  // Multi-send: prepared buffers shared by reference count.
  PacketBuffer* prepared[128] = {};
  uint16_t preparedCount = 0;
  uint8_t preparedChannel = 0;
  uint8_t preparedFragmented = 0;
  uint32_t receivedMessages = 0;  // worker: messages delivered to the event queue
  // The serving worker's send wake, set when the host is queued to it; null: sends wait for the
  // worker's next update.
  TransportSendWake* sendWake = nullptr;
  std::atomic<uint32_t>* receivedMessageCounter = nullptr;
  HostEndpoint endpoint;
};

// The unit of every message queue, ring and event queue; a block of one of the host's node pools.
struct MessageNode {
  WheelLink timer;  // first: pool links while free, the resend wheel while sent
  PacketBuffer* buffer = nullptr;  // null: a placeholder
  uint8_t* data = nullptr;         // send: the header's first byte; receive: the payload
  uint32_t hostTag = 0;
  uint16_t length = 0;             // send: header included; receive: payload bytes
  uint16_t readOffset = 0;         // combined: bytes of the payload already read
  uint8_t fragmentGroup = 0;
  uint8_t fragmentCount = 0;
  uint8_t fragmentIndex = 0;
  uint8_t combined = 0;
  uint8_t event = 0;
  uint16_t hostId = 0;
  uint16_t connectionId = 0;
  uint8_t channel = 0;  // kTransportEventChannel: a connection event
};

// Caller thread. Compiles the layout, builds the tables and binds the socket on address (null or
// empty: every address) and port. Null, with a report naming the address and port, on failure.
TransportHost* CreateTransportHost(const HostLayout& layout, const char* address, uint16_t port,
                                   TransportPools* pools);
// Caller thread, once the worker no longer serves the host.
void DestroyTransportHost(TransportHost* host);
uint16_t GetHostPort(const TransportHost* host);
// Worker thread: closes the connection with the reason and queues its Disconnected event.
void CloseTransportConnection(HostEndpoint* endpoint, TransportConnection& connection, uint8_t reason);

// Caller-thread connection operations. Each writes its error (kTransportOk on success).
uint16_t AllocateConnection(TransportHost* host, uint16_t specialId);
uint16_t Connect(TransportHost* host, const char* address, uint16_t port, uint16_t specialId, TransportError* error);
// The first 16-bit field of the address is its family: 2, 23 or the system's AF_INET6.
uint16_t ConnectToEndPoint(TransportHost* host, const void* address, uint32_t length, uint16_t specialId,
                           TransportError* error);
bool Disconnect(TransportHost* host, uint16_t connectionId, TransportError* error);
// Established connections only; the address text buffer holds 255 bytes.
bool GetConnectionInfo(TransportHost* host, uint16_t connectionId, char* addressText, int32_t* port,
                       uint64_t* firstRelayId, uint16_t* secondRelayId, TransportError* error);
// entry point for tests' checks: a connection slot's state; game has no reader.
uint32_t GetConnectionState(const TransportHost* host, uint16_t connectionId);
// Takes the host's next connection event: Connected moves the slot to established, Disconnected
// hands over the stored reason as error and frees the slot. Nothing when none waits. A waiting data
// message answers DataReceived with MessageTooLarge and stays waiting, as it has no buffer to go to.
// entry point for callers outside the engine that poll a host's connection events; game's transport service polls
// through PollRelayHostEvent.
TransportEvent PollHostEvent(TransportHost* host, uint16_t* connectionId, uint8_t* channel, TransportError* error);

// Worker thread. The endpoint's socket work and timers.
bool LinkHostEndpoint(HostEndpoint* endpoint);  // takes the spare packet
void UnlinkHostEndpoint(HostEndpoint* endpoint);  // drops lists and spare, closes the socket
// One datagram (the caller keeps its reference; queued packets take their own).
void DispatchTransportPacket(HostEndpoint* endpoint, PacketBuffer* packet, uint32_t now);
// Reads up to *budget datagrams, dispatching each, then processes the three lists.
void ReceiveOnHost(HostEndpoint* endpoint, int32_t* budget, uint32_t now);
void ProcessHostLists(HostEndpoint* endpoint, uint32_t now);
// The timer step, then the connection scan.
void UpdateHost(HostEndpoint* endpoint, uint32_t now);
// Caller thread, once a message went into an idle connection that may send now: runs the
// connection's send step here when the serving worker waits, else asks the worker for a send pass.
void SendFromCaller(TransportHost* host, ConnectionSlot& slot);
// The connection scan alone: disconnects, connect requests and the send steps that are due.
void ScanHostConnections(HostEndpoint* endpoint, uint32_t now);
