#include "network/sync/host_directory_bindings.h"

#include "foundation/reporting/report.h"
#include "network_sync_bindings.gen.h"
#include "objects/core/object.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"

namespace {

constexpr ClassId kClassIdHostDirectoryClient = 155;

// Every row goes through here: without the client a change or request is reported and dropped.
bool ClientFor(const char* what) {
  if (FindHostDirectoryClient() != nullptr) return true;
  ENGINE_ERROR("There is no host directory client to %s", what);
  return false;
}

}  // namespace

Object* FindHostDirectoryClient() {
  Object* object = GetGlobalSlot(kSlotSecondaryNetworkManager);
  return object != nullptr && GetTypeInfoOfObject(object)->classId == kClassIdHostDirectoryClient ? object : nullptr;
}

int32_t Body_SecondaryNetworkManager_GetServerPort() { return 0; }
void Body_SecondaryNetworkManager_SetServerPort(int32_t) { ClientFor("set its server port"); }
ManagedObject* Body_SecondaryNetworkManager_GetServerAddress() { return NewManagedStringFromCString(""); }
void Body_SecondaryNetworkManager_SetServerAddress(ManagedObject*) { ClientFor("set its server address"); }
void Body_SecondaryNetworkManager_WithdrawHost() { ClientFor("withdraw this host"); }
void Body_SecondaryNetworkManager_ClearHostList() {}
int32_t Body_SecondaryNetworkManager_GetRefreshInterval() { return 0; }
void Body_SecondaryNetworkManager_SetRefreshInterval(int32_t) { ClientFor("set its refresh interval"); }
bool Body_SecondaryNetworkManager_GetHostExcludedFlag() { return false; }
void Body_SecondaryNetworkManager_SetHostExcludedFlag(uint8_t) { ClientFor("leave this host out of its counts"); }
void Body_SecondaryNetworkManager_RequestHostList(ManagedObject*) { ClientFor("ask for a host list"); }
void Body_SecondaryNetworkManager_RegisterHost(ManagedObject*, ManagedObject*, ManagedObject*) {
  ClientFor("register this host");
}
// No client has received any host: an empty list.
ManagedObject* Body_SecondaryNetworkManager_GetHostList() {
  ManagedClass* entry = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "HostListEntry");
  return entry != nullptr ? NewManagedPointerArray(nullptr, 0, entry) : nullptr;
}
