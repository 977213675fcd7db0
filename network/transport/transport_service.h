// The transport service: up to sixteen UDP hosts served by one worker thread, the host registry
// with its add and remove commands, the caller's operations by host id, the message counters and
// the process-wide service with its frame callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_worker.h"

constexpr int32_t kTransportMaxHosts = 16;
constexpr int32_t kWebsocketHostId = 0xFFFE;
constexpr uint32_t kTransportSendLimit = 0xFFF8;

// Settings of AddHostWithExtraSettings; nothing reads them on this platform.
struct TransportExtraSettings {
  int32_t values[4] = {};
  float factor = 0;
};

// An intrusive list of hosts through TransportHost::next/previous.
struct TransportHostList {
  TransportHost* head = nullptr;
  TransportHost* tail = nullptr;
  bool Empty() const { return head == nullptr; }
  void Append(TransportHost* host);
  void Unlink(TransportHost* host);
  void Clear();
};

class TransportService {
 public:
  TransportService();
  explicit TransportService(const TransportSettings& settings);
  ~TransportService();
  TransportService(const TransportService&) = delete;
  TransportService& operator=(const TransportService&) = delete;

  int32_t AddHost(const HostLayout& layout, const char* address, uint16_t port, int32_t extraA, int32_t extraB);
  // The websocket host (one per service, id 0xFFFE); without an address it listens on loopback only.
  int32_t AddWebsocketHost(const HostLayout& layout, const char* address, uint16_t port);
  // Clients whose Origin header differs are refused by websocket hosts added from now on; null or
  // empty accepts every origin.
  // Tests replace the allowed origin here; `game` accepts every origin, since no script row gives one.
  void SetWebsocketAllowedOrigin(const char* origin);

  // The port the websocket host listens on, 0 before the worker has started it or without one.
  // entry point for tests, which connect to the websocket host's port; game has no reader.
  uint16_t GetWebsocketPort() const;
  struct WebsocketHost* GetWebsocketHost() { return websocketHost; }
  int32_t AddHostWithExtraSettings(const HostLayout& layout, const char* address, int32_t port, int32_t extraA,
                                   int32_t extraB, const TransportExtraSettings* extra);
  bool RemoveHost(int32_t hostId);
  bool IsValidHost(int32_t hostId);
  bool ProcessHostCommands();

  TransportEvent Receive(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer, uint32_t bufferSize,
                         uint32_t* receivedSize, TransportError* error);
  TransportEvent ReceiveFromHost(int32_t hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                 uint32_t bufferSize, uint32_t* receivedSize, TransportError* error);
  uint16_t Connect(int32_t hostId, const char* address, uint16_t port, uint16_t exceptionConnectionId,
                   TransportError* error);
  uint16_t ConnectToEndPoint(int32_t hostId, const void* socketAddress, uint32_t length, uint16_t exceptionConnectionId,
                             TransportError* error);
  bool Disconnect(int32_t hostId, uint16_t connectionId, TransportError* error);
  bool Send(int32_t hostId, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
            TransportError* error);
  bool QueueMultiSend(int32_t hostId, uint8_t channelId, const void* data, uint32_t size, TransportError* error);
  bool SendQueued(int32_t hostId, uint16_t connectionId, TransportError* error);
  bool FinishMultiSend(int32_t hostId, TransportError* error);
  bool GetConnectionInfo(int32_t hostId, uint16_t connectionId, char* addressText, int32_t* port, uint64_t* firstRelayId,
                         uint16_t* secondRelayId, TransportError* error);
  // Broadcast discovery: one announcement per service at a time, of the host's socket port, sent to
  // port on every broadcast address. payload may be null (no payload).
  bool StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subversion,
                               const void* payload, uint32_t length, uint32_t interval, TransportError* error);
  void StopBroadcastDiscovery();
  bool IsBroadcastDiscoveryRunning() const;
  bool SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion, TransportError* error);
  // Valid while the host's last received event is a broadcast. The address text buffer holds 255 bytes.
  bool GetBroadcastConnectionInfo(int32_t hostId, char* addressText, int32_t* port, TransportError* error);
  bool GetBroadcastConnectionMessage(int32_t hostId, void* buffer, uint32_t size, uint32_t* receivedSize,
                                     TransportError* error);

  // Relays: the host's registration with a relay server and connections opened through one.
  bool ConnectHostToRelay(int32_t hostId, const char* address, uint16_t port, uint64_t firstId, uint64_t secondId,
                          uint16_t nodeNumber, TransportError* error);
  TransportEvent PollRelayHostEvent(int32_t hostId, TransportError* error);
  bool DisconnectHostFromRelay(int32_t hostId, TransportError* error);
  uint16_t ConnectToRelayPeer(int32_t hostId, const char* address, uint16_t port, uint16_t specialId,
                              uint16_t relaySlotId, uint64_t firstId, uint64_t secondId, uint16_t nodeNumber,
                              uint32_t bytesPerSecond, double burstFactor, TransportError* error);

  uint32_t GetRoundTripTime(int32_t hostId, uint16_t connectionId, TransportError* error);
  uint32_t GetLostPacketCount(int32_t hostId, uint16_t connectionId, TransportError* error);
  uint32_t GetOutgoingPacketRate(int32_t hostId, uint16_t connectionId, TransportError* error);
  uint32_t GetIncomingPacketRate(int32_t hostId, uint16_t connectionId, TransportError* error);
  uint32_t GetRemoteDelay(int32_t hostId, uint16_t connectionId, uint32_t peerTime, TransportError* error);

  void SetPacketStatistic(int32_t direction, int32_t index, uint32_t value);
  // entry point for tests' checks: a stored packet statistic; game has no reader (scripts only set them).
  uint32_t GetPacketStatistic(int32_t direction, int32_t index) const;
  uint32_t GetSentMessageCount() const { return sentMessageCount.load(std::memory_order_relaxed); }
  uint32_t GetReceivedMessageCount() const { return receivedMessageCount.load(std::memory_order_relaxed); }
  uint32_t GetWorkerStepTime() const { return static_cast<uint32_t>(worker->StepTime()); }
  uint32_t GetMaxPacketSize() const { return settings.maxPacketSize; }
  bool SocketsStarted() const { return socketsStarted != 0; }
  const TransportSettings& Settings() const { return settings; }
  TransportWorker* Worker() { return worker; }
  TransportHost* HostOf(int32_t hostId);
  uint32_t HostTableSize() const { return static_cast<uint32_t>(hosts.size); }
  uint32_t BroadcastAddressCount() const { return broadcastAddressCount; }

 private:
  // The events already queued by the hosts, round-robin from the receive cursor.
  TransportEvent ReceiveQueued(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                               uint32_t bufferSize, uint32_t* receivedSize, TransportError* error);
  void StartSockets();
  bool RemoveWebsocketHost();
  bool QueueCommand(TransportHost* host, uint32_t state);
  TransportHost* ValidHost(int32_t hostId, TransportError* error);

  DynamicArray<TransportHost*> hosts;
  uint8_t socketsStarted = 0;
  TransportSettings settings;
  TransportPools pools;
  TransportHostList pendingAdd;
  TransportHostList pendingRemove;
  TransportHostList activeHosts;
  TransportWorker* worker = nullptr;
  TransportHost* receiveCursor = nullptr;
  // When the last receive found nothing (precise milliseconds; negative: it found an event).
  double lastEmptyReceive = -1;
  uint32_t incomingPacketStats[255] = {};
  uint32_t outgoingPacketStats[255] = {};
  std::atomic<uint32_t> receivedMessageCount{0};
  std::atomic<uint32_t> sentMessageCount{0};
  uint32_t broadcastAddressCount = 0;
  uint32_t broadcastAddresses[16] = {};
  struct WebsocketHost* websocketHost = nullptr;
  class FrameHeap* websocketHeap = nullptr;  // the websocket host's message buffers
  CoreString websocketOrigin;
  struct BroadcastSender* broadcastSender = nullptr;
  uint32_t commandsInFlight = 0;  // queued to the worker and not answered yet
};

// The two helpers over one id counter: the value then an increment; and raising the counter past a
// value it has not reached.
// entry point for tests' checks of the identifier counter; game has no reader.
uint32_t TakeTransportIdCounter();
// entry point for tests' checks of the identifier counter; game has no reader.
uint32_t RaiseTransportIdCounter(uint32_t value);

// The process-wide service (transport_global.cpp, in the network_global library).
void CreateTransportService(const TransportSettings* settings);
void DestroyTransportService();
// Raises the managed null-object exception when there is no service.
TransportService* RequireTransportService();
TransportService* GetTransportService();
bool IsTransportStarted();
// While the global service exists this frame-hook slot calls the managed frame method.
constexpr int32_t kTransportFrameHookSlot = 59;
