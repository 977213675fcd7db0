/*
 * Covers the rest of the manager's script interface: connecting, service addresses, identifiers,
 * players and message handling. Bodies fetch the manager on each call, silently for most queries
 * and through ManagerFor where its absence should be reported. Arguments are then checked and
 * converted to native text or identifiers before the manager is called, and results go back as new
 * managed objects. The facilitator, tester and relay addresses share two helpers, which receive
 * the manager's getter and setter as member pointers.
 */
#include "network/sync/network_manager_session_bindings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "foundation/math/vector_math.h"
#include "network/session/host_address.h"
#include "network/session/network_manager.h"
#include "network/session/sync_object_id.h"
#include "network/sync/managed_state_stream.h"
#include "network/sync/network_sync_component.h"
#include "network_sync_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The argument completes the error sentence: "connect" gives "There is no network manager to
// connect". Callers still have to test the result for null.
NetworkManager* ManagerFor(const char* what) {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) ENGINE_ERROR("There is no network manager to %s", what);
  return manager;
}

// Passes the length along, so the text is taken whole even if it holds a zero byte.
ManagedObject* NewText(const std::string& text) {
  return NewManagedString(text.data(), static_cast<uint32_t>(text.size()));
}

// Must come before a cast to uint16_t, which would turn 65536 into 0 without notice. Both 0 and
// 65535 are accepted. The second argument names the end in the message, as in "65536 is not a port
// for the server".
bool PortOrReport(int32_t port, const char* what) {
  if (port >= 0 && port <= 65535) return true;
  ENGINE_ERROR("%d is not a port for the %s", port, what);
  return false;
}

// Connection-test results by kind; the tester itself is not on this machine yet, so a test only
// answers a result that is already known (-1: none).
int32_t TestConnectionOfKind(bool force, int32_t kind) {
  NetworkManager* manager = GetNetworkManager();
  // A missing manager is not reported here; -1 is the same answer as for no known result.
  if (manager == nullptr) return -1;
  // Kind 0 is the public-address test, kind 1 the NAT test; the manager keeps the last result of
  // either and runs the tester again only when forced or when there is none yet.
  return manager->TestConnection(kind == 1, force);
}

// Copies the array into native strings in index order, so an element's position is kept. Each text
// is taken up to its first zero byte.
std::vector<std::string> TextsOf(ManagedObject* array) {
  std::vector<std::string> texts;
  const uintptr_t count = GetManagedArrayLength(array);
  texts.reserve(count);
  for (uintptr_t i = 0; i < count; ++i) {
    // A fresh text for each element; the copy into the vector is what survives the loop.
    CoreString text;
    ManagedStringToCoreString(text, static_cast<ManagedObject*>(ManagedArrayGetPointer(array, i)));
    texts.emplace_back(text.CStr());
  }
  return texts;
}

// Returns a text that owns its characters. Callers keep it in a local while they use CStr(), since
// the pointer is only good as long as that object lives.
CoreString TextOf(ManagedObject* string) {
  CoreString text;
  ManagedStringToCoreString(text, string);
  return text;
}

using StoredAddressGetter = SystemAddress (NetworkManager::*)() const;
using StoredAddressSetter = void (NetworkManager::*)(const char* host, uint16_t port);

// A new port for one of the stored service addresses, its host kept.
void SetStoredPort(int32_t port, const char* what, StoredAddressGetter get, StoredAddressSetter set) {
  // The address is chosen by the two member pointers, which must belong to the same service; a
  // mixed pair would copy one service's host into another. A bad port leaves the stored address as
  // it was.
  NetworkManager* manager = ManagerFor("keep a service address");
  if (manager == nullptr || !PortOrReport(port, what)) return;
  // The setter takes host and port together, so the present host is read back and passed in again.
  // Going from port 1000 to 2000 therefore rewrites the same host with 2000. A binary address of 0
  // means that no host is stored, and it is passed as an empty text.
  const SystemAddress address = (manager->*get)();
  (manager->*set)(address.binaryAddress != 0 ? SessionAddressText(address, false).c_str() : "", static_cast<uint16_t>(port));
}

// A new host for one of them, its port kept.
void SetStoredHost(ManagedObject* host, StoredAddressGetter get, StoredAddressSetter set) {
  NetworkManager* manager = ManagerFor("keep a service address");
  if (manager == nullptr) return;
  // The port is read while the setter's arguments are being evaluated, so it is still the old one
  // when the new host replaces the address.
  const CoreString text = TextOf(host);
  (manager->*set)(text.CStr(), (manager->*get)().port);
}

}  // namespace

// Accepts two spellings of a peer identifier: the sixteen-character form that PeerGuid reads, and
// a plain decimal number. The output is written only on success, so a caller's value survives a
// refused text.
bool ParsePeerIdentifierText(const char* text, uint64_t* value) {
  if (text == nullptr || text[0] == '\0') return false;
  PeerGuid guid;
  // This form is tried first. Sixteen decimal digits are therefore offered to FromText as well,
  // and are read as a decimal number only if it refuses them.
  if (std::strlen(text) == 16 && guid.FromText(text)) {
    *value = guid.value;
    return true;
  }
  // strtoull alone is too lenient: it skips leading blanks and takes a sign, so "-1" would come
  // out as 18446744073709551615. Allowing digits alone rules that out.
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
  // otherwise fail a good number. 18446744073709551616, one past the largest 64-bit value, is
  // refused this way.
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno == ERANGE || end == text || *end != '\0') return false;
  *value = parsed;
  return true;
}

// The peer's own address as the server sees it (0 before any server has told it).
int32_t Body_NetworkManager_GetPeerValue() {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr || !manager->GetPeer().IsActive()) return 0;
  // The cast keeps the bits, so an address with its top bit set reaches the script as a negative
  // number.
  return static_cast<int32_t>(manager->GetPeer().GetExternalId(manager->GetServerAddress()).binaryAddress);
}

// The manager reports an identifier no component has.
ManagedObject* Body_NetworkManager_FindSyncComponent(const ManagedObjectId* key) {
  NetworkManager* manager = ManagerFor("find a synchronised object");
  // A null key is answered with null and no report, unlike a missing manager.
  if (manager == nullptr || key == nullptr) return nullptr;
  NetworkSyncComponent* view = manager->FindView(ToSyncObjectId(*key));
  return view != nullptr ? GetOrCreateScriptObject(view) : nullptr;
}

void Body_NetworkManager_StartPeerDefault() {
  NetworkManager* manager = ManagerFor("start its peer");
  if (manager == nullptr) return;
  // Tested first so that a running peer is not started a second time.
  if (manager->GetPeer().IsActive()) {
    ENGINE_ERROR("The network peer is already running");
    return;
  }
  if (!manager->GetPeer().Startup(0, 0, 0)) ENGINE_ERROR("The network peer did not start");
}

void Body_NetworkManager_CloseConnection(int32_t player, uint8_t notify) {
  if (NetworkManager* manager = ManagerFor("close a connection")) manager->CloseConnection(player, notify != 0);
}

void Body_NetworkManager_AllocateViewKey(ManagedObjectId* key) {
  NetworkManager* manager = ManagerFor("allocate an identifier");
  // Apart from a null key, the output is written on every path. Without a manager the script gets
  // a default identifier and not whatever the variable held before.
  if (key == nullptr) return;
  *key = ToManagedObjectId(manager != nullptr ? manager->AllocateId() : SyncObjectId{});
}

// Logged from log level 1; an identifier no component has is reported by the manager.
void Body_NetworkManager_DestroyByKey(const ManagedObjectId* key) {
  NetworkManager* manager = ManagerFor("destroy an object");
  if (manager != nullptr && key != nullptr) manager->Destroy(ToSyncObjectId(*key));
}

void Body_NetworkManager_DestroyPlayerObjects(int32_t player) {
  NetworkManager* manager = ManagerFor("destroy a player's objects");
  if (manager == nullptr) return;
  // The limit applies to clients only: client 2 asking for player 3 gets the warning and nothing
  // is destroyed, while a server may name any player.
  if (manager->IsClient() && player != manager->GetOwnPlayerId()) {
    ENGINE_WARNING("A client can only destroy its own objects, not those of player %d", player);
    return;
  }
  manager->DestroyPlayerObjects(player);
}

void Body_NetworkManager_RemoveQueuedEntries(int32_t player, const ManagedObjectId* key, int32_t group) {
  NetworkManager* manager = ManagerFor("remove kept calls");
  if (manager == nullptr || key == nullptr) return;
  // The group becomes a shift count below, and shifting a 32-bit value by 32 or more is undefined.
  // Group 5 gives the mask 32, group 0 the mask 1.
  if (group < 0 || group > 31) {
    ENGINE_ERROR("Group %d is not one of the groups 0 to 31", group);
    return;
  }
  manager->RemoveBufferedCalls(player, ToSyncObjectId(*key), 1u << static_cast<uint32_t>(group));
}

// The prefix of the identifiers this peer gives its scene objects.
int32_t Body_NetworkManager_SetIntegerSetting(int32_t value) {
  NetworkManager* manager = ManagerFor("set its scene prefix");
  if (manager == nullptr) return 0;
  manager->SetScenePrefix(value);
  // Reads the prefix back, so the script learns what the manager holds now, whether or not that is
  // the value it passed.
  return manager->GetScenePrefix();
}

int32_t Body_NetworkManager_GetPlayerPing(int32_t player) {
  NetworkManager* manager = GetNetworkManager();
  // -1 marks a missing manager, as 0 could be a real ping.
  return manager != nullptr ? manager->GetAveragePing(player) : -1;
}

// Whether incoming messages are handled each frame.
bool Body_NetworkManager_GetQueueRunning() {
  NetworkManager* manager = GetNetworkManager();
  // Without a manager the answer is true, so a script does not take the missing manager for a
  // paused queue.
  return manager == nullptr || manager->IsReceivingEnabled();
}
bool Body_NetworkManager_SetQueueRunning(uint8_t running) {
  NetworkManager* manager = ManagerFor("pause its messages");
  if (manager == nullptr) return false;
  manager->SetReceivingEnabled(running != 0);
  // Answers the state after the change. The false returned above without a manager thus differs
  // from the getter, which answers true in that case.
  return manager->IsReceivingEnabled();
}

void Body_NetworkManager_GetTime(double* seconds) {
  NetworkManager* manager = GetNetworkManager();
  // The time goes out through the pointer, and 0.0 is written when there is no manager, so the
  // variable is set in either case.
  if (seconds != nullptr) *seconds = manager != nullptr ? manager->GetNetworkTime() : 0.0;
}

// The number of free identifiers a peer keeps in hand.
int32_t Body_NetworkManager_GetPairedSetting() {
  NetworkManager* manager = GetNetworkManager();
  // The fallback is the named default and not 0, so a script sees a plausible setting before the
  // manager exists.
  return manager != nullptr ? manager->GetMinimumFreeIds() : kDefaultMinimumFreeIds;
}
void Body_NetworkManager_SetPairedSetting(int32_t value) {
  if (NetworkManager* manager = ManagerFor("keep free identifiers")) manager->SetMinimumFreeIds(value);
}

// The script's external-address flag is the manager's NAT setting; the setter below writes the
// same one.
bool Body_NetworkManager_GetExternalAddressFlag() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr && manager->GetUseNat();
}
void Body_NetworkManager_SetExternalAddressFlag(uint8_t enabled) {
  if (NetworkManager* manager = ManagerFor("use external addresses")) manager->SetUseNat(enabled != 0);
}

ManagedObject* Body_NetworkManager_GetFacilitatorAddress() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? SessionAddressText(manager->GetFacilitatorAddress(), false) : std::string());
}
int32_t Body_NetworkManager_GetFacilitatorPort() {
  NetworkManager* manager = GetNetworkManager();
  // Without a manager this is the default port, although the address query above gives an empty
  // text in that case.
  return manager != nullptr ? manager->GetFacilitatorAddress().port : kDefaultFacilitatorPort;
}
void Body_NetworkManager_SetFacilitatorPort(int32_t port) {
  SetStoredPort(port, "facilitator", &NetworkManager::GetFacilitatorAddress, &NetworkManager::SetFacilitatorAddress);
}

// Kind 0 selects the public-address test and kind 1, in the next body, the NAT test. Both share
// one path and differ in nothing else.
int32_t Body_NetworkManager_TestConnection(uint8_t force) { return TestConnectionOfKind(force != 0, 0); }
int32_t Body_NetworkManager_TestConnectionExternal(uint8_t force) { return TestConnectionOfKind(force != 0, 1); }

ManagedObject* Body_NetworkManager_GetTesterAddress() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? SessionAddressText(manager->GetTesterAddress(), false) : std::string());
}
int32_t Body_NetworkManager_GetTesterPort() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetTesterAddress().port : kDefaultTesterPort;
}
// Port and host of the tester are set separately by scripts but stored as one address, so each
// setter has to carry the other half over.
void Body_NetworkManager_SetTesterPort(int32_t port) {
  SetStoredPort(port, "tester", &NetworkManager::GetTesterAddress, &NetworkManager::SetTesterAddress);
}

int32_t Body_NetworkManager_GetRelayPort() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetRelayAddress().port : kDefaultRelayPort;
}
void Body_NetworkManager_SetRelayPort(int32_t port) {
  SetStoredPort(port, "relay", &NetworkManager::GetRelayAddress, &NetworkManager::SetRelayAddress);
}
bool Body_NetworkManager_GetRelayEnabled() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr && manager->GetUseRelay();
}
void Body_NetworkManager_SetRelayEnabled(uint8_t enabled) {
  if (NetworkManager* manager = ManagerFor("use its relay")) manager->SetUseRelay(enabled != 0);
}

// The script manager supplies the element class, so without it the result is null. A missing
// network manager only leaves the list empty, and scripts get an array of length 0.
ManagedObject* Body_NetworkManager_GetPlayers() {
  ScriptManager* scripts = GetScriptManager();
  if (scripts == nullptr) return nullptr;
  std::vector<int32_t> players;
  if (NetworkManager* manager = GetNetworkManager()) manager->GetPlayerIds(&players);
  ManagedObject* array = NewManagedArray(scripts->coreScriptClasses.int32Class, sizeof(int32_t), players.size());
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < players.size(); ++i) {
    // The elements are plain integers stored in the array itself, so they are copied as bytes; no
    // reference store is involved.
    std::memcpy(ManagedArrayElementAddress(array, i, sizeof(int32_t)), &players[i], sizeof(int32_t));
  }
  return array;
}

// Null whatever the state of the manager.
ManagedObject* Body_NetworkManager_GetEmptyResult() { return nullptr; }

ManagedObject* Body_NetworkManager_GetPlayerAddress(int32_t player) {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? manager->GetPlayerAddressText(player) : std::string());
}
ManagedObject* Body_NetworkManager_GetLocalAddress() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? manager->GetOwnAddressText() : std::string());
}
ManagedObject* Body_NetworkManager_GetLocalIpAddress() {
  // Asks the machine and not the manager, so it works without a session.
  const CoreString address = GetLocalIpAddress();
  return NewManagedStringFromCoreString(address);
}
ManagedObject* Body_NetworkManager_GetPlayerIdentifier(int32_t player) {
  NetworkManager* manager = GetNetworkManager();
  // The fallback is the text "0", where the local identifier below falls back to an empty one.
  // Handed back for a connection, "0" parses as a number but is refused there as identifier zero.
  return NewText(manager != nullptr ? manager->GetPlayerGuidText(player) : std::string("0"));
}
ManagedObject* Body_NetworkManager_GetLocalIdentifier() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? manager->GetOwnGuidText() : std::string());
}
ManagedObject* Body_NetworkViewKey_ToText(const ManagedObjectId* key) {
  char text[64];
  // A null key is written out as the default identifier, so the script gets a text in either case.
  // The buffer's size goes along to bound the write.
  SyncObjectIdToText(key != nullptr ? ToSyncObjectId(*key) : SyncObjectId{}, text, sizeof(text));
  return NewManagedStringFromCString(text);
}

// Scripts set the password, so they may read it back; it is never written to a log.
ManagedObject* Body_NetworkManager_GetIncomingPassword() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? manager->GetIncomingPassword() : std::string());
}
void Body_NetworkManager_SetIncomingPassword(ManagedObject* password) {
  NetworkManager* manager = ManagerFor("take a password");
  if (manager == nullptr) return;
  const CoreString text = TextOf(password);
  manager->SetIncomingPassword(text.CStr());
}

// The result tells the failures apart: no manager gives kSessionPeerNotStarted, a bad port
// kSessionConnectRefused, and anything else is the manager's own answer. Both ports are checked
// before the narrowing casts. The first bad one ends the check, so only that one is reported.
int32_t Body_NetworkManager_Connect(ManagedObject* host, int32_t port, int32_t localPort, ManagedObject* password) {
  NetworkManager* manager = ManagerFor("connect");
  if (manager == nullptr) return kSessionPeerNotStarted;
  if (!PortOrReport(port, "server") || !PortOrReport(localPort, "local end")) return kSessionConnectRefused;
  const CoreString hostText = TextOf(host);
  const CoreString passwordText = TextOf(password);
  return manager->Connect(hostText.CStr(), static_cast<uint16_t>(port), static_cast<uint16_t>(localPort),
                          passwordText.CStr());
}

int32_t Body_NetworkManager_ConnectByIdentifier(ManagedObject* identifier, ManagedObject* password) {
  NetworkManager* manager = ManagerFor("connect");
  if (manager == nullptr) return kSessionPeerNotStarted;
  const CoreString text = TextOf(identifier);
  PeerGuid guid;
  // Zero needs its own test because "0" is a valid decimal number to the parser, yet it names no
  // peer.
  if (!ParsePeerIdentifierText(text.CStr(), &guid.value) || guid.value == 0) {
    ENGINE_ERROR("'%s' is not a peer identifier", text.CStr());
    return kSessionConnectRefused;
  }
  const CoreString passwordText = TextOf(password);
  const int32_t result = manager->ConnectThroughNat(guid, 0, passwordText.CStr());
  // Only this failure is reported here; other results go back to the script as codes without a
  // message.
  if (result == kSessionPeerNotStarted) ENGINE_ERROR("The network peer did not start for the connection");
  return result;
}

int32_t Body_NetworkManager_ConnectToAny(ManagedObject* hosts, int32_t port, int32_t localPort, ManagedObject* password) {
  NetworkManager* manager = ManagerFor("connect");
  if (manager == nullptr) return kSessionPeerNotStarted;
  if (!PortOrReport(port, "server") || !PortOrReport(localPort, "local end")) return kSessionConnectRefused;
  const CoreString passwordText = TextOf(password);
  // One port serves all the hosts, which are passed in the order of the script's array. The
  // temporary vector lives until the call returns.
  return manager->ConnectToAny(TextsOf(hosts), static_cast<uint16_t>(port), static_cast<uint16_t>(localPort),
                               passwordText.CStr());
}

void Body_NetworkManager_SetFacilitatorAddress(ManagedObject* address) {
  SetStoredHost(address, &NetworkManager::GetFacilitatorAddress, &NetworkManager::SetFacilitatorAddress);
}
int32_t Body_NetworkManager_SetTesterAddress(ManagedObject* address) {
  SetStoredHost(address, &NetworkManager::GetTesterAddress, &NetworkManager::SetTesterAddress);
  // SetStoredHost returns nothing, so the outcome is read back from the manager: 1 when an address
  // is stored now, 0 when the text left none or there is no manager.
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr && manager->GetTesterAddress().binaryAddress != 0 ? 1 : 0;
}
void Body_NetworkManager_SetRelayAddress(ManagedObject* address) {
  SetStoredHost(address, &NetworkManager::GetRelayAddress, &NetworkManager::SetRelayAddress);
}
ManagedObject* Body_NetworkManager_GetRelayAddress() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? SessionAddressText(manager->GetRelayAddress(), false) : std::string());
}
// The relay text of the script interface is the manager's relay password; the setter below writes
// the same value.
ManagedObject* Body_NetworkManager_GetRelayText() {
  NetworkManager* manager = GetNetworkManager();
  return NewText(manager != nullptr ? manager->GetRelayPassword() : std::string());
}
void Body_NetworkManager_SetRelayText(ManagedObject* text) {
  NetworkManager* manager = ManagerFor("set its relay text");
  if (manager == nullptr) return;
  // Converted only once a manager is known to exist, and held in a local so that the pointer stays
  // valid during the call.
  const CoreString value = TextOf(text);
  manager->SetRelayPassword(value.CStr());
}

ManagedObject* Body_NetworkManager_Instantiate(ManagedObject* prefab, const Float3& position, const Quat& rotation,
                                              int32_t group) {
  NetworkManager* manager = GetNetworkManager();
  // A manager without a role counts as no session, so both cases end in the same error and no copy
  // is made.
  if (manager == nullptr || manager->GetRole() == kNetworkRoleNone) {
    ENGINE_ERROR("Network copies need a running network session");
    return nullptr;
  }
  // A null prefab and one whose native object is gone both come out as null, and are reported
  // before anything reaches the manager.
  Object* native = ReadBindingNative<Object>(prefab);
  if (native == nullptr) {
    ENGINE_ERROR("The object to copy over the network is null or gone");
    return nullptr;
  }
  return GetOrCreateScriptObject(manager->Instantiate(native, position, rotation, group));
}
