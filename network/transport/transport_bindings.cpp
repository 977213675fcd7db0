#include "network/transport/transport_bindings.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_service.h"
#include "network_global_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/exceptions/managed_exceptions.h"

namespace {

constexpr const char* kSettingsGoneText = "The native settings of this transport wrapper are gone";

template <class T>
T& NativeOrRaise(ManagedObject* wrapper) {
  T* native = ReadWrapperRecord<T>(wrapper);
  if (native == nullptr) RaiseNullObjectExceptionFormatted("%s", kSettingsGoneText);
  return *native;
}

template <class T, class... Args>
void CreateNative(ManagedObject* self, Args&&... args) {
  if (self == nullptr || ReadWrapperRecord<T>(self) != nullptr) return;
  WriteWrapperRecord(self, NewTagged<T>(kMemoryTagTransport, static_cast<Args&&>(args)...));
}

template <class T>
void FinalizeNative(ManagedObject* self) {
  T* native = ReadWrapperRecord<T>(self);
  if (native == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  DeleteTagged(native, kMemoryTagTransport);
}

uint16_t PortOf(int32_t port) { return static_cast<uint16_t>(port); }

}  // namespace

void Body_TransportConfig_Create(ManagedObject* self) { CreateNative<TransportSettings>(self); }
void Body_TransportConfig_FinalizeNative(ManagedObject* self) { FinalizeNative<TransportSettings>(self); }

void Body_ConnectionConfig_Create(ManagedObject* self) { CreateNative<ConnectionSettings>(self); }
int32_t Body_ConnectionConfig_AddChannel(ManagedObject* self, uint8_t kind) {
  return static_cast<int32_t>(NativeOrRaise<ConnectionSettings>(self).AddChannel(kind));
}
// The record keeps its channel list inside itself, so one free releases both.
void Body_ConnectionConfig_FinalizeNative(ManagedObject* self) { FinalizeNative<ConnectionSettings>(self); }

void Body_HostTopology_Create(ManagedObject* self, ManagedObject* defaults, int32_t maxConnections) {
  const ConnectionSettings& settings = NativeOrRaise<ConnectionSettings>(defaults);
  if (maxConnections < 0 || maxConnections > 65535) {
    ENGINE_ERROR("Transport: a host of %d connections is not possible", maxConnections);
    return;
  }
  CreateNative<HostLayout>(self, settings, static_cast<uint16_t>(maxConnections));
}
// The layout's special settings and the default settings hold their channel lists inline; the
// record's destruction frees the special list.
void Body_HostTopology_FinalizeNative(ManagedObject* self) { FinalizeNative<HostLayout>(self); }

void Body_TransportExtraConfig_Create(ManagedObject* self) { CreateNative<TransportExtraSettings>(self); }
void Body_TransportExtraConfig_FinalizeNative(ManagedObject* self) { FinalizeNative<TransportExtraSettings>(self); }

void Body_Transport_Initialize(ManagedObject* settings) {
  CreateTransportService(settings != nullptr ? ReadWrapperRecord<TransportSettings>(settings) : nullptr);
}

int32_t Body_Transport_AddWebsocketHost(ManagedObject* topology, int32_t port) {
  TransportService* service = RequireTransportService();
  return service->AddWebsocketHost(NativeOrRaise<HostLayout>(topology), nullptr, PortOf(port));
}

int32_t Body_Transport_AddWebsocketHostAt(ManagedObject* topology, ManagedObject* address, int32_t port) {
  TransportService* service = RequireTransportService();
  const HostLayout& layout = NativeOrRaise<HostLayout>(topology);
  const CoreString text = ManagedStringToUtf8(address);
  return service->AddWebsocketHost(layout, text.CStr(), PortOf(port));
}

int32_t Body_Transport_AddHost(ManagedObject* topology, int32_t port, int32_t extraA, int32_t extraB) {
  TransportService* service = RequireTransportService();
  return service->AddHost(NativeOrRaise<HostLayout>(topology), nullptr, PortOf(port), extraA, extraB);
}

int32_t Body_Transport_AddHostAt(ManagedObject* topology, ManagedObject* address, int32_t port, int32_t extraA,
                                 int32_t extraB) {
  TransportService* service = RequireTransportService();
  const HostLayout& layout = NativeOrRaise<HostLayout>(topology);
  const CoreString text = ManagedStringToUtf8(address);
  return service->AddHost(layout, text.CStr(), PortOf(port), extraA, extraB);
}

int32_t Body_Transport_AddHostWithExtraSettings(ManagedObject* topology, ManagedObject* address, int32_t port,
                                                int32_t extraA, int32_t extraB, ManagedObject* extra) {
  TransportService* service = RequireTransportService();
  const HostLayout& layout = NativeOrRaise<HostLayout>(topology);
  const TransportExtraSettings* settings = ReadWrapperRecord<TransportExtraSettings>(extra);
  const CoreString text = ManagedStringToUtf8(address);
  return service->AddHostWithExtraSettings(layout, text.CStr(), port, extraA, extraB, settings);
}

int32_t Body_Transport_Connect(int32_t hostId, ManagedObject* address, int32_t port, int32_t exceptionConnectionId,
                               uint8_t* error) {
  TransportService* service = RequireTransportService();
  const CoreString text = ManagedStringToUtf8(address);
  TransportError code = kTransportOk;
  const uint16_t id = service->Connect(hostId, text.CStr(), PortOf(port), static_cast<uint16_t>(exceptionConnectionId),
                                       &code);
  if (error != nullptr) *error = code;
  return id;
}

bool Body_Transport_ConnectHostToRelay(int32_t hostId, ManagedObject* address, int32_t port, uint64_t firstId,
                                       uint64_t secondId, int32_t nodeNumber, uint8_t* error) {
  TransportService* service = RequireTransportService();
  const CoreString text = ManagedStringToUtf8(address);
  TransportError code = kTransportOk;
  const bool connected = service->ConnectHostToRelay(hostId, text.CStr(), PortOf(port), firstId, secondId,
                                                     static_cast<uint16_t>(nodeNumber), &code);
  if (error != nullptr) *error = code;
  return connected;
}

int32_t Body_Transport_ConnectToRelayPeer(int32_t hostId, ManagedObject* address, int32_t port,
                                          int32_t specialConnectionId, int32_t relaySlotId, uint64_t firstId,
                                          uint64_t secondId, int32_t nodeNumber, int32_t bytesPerSecond,
                                          float burstFactor, uint8_t* error) {
  TransportService* service = RequireTransportService();
  const CoreString text = ManagedStringToUtf8(address);
  TransportError code = kTransportOk;
  const uint16_t id = service->ConnectToRelayPeer(
      hostId, text.CStr(), PortOf(port), static_cast<uint16_t>(specialConnectionId), static_cast<uint16_t>(relaySlotId),
      firstId, secondId, static_cast<uint16_t>(nodeNumber), static_cast<uint32_t>(bytesPerSecond), burstFactor, &code);
  if (error != nullptr) *error = code;
  return id;
}
