/*
 * Ties the cluster endpoints to the engine's life cycle. Module start subscribes to two engine
 * events; when graphics are ready, the service is made if the content manifest switches it on, and
 * the command line decides whether it gets a master, a slave or no endpoint. From then on the
 * frame hook steps the endpoint. Quitting closes the endpoint but keeps the service, and module
 * stop destroys both. The free functions reach the service through the global interface and have
 * fixed answers for when there is none.
 */
#include "network/cluster/message_service.h"

#include <cstdlib>
#include <new>

#include "app/frame/frame_hooks.h"
#include "app/loop/shell_state.h"
#include "app/modules/module_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/startup_flags.h"
#include "network/cluster/cluster_endpoints.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/manifest/content_manifest.h"

namespace {

// Text that does not begin with a number gives 0.
int32_t Decimal(const CoreString& text) { return static_cast<int32_t>(std::atoi(text.CStr())); }

// Clamps instead of wrapping: -5 becomes 0, and 70000 becomes 65535 where a plain cast would give
// 4464.
uint16_t SizeParameter(int32_t value) { return static_cast<uint16_t>(value < 0 ? 0 : value > 65535 ? 65535 : value); }

uint8_t* NewScratchByte() {
  auto* scratch = static_cast<uint8_t*>(ENGINE_ALLOCATE(1, kMemoryTagMessageServiceInterface));
  if (scratch != nullptr) scratch[0] = 0;
  return scratch;
}

// The cast holds only while the installed interface is a MessageService, as StartMessageService
// makes it.
MessageService* GetMessageService() { return static_cast<MessageService*>(GetMessageServiceInterface()); }

// The module caches no managed classes: nothing to release.
int32_t ReleaseMessageServiceScriptClasses(void*) { return 0; }

// Only subscribes. The service itself has to wait for the graphics-ready event.
int32_t StartMessageServiceModule(void*) {
  GetEngineEventList(kEventListGraphicsReady).Add(&StartMessageService);
  GetEngineEventList(kEventListQuitRequested).Add(&ShutdownMessageServiceEndpoint);
  return 0;
}

int32_t StopMessageServiceModule(void*) {
  // Both subscriptions go first, so that no later event can make a new service or call into this
  // one after it is destroyed.
  GetEngineEventList(kEventListGraphicsReady).Remove(&StartMessageService);
  GetEngineEventList(kEventListQuitRequested).Remove(&ShutdownMessageServiceEndpoint);
  DestroyMessageService();
  return 0;
}

}  // namespace

// Values are taken by position, and those missing at the end keep the struct's defaults: with
// three values given, the time-out and both sizes stay as they were. The first is the number of
// slaves for a master and the node id for a slave.
ClusterParameters ReadClusterParameters(const DynamicArray<CoreString>& values) {
  ClusterParameters parameters;
  if (values.size > 0) parameters.first = Decimal(values[0]);
  if (values.size > 1) parameters.address = values[1];
  if (values.size > 2) parameters.localAddress = values[2];
  if (values.size > 3) parameters.timeoutMs = Decimal(values[3]);
  if (values.size > 4) parameters.packetSize = Decimal(values[4]);
  if (values.size > 5) parameters.fragmentSize = Decimal(values[5]);
  return parameters;
}

// The master option wins when both are present. With neither, no endpoint is made and the
// run-in-background setting is left alone.
void MessageService::StartFromCommandLine() {
  DynamicArray<CoreString> values;
  values.tag = kMemoryTagMessageServiceInterface;
  const char* role = nullptr;
  if (HasCommandLineOption(kClusterMasterOption)) {
    GetCommandLineOptionValues(kClusterMasterOption, values);
    StartMaster(ReadClusterParameters(values));
    role = "master";
  } else if (HasCommandLineOption(kClusterSlaveOption)) {
    GetCommandLineOptionValues(kClusterSlaveOption, values);
    StartSlave(ReadClusterParameters(values));
    role = "slave";
  }
  FreeCommandLineValues(values);
  if (role == nullptr) return;
  LogFormatted("cluster: started as %s, node %d\n", role, GetNodeId());
  LogCommandLine();
  // A cluster node keeps running without focus.
  SetRunInBackground(true);
}

// An existing endpoint is closed first, as the service holds one at a time. The first parameter is
// used twice: clamped as the host's connection limit, and as given for the number of slaves to
// wait for. Nothing waits here; that begins with the first Step.
void MessageService::StartMaster(const ClusterParameters& parameters) {
  Shutdown();
  auto* host = NewTagged<ClusterMasterHost>(kMemoryTagMessageServiceInterface, parameters.address.CStr(),
                                            SizeParameter(parameters.first), SizeParameter(parameters.packetSize),
                                            SizeParameter(parameters.fragmentSize));
  if (host == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the master's host");
    return;
  }
  endpoint_ = NewTagged<ClusterMaster>(kMemoryTagMessageServiceInterface, host, NewScratchByte(), parameters.first,
                                       parameters.timeoutMs);
  // The endpoint takes over the host only when it is constructed, so on failure the host is still
  // ours to delete.
  if (endpoint_ == nullptr) {
    DeleteTagged(host, kMemoryTagMessageServiceInterface);
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the master");
  }
}

// Opens the local host only; the connection to the master is made in the endpoint's first Step.
void MessageService::StartSlave(const ClusterParameters& parameters) {
  Shutdown();
  auto* host = NewTagged<ClusterSlaveHost>(kMemoryTagMessageServiceInterface, parameters.address.CStr(),
                                           parameters.localAddress.CStr(), SizeParameter(parameters.packetSize),
                                           SizeParameter(parameters.fragmentSize));
  if (host == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the slave's host");
    return;
  }
  endpoint_ = NewTagged<ClusterSlave>(kMemoryTagMessageServiceInterface, host, NewScratchByte(), parameters.first,
                                      parameters.timeoutMs);
  if (endpoint_ == nullptr) {
    DeleteTagged(host, kMemoryTagMessageServiceInterface);
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the slave");
  }
}

void MessageService::Step() {
  if (endpoint_ != nullptr) endpoint_->Step();
}

// Without an endpoint the process counts as its own master, and likewise as idle below.
bool MessageService::IsMaster() { return endpoint_ == nullptr || endpoint_->isMaster; }

bool MessageService::IsEndpointIdle() { return endpoint_ == nullptr || endpoint_->IsIdle(); }

// Deleting a slave endpoint also disconnects it from the master. The pointer is cleared
// afterwards, so the quit event, a new start and the destructor can each call this without regard
// to the others.
void MessageService::Shutdown() {
  if (endpoint_ == nullptr) return;
  DeleteTagged(endpoint_, kMemoryTagMessageServiceInterface);
  endpoint_ = nullptr;
}

int32_t MessageService::GetNodeId() { return endpoint_ != nullptr ? endpoint_->nodeId : -1; }

void MessageService::SetNodeId(int32_t value) {
  if (endpoint_ != nullptr) endpoint_->nodeId = value;
}

MessageService::~MessageService() { Shutdown(); }

// Without a service the answer is false, unlike IsMaster of a service that has no endpoint, which
// is true.
bool MessageServiceIsMaster() {
  MessageServiceInterface* service = GetMessageServiceInterface();
  return service != nullptr && service->IsMaster();
}

bool MessageServiceIsIdle() {
  MessageServiceInterface* service = GetMessageServiceInterface();
  return service == nullptr || service->IsEndpointIdle();
}

int32_t MessageServiceGetNodeId() {
  MessageServiceInterface* service = GetMessageServiceInterface();
  return service != nullptr ? service->GetNodeId() : -1;
}

// 1 says that a service took the call; one without an endpoint drops the value.
int32_t MessageServiceSetNodeId(int32_t value) {
  MessageServiceInterface* service = GetMessageServiceInterface();
  if (service == nullptr) return 0;
  service->SetNodeId(value);
  return 1;
}

// Returns 0 on every path. A repeated graphics-ready event finds the service in place and changes
// nothing.
int32_t StartMessageService() {
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr || !manifest->GetSwitch(kManifestMessageServiceSwitch)) return 0;
  if (GetMessageServiceInterface() != nullptr) return 0;
  // The hook may be set before the service exists, because StepMessageService does nothing while
  // the interface is null.
  SetFrameHook(kMessageServiceFrameHookSlot, &StepMessageService);
  auto* service = NewTagged<MessageService>(kMemoryTagMessageServiceInterface);
  if (service == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the message service");
    return 0;
  }
  // Installed before the command line is read, so the free functions already answer from this
  // service while its endpoint is being made.
  SetMessageServiceInterface(service);
  service->StartFromCommandLine();
  return 0;
}

int32_t ShutdownMessageServiceEndpoint() {
  if (MessageServiceInterface* service = GetMessageServiceInterface()) service->Shutdown();
  return 0;
}

void StepMessageService() {
  if (MessageServiceInterface* service = GetMessageServiceInterface()) service->Step();
}

void DestroyMessageService() {
  // The slot is cleared only if it still holds our function, so a hook set there by someone else
  // survives.
  if (GetFrameHook(kMessageServiceFrameHookSlot) == &StepMessageService) SetFrameHook(kMessageServiceFrameHookSlot, nullptr);
  MessageService* service = GetMessageService();
  if (service == nullptr) return;
  DeleteTagged(service, kMemoryTagMessageServiceInterface);
  SetMessageServiceInterface(nullptr);
}

void RegisterMessageServiceRuntimeModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // Static, so the address handed to the three lists stays valid after this function returns.
  static ModuleSlot slot{"MessageService"};
  registry->scriptBinding.Add(&ReleaseMessageServiceScriptClasses, &slot);
  registry->moduleStart.Add(&StartMessageServiceModule, &slot);
  registry->moduleStop.Add(&StopMessageServiceModule, &slot);
}
