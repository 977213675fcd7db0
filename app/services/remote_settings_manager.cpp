/*
 * Builds the manager once, on the first call, and subscribes its two listeners before a caller can
 * see it.
 */
#include "app/services/remote_settings_manager.h"

RemoteSettingsManager& GetRemoteSettingsManager() {
  static RemoteSettingsManager* manager = [] {
    auto* created = new RemoteSettingsManager();
    created->router = ServiceMessageRouter::Create();
    created->store.Subscribe(created->router);
    created->usageConfig.Subscribe(created->router);
    return created;
  }();
  return *manager;
}
