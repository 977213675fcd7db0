// The manager of the game's one multiplayer session over the session peer: hosting (the server
// hands out player ids and identifier batches) or joining (a client), the player table with its
// slots and group masks, the connection modes (direct, several hosts raced by ping, through a
// relay, through NAT punch-through), the session messages and the events game code receives.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/thread.h"
#include "objects/core/archive_types.h"
#include "network/session/sync_object_id.h"
#include "objects/core/manager_object.h"
#include "objects/entities/component_messages.h"
#include "platform/raknet/nat_punchthrough_client.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"

class ConnectionTester;
class PingJob;
class NetworkSyncComponent;
class NetworkManager;
class Entity;
struct Float3;
struct Quat;
struct RemoteCallParameters;

enum NetworkPeerRole : int32_t { kNetworkRoleNone = 0, kNetworkRoleServer = 1, kNetworkRoleClient = 2 };

// The session's own message identifiers.
enum SessionMessageId : uint8_t {
  kMsgStateDelta = 127,
  kMsgStateFull = 128,
  kMsgClientInit = 129,
  kMsgRemoveCalls = 130,
  kMsgClientHello = 131,
  kMsgRelayConnect = 132,
  kMsgRelayToServer = 133,
  kMsgRelayToClient = 134,
  kMsgRelayed = 135,
  kMsgRelayRegister = 136,
};

// Results of the connect operations.
inline constexpr int32_t kSessionStartOk = 0;
inline constexpr int32_t kSessionPeerNotStarted = -2;
inline constexpr int32_t kSessionConnectRefused = -3;
inline constexpr int32_t kSessionNoHosts = -4;
// Argument of the failed-to-connect event when no pong came within the multi-host wait.
inline constexpr int32_t kSessionPongTimeout = -5;
inline constexpr int32_t kSessionMultiHostWaitSeconds = 5;

inline constexpr uint16_t kDefaultFacilitatorPort = 50005;
inline constexpr uint16_t kDefaultTesterPort = 10737;
inline constexpr uint16_t kDefaultRelayPort = 10746;
inline constexpr int32_t kDefaultMinimumFreeIds = 100;
inline constexpr int32_t kMaximumMinimumFreeIds = 100000;
inline constexpr int32_t kSessionIdBatchSize = 50;
// The player id GetPlayerPort and its kind take for the relay server itself.
inline constexpr int32_t kRelayPlayerId = -2;

// The events game code receives (a script message with one int argument, to every active entity).
enum NetworkEvent : int32_t {
  kNetworkEventServerInitialized = 0,
  kNetworkEventPlayerConnected = 1,
  kNetworkEventConnectedToServer = 2,
  kNetworkEventPlayerDisconnected = 3,
  kNetworkEventDisconnected = 4,
  kNetworkEventFailedToConnect = 5,
  kNetworkEventCount = 6,
};
// entry point for tests' checks: the message each network event sends; game has no reader.
MessageDescriptor& GetNetworkEventMessage(NetworkEvent event);
// Adds the six event messages to the message list, so that they are numbered with the others; the
// class definition does it, before the type registry is finalised.
void RegisterNetworkEventMessages();

// Told about every event as it is raised (tools, tests); hasArgument is false for connected-to-server.
using NetworkEventListener = void (*)(void* userData, NetworkEvent event, int32_t argument, bool hasArgument);

struct NetworkPlayerEntry {
  int32_t playerId = -1;
  int32_t slotIndex = 0;
  SystemAddress address;
  uint16_t systemIndex = 0;
  uint32_t receiveGroups = 0xFFFFFFFFu;
  uint32_t sendGroups = 0xFFFFFFFFu;
  uint8_t disconnecting = 0;
  uint8_t relayed = 0;
  std::string guidText;
};

// A remote call's mode: the two low bits name the audience, bit 2 asks the server to keep the call
// for players that join later.
inline constexpr int32_t kCallAudienceServer = 0;
inline constexpr int32_t kCallAudienceOthers = 1;
inline constexpr int32_t kCallAudienceAll = 2;
inline constexpr int32_t kCallModeOnePlayer = 3;
inline constexpr int32_t kCallAudienceMask = 3;
inline constexpr int32_t kCallBuffered = 4;
inline constexpr int32_t kInstantiateCallMode = kCallAudienceAll | kCallBuffered;

// The session's own calls, registered with the peer by every manager.
inline constexpr const char* kInstantiateCallName = "SessionInstantiateClone";
inline constexpr const char* kDestroyCallName = "SessionDestroyObject";
inline constexpr const char* kRequestBatchCallName = "SessionRequestIdBatch";
inline constexpr const char* kGrantBatchCallName = "SessionGrantIdBatch";

// A remote call the server replays to players that join later, with its own copy of the argument
// bits.
struct BufferedRemoteCall {
  std::string name;
  SyncObjectId target;
  int32_t owner = 0;
  int32_t group = 0;
  BitStream* arguments = nullptr;
};

// What the synchronised component module does for the manager. Every entry may be null: without
// that module there are no components to send, receive or tell about players.
struct NetworkSyncHooks {
  uint32_t (*groupOf)(NetworkSyncComponent* view) = nullptr;
  SyncObjectId (*identifierOf)(NetworkSyncComponent* view) = nullptr;
  SystemAddress (*ownerAddressOf)(NetworkSyncComponent* view) = nullptr;
  void (*sendStateToAllButOwner)(NetworkSyncComponent* view) = nullptr;
  void (*sendState)(NetworkSyncComponent* view, const SystemAddress& to) = nullptr;
  void (*receiveState)(NetworkSyncComponent* view, BitStream* stream, double time, uint8_t messageId,
                       const SystemAddress& sender) = nullptr;
  void (*forgetPlayers)(NetworkSyncComponent* view) = nullptr;
  void (*playerSlotAllocated)(NetworkSyncComponent* view, int32_t slot, bool reused) = nullptr;
  // The component itself when it is a synchronised component, else null.
  NetworkSyncComponent* (*asSyncComponent)(Object* component) = nullptr;
  void (*assignIdentifier)(NetworkSyncComponent* view, const SyncObjectId& id) = nullptr;
  Entity* (*entityOf)(NetworkSyncComponent* view) = nullptr;
  // Registers the remote-call names of the scripts prepared so far with manager's peer; called as
  // the peer starts, so a manager made after the scripts were prepared still receives their calls.
  void (*registerCallNames)(NetworkManager* manager) = nullptr;
  // Runs the instantiation callback of every script of a new network copy.
  void (*instantiated)(Entity* root, const SystemAddress& sender, uint64_t timeStamp) = nullptr;
};
void SetNetworkSyncHooks(const NetworkSyncHooks& hooks);
const NetworkSyncHooks& GetNetworkSyncHooks();

// The asset id of a prefab the session can instantiate by id, and the prefab's entity.
struct NetworkAssetId {
  int32_t words[4] = {0, 0, 0, 0};
  bool operator==(const NetworkAssetId& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
           words[3] == other.words[3];
  }
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(words[0], "a");
    archive.Transfer(words[1], "b");
    archive.Transfer(words[2], "c");
    archive.Transfer(words[3], "d");
  }
};
struct NetworkPrefabEntry {
  NetworkAssetId assetId;
  GlobalObjectId prefab = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(assetId, "assetId");
    archive.TransferReference(prefab, "prefab");
  }
};

inline constexpr float kDefaultNetworkSendRate = 15.0f;
inline constexpr ClassId kClassIdNetworkManager = 149;

// Told about every state message a component sends (tools, tests).
using NetworkStateSendListener = void (*)(void* userData, NetworkSyncComponent* view, uint8_t messageId,
                                          PacketReliability reliability, const SystemAddress& to);

// The peer clock's ticks per second, and the time a state message without a time header carries.
inline constexpr double kNetworkClockTicksPerSecond = 1000.0;
inline constexpr double kStateTimeWithoutHeader = 0.0;
// "a.b.c.d" or "a.b.c.d:port".
std::string SessionAddressText(const SystemAddress& address, bool withPort);

class NetworkManager : public GlobalManager {
 public:
  NetworkManager(MemoryTag memoryTag, int32_t creationMode);
  ~NetworkManager() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override { Reset(); }
  // The persisted settings back to their defaults: log level 0, the default send rate, no prefabs.
  void Reset();
  static TypeInfo typeInfo;

  // Session start (answers 0, -2, -3 or -4).
  int32_t InitializeServer(int32_t maxConnections, uint16_t port, bool useNat);
  int32_t Connect(const char* host, uint16_t port, uint16_t localPort, const char* password);
  int32_t StartConnect(const char* host, uint16_t port, const char* password);
  int32_t ConnectToAny(const std::vector<std::string>& hosts, uint16_t port, uint16_t localPort,
                       const char* password);
  int32_t ConnectThroughNat(PeerGuid serverGuid, uint16_t localPort, const char* password);
  void ChangeFacilitator(const char* address, uint16_t port);
  void SetMasterAddress(const char* address, uint16_t port);
  void Disconnect(int32_t blockTimeMs, bool resetSecurity);
  // Only while the application quits.
  void ResetOnQuit();

  // One frame: drains the peer, runs the waits and the pings, sends state at the send rate.
  void Update();
  // Handles one packet as Update does (identifier after a time header, dispatch); the packet stays
  // the caller's.
  void ProcessPacket(SessionPacket* packet);
  // Handles currentPacket under identifier.
  void DispatchPacket(uint8_t identifier);
  void ReceiveState(const SystemAddress& sender);
  void AcceptPlayer(const SystemAddress& relayedAddress);
  void InitializeClient();
  void HandleRemoveCalls();
  // Removes the buffered calls of playerId (-1: anyone's) about target (the zero identifier: any) whose
  // group's bit is set in groupMask; a client asks the server to do so (message 130).
  void RemoveBufferedCalls(int32_t playerId, const SyncObjectId& target, uint32_t groupMask);

  // Remote calls by mode: a client's go to the server, a server's to every player (and are kept when
  // buffered). False when nothing could be sent.
  bool SendRemoteCall(const char* name, int32_t mode, const BitStream& arguments, const SyncObjectId& target,
                      int32_t group);
  // What a server does with a call it received: pass audiences 1 and 2 on to every other player with
  // the sender's time stamp, keep buffered ones.
  void OnRemoteCallReceived(const char* name, int32_t mode, const SyncObjectId& target, int32_t group,
                            const uint64_t* timeStamp, const SystemAddress& sender, const BitStream& arguments);
  // To every player except exceptAddress and those marked disconnecting or not sent group; the
  // number of entries seen. timeStamp null: none.
  int32_t SendToAll(const char* name, const BitStream& arguments, PacketPriority priority,
                    const SystemAddress& exceptAddress, const uint64_t* timeStamp, int32_t group);
  bool SendToEntry(const char* name, const NetworkPlayerEntry& entry, const BitStream& arguments, int32_t group);
  // passedOnFor: the player a server passes the call on for (-1: the call is the server's own).
  bool SendToPlayer(const char* name, const BitStream& arguments, int32_t playerId, int32_t passedOnFor = -1);
  void SendBufferedCalls(const NetworkPlayerEntry& entry);
  // False (nothing kept) when memory for the copy runs out.
  bool BufferCall(const char* name, int32_t owner, const SyncObjectId& target, int32_t group,
                  const BitStream& arguments);
  const std::vector<BufferedRemoteCall>& GetBufferedCalls() const { return bufferedCalls_; }
  const NetworkPlayerEntry* FindPlayerById(int32_t playerId) const { return FindPlayer(playerId); }
  // -1 when no player has the address.
  int32_t GetPlayerIdByAddress(const SystemAddress& address) const;
  // The player a remote call being run came from: on a client, the player the server passed the call
  // on for; otherwise the player at sender (-1 when none).
  int32_t GetCallSenderPlayerId(const SystemAddress& sender) const;
  // The peer clock in milliseconds, the clock remote calls carry.
  uint64_t GetNetworkClock() const { return peer_.GetTime(); }
  // Told about every remote call this manager sends (tools, tests): the name, the argument bits and
  // the address it went to.
  using RemoteCallSendListener = void (*)(void* userData, const char* name, const BitStream& arguments,
                                          const SystemAddress& to);
  void SetRemoteCallSendListener(RemoteCallSendListener listener, void* userData);

  // Network copies of registered prefabs, with the same identifiers on every peer.
  Object* Instantiate(Object* prefab, const Float3& position, const Quat& rotation, int32_t group);
  Object* InstantiateFromStream(BitStream& arguments, const SystemAddress& sender, uint64_t timeStamp);
  // Counting (ids null): the synchronised components of the hierarchy. Assigning: gives them ids in
  // walk order, counting remaining down (-1 when ids ran out).
  void WalkSyncComponents(Entity* entity, const SyncObjectId* ids, int32_t* remaining, int32_t* next);
  SyncObjectId AllocateId();
  void Destroy(const SyncObjectId& id);
  void DestroyPlayerObjects(int32_t playerId);
  void RebuildPrefabIds();
  // The batches the server has handed to playerId and not taken back.
  int32_t CountBatchesOwnedBy(int32_t playerId) const { return idAllocator_.CountBatchesOwnedBy(playerId); }
  // The handlers of the session's own calls.
  void OnRemoteInstantiate(RemoteCallParameters* parameters);
  void OnRemoteDestroy(RemoteCallParameters* parameters);
  void OnRequestBatch(RemoteCallParameters* parameters);
  void OnGrantBatch(RemoteCallParameters* parameters);

  void CloseConnection(int32_t playerId, bool sendNotification);
  bool IsServer() const { return role_ == kNetworkRoleServer; }
  bool IsClient() const { return role_ == kNetworkRoleClient; }
  NetworkPeerRole GetRole() const { return role_; }
  int32_t GetOwnPlayerId() const { return ownPlayerId_; }
  int32_t GetPlayerCount() const { return static_cast<int32_t>(players_.size()); }
  int32_t GetPlayerIds(std::vector<int32_t>* out) const;
  void CopyPlayers(std::vector<NetworkPlayerEntry>* out) const { *out = players_; }
  // The player table itself, for passes that change nothing in it.
  const std::vector<NetworkPlayerEntry>& GetPlayers() const { return players_; }
  std::string GetPlayerAddressText(int32_t playerId);
  uint16_t GetPlayerPort(int32_t playerId) const;
  std::string GetPlayerGuidText(int32_t playerId);
  std::string GetOwnAddressText();
  std::string GetOwnGuidText() const;
  uint16_t GetOwnInternalPort() const;
  uint16_t GetOwnExternalPort();
  SystemAddress GetOwnInternalAddress() const { return peer_.GetInternalId(); }
  int32_t GetAveragePing(int32_t playerId);
  bool HasIncomingPassword() const { return !incomingPassword_.empty(); }
  const std::string& GetIncomingPassword() const { return incomingPassword_; }
  void SetIncomingPassword(const char* password);
  int32_t GetMaxConnections() const { return maxConnections_; }
  void SetMaxConnections(int32_t count);
  void SetReceivingEnabledForPlayer(int32_t playerId, int32_t group, bool enabled);
  void SetSendingEnabledForPlayer(int32_t playerId, int32_t group, bool enabled);
  void SetSendingEnabled(int32_t group, bool enabled);
  bool IsSendingGroup(int32_t group) const { return (sendGroups_ >> (static_cast<uint32_t>(group) % 32)) & 1u; }
  void SetReceivingEnabled(bool enabled) { receivingEnabled_ = enabled ? 1 : 0; }
  bool IsReceivingEnabled() const { return receivingEnabled_ != 0; }
  // Kept to the prefixes a scene identifier can carry.
  void SetScenePrefix(int32_t prefix) { scenePrefix_ = static_cast<int32_t>(ClampScenePrefix(prefix)); }
  int32_t GetScenePrefix() const { return scenePrefix_; }
  void InitializeSecurity();
  int32_t GetIdOwner(const SyncObjectId& id) const { return idAllocator_.OwnerOf(id); }
  bool IsOwnId(const SyncObjectId& id) const { return idAllocator_.OwnerOf(id) == ownPlayerId_; }
  SyncIdAllocator& GetIdAllocator() { return idAllocator_; }
  NetworkSyncComponent* FindView(const SyncObjectId& id);
  bool IsReceivingFrom(const SystemAddress& address, uint32_t group) const;
  bool IsSendingTo(const SystemAddress& address, uint32_t group) const;
  void RemovePlayerByAddress(const SystemAddress& address);
  int32_t AllocatePlayerSlot();
  void StartPing(PingJob* job);
  double GetNetworkTime() const;

  // The synchronised components; registered by their module.
  // entry point for tests' setup, both lists at once; game's components join through AddToAllViews and
  // AddToSendingViews or AddToOtherViews.
  void AddView(NetworkSyncComponent* view, bool sending);
  void RemoveView(NetworkSyncComponent* view);
  // Each takes the component out of the list it is in (if any) and puts it at the front of the named
  // one: the sending list, the other (not sending) list, the list of all components.
  void AddToSendingViews(NetworkSyncComponent* view);
  void AddToOtherViews(NetworkSyncComponent* view);
  void AddToAllViews(NetworkSyncComponent* view);
  // Takes the component out of the sending or the other list.
  void RemoveFromActivityViews(NetworkSyncComponent* view);
  // The identifier a scene component keeps: its own when it is a scene identifier with a non-zero
  // number no other listed component has, else NextSceneIdNumber (logged).
  SyncObjectId ValidateSceneId(NetworkSyncComponent* view, const SyncObjectId& id);
  // A scene identifier (prefix 0) one above the largest scene number among all components.
  SyncObjectId NextSceneIdNumber() const;
  // The persisted prefab table (asset ids are unique: readers keep the first of two).
  const DynamicArray<NetworkPrefabEntry>& GetPrefabRegistry() const { return prefabRegistry_; }
  // False (nothing added) when the asset id is already there or memory runs out.
  bool AddPrefab(const NetworkAssetId& assetId, GlobalObjectId prefab);

  // Settings. Host texts are dotted IPv4 addresses; no host has a built-in default.
  SystemAddress GetFacilitatorAddress() const { return facilitatorAddress_; }
  void SetFacilitatorAddress(const char* host, uint16_t port);
  // Also hands the address to the tester (made when there is none) and forgets the last result.
  void SetTesterAddress(const char* host, uint16_t port);
  SystemAddress GetTesterAddress() const { return testerAddress_; }
  // The stored result unless force is set or none is stored; otherwise starts a test (making the
  // tester when there is none) and answers its first result.
  int32_t TestConnection(bool natTest, bool force);
  // The tester settings: each goes through SetTesterAddress with the other part unchanged. The host
  // reads back as the dotted address without port (empty while none is set, the default).
  void SetTesterHost(const char* host) { SetTesterAddress(host, testerAddress_.port); }
  void SetTesterPort(uint16_t port) { SetTesterAddress(GetTesterHostText().c_str(), port); }
  std::string GetTesterHostText() const;
  ConnectionTester* GetConnectionTester() { return tester_; }
  void SetRelayAddress(const char* host, uint16_t port);
  SystemAddress GetRelayAddress() const { return relayAddress_; }
  void SetRelayPassword(const char* password) { relayPassword_ = password != nullptr ? password : ""; }
  const std::string& GetRelayPassword() const { return relayPassword_; }
  void SetUseRelay(bool value) { useRelay_ = value ? 1 : 0; }
  bool GetUseRelay() const { return useRelay_ != 0; }
  void SetUseNat(bool value);
  bool GetUseNat() const { return natEnabled_ != 0; }
  void SetSendRate(float rate) { sendRate_ = rate > 0.0f ? rate : sendRate_; }
  float GetSendRate() const { return sendRate_; }
  // Kept to 1 .. 100,000: the batches a joining player receives follow from it.
  void SetMinimumFreeIds(int32_t count);
  int32_t GetMinimumFreeIds() const { return minimumFreeIds_; }
  void SetLogLevel(int32_t level) { logLevel_ = level; }
  int32_t GetLogLevel() const { return logLevel_; }
  uint16_t GetRelayedPort() const { return relayedPort_; }
  SystemAddress GetServerAddress() const { return serverAddress_; }
  int32_t GetLastTestResult() const { return lastTestResult_; }

  // The manager's reports: errors always, log lines from log level 1, verbose lines from 2.
  void ReportError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void LogInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void LogVerbose(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  int32_t GetPlayerSlotCount() const { return static_cast<int32_t>(playerSlots_.size()); }

  void SetEventListener(NetworkEventListener listener, void* userData);
  void SetStateSendListener(NetworkStateSendListener listener, void* userData);
  // Sends a component's state message (messageId 127 or 128) at high priority on channel 0; false
  // when the peer refuses it.
  bool SendStateMessage(NetworkSyncComponent* view, const BitStream& message, uint8_t messageId,
                        PacketReliability reliability, const SystemAddress& to);
  // The same message to each address (one shared copy); false when any of them refused it.
  bool SendStateMessageToEach(NetworkSyncComponent* view, const BitStream& message, uint8_t messageId,
                              PacketReliability reliability, const SystemAddress* addresses, int32_t count);
  // The peer, for the remote calls and the components (and tests).
  SessionPeer& GetPeer() { return peer_; }

 private:
  void RaiseEvent(NetworkEvent event, int32_t argument, bool hasArgument = true);
  // Reports through ReportMessage when logLevel is at least minimumLevel.
  void ReportGated(int32_t minimumLevel, uint32_t flags, const char* format, va_list arguments) const;
  void DeleteTester();
  const NetworkPlayerEntry* FindPlayer(int32_t playerId) const;
  NetworkPlayerEntry* FindPlayer(int32_t playerId);
  const NetworkPlayerEntry* FindPlayerByAddress(const SystemAddress& address) const;
  bool StartPeer(int32_t connections, uint16_t port);
  bool ConnectPeer(const SystemAddress& address, const char* password);
  bool SendScratch(const SystemAddress& to);
  void LoadScratch(const SessionPacket* packet);
  void HandleConnectionAccepted(const SystemAddress& sender);
  void HandleDisconnection(uint8_t identifier, const SystemAddress& sender);
  void HandleRelayed(const SystemAddress& sender);
  void OnServerConnectionLost(int32_t identifier);
  void FreeBufferedCalls();
  // A direct or relayed call to one address, reported and told to the listener.
  // origin: the player a server passes the call on for (null: the call is this peer's own).
  bool CallDirect(const char* name, const BitStream& arguments, const SystemAddress& to, const uint64_t* timeStamp,
                  const int32_t* origin = nullptr);
  bool CallRelayed(const char* name, const BitStream& arguments, bool fromServer, const SystemAddress& finalAddress,
                   const uint64_t* timeStamp, const int32_t* origin = nullptr);
  // Runs a received remote-call message, its origin (on a client) known while it runs.
  int32_t RunRemoteCall(const uint8_t* data, size_t length, const SystemAddress& sender);
  void RegisterSessionCalls();
  // The largest number of batches one player may hold at a time.
  int32_t MaximumBatchesPerPlayer() const;
  void SetNatPluginAttached(bool attached);
  static void RemoveFrom(std::vector<NetworkSyncComponent*>& list, NetworkSyncComponent* view);

  // The fields, in their order.
  uint8_t receivingEnabled_ = 1;
  float sendRate_ = 15.0f;
  double lastSendTime_ = 0.0;
  NetworkPeerRole role_ = kNetworkRoleNone;
  int32_t ownPlayerId_ = -1;
  int32_t lastPlayerId_ = 0;
  int32_t minimumFreeIds_ = kDefaultMinimumFreeIds;
  SessionPeer peer_;
  SessionPacket* currentPacket_ = nullptr;
  int32_t scenePrefix_ = 0;
  int32_t callOrigin_ = -1;  // the origin of the remote call being run, -1 when none
  BitStream scratchStream_;
  SystemAddress serverAddress_;
  std::string connectPassword_;
  PeerGuid natTargetGuid_;
  std::vector<BufferedRemoteCall> bufferedCalls_;
  std::vector<NetworkSyncComponent*> sendingViews_;
  std::vector<NetworkSyncComponent*> otherViews_;
  std::vector<NetworkSyncComponent*> allViews_;
  std::vector<NetworkPlayerEntry> players_;
  int32_t logLevel_ = 0;
  SyncIdAllocator idAllocator_;
  uint32_t sendGroups_ = 0;
  uint8_t natEnabled_ = 0;
  NatPunchthroughClient natPlugin_;
  SystemAddress facilitatorAddress_;
  uint8_t waitingForPong_ = 0;
  int64_t waitStartTime_ = 0;
  SystemAddress masterAddress_;
  SystemAddress previousFacilitator_;
  std::vector<bool> playerSlots_;
  ConnectionTester* tester_ = nullptr;  // from the first test or tester-address change until quit
  int32_t lastTestResult_ = -1;
  SystemAddress testerAddress_;
  int32_t maxConnections_ = 0;
  Thread pingWorker_;
  std::deque<PingJob*> pendingPings_;
  SystemAddress relayAddress_;
  uint8_t useRelay_ = 0;
  std::string relayPassword_;
  uint16_t relayedPort_ = 0;

  DynamicArray<NetworkPrefabEntry> prefabRegistry_;
  std::vector<std::pair<GlobalObjectId, NetworkAssetId>> prefabIds_;  // sorted by object
  RemoteCallSendListener remoteCallSendListener_ = nullptr;
  void* remoteCallSendListenerData_ = nullptr;
  std::string incomingPassword_;
  NetworkEventListener eventListener_ = nullptr;
  void* eventListenerData_ = nullptr;
  NetworkStateSendListener stateSendListener_ = nullptr;
  void* stateSendListenerData_ = nullptr;
};

// Makes the class above the definition of core class 149 (at the next class registration).
bool DefineNetworkManagerClass();

// The manager of global slot 13; null when the slot is empty or holds another class.
NetworkManager* GetNetworkManager();
// Frame hooks 57 (the manager's Update while the world runs) and 58 (the host directory manager of
// slot 14, likewise).
void InstallNetworkFrameHooks();
