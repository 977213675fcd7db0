// The graphics-device event interface the engine publishes for native plug-ins: the renderer kind of
// the device's last creation event and the registration of callbacks on the engine's device-event
// list (each called with the event: 0 created, 1 shut down, ...). A plain C table of functions.
#pragma once

#include <cstdint>

#include "app/plugins/plugin_interface_table.h"

extern "C" {
using DeviceEventCallback = void (*)(int32_t event);
struct DeviceEventInterface {
  int32_t (*GetRendererKind)();
  void (*RegisterDeviceEventCallback)(DeviceEventCallback callback);
  void (*UnregisterDeviceEventCallback)(DeviceEventCallback callback);
};
}

constexpr PluginGuid kDeviceEventInterfaceId = {{0xA4DDB544u, 0x7CBA0A9Cu, 0x6EB17B11u, 0x8C5AD492u}};

// Fills the table and registers it under its id; before the first plug-in loads.
void PublishDeviceEventInterface();
