#include "program/network_session_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/system/command_line.h"
#include "app/frame/frame_hooks.h"
#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "network/session/secondary_network_manager.h"
#include "network/sync/managed_state_stream.h"
#include "network/sync/network_manager_bindings.h"
#include "network/sync/remote_calls.h"
#include "network/sync/network_sync_component.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"

namespace {

constexpr int32_t kHostedPlayers = 4;
// A session runs against the wall clock (its send rate is per second of real time), so a run without
// a frame rate of its own is paced at this one, also in batch mode.
constexpr int32_t kSessionFrameRate = 30;
// How long the quit waits for the disconnection notices to leave.
constexpr int32_t kQuitBlockMs = 100;
NetworkSyncHooks gComponentHooks;

// "scene <prefix>.<number>" or "allocated <number>".
std::string StateName(const SyncObjectId& id) {
  char text[48];
  if (id.kind == 1) {
    std::snprintf(text, sizeof text, "scene-%u.%u", id.prefix, id.number);
  } else {
    std::snprintf(text, sizeof text, "allocated-%u", id.number);
  }
  return text;
}

void LogState(NetworkSyncComponent* view) {
  Object* observed = view->GetObserved();
  if (observed == nullptr || !IsA(observed, &TransformComponent::typeInfo)) return;
  const Float3 p = static_cast<TransformComponent*>(observed)->GetLocalPosition();
  LogFormatted("network: state %s position %.4f %.4f %.4f\n", StateName(view->GetIdentifier()).c_str(), p.x, p.y, p.z);
}

void LogSentState(void*, NetworkSyncComponent* view, uint8_t, PacketReliability, const SystemAddress&) { LogState(view); }

void ApplyAndLogState(NetworkSyncComponent* view, BitStream* stream, double time, uint8_t id,
                      const SystemAddress& sender) {
  gComponentHooks.receiveState(view, stream, time, id, sender);
  LogState(view);
}

void LogEvent(void*, NetworkEvent event, int32_t argument, bool) {
  NetworkManager* manager = GetNetworkManager();
  switch (event) {
    case kNetworkEventServerInitialized:
      LogFormatted("network: server on port %u\n", manager != nullptr ? manager->GetOwnInternalPort() : 0u);
      break;
    case kNetworkEventPlayerConnected:
      LogFormatted("network: player %d connected\n", argument);
      break;
    case kNetworkEventConnectedToServer:
      LogFormatted("network: connected as player %d\n", manager != nullptr ? manager->GetOwnPlayerId() : -1);
      break;
    case kNetworkEventPlayerDisconnected:
      LogFormatted("network: player %d disconnected\n", argument);
      break;
    case kNetworkEventDisconnected:
      LogFormatted("network: disconnected (%d)\n", argument);
      break;
    case kNetworkEventFailedToConnect:
      LogFormatted("network: failed to connect (%d)\n", argument);
      break;
    default:
      break;
  }
}

// The program ends its session before the objects go, so that the other peers are told.
int32_t EndSessionBeforeTeardown() {
  NetworkManager* manager = GetNetworkManager();
  if (manager != nullptr && manager->GetRole() != kNetworkRoleNone) manager->Disconnect(kQuitBlockMs, true);
  return 0;
}

}  // namespace

void DefineNetworkClasses() {
  DefineNetworkManagerClass();
  DefineSecondaryNetworkManagerClass();
  DefineNetworkSyncComponentClass();
  RegisterStateStreamBindings();
  RegisterRemoteCallBindings();
  RegisterNetworkManagerBindings();
  gComponentHooks = GetNetworkSyncHooks();
  NetworkSyncHooks logged = gComponentHooks;
  logged.receiveState = &ApplyAndLogState;
  SetNetworkSyncHooks(logged);
}

void InstallNetworkSession() {
  InstallNetworkFrameHooks();
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Add(&EndSessionBeforeTeardown);
  if (NetworkManager* manager = GetNetworkManager()) {
    manager->SetEventListener(&LogEvent, nullptr);
    manager->SetStateSendListener(&LogSentState, nullptr);
  }
}

void StartNetworkSessionIfAsked() {
  const bool host = HasCommandLineOption("network-host");
  const bool join = HasCommandLineOption("network-connect");
  if (!host && !join) return;
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) {
    LogFormatted("network: no session manager in this data folder\n");
    return;
  }
  if (GetTargetFrameRate() <= 0) SetTargetFrameRate(kSessionFrameRate);
  // Turned on before the session starts, as the manager allows it only then; host and clients must
  // agree, a secured host refuses a plain client and a plain host a secured one.
  if (HasCommandLineOption("network-secure")) {
    manager->InitializeSecurity();
    if (manager->GetPeer().IsSecurityOn()) {
      // Each side draws a fresh key pair and takes the other's public key as it comes: the exchange
      // is not authenticated, which the line says.
      LogFormatted("network: connection security on (every packet sealed; the key exchange is unauthenticated, no key "
                   "is pinned)\n");
    }
  }
  if (host) {
    const long port = std::strtol(GetCommandLineOptionValue("network-host").CStr(), nullptr, 10);
    if (port <= 0 || port > 65535) {
      LogFormatted("network: -network-host needs a port\n");
      return;
    }
    const int32_t result = manager->InitializeServer(kHostedPlayers, static_cast<uint16_t>(port), false);
    if (result != kSessionStartOk) LogFormatted("network: failed to connect (%d)\n", result);
    return;
  }
  const std::string target = GetCommandLineOptionValue("network-connect").CStr();
  const size_t colon = target.rfind(':');
  const long port = colon != std::string::npos ? std::strtol(target.c_str() + colon + 1, nullptr, 10) : 0;
  if (colon == std::string::npos || port <= 0 || port > 65535) {
    LogFormatted("network: -network-connect needs <address>:<port>\n");
    return;
  }
  const int32_t result = manager->Connect(target.substr(0, colon).c_str(), static_cast<uint16_t>(port), 0, "");
  if (result != kSessionStartOk) LogFormatted("network: failed to connect (%d)\n", result);
}
