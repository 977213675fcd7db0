/*
 * Lets scripts read and steer the host directory client. Each body looks the client up anew and
 * keeps no state of its own. Getters answer 0, false or an empty text without a client, while
 * setters and requests go through FindHostDirectoryClientOrReport and are dropped with an error.
 * Hosts travel the other way: the client's records are copied, and NewHostListEntry turns each one
 * into a managed object for the array that scripts receive.
 */
#include "network/sync/host_directory_bindings.h"

#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "network/session/secondary_network_manager.h"
#include "network_sync_bindings.gen.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Built with an explicit length, so a zero byte inside the text does not cut it short. A caller
// that passes c_str() on still ends at the first one.
std::string TextOf(ManagedObject* string) {
  CoreString text;
  ManagedStringToCoreString(text, string);
  return std::string(text.CStr(), text.Size());
}

// Writes straight to the field's address, so T must have the width of the managed field: int32_t
// for a 32-bit integer, uint8_t for a managed bool. A wider T would overwrite the neighbouring
// field. A field that is not found is reported and skipped.
template <typename T>
void StoreValueField(ManagedObject* object, ManagedClass* klass, const char* name, T value) {
  if (ManagedField* field = FindManagedFieldOrReport(klass, name)) {
    *reinterpret_cast<T*>(ManagedFieldAddress(object, field)) = value;
  }
}

// A string field holds a reference to a new managed object, so it is stored with the runtime
// helper and not with the raw write of StoreValueField.
void StoreTextField(ManagedObject* object, ManagedClass* klass, const char* name, const std::string& text) {
  StoreManagedFieldReference(object, FindManagedFieldOrReport(klass, name),
                             NewManagedString(text.data(), static_cast<uint32_t>(text.size())));
}

// One host record as a managed entry, its fields in the record's order. The new objects stay on this
// frame until they are stored; the collector scans native stacks.
ManagedObject* NewHostListEntry(ManagedClass* klass, ManagedClass* stringClass, const HostRecord& record) {
  ManagedObject* entry = NewManagedObject(klass);
  if (entry == nullptr) return nullptr;
  StoreValueField<int32_t>(entry, klass, "natEnabled", record.natEnabled);
  StoreTextField(entry, klass, "gameType", record.gameType);
  StoreTextField(entry, klass, "name", record.gameName);
  StoreValueField<int32_t>(entry, klass, "playerCount", record.connectedPlayers);
  StoreValueField<int32_t>(entry, klass, "connectionLimit", record.playerLimit);
  // The elements are references to strings, hence the pointer size. If the array cannot be made,
  // the entry is still returned with its other fields filled.
  ManagedObject* addresses = NewManagedArray(stringClass, sizeof(void*), record.addresses.size());
  if (addresses != nullptr) {
    for (size_t i = 0; i < record.addresses.size(); ++i) {
      const std::string& address = record.addresses[i];
      ManagedArraySetReference(addresses, i, NewManagedString(address.data(), static_cast<uint32_t>(address.size())));
    }
  }
  StoreManagedFieldReference(entry, FindManagedFieldOrReport(klass, "addresses"), addresses);
  StoreValueField<int32_t>(entry, klass, "port", record.port);
  // A managed bool takes one byte, so the value is written as uint8_t 0 or 1.
  StoreValueField<uint8_t>(entry, klass, "passwordProtected", record.passwordProtected ? 1 : 0);
  StoreTextField(entry, klass, "comment", record.comment);
  StoreTextField(entry, klass, "directoryText", record.directoryText);
  return entry;
}

}  // namespace

// The argument completes the error sentence, so it has to start with a verb: "withdraw this host"
// reads "There is no host directory client to withdraw this host".
SecondaryNetworkManager* FindHostDirectoryClientOrReport(const char* what) {
  SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  if (client == nullptr) ENGINE_ERROR("There is no host directory client to %s", what);
  return client;
}

int32_t Body_SecondaryNetworkManager_GetServerPort() {
  const SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  return client != nullptr ? client->GetDirectoryPort() : 0;
}
void Body_SecondaryNetworkManager_SetServerPort(int32_t port) {
  SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("set its server port");
  if (client == nullptr) return;
  // Checked before the cast to 16 bits, which would wrap silently: 65536 would become port 0 and
  // -1 would become 65535. Port 0 itself is accepted.
  if (port < 0 || port > 65535) {
    ENGINE_ERROR("The host directory port %d is not a port number", port);
    return;
  }
  client->SetDirectoryPort(static_cast<uint16_t>(port));
}
ManagedObject* Body_SecondaryNetworkManager_GetServerAddress() {
  const SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  return NewManagedStringFromCString(client != nullptr ? client->GetDirectoryAddressText().c_str() : "");
}
void Body_SecondaryNetworkManager_SetServerAddress(ManagedObject* address) {
  SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("set its server address");
  if (client != nullptr) client->SetDirectoryAddress(TextOf(address).c_str());
}
void Body_SecondaryNetworkManager_WithdrawHost() {
  if (SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("withdraw this host")) client->UnregisterHost();
}
// With no client there is no list to empty, so this one returns without a report.
void Body_SecondaryNetworkManager_ClearHostList() {
  if (SecondaryNetworkManager* client = GetSecondaryNetworkManager()) client->ClearHostList();
}
int32_t Body_SecondaryNetworkManager_GetRefreshInterval() {
  const SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  return client != nullptr ? client->GetUpdateInterval() : 0;
}
void Body_SecondaryNetworkManager_SetRefreshInterval(int32_t seconds) {
  if (SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("set its refresh interval")) {
    client->SetUpdateInterval(seconds);
  }
}
// The script's excluded flag is the client's dedicated-server flag; the setter below writes the
// same one.
bool Body_SecondaryNetworkManager_GetHostExcludedFlag() {
  const SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  return client != nullptr && client->IsDedicatedServer();
}
void Body_SecondaryNetworkManager_SetHostExcludedFlag(uint8_t excluded) {
  if (SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("leave this host out of its counts")) {
    client->SetDedicatedServer(excluded != 0);
  }
}
// Returns no hosts itself; a script picks them up later through
// Body_SecondaryNetworkManager_GetHostList.
void Body_SecondaryNetworkManager_RequestHostList(ManagedObject* gameType) {
  if (SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("ask for a host list")) {
    client->RequestHostList(TextOf(gameType));
  }
}
void Body_SecondaryNetworkManager_RegisterHost(ManagedObject* gameType, ManagedObject* name, ManagedObject* comment) {
  if (SecondaryNetworkManager* client = FindHostDirectoryClientOrReport("register this host")) {
    client->RegisterHost(TextOf(gameType), TextOf(name), TextOf(comment));
  }
}
// Built from a copy of the list, so a reply arriving while the entries are made cannot move it.
ManagedObject* Body_SecondaryNetworkManager_GetHostList() {
  // Without the entry class no array can be typed, so the result is null before the client is
  // asked for anything.
  ManagedClass* klass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "HostListEntry");
  ManagedClass* stringClass = FindManagedClass(kCoreLibraryName, "System", "String");
  if (klass == nullptr) return nullptr;
  const SecondaryNetworkManager* client = GetSecondaryNetworkManager();
  // A missing client gives an empty vector, so scripts get an array of length 0. Null is left for
  // a missing entry class or an array that could not be made.
  const std::vector<HostRecord> hosts = client != nullptr ? client->PollHostList() : std::vector<HostRecord>();
  ManagedObject* list = NewManagedArray(klass, sizeof(void*), hosts.size());
  if (list == nullptr) return nullptr;
  // Entries keep the order of the records. NewHostListEntry answers null when its object cannot be
  // made, so a script may find a null element among filled ones.
  for (size_t i = 0; i < hosts.size(); ++i) ManagedArraySetReference(list, i, NewHostListEntry(klass, stringClass, hosts[i]));
  return list;
}
