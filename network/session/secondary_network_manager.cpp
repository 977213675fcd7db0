/*
 * Lists a running server in a host directory and fetches that directory's list of hosts.
 * Registrations travel over the NetworkManager's game peer through registrationClient_, host-list
 * queries over queryPeer_ through queryClient_. RegisterHost and RequestHostList send at once when
 * their peer is connected; otherwise they begin a connection, mark the request as waiting, and
 * DispatchPacket replays it from the stored texts when the acceptance arrives. Update has to be
 * called regularly: it renews the registration, drains the query peer and shuts it down when idle.
 * Outcomes reach the listener and the active entities through SendNetworkMessage.
 */
#include "network/session/secondary_network_manager.h"

#include <arpa/inet.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/session/host_address.h"
#include "network/session/network_manager.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "objects/queries/entity_queries.h"
#include "serialization/archives/archives.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"

TypeInfo SecondaryNetworkManager::typeInfo;

// The position of a column is its identity: kCellTypes, the numbers and texts arrays in
// RefreshRegistrationCells and the cell indexes logged by RegisterHost follow the same order, so a
// column added or moved here must change there too.
const char* const kRegistrationColumnNames[kRegistrationCellCount] = {
    "natEnabled", "gameName", "connectedPlayers", "playerLimit",
    "passwordProtected", "localAddresses", "listenPort", "comment",
};

namespace {

// Indexed by DirectoryMessageKind, so the entries must stay in the order of that enumeration. The
// parameter types are null until DefineSecondaryNetworkManagerClass fills them in.
MessageDescriptor gDirectoryMessages[kDirectoryMessageKindCount] = {
    {"OnDirectoryConnectFailed", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnDirectoryDisconnected", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
    {"OnDirectoryEvent", 0, kMessageIdNone, nullptr, kMessageDefaultHandled},
};

// Decides for each column which member of its cell is compared and written: number, text or bytes.
const DatabaseColumnType kCellTypes[kRegistrationCellCount] = {
    kDatabaseNumeric, kDatabaseString, kDatabaseNumeric, kDatabaseNumeric,
    kDatabaseNumeric, kDatabaseBinary, kDatabaseNumeric, kDatabaseString,
};

// Null selects the system clock.
std::atomic<DirectoryClock> gDirectoryClock{nullptr};

// The pointer is loaded once, so the test and the call see the same clock even if it is replaced
// in between. A replacement has to count seconds like std::time, because the results are compared
// with limits such as kQueryPeerIdleSeconds.
int64_t Now() {
  DirectoryClock clock = gDirectoryClock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

constexpr int32_t kQueryPeerThreadSleepMs = 30;
constexpr int32_t kQueryStopMs = 200;
constexpr int32_t kQueryIdleStopMs = 50;
constexpr int32_t kQueryResetStopMs = 100;
constexpr uint8_t kUpdateModeInsertOrUpdate = 1;

// Formats into a fixed buffer, so text beyond 511 characters is cut off. The result is passed on
// through "%s" because it may hold names with percent signs, which must not be read as format
// directives again. Without a NetworkManager, errors and log lines go to the engine's report and
// verbose lines are dropped.
void VReport(int32_t level, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  NetworkManager* manager = GetNetworkManager();
  if (manager != nullptr) {
    if (level == 0) {
      manager->ReportError("%s", text);
    } else if (level == 1) {
      manager->LogInfo("%s", text);
    } else {
      manager->LogVerbose("%s", text);
    }
    return;
  }
  if (level == 0) {
    ENGINE_ERROR("%s", text);
  } else if (level == 1) {
    ENGINE_REPORT(kReportLog, "%s", text);
  }
}

// The attribute lets the compiler check the arguments against the format string, which it could
// not do for a plain variadic function.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VReport(0, format, arguments);
  va_end(arguments);
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VReport(1, format, arguments);
  va_end(arguments);
}

void LogVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogVerbose(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VReport(2, format, arguments);
  va_end(arguments);
}

std::string Text(const SystemAddress& address, bool withPort) { return SessionAddressText(address, withPort); }

// A numeric cell as an integer, toward zero; values outside the int range (and NaN) are kept to it.
int32_t TruncateCell(double value) {
  // Has to come first: comparisons with NaN are false, so it would slip past both limits and reach
  // a cast whose result is undefined.
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because converting an out-of-range double is undefined.
  // 3000000000.0 gives 2147483647, while 2.9 gives 2 and -2.9 gives -2.
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(value);
}

}  // namespace

MessageDescriptor& GetDirectoryMessage(DirectoryMessageKind kind) { return gDirectoryMessages[kind]; }

// Tests replace the clock here; `game` uses the system clock.
void SetDirectoryClockForTests(DirectoryClock clock) { gDirectoryClock.store(clock); }

// Failed allocations leave the pointers null instead of throwing, which is why the methods test
// queryPeer_ and registrationClient_ before use.
SecondaryNetworkManager::SecondaryNetworkManager(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  queryPeer_ = new (std::nothrow) SessionPeer();
  registrationClient_ = new (std::nothrow) LightweightDatabaseClient();
  SetCellsTypes();
  // Counts as a request, so the idle time tested in Update runs from construction.
  lastHostListRequestTime_ = Now();
}

// After Shutdown queryPeer_ is already null, and deleting null does nothing, so both ways of
// ending the object can be combined.
SecondaryNetworkManager::~SecondaryNetworkManager() {
  delete registrationClient_;
  registrationClient_ = nullptr;
  delete queryPeer_;
  queryPeer_ = nullptr;
}

// Builds the object in tagged, 16-byte aligned memory by placement new. Returns null when the
// block cannot be had, so the caller must test the result.
Object* SecondaryNetworkManager::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* block = AllocateAligned(sizeof(SecondaryNetworkManager), memoryTag, 16, __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "no memory for the host directory manager");
    return nullptr;
  }
  return new (block) SecondaryNetworkManager(memoryTag, creationMode);
}

template <class Archive>
void SecondaryNetworkManager::Transfer(Archive&) {}  // nothing stored beyond the base

ENGINE_DEFINE_TRANSFER_OPERATIONS(SecondaryNetworkManager, "SecondaryNetworkManager")
ENGINE_INSTANTIATE_TRANSFERS(SecondaryNetworkManager);

// Completes the message descriptors before registering them: the parameter type is an object
// obtained at run time, so it cannot stand in the static table.
bool DefineSecondaryNetworkManagerClass() {
  TypeInfo* integer = GetBuiltinValueType(kValueTypeInt);
  for (MessageDescriptor& message : gDirectoryMessages) message.parameterType = integer;
  AppendMessageDescriptorsOnce({&gDirectoryMessages[0], &gDirectoryMessages[1], &gDirectoryMessages[2]});
  return DefineCoreClass(kClassIdSecondaryNetworkManager,
                         {&SecondaryNetworkManager::typeInfo, &SecondaryNetworkManager::Create,
                          static_cast<int32_t>(sizeof(SecondaryNetworkManager)), nullptr, nullptr, nullptr});
}

// An empty slot and a slot holding an object of another type both give null, so callers need a
// single test before using the manager.
SecondaryNetworkManager* GetSecondaryNetworkManager() {
  Object* object = GetGlobalSlot(kSlotSecondaryNetworkManager);
  if (object == nullptr) return nullptr;
  if (IsA(object, &SecondaryNetworkManager::typeInfo) || object->GetTypeInfo() == &SecondaryNetworkManager::typeInfo) {
    return static_cast<SecondaryNetworkManager*>(object);
  }
  return nullptr;
}

// Restores type and name of each cell and drops its value; numeric cells hold 0.0 afterwards.
// RefreshRegistrationCells calls it before writing a changed set, so no old value outlives the
// rewrite.
void SecondaryNetworkManager::SetCellsTypes() {
  for (int32_t i = 0; i < kRegistrationCellCount; ++i) {
    cells_[i].columnType = kCellTypes[i];
    cells_[i].columnName = kRegistrationColumnNames[i];
    cells_[i].cell.Clear();
    if (kCellTypes[i] == kDatabaseNumeric) cells_[i].cell.SetNumber(0.0);
  }
}

void SecondaryNetworkManager::SetMessageListener(DirectoryMessageListener listener, void* userData) {
  listener_ = listener;
  listenerData_ = userData;
}

// The listener runs first and inside this call, then the active entities get the same code. A
// listener may therefore call back into the manager while the sending method is still on the
// stack.
void SecondaryNetworkManager::SendNetworkMessage(DirectoryMessageKind kind, int32_t code) {
  if (listener_ != nullptr) listener_(listenerData_, kind, code);
  SendMessageToAllActiveEntities(gDirectoryMessages[kind],
                                 MessagePayload{GetBuiltinValueType(kValueTypeInt), code, 0});
}

// Settings.

void SecondaryNetworkManager::SetDirectoryAddress(const char* text) {
  // An empty text unsets the address but keeps the port. A zero binaryAddress means "not set"
  // throughout the class and lets ResolveDirectoryAddress look up the default host.
  if (text == nullptr || text[0] == 0) {
    directoryAddress_.binaryAddress = 0;
    return;
  }
  std::string host = text;
  // Splits at the last colon: "directory:7000" gives host "directory" and port 7000. With
  // "directory:70000" the host is the same, but the port is out of range and the earlier one
  // stays.
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    const long port = std::strtol(host.c_str() + colon + 1, nullptr, 10);
    if (port > 0 && port <= 65535) directoryAddress_.port = static_cast<uint16_t>(port);
    host.resize(colon);
  }
  // Text that is not a numeric address is resolved as a host name. The result goes into a local so
  // that just the binary address is taken over and the port chosen above survives.
  if (!directoryAddress_.SetBinaryAddress(host.c_str())) {
    SystemAddress resolved;
    ResolveHostAddress(&resolved, host.c_str(), "cannot resolve the host directory's address");
    directoryAddress_.binaryAddress = resolved.binaryAddress;
  }
}

std::string SecondaryNetworkManager::GetDirectoryAddressText() const {
  if (directoryAddress_.binaryAddress == 0) return {};
  return Text(directoryAddress_, false);
}

// An address already set wins over the default host name, so this can be called before each
// connection without undoing SetDirectoryAddress or a redirection.
void SecondaryNetworkManager::ResolveDirectoryAddress() {
  if (directoryAddress_.binaryAddress != 0 || kDefaultDirectoryHostName[0] == 0) return;
  ResolveHostAddress(&directoryAddress_, kDefaultDirectoryHostName, "cannot resolve the host directory's address");
}

// The query peer.

void SecondaryNetworkManager::StartQueryPeer() {
  if (queryPeer_ == nullptr) return;
  ResolveDirectoryAddress();
  if (!queryPeer_->IsActive() && !queryPeer_->Startup(1, kQueryPeerThreadSleepMs, 0)) {
    Error("the host directory's query peer cannot start: %s", queryPeer_->GetLastError().c_str());
    SendNetworkMessage(kDirectoryConnectionFailure, -2);
  }
  // The client is attached before the connection exists, so it is ready when the acceptance makes
  // DispatchPacket replay a waiting request.
  queryClient_.Attach(queryPeer_);
  if (directoryAddress_.binaryAddress == 0) {
    Error("the host directory has no address");
    return;
  }
  const std::string host = Text(directoryAddress_, false);
  // Cleared before the attempt and set again after Connect accepts it. A refused attempt thus
  // leaves 0, and the next RequestHostList that gets that far may start over.
  queryConnecting_ = 0;
  if (!queryPeer_->Connect(host.c_str(), directoryAddress_.port, nullptr, 0, kDefaultConnectAttempts,
                           kDefaultConnectIntervalMs)) {
    Error("cannot connect to the host directory at %s:%u: %s", host.c_str(), directoryAddress_.port,
          queryPeer_->GetLastError().c_str());
    return;
  }
  queryConnecting_ = 1;
}

// Ends the connection but keeps the peer object, so StartQueryPeer can start it again.
void SecondaryNetworkManager::StopQueryPeer() {
  if (queryPeer_ != nullptr) queryPeer_->Shutdown(kQueryStopMs);
  queryClient_.Detach();
  queryConnecting_ = 0;
}

// Registration.

void SecondaryNetworkManager::ConnectGamePeerToDirectory() {
  NetworkManager* network = GetNetworkManager();
  if (network == nullptr) return;
  if (directoryAddress_.binaryAddress == 0) {
    Error("the host directory has no address");
    return;
  }
  const std::string host = Text(directoryAddress_, false);
  if (!network->GetPeer().Connect(host.c_str(), directoryAddress_.port, nullptr, 0, kDefaultConnectAttempts,
                                  kDefaultConnectIntervalMs)) {
    Error("the game peer cannot connect to the host directory: %s", network->GetPeer().GetLastError().c_str());
    SendNetworkMessage(kDirectoryConnectionFailure, -5);
  }
  Log("connecting to the host directory at %s:%u", host.c_str(), directoryAddress_.port);
  // While this is set, RegisterHost returns at once and Update sends no renewal. DispatchPacket
  // clears it when the connection is accepted, then registers from the stored texts, or when the
  // attempt fails.
  registrationWaits_ = 1;
}

// False tells the caller to stop: either there is no NetworkManager, or a connection was just
// requested and the registration follows from DispatchPacket once it is accepted.
bool SecondaryNetworkManager::EnsureGamePeerConnected() {
  ResolveDirectoryAddress();
  NetworkManager* network = GetNetworkManager();
  if (network == nullptr) return false;
  if (network->GetPeer().IsActive() && network->GetPeer().IsConnected(directoryAddress_)) return true;
  ConnectGamePeerToDirectory();
  return false;
}

// Gathers the current values, compares them with cells_ and rewrites the whole set if one differs.
// The result says whether there is something new to send; the comparison is against the last
// stored set, so a second call with the same values gives false, provided a local address was
// found.
bool SecondaryNetworkManager::RefreshRegistrationCells() {
  NetworkManager* network = GetNetworkManager();
  if (network == nullptr) return false;
  // A host that also plays counts itself in both numbers: 3 connected players and 7 allowed
  // connections are listed as 4 of 8, on a dedicated server as 3 of 7.
  const int32_t self = dedicatedServer_ ? 0 : 1;
  // The fixed 0.0 entries at indexes 1, 5 and 7 belong to the text and binary columns and are not
  // read.
  const double numbers[kRegistrationCellCount] = {
      network->GetUseNat() ? 1.0 : 0.0, 0.0, static_cast<double>(network->GetPlayerCount() + self),
      static_cast<double>(network->GetMaxConnections() + self), network->HasIncomingPassword() ? 1.0 : 0.0, 0.0,
      static_cast<double>(network->GetOwnInternalPort()), 0.0};
  char addresses[kMaxLocalIpv4Addresses][16];
  const int32_t count = GetLocalIpv4Addresses(addresses);
  if (count <= 0) Error("no local address was found for the host directory");
  // Addresses are stored as whole 16-byte slots, so two of them take 32 bytes. A negative count is
  // taken as 0; converted to size_t it would become a huge size.
  const size_t addressBytes = static_cast<size_t>(count > 0 ? count : 0) * kAddressSlotBytes;
  const std::string* texts[kRegistrationCellCount] = {nullptr, &gameName_, nullptr, nullptr,
                                                      nullptr, nullptr,    nullptr, &comment_};
  bool changed = false;
  for (int32_t i = 0; i < kRegistrationCellCount && !changed; ++i) {
    const DatabaseCell& cell = cells_[i].cell;
    if (kCellTypes[i] == kDatabaseNumeric) {
      changed = cell.isEmpty || TruncateCell(cell.number) != TruncateCell(numbers[i]);
    } else if (kCellTypes[i] == kDatabaseString) {
      changed = cell.isEmpty || cell.text != *texts[i];
    } else {
      // Without a local address this column counts as changed on each call. The sizes are compared
      // before memcmp so that it does not read beyond the stored bytes.
      changed = addressBytes == 0 || cell.bytes.size() != addressBytes ||
                std::memcmp(cell.bytes.data(), addresses, addressBytes) != 0;
    }
  }
  if (!changed) return false;
  SetCellsTypes();
  for (int32_t i = 0; i < kRegistrationCellCount; ++i) {
    if (kCellTypes[i] == kDatabaseNumeric) {
      cells_[i].cell.SetNumber(numbers[i]);
    } else if (kCellTypes[i] == kDatabaseString) {
      cells_[i].cell.SetText(*texts[i]);
    } else {
      cells_[i].cell.SetBytes(reinterpret_cast<const uint8_t*>(addresses), addressBytes);
    }
  }
  return true;
}

// Sends cells_ to the table named by gameType_. A row identifier goes along when the caller asks
// for it and the directory has given one; with registeredRowId_ at -1 hasRow is false, and the
// converted number carries no meaning.
void SecondaryNetworkManager::SendUpdateRow(bool withRowId) {
  // Stamped before the sending, so a failed attempt also waits for the usual spacing before the
  // next one.
  lastRegistrationTime_ = Now();
  const bool hasRow = withRowId && registeredRowId_ >= 0;
  if (registrationClient_ == nullptr ||
      !registrationClient_->UpdateRow(gameType_.c_str(), nullptr, kUpdateModeInsertOrUpdate, hasRow,
                                      static_cast<uint32_t>(registeredRowId_), cells_, kRegistrationCellCount,
                                      directoryAddress_, false)) {
    Error("the registration could not be sent to the host directory");
  }
}

void SecondaryNetworkManager::SendRegistration() {
  // The order matters: RefreshRegistrationCells overwrites the stored values, so running it
  // without a connection would use up a change that was never sent. With a connection and
  // unchanged values nothing is sent.
  if (!EnsureGamePeerConnected() || !RefreshRegistrationCells()) return;
  SendUpdateRow(true);
  Log("registered \"%s\" with the host directory", gameName_.c_str());
  registered_ = 1;
}

void SecondaryNetworkManager::RegisterHost(const std::string& gameType, const std::string& gameName,
                                           const std::string& comment) {
  // Calls made while a connection is pending, or too soon after the last sending, are dropped
  // without an event, and their arguments are not stored.
  if (registrationWaits_) return;
  if (Now() - lastRegistrationTime_ < kMinimumRegistrationSpacing) return;
  NetworkManager* network = GetNetworkManager();
  if (gameType.empty()) {
    Error("a host registration needs a game type");
    SendNetworkMessage(kDirectoryEvent, kDirectoryEventNoGameType);
    return;
  }
  if (gameName.empty()) {
    Error("a host registration needs a game name");
    SendNetworkMessage(kDirectoryEvent, kDirectoryEventNoGameName);
    return;
  }
  if (network == nullptr || network->GetOwnInternalPort() == 0) {
    Error("a host registration needs a running server");
    SendNetworkMessage(kDirectoryEvent, kDirectoryEventNotRunning);
    return;
  }
  // The arguments may be the stored texts themselves (a replay on connection).
  const std::string type = gameType;
  const std::string name = gameName;
  const std::string text = comment;
  gameType_ = type;
  gameName_ = name;
  comment_ = text;
  // The texts are stored and the client attached before the connection test, because an early
  // return there leaves the rest to the replay, which works from gameType_, gameName_ and
  // comment_.
  if (registrationClient_ != nullptr) registrationClient_->Attach(&network->GetPeer());
  if (!EnsureGamePeerConnected()) return;
  // The result is ignored on purpose: an explicit registration is sent even when no value changed,
  // unlike the renewal in SendRegistration. It also goes out without a row identifier.
  RefreshRegistrationCells();
  SendUpdateRow(false);
  LogVerbose("registered with the host directory: NAT %d, \"%s\", %d of %d players, password %s, \"%s\"",
             TruncateCell(cells_[0].cell.number), gameName_.c_str(), TruncateCell(cells_[2].cell.number),
             TruncateCell(cells_[3].cell.number), cells_[4].cell.number != 0.0 ? "yes" : "no", comment_.c_str());
  registered_ = 1;
}

// The removal request needs gameType_ as table name and registeredRowId_, so it is written before
// these are cleared. Without a connection to the directory no request goes out, but the local
// state is reset all the same.
void SecondaryNetworkManager::UnregisterHost() {
  if (NetworkManager* network = GetNetworkManager()) {
    if (network->GetPeer().IsConnected(directoryAddress_)) {
      BitStream request;
      LightweightDatabaseClient::WriteRemoveRow(gameType_.c_str(), nullptr, static_cast<uint32_t>(registeredRowId_),
                                                &request);
      network->GetPeer().Send(request.GetData(), request.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered, 0,
                              directoryAddress_, false);
    }
    if (network->IsServer() && registrationClient_ != nullptr) registrationClient_->Detach();
  }
  registeredRowId_ = -1;
  gameType_.clear();
  gameName_.clear();
  comment_.clear();
  registered_ = 0;
}

// Host lists.

void SecondaryNetworkManager::RequestHostList(const std::string& gameType) {
  // Stamped before the checks, so even a call that returns early keeps Update from shutting the
  // query peer down as idle.
  lastHostListRequestTime_ = Now();
  if (requestWaits_) return;
  if (gameType.empty()) {
    Error("a host-list request needs a game type");
    return;
  }
  if (queryPeer_ == nullptr) return;
  const std::string type = gameType;
  // This text is shared with the registration: later row updates and removals use it as table
  // name, and HandleQueryReply copies it into each record.
  gameType_ = type;
  ResolveDirectoryAddress();
  if (queryPeer_->IsActive() && queryPeer_->IsConnected(directoryAddress_)) {
    queryConnecting_ = 0;
    queryClient_.Attach(queryPeer_);
    // Returns without a result; the rows arrive later as a packet, and HandleQueryReply turns them
    // into hostList_.
    if (!queryClient_.QueryTable(gameType_.c_str(), nullptr, {}, {}, {}, directoryAddress_, false)) {
      Error("the host-list request could not be sent to the host directory");
    }
    return;
  }
  // The game peer's acceptance of a registration replays a waiting request too: while the query
  // peer's own attempt is still under way, a second connect would only be refused as a duplicate.
  if (!(queryConnecting_ && queryPeer_->IsActive())) StartQueryPeer();
  requestWaits_ = 1;
}

// Nothing arrives on the query peer unless this is called. Once Shutdown has deleted the peer it
// does nothing, renewals included.
void SecondaryNetworkManager::Update() {
  if (queryPeer_ == nullptr) return;
  // An interval of 0 or less turns renewal off. The comparison is strict: with an interval of 60
  // and a last sending at 1000, the first renewal is tried at 1061.
  if (updateInterval_ > 0 && registered_ && Now() - lastRegistrationTime_ > updateInterval_ && gameName_.size() > 1 &&
      !registrationWaits_) {
    SendRegistration();
  }
  if (!queryPeer_->IsActive()) return;
  // The query peer is kept while a host is registered or waiting to be; otherwise it ends once no
  // host list has been asked for within the idle time. RequestHostList starts it again on demand.
  if (!registered_ && !registrationWaits_ && Now() - lastHostListRequestTime_ > kQueryPeerIdleSeconds) {
    queryPeer_->Shutdown(kQueryIdleStopMs);
    return;
  }
  // The peer is tested again on each turn and before the packet is returned, because a dispatched
  // message can run a listener that calls Shutdown, which deletes the peer and sets the pointer to
  // null.
  while (queryPeer_ != nullptr && queryPeer_->IsActive()) {
    SessionPacket* packet = queryPeer_->Receive();
    if (packet == nullptr) break;
    DispatchPacket(packet);
    if (queryPeer_ != nullptr) queryPeer_->DeallocatePacket(packet);
  }
}

void SecondaryNetworkManager::HandleQueryReply(const SessionPacket* packet) {
  Log("the host directory answered the host-list request");
  DatabaseTable table;
  // Cleared before reading, so an unreadable reply leaves an empty list rather than the previous
  // hosts.
  hostList_.clear();
  if (!ReadDatabaseQueryReply(packet->data + 1, packet->length - 1, &table)) {
    Error("the host directory's reply could not be read");
    return;
  }
  for (const DatabaseRow& row : table.rows) {
    // Guards the column indexes used below. A bad row is skipped and the remaining ones are still
    // read.
    if (row.cells.size() < kReplyColumnCount) {
      Error("a host directory row has too few cells");
      continue;
    }
    const DatabaseCell& addresses = row.cells[kReplyColumnAddresses];
    if (row.cells[kReplyColumnGameName].text.empty() || addresses.bytes.empty() ||
        TruncateCell(row.cells[kReplyColumnPort].number) == 0 || row.cells[kReplyColumnDirectoryText].text.empty()) {
      Error("a host directory row is incomplete and is skipped");
      continue;
    }
    HostRecord record;
    record.natEnabled = TruncateCell(row.cells[kReplyColumnNat].number);
    // The game type is not taken from the row; it is the one stored in gameType_ at the time the
    // reply arrives.
    record.gameType = gameType_;
    record.gameName = row.cells[kReplyColumnGameName].text;
    record.connectedPlayers = TruncateCell(row.cells[kReplyColumnPlayers].number);
    record.playerLimit = TruncateCell(row.cells[kReplyColumnPlayerLimit].number);
    // The bytes are 16-byte slots, and the first slot that begins with a zero byte ends the list:
    // 48 bytes with an empty third slot give two addresses. With any other size the host is still
    // listed, but without addresses.
    if (addresses.bytes.size() % kAddressSlotBytes == 0) {
      for (size_t offset = 0; offset < addresses.bytes.size(); offset += kAddressSlotBytes) {
        const char* slot = reinterpret_cast<const char*>(addresses.bytes.data() + offset);
        if (slot[0] == 0) break;
        // strnlen stops at the slot's end, since a slot filled to the last byte has no terminator.
        record.addresses.emplace_back(slot, strnlen(slot, kAddressSlotBytes));
      }
    } else {
      Error("a host directory row's address list has %zu bytes, not a multiple of 16", addresses.bytes.size());
    }
    record.port = TruncateCell(row.cells[kReplyColumnPort].number);
    record.passwordProtected = row.cells[kReplyColumnPassword].number != 0.0;
    record.comment = row.cells[kReplyColumnComment].text;
    record.directoryText = row.cells[kReplyColumnDirectoryText].text;
    hostList_.push_back(std::move(record));
  }
}

// Switches to another directory and facilitator. Both addresses are read before any state changes,
// so a message that is too short leaves the present directory in use.
void SecondaryNetworkManager::HandleRedirect(const SessionPacket* packet) {
  BitStream in(packet->data + 1, packet->length - 1);
  SystemAddress directory;
  SystemAddress facilitator;
  if (!in.ReadAddress(&directory) || !in.ReadAddress(&facilitator)) {
    Error("the host directory's redirection is too short");
    return;
  }
  // Copied because directoryAddress_ is overwritten below, while the former address is still
  // needed as master address and for closing its connection.
  const SystemAddress old = directoryAddress_;
  NetworkManager* network = GetNetworkManager();
  if (network != nullptr) {
    network->ChangeFacilitator(Text(facilitator, false).c_str(), facilitator.port);
    network->SetMasterAddress(Text(old, false).c_str(), old.port);
  }
  directoryAddress_ = directory;
  // The waiting flags must be cleared before the calls below: with requestWaits_ still set,
  // RequestHostList would return without asking the new directory.
  registrationWaits_ = 0;
  requestWaits_ = 0;
  registered_ = 0;
  if (network != nullptr && network->IsServer()) {
    network->GetPeer().CloseConnection(old, true);
    Log("the host directory moved to %s, the facilitator to %s", Text(directory, true).c_str(),
        Text(facilitator, true).c_str());
    // If the game peer has no connection to the new address yet, this begins one and the
    // registration follows on acceptance.
    SendRegistration();
    return;
  }
  Log("the host directory moved to %s, the facilitator to %s", Text(directory, true).c_str(),
      Text(facilitator, true).c_str());
  // Stopping first resets queryConnecting_, so RequestHostList starts a fresh connection to the
  // new address instead of waiting on the former attempt.
  StopQueryPeer();
  RequestHostList(gameType_);
}

void SecondaryNetworkManager::HandleNotice(const SessionPacket* packet) {
  // One byte of message number and four of length precede the text; the subtraction of 5 below
  // relies on this test.
  if (packet->length < 5) {
    Error("the host directory's notice is too short");
    return;
  }
  uint32_t length = 0;
  std::memcpy(&length, packet->data + 1, 4);
  length = ntohl(length);
  // The length arrives in network byte order. Zero, and values with the top bit set, which turn
  // negative here, end the notice without a report.
  if (static_cast<int32_t>(length) <= 0) return;
  // The text is what the packet holds, whatever length it claims.
  const size_t left = packet->length - 5;
  // A packet of 25 bytes that claims 100 bytes of text has 20 left, so 20 are shown. The precision
  // in the format bounds the reading, so the text needs no terminator.
  const size_t shown = length < left ? length : left;
  ENGINE_REPORT(kReportLog, "%.*s", static_cast<int>(shown), reinterpret_cast<const char*>(packet->data + 5));
}

// The first byte selects the message. The connection cases also settle the waiting flags, since a
// flag left set would block later calls to RegisterHost or RequestHostList.
void SecondaryNetworkManager::DispatchPacket(const SessionPacket* packet) {
  if (packet == nullptr || packet->data == nullptr || packet->length == 0) return;
  const std::string sender = Text(packet->systemAddress, true);
  NetworkManager* network = GetNetworkManager();
  switch (packet->data[0]) {
    case kPeerMsgConnectionAccepted:
      Log("connected to the host directory %s", sender.c_str());
      if (registrationWaits_) {
        // Cleared before the call, because RegisterHost returns at once while it is set. The same
        // holds for requestWaits_ and RequestHostList below.
        registrationWaits_ = 0;
        RegisterHost(gameType_, gameName_, comment_);
      }
      if (requestWaits_) {
        requestWaits_ = 0;
        RequestHostList(gameType_);
      }
      return;
    case kPeerMsgConnectionAttemptFailed:
      Error("the host directory %s could not be reached", sender.c_str());
      queryConnecting_ = 0;
      SendNetworkMessage(kDirectoryConnectionFailure, kPeerMsgConnectionAttemptFailed);
      registrationWaits_ = 0;
      requestWaits_ = 0;
      registered_ = 0;
      return;
    case kPeerMsgAlreadyConnected:
      Error("already connected to the host directory %s", sender.c_str());
      SendNetworkMessage(kDirectoryConnectionFailure, kPeerMsgAlreadyConnected);
      requestWaits_ = 0;
      return;
    case kPeerMsgDisconnectionNotification:
      Log("the host directory %s closed the connection", sender.c_str());
      SendNetworkMessage(kDirectoryDisconnection, kPeerMsgDisconnectionNotification);
      requestWaits_ = 0;
      return;
    case kPeerMsgConnectionLost:
      // A server tries to get its listing back by itself and sends no message; SendRegistration
      // reconnects the game peer if needed. Elsewhere the loss is reported to the listener and the
      // entities.
      if (network != nullptr && network->IsServer()) {
        Log("the connection to the host directory %s was lost: registering again", sender.c_str());
        registrationWaits_ = 0;
        requestWaits_ = 0;
        registered_ = 0;
        SendRegistration();
      } else {
        Error("the connection to the host directory %s was lost", sender.c_str());
        SendNetworkMessage(kDirectoryDisconnection, kPeerMsgConnectionLost);
        requestWaits_ = 0;
      }
      return;
    case kPeerMsgConnectionBanned:
      Error("the host directory %s refused the connection", sender.c_str());
      SendNetworkMessage(kDirectoryConnectionFailure, kPeerMsgConnectionBanned);
      return;
    case kDatabaseQueryReply:
      HandleQueryReply(packet);
      // Sent whether or not the reply could be read, so a receiver has to expect an empty
      // hostList_.
      SendNetworkMessage(kDirectoryEvent, kDirectoryEventHostList);
      return;
    case kDatabaseUnknownTable:
      Error("the host directory has no table \"%s\"", ReadDatabaseReplyTableName(packet->data, packet->length).c_str());
      return;
    case kDatabaseIncorrectPassword:
      Error("the host directory refused the password for \"%s\"",
            ReadDatabaseReplyTableName(packet->data, packet->length).c_str());
      return;
    case kDirectoryMsgRowId: {
      if (packet->length < 5) {
        Error("the host directory's row identifier is too short");
        return;
      }
      uint32_t raw = 0;
      // Copied with memcpy because the number starts at the second byte and need not be aligned
      // for a direct 32-bit read.
      std::memcpy(&raw, packet->data + 1, 4);
      const int32_t rowId = static_cast<int32_t>(ntohl(raw));
      Log("the host directory gave this server row %d", rowId);
      SendNetworkMessage(kDirectoryEvent, kDirectoryEventRowId);
      // SendUpdateRow uses it for renewals of this row, and UnregisterHost names it in the
      // removal.
      registeredRowId_ = rowId;
      return;
    }
    case kDirectoryMsgRedirect:
      HandleRedirect(packet);
      return;
    case kDirectoryMsgNotice:
      HandleNotice(packet);
      return;
    default:
      Error("unknown message %u from the host directory %s", packet->data[0], sender.c_str());
      return;
  }
}

// Returns the settings and request state to their defaults while keeping the peer object and the
// listener, so the manager stays usable, unlike after Shutdown.
void SecondaryNetworkManager::Reset() {
  if (queryPeer_ != nullptr) queryPeer_->Shutdown(kQueryResetStopMs);
  hostList_.clear();
  // With the binary address at zero, the next connection looks up the default host again.
  directoryAddress_ = SystemAddress{0, kDefaultDirectoryPort};
  gameType_.clear();
  gameName_.clear();
  comment_.clear();
  registrationWaits_ = 0;
  requestWaits_ = 0;
  queryConnecting_ = 0;
  registered_ = 0;
  dedicatedServer_ = 0;
  registeredRowId_ = -1;
  updateInterval_ = kDefaultDirectoryUpdateInterval;
}

void SecondaryNetworkManager::Shutdown() {
  // The client is detached before the peer is deleted so that it does not keep a pointer to freed
  // memory.
  queryClient_.Detach();
  delete queryPeer_;
  queryPeer_ = nullptr;
  // From here on GetSecondaryNetworkManager no longer finds this object, so nobody obtains it
  // while the base class cleans up.
  ClearGlobalSlotsHolding(this);
  GlobalManager::CleanupBeforeDestroy();
}
