/*
 * Runs a game session over one peer: starting a server or connecting as a client, the player
 * table, the lists of synchronised components and the work of a frame. InitializeServer, Connect
 * and ConnectThroughNat first end the old session through Disconnect, which resets the session
 * fields, and then start the peer; a connect only begins there, and its outcome comes in with
 * later packets. Update, called from a frame hook while the world runs, dispatches packets, drives
 * pings and the connection test, and sends component state. Components are reached through the
 * hooks in gSyncHooks, any of which may be missing.
 */
#include "network/session/network_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/session/connection_tester.h"
#include "network/session/host_address.h"
#include "network/session/secondary_network_manager.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "objects/queries/entity_queries.h"

TypeInfo NetworkManager::typeInfo;

namespace {

// Scripts take them through their default handler; the int parameter type is set when they are
// registered, except for the joined event, which carries nothing.
MessageDescriptor gNetworkEventMessages[kNetworkEventCount] = {
    {"OnSessionServerStarted", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnSessionPlayerJoined", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnSessionJoined", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnSessionPlayerLeft", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnSessionLeft", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnSessionJoinFailed", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
};

// One set for the process, shared with the other session code through GetNetworkSyncHooks. Callers
// test a hook before using it: a null hook means its step is skipped.
NetworkSyncHooks gSyncHooks;

constexpr int32_t kPeerThreadSleepMs = 1;
constexpr int32_t kClientConnections = 2;
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

std::string AddressText(const SystemAddress& address, bool withPort) { return SessionAddressText(address, withPort); }

std::string GuidText(PeerGuid guid) {
  char text[24];
  guid.ToText(text, sizeof(text));
  return text;
}

// A dotted IPv4 text into address (the port kept); a null or empty text leaves it unset.
void ParseHost(SystemAddress* address, const char* host) {
  // The port is left alone in all branches, so callers set it after this call. Zero is the unset
  // address, which ConnectPeer refuses.
  if (host == nullptr || host[0] == '\0') {
    address->binaryAddress = 0;
    return;
  }
  if (!address->SetBinaryAddress(host)) {
    SystemAddress resolved;
    ResolveHostAddress(&resolved, host, "cannot resolve the session host");
    address->binaryAddress = resolved.binaryAddress;
  }
}

double RealTimeSinceStart() {
  if (FrameClock* clock = GetFrameClock()) return clock->GetRealTimeSinceStart();
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool IsApplicationQuitting() {
  InputConfig* input = GetInputConfig();
  return input != nullptr && (input->quitting || input->quitRequested);
}

uint32_t PingWorkerBody(void* userData) {
  // The worker hands its reference to RunIcmpPing, which consumes it: the one StartPing added.
  RunIcmpPing(static_cast<PingJob*>(userData));
  return 0;
}

void RunNetworkManagerHook() {
  if (!IsWorldRunningThisFrame()) return;
  if (NetworkManager* manager = GetNetworkManager()) manager->Update();
}

void RunDirectoryManagerHook() {
  if (!IsWorldRunningThisFrame()) return;
  if (SecondaryNetworkManager* directory = GetSecondaryNetworkManager()) directory->Update();
}

}  // namespace

MessageDescriptor& GetNetworkEventMessage(NetworkEvent event) { return gNetworkEventMessages[event]; }

void RegisterNetworkEventMessages() {
  TypeInfo* integer = GetBuiltinValueType(kValueTypeInt);
  for (int32_t i = 0; i < kNetworkEventCount; ++i) {
    // The type is looked up at run time, so the table leaves it null until now. An event that is
    // added needs a table row and a place in the list below.
    if (i != kNetworkEventConnectedToServer) gNetworkEventMessages[i].parameterType = integer;
  }
  AppendMessageDescriptorsOnce({&gNetworkEventMessages[0], &gNetworkEventMessages[1], &gNetworkEventMessages[2],
                                &gNetworkEventMessages[3], &gNetworkEventMessages[4], &gNetworkEventMessages[5]});
}

void SetNetworkSyncHooks(const NetworkSyncHooks& hooks) { gSyncHooks = hooks; }

const NetworkSyncHooks& GetNetworkSyncHooks() { return gSyncHooks; }

std::string SessionAddressText(const SystemAddress& address, bool withPort) {
  char text[32];
  address.ToText(text, sizeof(text), withPort);
  return text;
}

NetworkManager* GetNetworkManager() {
  Object* object = GetGlobalSlot(kSlotNetworkManager);
  if (object == nullptr) return nullptr;
  // The slot holds a plain object, so its type is checked before the cast; an object of another
  // type counts as no manager.
  if (IsA(object, &NetworkManager::typeInfo) || object->GetTypeInfo() == &NetworkManager::typeInfo) {
    return static_cast<NetworkManager*>(object);
  }
  return nullptr;
}

void InstallNetworkFrameHooks() {
  SetFrameHook(57, &RunNetworkManagerHook);
  SetFrameHook(58, &RunDirectoryManagerHook);
}

NetworkManager::NetworkManager(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  prefabRegistry_.tag = kMemoryTagDefault;
  idAllocator_.Reset(kSessionIdBatchSize, kDefaultMinimumFreeIds, 0, -1);
  peer_.SetOccasionalPing(true);
  natEnabled_ = 0;
  minimumFreeIds_ = kDefaultMinimumFreeIds;
  Disconnect(0, true);
  tester_ = nullptr;
  lastTestResult_ = -1;
  maxConnections_ = 0;
  serverAddress_ = kNoSystemAddress;
  connectPassword_.clear();
  facilitatorAddress_ = SystemAddress{0, kDefaultFacilitatorPort};
  testerAddress_ = SystemAddress{0, kDefaultTesterPort};
  relayAddress_ = SystemAddress{0, kDefaultRelayPort};
  useRelay_ = 0;
  relayPassword_.clear();
  RegisterSessionCalls();
}

NetworkManager::~NetworkManager() {
  DeleteTester();
  peer_.AttachNatPunchthrough(nullptr);
  peer_.Shutdown(0);
  // The worker is a member, so its thread must have ended before the manager goes. Jobs still
  // queued each hold the reference StartPing added for the worker, which is given back here
  // because no worker will consume it.
  if (pingWorker_.handle != 0) pingWorker_.WaitForExit(true);
  for (PingJob* job : pendingPings_) job->Release();
  pendingPings_.clear();
  FreeBufferedCalls();
  prefabRegistry_.FreeStorage();
}

Object* NetworkManager::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* block = AllocateAligned(sizeof(NetworkManager), memoryTag, 16, __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "out of memory creating the network manager");
    return nullptr;
  }
  return new (block) NetworkManager(memoryTag, creationMode);
}

// Runs ahead of the destructor, which repeats the tester, peer and ping steps; by then the tester
// pointer is null and the queue empty. The views are not owned, so their lists are just emptied.
// With the global slots cleared, GetNetworkManager no longer answers this object.
void NetworkManager::CleanupBeforeDestroy() {
  DeleteTester();
  peer_.AttachNatPunchthrough(nullptr);
  peer_.Shutdown(0);
  for (PingJob* job : pendingPings_) job->Release();
  pendingPings_.clear();
  sendingViews_.clear();
  otherViews_.clear();
  allViews_.clear();
  ClearGlobalSlotsHolding(this);
  GlobalManager::CleanupBeforeDestroy();
}

// Reports.

void NetworkManager::ReportGated(int32_t minimumLevel, uint32_t flags, const char* format, va_list arguments) const {
  // Errors pass at level 0, LogInfo needs level 1 and LogVerbose level 2.
  if (logLevel_ < minimumLevel) return;
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  // The finished text goes in as an argument and not as the format, so a percent sign in a host
  // name, say, is printed as it is. Text beyond 511 characters was cut off above.
  ReportFormatted(flags, __FILE__, __LINE__, GetObjectId(), "%s", text);
}

void NetworkManager::ReportError(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  ReportGated(0, kReportError, format, arguments);
  va_end(arguments);
}

void NetworkManager::LogInfo(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  ReportGated(1, kReportLog, format, arguments);
  va_end(arguments);
}

void NetworkManager::LogVerbose(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  ReportGated(2, kReportLog, format, arguments);
  va_end(arguments);
}

void NetworkManager::SetEventListener(NetworkEventListener listener, void* userData) {
  eventListener_ = listener;
  eventListenerData_ = userData;
}

// Calls the native listener first, then sends the message to the active entities. Game code runs
// in here and may change the session, so a caller must not go on using pointers into the player
// table that it took earlier.
void NetworkManager::RaiseEvent(NetworkEvent event, int32_t argument, bool hasArgument) {
  if (eventListener_ != nullptr) eventListener_(eventListenerData_, event, argument, hasArgument);
  const MessageDescriptor& descriptor = gNetworkEventMessages[event];
  MessagePayload payload = kEmptyMessagePayload;
  if (hasArgument) payload = MessagePayload{GetBuiltinValueType(kValueTypeInt), argument, 0};
  SendMessageToAllActiveEntities(descriptor, payload);
}

// Player table.

const NetworkPlayerEntry* NetworkManager::FindPlayer(int32_t playerId) const {
  for (const NetworkPlayerEntry& entry : players_) {
    if (entry.playerId == playerId) return &entry;
  }
  return nullptr;
}

// The pointer goes into the players_ vector and is good only until an entry is added or removed.
NetworkPlayerEntry* NetworkManager::FindPlayer(int32_t playerId) {
  for (NetworkPlayerEntry& entry : players_) {
    if (entry.playerId == playerId) return &entry;
  }
  return nullptr;
}

const NetworkPlayerEntry* NetworkManager::FindPlayerByAddress(const SystemAddress& address) const {
  for (const NetworkPlayerEntry& entry : players_) {
    if (entry.address == address) return &entry;
  }
  return nullptr;
}

int32_t NetworkManager::GetPlayerIds(std::vector<int32_t>* out) const {
  out->clear();
  for (const NetworkPlayerEntry& entry : players_) out->push_back(entry.playerId);
  return static_cast<int32_t>(out->size());
}

// On a server that uses a relay, kRelayPlayerId is answered from the relay settings before the
// table is looked at; the port and guid getters below do the same.
std::string NetworkManager::GetPlayerAddressText(int32_t playerId) {
  if (playerId == kRelayPlayerId && IsServer() && useRelay_) return AddressText(relayAddress_, false);
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  return entry != nullptr ? AddressText(entry->address, false) : std::string();
}

uint16_t NetworkManager::GetPlayerPort(int32_t playerId) const {
  if (playerId == kRelayPlayerId && IsServer() && useRelay_) return relayedPort_;
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  return entry != nullptr ? entry->address.port : 0;
}

std::string NetworkManager::GetPlayerGuidText(int32_t playerId) {
  if (playerId == kRelayPlayerId && IsServer() && useRelay_) {
    return GuidText(peer_.GetGuidFromSystemAddress(relayAddress_));
  }
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  return entry != nullptr ? entry->guidText : std::string("0");
}

std::string NetworkManager::GetOwnAddressText() {
  SystemAddress external = peer_.GetExternalId(serverAddress_);
  if (external == kNoSystemAddress) external = peer_.GetInternalId();
  return AddressText(external, false);
}

std::string NetworkManager::GetOwnGuidText() const { return GuidText(peer_.GetGuid()); }

uint16_t NetworkManager::GetOwnInternalPort() const { return peer_.IsActive() ? peer_.GetInternalId().port : 0; }

uint16_t NetworkManager::GetOwnExternalPort() {
  SystemAddress external = peer_.GetExternalId(serverAddress_);
  return external == kNoSystemAddress ? GetOwnInternalPort() : external.port;
}

int32_t NetworkManager::GetAveragePing(int32_t playerId) {
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  return peer_.GetAveragePing(entry != nullptr ? entry->address : kNoSystemAddress);
}

void NetworkManager::SetIncomingPassword(const char* password) {
  incomingPassword_ = password != nullptr ? password : "";
  if (incomingPassword_.empty()) {
    peer_.SetIncomingPassword(nullptr, 0);
  } else {
    peer_.SetIncomingPassword(incomingPassword_.data(), static_cast<int32_t>(incomingPassword_.size()));
  }
}

void NetworkManager::SetMaxConnections(int32_t count) {
  if (count == -1) count = GetPlayerCount();
  peer_.SetMaximumIncomingConnections(count);
  maxConnections_ = count;
}

void NetworkManager::CloseConnection(int32_t playerId, bool sendNotification) {
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  if (entry == nullptr) {
    ReportError("cannot close the connection of unknown player %d", playerId);
    return;
  }
  peer_.CloseConnection(entry->address, sendNotification);
}

void NetworkManager::SetReceivingEnabledForPlayer(int32_t playerId, int32_t group, bool enabled) {
  NetworkPlayerEntry* entry = FindPlayer(playerId);
  if (entry == nullptr) {
    ReportError("cannot set the receiving groups of unknown player %d", playerId);
    return;
  }
  // A player's masks hold groups 0 to 31; another group is refused rather than folded onto one.
  if (group < 0 || group > 31) {
    ReportError("group %d is not a group (0 to 31); the receiving groups of player %d stay", group, playerId);
    return;
  }
  // Group 5 gives the bit 0x20: enabling ORs it in, disabling clears it and leaves the other 31
  // groups as they were. IsReceivingFrom reads the same bit.
  uint32_t bit = 1u << static_cast<uint32_t>(group);
  entry->receiveGroups = enabled ? (entry->receiveGroups | bit) : (entry->receiveGroups & ~bit);
}

void NetworkManager::SetSendingEnabledForPlayer(int32_t playerId, int32_t group, bool enabled) {
  NetworkPlayerEntry* entry = FindPlayer(playerId);
  if (entry == nullptr) {
    ReportError("cannot set the sending groups of unknown player %d", playerId);
    return;
  }
  // A player's masks hold groups 0 to 31; another group is refused rather than folded onto one.
  if (group < 0 || group > 31) {
    ReportError("group %d is not a group (0 to 31); the sending groups of player %d stay", group, playerId);
    return;
  }
  uint32_t bit = 1u << static_cast<uint32_t>(group);
  entry->sendGroups = enabled ? (entry->sendGroups | bit) : (entry->sendGroups & ~bit);
  LogInfo("sending of group %d to player %d %s", group, playerId, enabled ? "enabled" : "disabled");
}

void NetworkManager::SetSendingEnabled(int32_t group, bool enabled) {
  uint32_t bit = 1u << (static_cast<uint32_t>(group) % 32);
  sendGroups_ = enabled ? (sendGroups_ | bit) : (sendGroups_ & ~bit);
}

// Works only while the peer is stopped. The setting lasts into the session because
// InitializeServer, Connect and ConnectThroughNat disconnect without resetting security.
void NetworkManager::InitializeSecurity() {
  if (peer_.IsActive()) {
    ReportError("security can only be turned on before a session starts");
    return;
  }
  if (!peer_.InitializeSecurity()) {
    ReportError("connection security could not be turned on: %s", peer_.GetLastError().c_str());
  }
}

bool NetworkManager::IsReceivingFrom(const SystemAddress& address, uint32_t group) const {
  const NetworkPlayerEntry* entry = FindPlayerByAddress(address);
  return entry != nullptr && ((entry->receiveGroups >> (group % 32)) & 1u) != 0;
}

bool NetworkManager::IsSendingTo(const SystemAddress& address, uint32_t group) const {
  const NetworkPlayerEntry* entry = FindPlayerByAddress(address);
  if (entry == nullptr) {
    LogInfo("no player has the address %s", AddressText(address, true).c_str());
    return false;
  }
  return ((entry->sendGroups >> (group % 32)) & 1u) != 0;
}

// Raises the left event while the player is still in the table, so handlers can look it up, and
// removes the entry afterwards. An entry without an id is reported and stays.
void NetworkManager::RemovePlayerByAddress(const SystemAddress& address) {
  NetworkPlayerEntry* entry = nullptr;
  for (NetworkPlayerEntry& each : players_) {
    if (each.address == address) entry = &each;
    if (entry != nullptr) break;
  }
  if (entry == nullptr) {
    ReportError("no player has the address %s", AddressText(address, true).c_str());
    return;
  }
  int32_t playerId = entry->playerId;
  if (playerId == -1) {
    ReportError("the player at %s has no id", AddressText(address, true).c_str());
    return;
  }
  entry->disconnecting = 1;
  RaiseEvent(kNetworkEventPlayerDisconnected, playerId);
  // Game code may have changed the table while handling the event.
  for (size_t i = 0; i < players_.size(); ++i) {
    // The entry pointer from above may be stale by now, so the entry is found again by its
    // address; if a handler already removed it, nothing happens.
    if (players_[i].address != address) continue;
    int32_t slot = players_[i].slotIndex;
    if (slot >= 0 && static_cast<size_t>(slot) < playerSlots_.size()) playerSlots_[static_cast<size_t>(slot)] = false;
    players_.erase(players_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
}

// Takes the lowest free slot, growing the vector only when all are in use. With slots used, free,
// used it answers 1 as reused; with two used slots it appends slot 2. Components are told which
// case it was, since they may still hold something for the slot's earlier player.
int32_t NetworkManager::AllocatePlayerSlot() {
  size_t slot = 0;
  while (slot < playerSlots_.size() && playerSlots_[slot]) ++slot;
  bool reused = slot < playerSlots_.size();
  if (!reused) playerSlots_.push_back(false);
  playerSlots_[slot] = true;
  if (gSyncHooks.playerSlotAllocated != nullptr) {
    for (NetworkSyncComponent* view : allViews_) gSyncHooks.playerSlotAllocated(view, static_cast<int32_t>(slot), reused);
  }
  return static_cast<int32_t>(slot);
}

// Searches the sending list, then the other one, not allViews_; DestroyPlayerObjects depends on
// this when it puts views back before destroying. A miss is reported here, so callers only test
// for null.
NetworkSyncComponent* NetworkManager::FindView(const SyncObjectId& id) {
  if (gSyncHooks.identifierOf != nullptr) {
    for (NetworkSyncComponent* view : sendingViews_) {
      if (gSyncHooks.identifierOf(view) == id) return view;
    }
    for (NetworkSyncComponent* view : otherViews_) {
      if (gSyncHooks.identifierOf(view) == id) return view;
    }
  }
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  ReportError("no synchronised component has the identifier %s", text);
  return nullptr;
}

// The two activity lists serve FindView, and the sending one also Update's state sends; allViews_
// is what player slots and the end of a session are announced to.
void NetworkManager::AddView(NetworkSyncComponent* view, bool sending) {
  if (sending) {
    AddToSendingViews(view);
  } else {
    AddToOtherViews(view);
  }
  AddToAllViews(view);
}

// Must run while the component can still tell its identifier, since the server releases it here;
// that is what lets OnRequestBatch grant its owner further batches.
void NetworkManager::RemoveView(NetworkSyncComponent* view) {
  RemoveFromActivityViews(view);
  RemoveFrom(allViews_, view);
  // The component is going: its identifier no longer counts against its owner's batches.
  if (IsServer() && gSyncHooks.identifierOf != nullptr) idAllocator_.ReleaseId(gSyncHooks.identifierOf(view));
}

// One ping runs at a time. The job gets an extra reference for the worker, so the caller may drop
// its own at once; while a ping is running the job waits in the queue, which Update empties in
// order.
void NetworkManager::StartPing(PingJob* job) {
  if (job == nullptr) return;
  job->AddRef();
  if (pingWorker_.IsRunning()) {
    pendingPings_.push_back(job);
    return;
  }
  if (pingWorker_.handle != 0) pingWorker_.WaitForExit(true);
  // When no thread starts, nobody consumes the added reference, so it is released here.
  if (!pingWorker_.Run(&PingWorkerBody, job)) job->Release();
}

double NetworkManager::GetNetworkTime() const {
  uint64_t time = peer_.GetTime();
  // The 64-bit tick count is joined from its two halves: 4294967297 ticks is 1 * 4294967296 + 1.
  double high = static_cast<double>(static_cast<uint32_t>(time >> 32)) * 4294967296.0;
  double low = static_cast<double>(static_cast<uint32_t>(time));
  return (high + low) / kNetworkClockTicksPerSecond;
}

// Settings.

void NetworkManager::SetFacilitatorAddress(const char* host, uint16_t port) {
  ParseHost(&facilitatorAddress_, host);
  facilitatorAddress_.port = port;
  natPlugin_.SetFacilitator(facilitatorAddress_);
}

void NetworkManager::SetTesterAddress(const char* host, uint16_t port) {
  ParseHost(&testerAddress_, host);
  testerAddress_.port = port;
  if (tester_ == nullptr) tester_ = new (std::nothrow) ConnectionTester(this, testerAddress_);
  if (tester_ == nullptr) {
    ReportError("out of memory for the connection tester");
    return;
  }
  tester_->SetAddress(testerAddress_);
  // -1 means no result, so the next TestConnection does not answer with one found for the old
  // address.
  lastTestResult_ = -1;
}

std::string NetworkManager::GetTesterHostText() const {
  return testerAddress_.binaryAddress == 0 ? std::string() : AddressText(testerAddress_, false);
}

int32_t NetworkManager::TestConnection(bool natTest, bool force) {
  // A known result is answered without a new test unless force is set; Update refreshes it from
  // the tester.
  if (!force && lastTestResult_ != -1) return lastTestResult_;
  if (tester_ == nullptr) tester_ = new (std::nothrow) ConnectionTester(this, testerAddress_);
  if (tester_ == nullptr) {
    ReportError("out of memory for the connection tester");
    return -2;
  }
  lastTestResult_ = tester_->Start(natTest);
  return lastTestResult_;
}

void NetworkManager::DeleteTester() {
  delete tester_;
  tester_ = nullptr;
}

void NetworkManager::SetRelayAddress(const char* host, uint16_t port) {
  ParseHost(&relayAddress_, host);
  relayAddress_.port = port;
}

void NetworkManager::SetUseNat(bool value) {
  if ((natEnabled_ != 0) == value) return;
  natEnabled_ = value ? 1 : 0;
  SetNatPluginAttached(value);
}

void NetworkManager::SetNatPluginAttached(bool attached) {
  if (attached) {
    natPlugin_.SetFacilitator(facilitatorAddress_);
    peer_.AttachNatPunchthrough(&natPlugin_);
  } else {
    peer_.AttachNatPunchthrough(nullptr);
  }
}

// Clamped to 1 up to kMaximumMinimumFreeIds: 0 becomes 1. The cap in MaximumBatchesPerPlayer
// follows from this number. It reaches the running allocator at once and is used again when
// InitializeServer resets it.
void NetworkManager::SetMinimumFreeIds(int32_t count) {
  if (count < 1) count = 1;
  if (count > kMaximumMinimumFreeIds) count = kMaximumMinimumFreeIds;
  minimumFreeIds_ = count;
  idAllocator_.SetMinimumAvailable(count);
}

// Session start and end.

bool NetworkManager::StartPeer(int32_t connections, uint16_t port) {
  // Call names go in before the peer starts, so that no call can arrive ahead of their
  // registration.
  if (gSyncHooks.registerCallNames != nullptr) gSyncHooks.registerCallNames(this);
  if (peer_.Startup(connections, kPeerThreadSleepMs, port)) return true;
  ReportError("the network peer could not start: %s", peer_.GetLastError().c_str());
  return false;
}

// True means only that the attempt has begun; whether it succeeds shows in a later packet. An
// unset address or port 0 is refused without trying.
bool NetworkManager::ConnectPeer(const SystemAddress& address, const char* password) {
  if (address.binaryAddress == 0 || address.port == 0) return false;
  std::string host = AddressText(address, false);
  int32_t length = password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0;
  return peer_.Connect(host.c_str(), address.port, password, length, kDefaultConnectAttempts,
                       kDefaultConnectIntervalMs);
}

// Ends a session and puts the session fields back; it is also the first step of starting one.
// Passing false for resetSecurity keeps security and the incoming password for the session about
// to start. The facilitator, tester and relay addresses are left alone.
void NetworkManager::Disconnect(int32_t blockTimeMs, bool resetSecurity) {
  // The directory row goes before the connection that carries its removal.
  if (GetNetworkManager() == this) {
    if (SecondaryNetworkManager* directory = GetSecondaryNetworkManager()) {
      directory->UnregisterHost();
      directory->StopQueryPeer();
    }
  }
  peer_.Shutdown(blockTimeMs);
  // The event is raised before the role and the player table are cleared, so handlers still see
  // the old session, though the peer is already shut down. With no session there is no event.
  if (role_ == kNetworkRoleServer || role_ == kNetworkRoleClient) {
    RaiseEvent(kNetworkEventDisconnected, kPeerMsgDisconnectionNotification);
  }
  if (resetSecurity) {
    peer_.DisableSecurity();
    SetIncomingPassword(nullptr);
  }
  players_.clear();
  role_ = kNetworkRoleNone;
  receivingEnabled_ = 1;
  sendGroups_ = 0;
  scenePrefix_ = 0;
  FreeBufferedCalls();
  serverAddress_ = kNoSystemAddress;
  // Also cleared at the start of a connect, which is why ConnectThroughNat and StartConnect store
  // their password only after this has run.
  connectPassword_.clear();
  waitingForPong_ = 0;
  lastPlayerId_ = 0;
  ownPlayerId_ = -1;
  lastSendTime_ = 0.0;
  playerSlots_.clear();
  // The slots are gone, so components must drop what they kept under them before slot numbers
  // start again from 0.
  if (gSyncHooks.forgetPlayers != nullptr) {
    for (NetworkSyncComponent* view : allViews_) gSyncHooks.forgetPlayers(view);
  }
}

// Does nothing unless the application is quitting or was asked to. Beyond Disconnect it also
// returns the addresses, NAT, relay and tester to their defaults, which otherwise last from
// session to session.
void NetworkManager::ResetOnQuit() {
  if (!IsApplicationQuitting()) return;
  Disconnect(100, true);
  minimumFreeIds_ = kDefaultMinimumFreeIds;
  if (natEnabled_) {
    SetNatPluginAttached(false);
    natEnabled_ = 0;
  }
  facilitatorAddress_ = SystemAddress{0, kDefaultFacilitatorPort};
  testerAddress_ = SystemAddress{0, kDefaultTesterPort};
  DeleteTester();
  lastTestResult_ = -1;
  maxConnections_ = 0;
  if (pingWorker_.handle != 0) pingWorker_.WaitForExit(false);
  relayAddress_ = SystemAddress{0, kDefaultRelayPort};
  useRelay_ = 0;
  relayPassword_.clear();
}

int32_t NetworkManager::InitializeServer(int32_t maxConnections, uint16_t port, bool useNat) {
  Disconnect(200, false);
  maxConnections_ = maxConnections;
  if (useNat != (natEnabled_ != 0)) {
    natEnabled_ = useNat ? 1 : 0;
    SetNatPluginAttached(useNat);
  }
  // Two connections are kept beyond the players' for the facilitator and the relay, both of which
  // this server may connect to below. For 8 players the peer starts with 10, and the next line
  // limits incoming ones to 8.
  if (maxConnections < 0 || !StartPeer(maxConnections + 2, port)) return kSessionPeerNotStarted;
  peer_.SetMaximumIncomingConnections(maxConnections);
  // The server is player 0; clients rely on it, as Destroy finds the server in the table by this
  // id.
  ownPlayerId_ = 0;
  lastPlayerId_ = 0;
  sendGroups_ = kAllGroups;
  idAllocator_.Reset(kSessionIdBatchSize, minimumFreeIds_, 0, -1);
  int32_t batch = idAllocator_.AssignBatchOwner(0);
  if (batch >= 0) idAllocator_.AddServerBatch(static_cast<uint32_t>(batch));
  role_ = kNetworkRoleServer;
  LogInfo("server started on port %u for %d players", static_cast<unsigned>(GetOwnInternalPort()), maxConnections);
  if (natEnabled_ && !peer_.IsConnected(facilitatorAddress_)) {
    if (!ConnectPeer(facilitatorAddress_, nullptr)) {
      ReportError("cannot connect to the facilitator %s", AddressText(facilitatorAddress_, true).c_str());
    }
  }
  // Without a relay the server is ready now. With one, the started event is not raised here, as
  // the relay has still to be connected.
  if (!useRelay_) {
    RaiseEvent(kNetworkEventServerInitialized, ownPlayerId_);
    return kSessionStartOk;
  }
  if (!ConnectPeer(relayAddress_, relayPassword_.c_str())) {
    ReportError("cannot connect to the relay server %s", AddressText(relayAddress_, true).c_str());
  }
  return kSessionStartOk;
}

int32_t NetworkManager::Connect(const char* host, uint16_t port, uint16_t localPort, const char* password) {
  // Security set before the connect stays on: a secured server admits only secured clients, so
  // turning it off here would leave a client no way to join one.
  Disconnect(200, false);
  if (!StartPeer(kClientConnections, localPort)) return kSessionPeerNotStarted;
  return StartConnect(host, port, password);
}

int32_t NetworkManager::StartConnect(const char* host, uint16_t port, const char* password) {
  if (natEnabled_) {
    natEnabled_ = 0;
    SetNatPluginAttached(false);
  }
  bool hasPassword = password != nullptr && password[0] != '\0';
  if (useRelay_) {
    if (!ConnectPeer(relayAddress_, relayPassword_.c_str())) {
      ReportError("cannot connect to the relay server %s", AddressText(relayAddress_, true).c_str());
      return kSessionPeerNotStarted;
    }
    LogInfo("connecting through the relay server %s", AddressText(relayAddress_, true).c_str());
    // The peer's connection goes to the relay, so the real server's address and password are kept
    // in the manager instead of being passed to the peer.
    serverAddress_ = kNoSystemAddress;
    ParseHost(&serverAddress_, host);
    serverAddress_.port = port;
    if (hasPassword) connectPassword_ = password;
  } else {
    SystemAddress target;
    ParseHost(&target, host);
    target.port = port;
    if (!ConnectPeer(target, password)) {
      ReportError("cannot connect to %s:%u", host != nullptr ? host : "", static_cast<unsigned>(port));
      return kSessionConnectRefused;
    }
  }
  LogInfo("connecting to %s:%u", host != nullptr ? host : "", static_cast<unsigned>(port));
  return kSessionStartOk;
}

int32_t NetworkManager::ConnectToAny(const std::vector<std::string>& hosts, uint16_t port, uint16_t localPort,
                                     const char* password) {
  // One host is a plain connect, its result included.
  if (hosts.size() == 1) return Connect(hosts[0].c_str(), port, localPort, password);
  if (hosts.empty()) {
    ReportError("no host to connect to");
    return kSessionNoHosts;
  }
  // Only pings go out now, so the password is kept until there is a host to connect to.
  if (password != nullptr && password[0] != '\0') connectPassword_ = password;
  for (const std::string& host : hosts) {
    if (host.empty()) continue;
    if (!peer_.IsActive() && !StartPeer(kClientConnections, localPort)) return kSessionPeerNotStarted;
    peer_.PingUnconnected(host.c_str(), port, false);
    waitingForPong_ = 1;
    // Set again for each host, so the wait in Update counts from the last ping sent.
    waitStartTime_ = static_cast<int64_t>(std::time(nullptr));
  }
  return kSessionStartOk;
}

int32_t NetworkManager::ConnectThroughNat(PeerGuid serverGuid, uint16_t localPort, const char* password) {
  if (!natEnabled_) {
    natEnabled_ = 1;
    SetNatPluginAttached(true);
  }
  // Security stays on, as for a direct connect.
  Disconnect(200, false);
  if (!StartPeer(kClientConnections, localPort)) return kSessionPeerNotStarted;
  if (!ConnectPeer(facilitatorAddress_, nullptr)) {
    ReportError("cannot connect to the facilitator %s", AddressText(facilitatorAddress_, true).c_str());
    return kSessionPeerNotStarted;
  }
  LogInfo("connecting to the facilitator %s", AddressText(facilitatorAddress_, true).c_str());
  if (password != nullptr && password[0] != '\0') connectPassword_ = password;
  // The first connection is to the facilitator; the server's guid is kept for when that stands.
  natTargetGuid_ = serverGuid;
  return kSessionStartOk;
}

void NetworkManager::ChangeFacilitator(const char* address, uint16_t port) {
  // Asked before the close: a connection being closed no longer counts, and the peer that had a
  // facilitator should have the new one.
  bool wasConnected = peer_.IsConnected(facilitatorAddress_);
  peer_.CloseConnection(facilitatorAddress_, true);
  previousFacilitator_ = facilitatorAddress_;
  SetFacilitatorAddress(address, port);
  if (wasConnected && !ConnectPeer(facilitatorAddress_, nullptr)) {
    ReportError("cannot connect to the facilitator %s", AddressText(facilitatorAddress_, true).c_str());
  }
}

void NetworkManager::SetMasterAddress(const char* address, uint16_t port) {
  ParseHost(&masterAddress_, address);
  masterAddress_.port = port;
}

// The frame.

void NetworkManager::Update() {
  // Order of a frame: take the first packet, check the wait for a pong, start a queued ICMP ping,
  // work through the packets, poll the tester and send state. With receiving turned off, no
  // packets are taken from the peer.
  currentPacket_ = nullptr;
  if (receivingEnabled_) currentPacket_ = peer_.ReceiveLeavingRemoteCalls();
  if (waitingForPong_ && static_cast<int64_t>(std::time(nullptr)) - waitStartTime_ > kSessionMultiHostWaitSeconds) {
    waitingForPong_ = 0;
    ReportError("no host answered the ping within %d seconds", kSessionMultiHostWaitSeconds);
    RaiseEvent(kNetworkEventFailedToConnect, kSessionPongTimeout);
  }
  if (!pendingPings_.empty() && !pingWorker_.IsRunning()) {
    if (pingWorker_.handle != 0) pingWorker_.WaitForExit(true);
    PingJob* job = pendingPings_.front();
    pendingPings_.pop_front();
    if (!pingWorker_.Run(&PingWorkerBody, job)) job->Release();
  }
  while (currentPacket_ != nullptr) {
    // Kept in a local because ProcessPacket clears currentPacket_, and the packet still has to be
    // given back to the peer.
    SessionPacket* packet = currentPacket_;
    ProcessPacket(packet);
    peer_.DeallocatePacket(packet);
    // Asked again for each packet: handling one may turn receiving off, and the rest are then not
    // fetched.
    currentPacket_ = receivingEnabled_ ? peer_.ReceiveLeavingRemoteCalls() : nullptr;
  }
  currentPacket_ = nullptr;
  if (tester_ != nullptr) lastTestResult_ = tester_->Poll();
  if (!peer_.IsActive()) return;
  double now = RealTimeSinceStart();
  if (now > 1.0 / sendRate_ + lastSendTime_ && !players_.empty()) {
    for (NetworkSyncComponent* view : sendingViews_) {
      if (gSyncHooks.groupOf == nullptr || !IsSendingGroup(static_cast<int32_t>(gSyncHooks.groupOf(view)))) continue;
      // A server passes the state on to all but the owner. A client sends only views it owns, told
      // by the owner address being its own, and only to the server.
      if (IsServer()) {
        if (gSyncHooks.sendStateToAllButOwner != nullptr) gSyncHooks.sendStateToAllButOwner(view);
      } else if (gSyncHooks.ownerAddressOf != nullptr && gSyncHooks.sendState != nullptr &&
                 gSyncHooks.ownerAddressOf(view) == peer_.GetInternalId()) {
        gSyncHooks.sendState(view, serverAddress_);
      }
    }
    // Set to the present and not advanced by one interval, so a long frame is not followed by a
    // burst of sends.
    lastSendTime_ = now;
  }
  std::this_thread::yield();
}

void NetworkManager::ProcessPacket(SessionPacket* packet) {
  if (packet == nullptr || packet->data == nullptr || packet->length == 0) return;
  // What the directory sends to the game peer is the directory manager's.
  if (SecondaryNetworkManager* directory = GetSecondaryNetworkManager()) {
    const SystemAddress address = directory->GetDirectoryAddress();
    if (address.binaryAddress != 0 && packet->systemAddress == address) {
      directory->DispatchPacket(packet);
      return;
    }
  }
  currentPacket_ = packet;
  uint8_t identifier = packet->data[0];
  // A timestamped message carries its kind after the time: byte 0 is the mark, bytes 1 to 8 the
  // time and byte 9 the kind, so it takes at least 10 bytes. A shorter one is dispatched as a
  // plain timestamp.
  if (identifier == kPeerMsgTimestamp && packet->length > 9) identifier = packet->data[9];
  DispatchPacket(identifier);
  currentPacket_ = nullptr;
}
