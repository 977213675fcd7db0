// The web manager of the remote settings and the usage service: the message router its server's
// answers go through, the remote-settings store and the usage configuration subscribed to it, and
// the usage service's state, device snapshot and session header. Made on first use and kept for the
// rest of the run.
#pragma once

#include "app/services/remote_settings_store.h"
#include "app/services/service_message_router.h"
#include "app/services/usage_events.h"
#include "app/services/usage_service_config.h"

struct RemoteSettingsManager {
  // Null when it could not be allocated (reported); nothing is then subscribed.
  ServiceMessageRouter* router = nullptr;
  RemoteSettingsStore store;
  UsageServiceConfigHolder usageConfig;
  UsageServiceState usageState;
  DeviceSnapshot deviceSnapshot;
  UsageSessionHeader sessionHeader;
};
RemoteSettingsManager& GetRemoteSettingsManager();
