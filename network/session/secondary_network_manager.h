// The host directory client of global slot 14. A server publishes one row describing itself in an
// outside host directory (a lightweight-database server reached over the session peer layer),
// through the session manager's own game peer; a game that looks for servers asks the directory for
// every row of one game type through a query peer of its own and reads them as host records.
// Progress and refusals reach scripts as three messages sent to every active entity.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects/core/archive_types.h"
#include "objects/core/manager_object.h"
#include "objects/entities/component_messages.h"
#include "platform/raknet/database_table.h"
#include "platform/raknet/lightweight_database_client.h"
#include "platform/raknet/peer_address.h"

class SessionPeer;
struct SessionPacket;

inline constexpr ClassId kClassIdSecondaryNetworkManager = 155;
inline constexpr uint16_t kDefaultDirectoryPort = 23466;
inline constexpr int32_t kDefaultDirectoryUpdateInterval = 10;
// The directory's built-in host name: empty, so no host is looked up unless one is set.
inline constexpr const char* kDefaultDirectoryHostName = "";
inline constexpr int32_t kRegistrationCellCount = 8;
// A second registration within this many seconds of the last is ignored.
inline constexpr int64_t kMinimumRegistrationSpacing = 2;
// The query peer stops this long after the last host-list request while nothing is registered.
inline constexpr int64_t kQueryPeerIdleSeconds = 20;

// The directory's own messages.
enum DirectoryMessage : uint8_t {
  kDirectoryMsgRowId = 200,      // 32-bit row identifier, network byte order
  kDirectoryMsgRedirect = 201,   // new directory address, new facilitator address
  kDirectoryMsgNotice = 202,     // 32-bit length, then the text
};

// The three script messages and their codes.
enum DirectoryMessageKind : int32_t {
  kDirectoryConnectionFailure = 0,
  kDirectoryDisconnection = 1,
  kDirectoryEvent = 2,
  kDirectoryMessageKindCount = 3,
};
enum DirectoryEventCode : int32_t {
  kDirectoryEventNoGameType = 0,
  kDirectoryEventNoGameName = 1,
  kDirectoryEventNotRunning = 2,
  kDirectoryEventRowId = 3,
  kDirectoryEventHostList = 4,
};
MessageDescriptor& GetDirectoryMessage(DirectoryMessageKind kind);

// Told about every script message as it is sent (tools, tests).
using DirectoryMessageListener = void (*)(void* userData, DirectoryMessageKind kind, int32_t code);

// Reply columns a host record is filled from.
enum DirectoryReplyColumn : int32_t {
  kReplyColumnNat = 4,
  kReplyColumnGameName = 5,
  kReplyColumnPlayers = 6,
  kReplyColumnPlayerLimit = 7,
  kReplyColumnPassword = 8,
  kReplyColumnAddresses = 9,
  kReplyColumnPort = 10,
  kReplyColumnComment = 11,
  kReplyColumnDirectoryText = 12,
  kReplyColumnCount = 13,
};
inline constexpr size_t kAddressSlotBytes = 16;

struct HostRecord {
  int32_t natEnabled = 0;
  std::string gameType;
  std::string gameName;
  int32_t connectedPlayers = 0;
  int32_t playerLimit = 0;
  std::vector<std::string> addresses;
  int32_t port = 0;
  bool passwordProtected = false;
  std::string comment;
  std::string directoryText;
};

// The column names the registration cells go to, in their order.
extern const char* const kRegistrationColumnNames[kRegistrationCellCount];

// Calendar seconds; tests install their own clock (null: the system clock).
using DirectoryClock = int64_t (*)();
void SetDirectoryClockForTests(DirectoryClock clock);

class SecondaryNetworkManager : public GlobalManager {
 public:
  SecondaryNetworkManager(MemoryTag memoryTag, int32_t creationMode);
  ~SecondaryNetworkManager() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override { Reset(); }
  // The clean-up: destroys the query peer, then leaves the global slots.
  void CleanupBeforeDestroy() override { Shutdown(); }
  static TypeInfo typeInfo;

  void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
  void UnregisterHost();
  void RequestHostList(const std::string& gameType);
  std::vector<HostRecord> PollHostList() const { return hostList_; }
  void ClearHostList() { hostList_.clear(); }

  // One frame (frame hook 58, while the world runs).
  void Update();
  // One packet from the directory, from either peer; the packet stays the caller's.
  void DispatchPacket(const SessionPacket* packet);
  void Reset();
  void Shutdown();

  void StartQueryPeer();
  void StopQueryPeer();
  bool EnsureGamePeerConnected();
  bool RefreshRegistrationCells();
  void SendRegistration();

  // Settings. The address text is a dotted IPv4 address, optionally with ":port"; a host name is
  // looked up at once. Reading it gives the dotted address without port.
  void SetDirectoryAddress(const char* text);
  std::string GetDirectoryAddressText() const;
  SystemAddress GetDirectoryAddress() const { return directoryAddress_; }
  void SetDirectoryPort(uint16_t port) { directoryAddress_.port = port; }
  uint16_t GetDirectoryPort() const { return directoryAddress_.port; }
  void SetUpdateInterval(int32_t seconds) { updateInterval_ = seconds; }
  int32_t GetUpdateInterval() const { return updateInterval_; }
  void SetDedicatedServer(bool value) { dedicatedServer_ = value ? 1 : 0; }
  bool IsDedicatedServer() const { return dedicatedServer_ != 0; }

  int32_t GetRegisteredRowId() const { return registeredRowId_; }
  bool IsRegistered() const { return registered_ != 0; }
  bool IsRegistrationWaiting() const { return registrationWaits_ != 0; }
  bool IsRequestWaiting() const { return requestWaits_ != 0; }
  const std::string& GetGameType() const { return gameType_; }
  const DatabaseCellUpdate* GetRegistrationCells() const { return cells_; }
  SessionPeer* GetQueryPeer() { return queryPeer_; }

  // Tests replace the listener here to watch the directory messages; `game` delivers them to the active entities
  // only.
  void SetMessageListener(DirectoryMessageListener listener, void* userData);
  void SendNetworkMessage(DirectoryMessageKind kind, int32_t code);

 private:
  void ResolveDirectoryAddress();
  void ConnectGamePeerToDirectory();
  void SendUpdateRow(bool withRowId);
  void HandleQueryReply(const SessionPacket* packet);
  void HandleRedirect(const SessionPacket* packet);
  void HandleNotice(const SessionPacket* packet);
  void SetCellsTypes();

  SessionPeer* queryPeer_ = nullptr;
  LightweightDatabaseClient queryClient_;
  LightweightDatabaseClient* registrationClient_ = nullptr;
  uint8_t registrationWaits_ = 0;
  uint8_t requestWaits_ = 0;
  // Set while the query peer's connect to the directory is under way.
  uint8_t queryConnecting_ = 0;
  std::string gameType_;
  std::string gameName_;
  std::string comment_;
  std::vector<HostRecord> hostList_;
  int32_t registeredRowId_ = -1;
  uint8_t registered_ = 0;
  int64_t lastRegistrationTime_ = 0;
  SystemAddress directoryAddress_{0, kDefaultDirectoryPort};
  int32_t updateInterval_ = kDefaultDirectoryUpdateInterval;
  DatabaseCellUpdate cells_[kRegistrationCellCount];
  uint8_t dedicatedServer_ = 0;
  int64_t lastHostListRequestTime_ = 0;
  DirectoryMessageListener listener_ = nullptr;
  void* listenerData_ = nullptr;
};

// Makes the class above the definition of core class 155 (at the next class registration).
bool DefineSecondaryNetworkManagerClass();
// The manager of global slot 14; null when the slot is empty or holds another class.
SecondaryNetworkManager* GetSecondaryNetworkManager();
