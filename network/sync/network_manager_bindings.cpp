/*
 * Gives scripts the network manager's settings, its server start and its pings. Each call fetches
 * the manager afresh. Queries answer a fixed fallback without one, and changes go through
 * ManagerForChange, which reports the missing manager so that the body can drop the change. Pings
 * differ in having a state of their own: a reference-counted PingJob sits in the managed object's
 * record from Construct to Destroy, and the bodies in between read it from there.
 */
#include "network/sync/network_manager_bindings.h"

#include <string>

#include "foundation/reporting/report.h"
#include "network/session/host_address.h"
#include "network/session/network_manager.h"
#include "network/session/sync_object_id.h"
#include "network/sync/managed_state_stream.h"
#include "network_sync_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"

namespace {

// The manager for a change: without one the change is reported and dropped.
NetworkManager* ManagerForChange(const char* what) {
  // The text completes the error sentence, as in "There is no network manager to start a server".
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) ENGINE_ERROR("There is no network manager to %s", what);
  return manager;
}

// A null key gives a default-constructed identifier. The callers here test for null first, so that
// a missing key is not mistaken for a real one.
SyncObjectId IdOf(const ManagedObjectId* key) {
  SyncObjectId id;
  if (key == nullptr) return id;
  id.prefix = static_cast<uint32_t>(key->prefix);
  id.number = static_cast<uint32_t>(key->number);
  id.kind = key->kind;
  return id;
}

}  // namespace

int32_t Body_NetworkManager_GetMode() {
  NetworkManager* manager = GetNetworkManager();
  // No manager looks the same as no session, so the server and client queries built on this both
  // answer false.
  return manager != nullptr ? static_cast<int32_t>(manager->GetRole()) : kNetworkRoleNone;
}
bool Body_NetworkManager_IsServer() { return Body_NetworkManager_GetMode() == kNetworkRoleServer; }
bool Body_NetworkManager_IsClient() { return Body_NetworkManager_GetMode() == kNetworkRoleClient; }
int32_t Body_NetworkManager_GetLocalPlayer() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetOwnPlayerId() : 0;
}

void Body_NetworkViewKey_Clear(ManagedObjectId* key) {
  if (key != nullptr) *key = ManagedObjectId{0, 0, 0};
}
// All three words: identifiers that differ only in kind are different objects.
bool Body_NetworkViewKey_Equals(const ManagedObjectId* a, const ManagedObjectId* b) {
  // Two null keys are not equal: both pointers must be set before the words are compared.
  return a != nullptr && b != nullptr && IdOf(a) == IdOf(b);
}
bool Body_NetworkManager_IsKeyOwnedLocally(const ManagedObjectId* key) {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr && key != nullptr && manager->IsOwnId(IdOf(key));
}
// The owner is delivered twice, as the result and through player, which may be null. Without a
// manager or a key both are -1.
int32_t Body_NetworkManager_GetKeyOwner(const ManagedObjectId* key, int32_t* player) {
  NetworkManager* manager = GetNetworkManager();
  const int32_t owner = manager != nullptr && key != nullptr ? manager->GetIdOwner(IdOf(key)) : -1;
  if (player != nullptr) *player = owner;
  return owner;
}

// The manager's mask folds the group onto its 32 bits (33 is bit 1).
void Body_NetworkManager_SetGroupEnabled(int32_t group, uint8_t enabled) {
  if (NetworkManager* manager = ManagerForChange("enable a group")) manager->SetSendingEnabled(group & 31, enabled != 0);
}
// Folds the group exactly as the setter does, so a group is read from the bit it was written to:
// 33 and 1 give the same answer, and -1 reads bit 31.
bool Body_NetworkManager_IsGroupEnabled(int32_t group) {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr && manager->IsSendingGroup(group & 31);
}
// This flag governs receiving for one player, and the scope flag below governs sending. Both pass
// the group on unfolded, unlike the two bodies above.
void Body_NetworkManager_SetPlayerGroupFlag(int32_t player, int32_t group, uint8_t enabled) {
  if (NetworkManager* manager = ManagerForChange("set a player's groups")) {
    manager->SetReceivingEnabledForPlayer(player, group, enabled != 0);
  }
}
void Body_NetworkManager_SetPlayerScopeFlag(int32_t player, int32_t group, uint8_t enabled) {
  if (NetworkManager* manager = ManagerForChange("set a player's scope")) {
    manager->SetSendingEnabledForPlayer(player, group, enabled != 0);
  }
}

int32_t Body_NetworkManager_GetConnectionLimit() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetMaxConnections() : 0;
}
// -1 takes the number of players there are now; the peer is told the new limit.
void Body_NetworkManager_SetConnectionLimit(int32_t limit) {
  if (NetworkManager* manager = ManagerForChange("limit its connections")) manager->SetMaxConnections(limit);
}
// Without a manager scripts see the default rate and not 0.
float Body_NetworkManager_GetSendRate() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetSendRate() : kDefaultNetworkSendRate;
}
void Body_NetworkManager_SetSendRate(float rate) {
  if (NetworkManager* manager = ManagerForChange("set its send rate")) manager->SetSendRate(rate);
}
int32_t Body_NetworkManager_GetLogLevel() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetLogLevel() : 0;
}
void Body_NetworkManager_SetLogLevel(int32_t level) {
  if (NetworkManager* manager = ManagerForChange("set its logging level")) manager->SetLogLevel(level);
}

// Needs no manager, so it answers before a session exists.
bool Body_NetworkManager_HasPublicAddress() { return HasPublicIpv4Address(); }

int32_t Body_NetworkManager_TestConnection(uint8_t natTest, uint8_t force) {
  NetworkManager* manager = ManagerForChange("test the connection");
  // -2 is the answer when there is no manager to run the test.
  return manager != nullptr ? manager->TestConnection(natTest != 0, force != 0) : -2;
}

ManagedObject* Body_NetworkManager_GetTesterHost() {
  NetworkManager* manager = GetNetworkManager();
  return NewManagedStringFromCString(manager != nullptr ? manager->GetTesterHostText().c_str() : "");
}

void Body_NetworkManager_SetTesterHost(ManagedObject* host) {
  // The text is held in a local because CStr() points into it and must stay valid during the
  // setter's call.
  const CoreString text = ManagedStringToUtf8(host);
  if (NetworkManager* manager = ManagerForChange("set the tester's host")) manager->SetTesterHost(text.CStr());
}

int32_t Body_NetworkManager_GetTesterPort() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetTesterAddress().port : 0;
}

void Body_NetworkManager_SetTesterPort(int32_t port) {
  // Tested before the manager is looked up, so a bad port is reported as such even when there is
  // none. The cast alone would wrap: 70000 would become 4464.
  if (port < 0 || port > 65535) {
    ENGINE_ERROR("The tester's port cannot be %d", port);
    return;
  }
  if (NetworkManager* manager = ManagerForChange("set the tester's port")) {
    manager->SetTesterPort(static_cast<uint16_t>(port));
  }
}

// A missing manager and a bad port return the same code; only the reported error tells them apart.
// Port 0 passes the check and is handed to the manager.
int32_t Body_NetworkManager_StartServer(int32_t connectionLimit, int32_t port, uint8_t useFacilitator) {
  NetworkManager* manager = ManagerForChange("start a server");
  if (manager == nullptr) return kSessionPeerNotStarted;
  if (port < 0 || port > 65535) {
    ENGINE_ERROR("A server cannot listen on port %d", port);
    return kSessionPeerNotStarted;
  }
  return manager->InitializeServer(connectionLimit, static_cast<uint16_t>(port), useFacilitator != 0);
}
int32_t Body_NetworkManager_StartServerDirect(int32_t connectionLimit, int32_t port) {
  // The final 0 switches the facilitator off; everything else, the port check included, is shared
  // with the full form.
  return Body_NetworkManager_StartServer(connectionLimit, port, 0);
}
void Body_NetworkManager_Disconnect(int32_t timeoutMs) {
  // A negative timeout is treated as 0.
  if (NetworkManager* manager = ManagerForChange("end its session")) manager->Disconnect(timeoutMs < 0 ? 0 : timeoutMs, true);
}
int32_t Body_NetworkManager_GetLocalPort() {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetOwnInternalPort() : 0;
}
int32_t Body_NetworkManager_GetPlayerPort(int32_t player) {
  NetworkManager* manager = GetNetworkManager();
  return manager != nullptr ? manager->GetPlayerPort(player) : 0;
}

namespace {

constexpr const char* kPingGoneText = "This ping has been destroyed";

// Raises when the record is empty, which is the case after Destroy. The raise must not return,
// since the reference is formed from the pointer right after it.
PingJob& PingOrRaise(ManagedObject* self) {
  PingJob* ping = ReadWrapperRecord<PingJob>(self);
  if (ping == nullptr) RaiseNullObjectExceptionFormatted("%s", kPingGoneText);
  return *ping;
}

}  // namespace

// The handle holds the first reference; the manager's worker takes its own for the echo.
void Body_NetworkPing_Construct(ManagedObject* self, ManagedObject* host) {
  // A second construction on the same object is ignored. Overwriting the record would lose the
  // pointer to the first ping, and its reference could never be released.
  if (self == nullptr || ReadWrapperRecord<PingJob>(self) != nullptr) return;
  const CoreString text = ManagedStringToUtf8(host);
  auto* ping = new PingJob(text.CStr());
  // Stored before the manager is asked for, so the handle owns the ping even when nothing can
  // start it. Destroy then releases it in the same way.
  WriteWrapperRecord(self, ping);
  if (NetworkManager* manager = ManagerForChange("ping a host")) manager->StartPing(ping);
}
// Also the finaliser's call: dropping a count is safe on any thread.
void Body_NetworkPing_Destroy(ManagedObject* self) {
  PingJob* ping = ReadWrapperRecord<PingJob>(self);
  if (ping == nullptr) return;
  // The record is emptied before the reference is dropped, so the handle never points at a ping
  // whose last reference is gone. A second call finds null and returns above, which keeps the
  // release from running twice.
  WriteWrapperRecord(self, nullptr);
  ping->Release();
}
// A destroyed ping answers false here, whereas the time and host queries below raise for it.
bool Body_NetworkPing_IsDone(ManagedObject* self) {
  PingJob* ping = ReadWrapperRecord<PingJob>(self);
  return ping != nullptr && ping->IsDone();
}
int32_t Body_NetworkPing_GetTime(ManagedObject* self) { return PingOrRaise(self).GetTime(); }
ManagedObject* Body_NetworkPing_GetHost(ManagedObject* self) {
  const CoreString host = PingOrRaise(self).GetHost();
  return NewManagedStringFromCString(host.CStr());
}
