/*
 * Publishes a static table through which plug-ins read the remembered renderer kind and add or
 * remove callbacks on the engine's device-event list.
 */
#include "app/plugins/device_event_interface.h"

#include "app/plugins/native_plugin_loader.h"
#include "foundation/containers/callback_list.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

void RegisterCallback(DeviceEventCallback callback) {
  if (callback != nullptr) GetEngineEventList(kEventListGraphicsDeviceEvent).Add(ToCallbackFunction(callback), nullptr, nullptr);
}
void UnregisterCallback(DeviceEventCallback callback) {
  if (callback != nullptr) GetEngineEventList(kEventListGraphicsDeviceEvent).Remove(ToCallbackFunction(callback));
}

DeviceEventInterface gInterface = {nullptr, nullptr, nullptr};

}  // namespace

void PublishDeviceEventInterface() {
  // The loader publishes again for each plug-in it adds, which rewrites the same three pointers at
  // the same address.
  gInterface = {GetRememberedRendererKind, RegisterCallback, UnregisterCallback};
  RegisterPluginInterface(kDeviceEventInterfaceId, &gInterface);
}
