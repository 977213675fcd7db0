#include "network/transport/transport_bindings.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "network/transport/transport_service.h"
#include "network_global_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"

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

namespace {

// The bytes a managed array can hold from its first element, capped by the size the caller gave; a
// null array, or a negative size, gives 0.
uint32_t CappedArraySize(ManagedObject* array, int32_t size) {
  if (array == nullptr || size <= 0) return 0;
  const uintptr_t length = GetManagedArrayLength(array);
  return static_cast<uint32_t>(length < static_cast<uintptr_t>(size) ? length : static_cast<uintptr_t>(size));
}

void* ArrayBytes(ManagedObject* array) {
  return array != nullptr ? ManagedArrayElementAddress(array, 0, 1) : nullptr;
}

template <class T>
void WriteOut(T* slot, T value) {
  if (slot != nullptr) *slot = value;
}

}  // namespace

bool Body_TransportService_Send(int32_t hostId, int32_t connectionId, int32_t channelId, ManagedObject* data,
                                int32_t size, uint8_t* error) {
  TransportService* service = RequireTransportService();
  TransportError code = kTransportOk;
  // A size past the array reaches a socket host only when it is too long to send at all, which the
  // host refuses before reading anything; every other size is cut to the array's length.
  const bool tooLong = size >= static_cast<int32_t>(kTransportSendLimit) && hostId != kWebsocketHostId;
  const uint32_t bytes = tooLong ? static_cast<uint32_t>(size) : CappedArraySize(data, size);
  const bool sent = service->Send(hostId, static_cast<uint16_t>(connectionId), static_cast<uint8_t>(channelId),
                                  ArrayBytes(data), bytes, &code);
  WriteOut(error, static_cast<uint8_t>(code));
  return sent;
}

// Entry point for scripts: the TransportService_Receive row of transport.yaml (generated caller).
int32_t Body_TransportService_Receive(int32_t* hostId, int32_t* connectionId, int32_t* channelId, ManagedObject* buffer,
                                      int32_t size, int32_t* receivedSize, uint8_t* error) {
  TransportService* service = RequireTransportService();
  const uint32_t capacity = CappedArraySize(buffer, size);
  int32_t host = -1;
  uint16_t connection = 0;
  uint8_t channel = 0;
  uint32_t received = 0;
  TransportError code = kTransportOk;
  const TransportEvent event = service->Receive(&host, &connection, &channel, capacity != 0 ? ArrayBytes(buffer) : nullptr,
                                                capacity, &received, &code);
  WriteOut(hostId, host);
  WriteOut(connectionId, static_cast<int32_t>(connection));
  WriteOut(channelId, static_cast<int32_t>(channel));
  WriteOut(receivedSize, static_cast<int32_t>(received));
  WriteOut(error, static_cast<uint8_t>(code));
  return static_cast<int32_t>(event);
}

int32_t Body_TransportService_ReceiveFromHost(int32_t hostId, int32_t* connectionId, int32_t* channelId,
                                              ManagedObject* buffer, int32_t size, int32_t* receivedSize,
                                              uint8_t* error) {
  TransportService* service = RequireTransportService();
  const uint32_t capacity = CappedArraySize(buffer, size);
  uint16_t connection = 0;
  uint8_t channel = 0;
  uint32_t received = 0;
  TransportError code = kTransportOk;
  const TransportEvent event = service->ReceiveFromHost(hostId, &connection, &channel,
                                                        capacity != 0 ? ArrayBytes(buffer) : nullptr, capacity,
                                                        &received, &code);
  WriteOut(connectionId, static_cast<int32_t>(connection));
  WriteOut(channelId, static_cast<int32_t>(channel));
  WriteOut(receivedSize, static_cast<int32_t>(received));
  WriteOut(error, static_cast<uint8_t>(code));
  return static_cast<int32_t>(event);
}

namespace {

bool StartBroadcastOf(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subversion,
                      ManagedObject* message, int32_t size, int32_t timeout, uint8_t* error) {
  TransportService* service = RequireTransportService();
  if (!HasCommandLineOption(kTransportBroadcastOption)) {
    ENGINE_ERROR("Transport: broadcast discovery is off; start the program with -%s to announce hosts on the "
                 "machine's networks",
                 kTransportBroadcastOption);
    WriteOut(error, static_cast<uint8_t>(kTransportInvalidOperation));
    return false;
  }
  // Never more than the array holds, whatever size the script gave.
  const uint32_t length = CappedArraySize(message, size);
  TransportError code = kTransportOk;
  const bool started = service->StartBroadcastDiscovery(hostId, port, key, version, subversion,
                                                        length != 0 ? ArrayBytes(message) : nullptr, length,
                                                        static_cast<uint32_t>(timeout < 0 ? 0 : timeout), &code);
  WriteOut(error, static_cast<uint8_t>(code));
  return started;
}

}  // namespace

bool Body_TransportService_StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version,
                                                   int32_t subversion, int32_t timeout, uint8_t* error) {
  return StartBroadcastOf(hostId, port, key, version, subversion, nullptr, 0, timeout, error);
}

bool Body_TransportService_StartBroadcastDiscoveryWithMessage(int32_t hostId, int32_t port, int32_t key,
                                                              int32_t version, int32_t subversion,
                                                              ManagedObject* message, int32_t size, int32_t timeout,
                                                              uint8_t* error) {
  return StartBroadcastOf(hostId, port, key, version, subversion, message, size, timeout, error);
}

void Body_TransportService_StopBroadcastDiscovery() { RequireTransportService()->StopBroadcastDiscovery(); }

bool Body_TransportService_IsBroadcastDiscoveryRunning() {
  return RequireTransportService()->IsBroadcastDiscoveryRunning();
}

bool Body_TransportService_SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion,
                                                   uint8_t* error) {
  TransportError code = kTransportOk;
  const bool stored = RequireTransportService()->SetBroadcastCredentials(hostId, key, version, subversion, &code);
  WriteOut(error, static_cast<uint8_t>(code));
  return stored;
}

ManagedObject* Body_TransportService_GetBroadcastSenderInfo(int32_t hostId, int32_t* port, uint8_t* error) {
  char address[256] = {};
  int32_t senderPort = 0;
  TransportError code = kTransportOk;
  RequireTransportService()->GetBroadcastConnectionInfo(hostId, address, &senderPort, &code);
  WriteOut(port, senderPort);
  WriteOut(error, static_cast<uint8_t>(code));
  return NewManagedStringFromCString(address);
}

void Body_TransportService_GetBroadcastMessage(int32_t hostId, ManagedObject* buffer, int32_t size,
                                               int32_t* receivedSize, uint8_t* error) {
  const uint32_t capacity = CappedArraySize(buffer, size);
  uint32_t received = 0;
  TransportError code = kTransportOk;
  RequireTransportService()->GetBroadcastConnectionMessage(hostId, capacity != 0 ? ArrayBytes(buffer) : nullptr,
                                                           capacity, &received, &code);
  WriteOut(receivedSize, static_cast<int32_t>(received));
  WriteOut(error, static_cast<uint8_t>(code));
}

// A packet must hold the transport's own headers; a size the 16-bit field cannot hold is refused
// the same way rather than cut down to some other size.
void Body_ConnectionConfig_SetPacketSize(ManagedObject* self, int32_t size) {
  ConnectionSettings& settings = NativeOrRaise<ConnectionSettings>(self);
  if (size > 0xFFFF || !settings.SetPacketSize(static_cast<uint16_t>(size < 0 ? 0 : size))) {
    RaiseExceptionClassC("A packet of %d bytes is not possible: at least %u and at most 65535", size,
                         static_cast<unsigned>(kMinPacketSize));
  }
}
int32_t Body_ConnectionConfig_GetPacketSize(ManagedObject* self) {
  return NativeOrRaise<ConnectionSettings>(self).packetSize;
}
int32_t Body_ConnectionConfig_GetChannelCount(ManagedObject* self) {
  return static_cast<int32_t>(NativeOrRaise<ConnectionSettings>(self).GetChannelCount());
}

int32_t Body_ConnectionConfig_GetChannelKind(ManagedObject* self, int32_t index) {
  const ConnectionSettings& settings = NativeOrRaise<ConnectionSettings>(self);
  if (settings.GetChannelCount() == 0) RaiseExceptionClassC("%s", "The connection settings have no channels");
  // A negative index is past the channels too: reported by the settings, read as 0.
  return settings.GetChannel(static_cast<uint32_t>(index));
}

int32_t Body_HostTopology_AddSpecialConnectionConfig(ManagedObject* self, ManagedObject* config) {
  HostLayout& layout = NativeOrRaise<HostLayout>(self);
  const ConnectionSettings& settings = NativeOrRaise<ConnectionSettings>(config);
  return static_cast<uint16_t>(layout.AddSpecialSettings(settings));
}

ManagedObject* Body_TransportConfig_GetText(ManagedObject* self) {
  NativeOrRaise<TransportSettings>(self);
  return NewManagedString("", 0);
}

int32_t Body_Transport_ConnectToEndPoint(int32_t hostId, ManagedObject* address, int32_t length,
                                         int32_t exceptionConnectionId, uint8_t* error) {
  TransportService* service = RequireTransportService();
  TransportError code = kTransportOk;
  const uint16_t id = service->ConnectToEndPoint(hostId, ArrayBytes(address), CappedArraySize(address, length),
                                                 static_cast<uint16_t>(exceptionConnectionId), &code);
  WriteOut(error, static_cast<uint8_t>(code));
  return id;
}

void Body_Transport_SetTableEntry(int32_t table, int32_t index, int32_t value, int32_t) {
  // The service checks the table number and the index.
  if (TransportService* service = GetTransportService()) {
    service->SetPacketStatistic(table, index, static_cast<uint32_t>(value));
  }
}

