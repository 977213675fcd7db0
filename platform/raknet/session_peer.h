// The session peer: connections between peers of this build over ENet's reliable UDP. Adds on top
// of ENet a connect handshake (peer identifiers, the incoming password, the incoming limit, the
// banned addresses, connection security), connect attempts on a fixed schedule, numbered notices for
// connection events, time-stamped packets rewritten into the receiver's clock, and a service thread.
// A secured connection exchanges keys in its handshake and seals every later packet with an
// authenticated cipher; a packet that fails authentication is dropped and noticed as 26.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/raknet/nat_punchthrough_client.h"
#include "platform/raknet/peer_cipher.h"
#include "platform/raknet/peer_address.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;
typedef struct _ENetPacket ENetPacket;
typedef struct _ENetAddress ENetAddress;

// First byte of the notices the peer hands to its user and of the packets with a special meaning.
enum SessionPeerMessage : uint8_t {
  kPeerMsgRemoteCall = 11,
  kPeerMsgConnectionAccepted = 14,
  kPeerMsgConnectionAttemptFailed = 15,
  kPeerMsgAlreadyConnected = 16,
  kPeerMsgNewIncomingConnection = 17,
  kPeerMsgNoFreeIncomingConnections = 18,
  kPeerMsgDisconnectionNotification = 19,
  kPeerMsgConnectionLost = 20,
  kPeerMsgSecurityMismatch = 21,
  kPeerMsgConnectionBanned = 22,
  kPeerMsgInvalidPassword = 23,
  kPeerMsgTampered = 26,
  kPeerMsgTimestamp = 27,  // followed by the sender's 64-bit clock, network byte order
  kPeerMsgPong = 28,
};

enum PacketPriority : int32_t { kPrioritySystem = 0, kPriorityHigh = 1, kPriorityMedium = 2, kPriorityLow = 3 };

enum PacketReliability : int32_t {
  kUnreliable = 0,
  kUnreliableSequenced = 1,
  kReliable = 2,
  kReliableOrdered = 3,
  kReliableSequenced = 4,
};

inline constexpr int32_t kSessionPeerOrderingChannels = 8;
inline constexpr int32_t kDefaultConnectAttempts = 12;
inline constexpr int32_t kDefaultConnectIntervalMs = 500;
inline constexpr int32_t kMaxIncomingPasswordLength = 256;

// A packet handed to the user: data[0] is its message number. Freed with DeallocatePacket.
struct SessionPacket {
  SystemAddress systemAddress;
  PeerGuid guid;
  uint32_t length = 0;   // bytes
  uint32_t bitSize = 0;  // length x 8
  uint8_t* data = nullptr;
  void* owner = nullptr;  // the transport's buffer data points into; the layer's own
};

// A named remote call as it arrives: the argument bits, the sender and its time stamp moved into
// this peer's clock (when the call carried one).
struct RemoteCallParameters {
  const uint8_t* input = nullptr;
  uint32_t numberOfBitsOfData = 0;
  SystemAddress sender;
  bool hasTimestamp = false;
  uint64_t remoteTimestamp = 0;
  SessionPeer* peer = nullptr;
  // The player the sender passes the call on for, when it says so (only a server's word counts).
  bool hasOrigin = false;
  int32_t origin = -1;
  const char* name = nullptr;  // the call's name, not terminated
  size_t nameLength = 0;
};
using RemoteCallFunction = void (*)(RemoteCallParameters* parameters, void* userData);

// Results of HandleRemoteCall.
enum RemoteCallResult : int32_t { kRemoteCallDone = 0, kRemoteCallMalformed = 1, kRemoteCallUnknownName = 2 };

// First bytes of a relayed call: to the relay from a client (for the server), and from a server
// followed by the final client's address.
inline constexpr uint8_t kRelayPrefixToServer = 133;
inline constexpr uint8_t kRelayPrefixToClient = 134;

// Milliseconds of the peer's clock; the default is the process's elapsed real time.
using SessionPeerClock = uint64_t (*)(void* userData);
// Handles a remote-call packet taken by Receive; the packet is freed after it returns.
using SessionPeerRemoteCallHandler = void (*)(SessionPacket* packet, void* userData);

// Starts the peer library once per process, its message blocks served by the peer block pool; false
// when it cannot start. Code that drives the library directly in a process with peers starts it here.
bool StartPeerLibrary();

class SessionPeer {
 public:
  SessionPeer();
  ~SessionPeer();
  SessionPeer(const SessionPeer&) = delete;
  SessionPeer& operator=(const SessionPeer&) = delete;

  // Opens the socket on port (0: any free port) and bindAddress (null: every address) for
  // maxConnections connections, and starts the service thread, which services the connections
  // every threadSleepMs when the user's calls have not. False, with GetLastError set, when already active or the socket cannot open.
  bool Startup(int32_t maxConnections, int32_t threadSleepMs, uint16_t port, const char* bindAddress = nullptr);
  // Closes every connection (with notification, waiting up to blockTimeMs for them to be
  // acknowledged when positive), stops the thread and frees every queued packet.
  void Shutdown(int32_t blockTimeMs);
  bool IsActive() const { return host_ != nullptr; }

  // Starts connecting to host (dotted text or name) and port; the answer arrives as a packet: 14,
  // 15 after attempts unanswered tries intervalMs apart, 16, 18, 21 or 23. The password travels only
  // inside the handshake and is never logged. False (GetLastError set) when inactive or the host does not resolve.
  bool Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
               int32_t attempts = kDefaultConnectAttempts, int32_t intervalMs = kDefaultConnectIntervalMs);
  // Closes a connection; with notification the other side receives 19, else it sees 20 later.
  void CloseConnection(const SystemAddress& address, bool sendNotification);

  // Sends data to address, or with broadcast to every connection except address. The priority is
  // accepted for the callers' sake; ENet sends in call order. False when nothing was sent.
  bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
            int32_t orderingChannel, const SystemAddress& address, bool broadcast);
  // Sends the same data to each of count addresses, sharing one copy of it between them. The answer
  // is the number of addresses it went to.
  int32_t SendToEach(const uint8_t* data, size_t length, PacketReliability reliability, int32_t orderingChannel,
                     const SystemAddress* addresses, int32_t count);

  // The next packet, or null. Receive hands remote-call packets (11) to the remote-call handler, or
  // without one calls the registered function of the call's name; ReceiveLeavingRemoteCalls returns
  // them like any other packet.
  SessionPacket* Receive();
  SessionPacket* ReceiveLeavingRemoteCalls();
  void DeallocatePacket(SessionPacket* packet);
  // Tests replace the remote-call handler here; `game` runs the registered functions by name.
  void SetRemoteCallHandler(SessionPeerRemoteCallHandler handler, void* userData);

  // Named remote calls. Registering an existing name replaces its function.
  bool RegisterRemoteCall(const char* name, RemoteCallFunction function, void* userData);
  void UnregisterRemoteCall(const char* name);
  // Sends a call of name with bitCount argument bits, optionally with this peer's time stamp.
  // entry point for callers outside the engine with a plain time stamp flag; game's remote calls go through
  // CallRemoteAt.
  bool CallRemote(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                  PacketReliability reliability, int32_t orderingChannel, const SystemAddress& address, bool broadcast,
                  bool includeTimestamp);
  // The same with a given time stamp in this peer's clock (null: none), for calls passed on with
  // their first sender's time, and optionally the player they are passed on for.
  bool CallRemoteAt(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                    PacketReliability reliability, int32_t orderingChannel, const SystemAddress& address,
                    bool broadcast, const uint64_t* timestamp, const int32_t* origin = nullptr);
  bool CallRemoteRelayedAt(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                           PacketReliability reliability, int32_t orderingChannel, const SystemAddress& relay,
                           bool fromServer, const SystemAddress& finalAddress, const uint64_t* timestamp,
                           const int32_t* origin = nullptr);
  // The relayed form, sent to relay: 133 then the call from a client; 134, finalAddress, then the
  // call from a server.
  // entry point for callers outside the engine with a plain time stamp flag; game's relayed calls go through
  // CallRemoteRelayedAt.
  bool CallRemoteRelayed(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                         PacketReliability reliability, int32_t orderingChannel, const SystemAddress& relay,
                         bool fromServer, const SystemAddress& finalAddress, bool includeTimestamp);
  // Runs the registered function of a remote-call message (optional time header, then 11).
  int32_t HandleRemoteCall(const uint8_t* data, size_t length, const SystemAddress& sender);

  // Sends an unconnected ping datagram; the answer arrives as 28 (then the echoed 64-bit time).
  // With onlyReplyOnAcceptingConnections a peer whose incoming limit is reached stays silent.
  bool PingUnconnected(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections);

  // Attaches (non-null) or detaches the punch-through client; one at a time.
  void AttachNatPunchthrough(NatPunchthroughClient* client);
  // Whether an accepted connection to address exists (attempts and closing ones excluded).
  bool IsConnected(const SystemAddress& address);
  int32_t GetMaximumConnections() const { return maxConnections_; }
  // Packets received and waiting for Receive.
  size_t GetQueuedPacketCount();
  // Milliseconds without acknowledgement after which a connection counts as lost (0: ENet's default).
  // Tests replace the time-out here to notice a lost peer quickly; `game` keeps ENet's default.
  void SetConnectionTimeout(uint32_t milliseconds);

  // Measures the clock offset and the round trip to a connection now; GetAveragePing answers ENet's
  // round-trip estimate in milliseconds, -1 when not connected.
  void Ping(const SystemAddress& address);
  int32_t GetAveragePing(const SystemAddress& address);
  // Pings every connection every two seconds, keeping the clock offsets fresh.
  void SetOccasionalPing(bool enabled);

  void SetIncomingPassword(const char* password, int32_t length);
  void SetMaximumIncomingConnections(int32_t count);
  int32_t GetMaximumIncomingConnections() const { return maxIncoming_; }
  // Turns connection security on with a freshly drawn key pair. Both sides of a connection must
  // agree, else the connecting side gets 21; refused (false) while active.
  bool InitializeSecurity();
  void DisableSecurity();
  bool IsSecurityOn() const;

  // Refuses connections from address (dotted IPv4 text) with 22 for milliseconds of the peer's clock
  // (0: until removed). Banning an address again replaces its time-out. The list outlives Shutdown.
  // False for a text that is not an address.
  // entry point for callers outside the engine that keep a ban list; game bans no address.
  bool AddToBanList(const char* address, uint32_t milliseconds);
  // entry point for callers outside the engine that keep a ban list; game bans no address.
  void RemoveFromBanList(const char* address);
  void ClearBanList();
  // entry point for tests' checks: whether an address is banned; game has no reader.
  bool IsBanned(const char* address);

  int32_t NumberOfConnections();
  PeerGuid GetGuid() const { return guid_; }
  PeerGuid GetGuidFromSystemAddress(const SystemAddress& address);
  // entry point for tests' checks: the address a peer's guid maps to; game has no reader.
  SystemAddress GetSystemAddressFromGuid(PeerGuid guid);
  // The bound address (127.0.0.1 when bound to every address) and port.
  SystemAddress GetInternalId() const;
  // This peer's address as the connection to target saw it; kNoSystemAddress when unknown.
  SystemAddress GetExternalId(const SystemAddress& target);

  // The last failure of Startup, Connect or a setting, for the caller to report (the layer has no
  // log of its own). Never holds a password.
  std::string GetLastError() const;

  uint64_t GetTime() const;
  void SetClock(SessionPeerClock clock, void* userData);

 private:
  friend class NatPunchthroughClient;
  struct Connection;
  bool RequestPunchthrough(NatPunchthroughClient* client, PeerGuid target, const SystemAddress& facilitator);
  void SetPunchFacilitator(NatPunchthroughClient* client, const SystemAddress& facilitator);

  void ThreadBody();
  void ServiceLocked();
  void HandleEventLocked(const ENetEvent& event);
  void HandleControlLocked(Connection* connection, const uint8_t* data, size_t length);
  void HandleUserPacketLocked(Connection* connection, SessionPacket* packet);
  void UpdateAttemptsLocked(uint64_t now);
  bool StartAttemptLocked(Connection* connection);
  // Control packets are sealed once the connection has its keys, except those sent with clear set
  // (the hello, whose password is sealed on its own, and a reject).
  void SendControlLocked(Connection* connection, const std::vector<uint8_t>& bytes, bool clear = false);
  // The packet as it goes on the wire: sealed when the connection has its keys. Null when out of memory.
  ENetPacket* MakeWirePacketLocked(Connection* connection, const uint8_t* data, size_t length, uint32_t flags);
  void HandleReceivedLocked(Connection* connection, const ENetEvent& event);
  // A secured connection's user message, gathered into the connection's bundle (flushed first when
  // it is of another channel or delivery or full) or, when too long, sealed on its own.
  bool QueueSealedLocked(Connection* connection, uint8_t channel, uint32_t flags, const uint8_t* data,
                         size_t length);
  void FlushBundleLocked(Connection* connection);
  // An opened user packet: one message, or a bundle split into its messages.
  void HandleSealedUserPacketLocked(Connection* connection, ENetPacket* received, size_t length);
  void SendHelloLocked(Connection* connection);
  // The connecting side gives up on a handshake with notice, closing the attempt.
  void GiveUpLocked(Connection* connection, uint8_t notice);
  void RejectLocked(Connection* connection, uint8_t reason);
  bool IsBannedLocked(uint32_t binaryAddress, uint64_t now);
  void SendTimePingLocked(Connection* connection);
  void QueueNoticeLocked(uint8_t message, const Connection* connection);
  void RemoveConnectionLocked(Connection* connection);
  Connection* FindLocked(const SystemAddress& address);
  SessionPacket* ReceiveInternal(bool leaveRemoteCalls);

  void SetErrorLocked(std::string text);
  // Under the lock: whether the peer is started; the error says so when it is not.
  bool CheckStartedLocked();
  static int InterceptDatagram(ENetHost* host, ENetEvent* event);
  // ENet's tag of an outgoing datagram of a secured peer, and of the incoming one the intercept has
  // checked.
  static uint32_t TagDatagram(const PeerBytes* parts, size_t count);
  // Checks an incoming datagram's tag; false when it is to be dropped (noticed as tampered on an
  // accepted connection).
  bool VerifyDatagramLocked(uint8_t* data, size_t length, const SystemAddress& from);
  void FlushLocked();
  // A dotted text or a name and a port; false (GetLastError set) when it does not resolve.
  bool ResolveTarget(const char* host, uint16_t port, ENetAddress* address);
  void HandleSideDatagramLocked(const uint8_t* data, size_t length, const SystemAddress& from);
  void SendSideDatagramLocked(uint8_t kind, uint64_t value, bool onlyIfAccepting, const SystemAddress& to);
  void UpdatePunchLocked(uint64_t now);
  void FinishPunchLocked(bool succeeded);
  void ApplyTimeoutLocked(ENetPeer* peer);
  bool SendBytes(const std::vector<uint8_t>& bytes, PacketPriority priority, PacketReliability reliability,
                 int32_t orderingChannel, const SystemAddress& address, bool broadcast);

  struct NamedCall {
    std::string name;
    RemoteCallFunction function;
    void* userData;
  };
  // The registry has a lock of its own, so that running a call never waits for a service pass.
  mutable std::mutex callsMutex_;
  std::vector<NamedCall> remoteCalls_;
  size_t lastCallIndex_ = 0;  // under callsMutex_: the call HandleRemoteCall found last
  NatPunchthroughClient* nat_ = nullptr;
  uint32_t timeoutMs_ = 0;

  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::string lastError_;
  std::chrono::steady_clock::time_point lastService_{};
  ENetHost* host_ = nullptr;
  // The incoming datagram whose tag the intercept checked, for ENet's own check after it.
  struct VerifiedDatagram {
    const void* data = nullptr;
    size_t length = 0;
    uint32_t tag = 0;
  } verified_;
  int32_t sleepMs_ = 1;
  int32_t maxConnections_ = 0;
  int32_t maxIncoming_ = 0;
  bool security_ = false;
  PeerKeyPair keys_;
  struct Ban {
    uint32_t binaryAddress = 0;
    uint64_t until = 0;  // the peer's clock; 0: no time-out
  };
  std::vector<Ban> bans_;
  bool occasionalPing_ = false;
  uint64_t lastOccasionalPing_ = 0;
  std::string incomingPassword_;
  PeerGuid guid_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<SessionPacket*> incoming_;
  SessionPeerRemoteCallHandler remoteCallHandler_ = nullptr;
  void* remoteCallUserData_ = nullptr;
  SessionPeerClock clock_ = nullptr;
  void* clockUserData_ = nullptr;
};
