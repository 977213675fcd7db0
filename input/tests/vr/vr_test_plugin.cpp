// A native plug-in that registers one VR device through the VR plug-in interface when it is loaded.
// It links nothing of the engine: everything it uses comes through the interface table.
#include <cstring>

#include "app/plugins/plugin_interface_table.h"
#include "input/vr/vr_device_layout.h"
#include "input/vr/vr_plugin_interface.h"

namespace {
extern "C" bool PluginDeviceInitialise(VrDeviceTable* table) {
  table->submissionSyncMode = 1;
  return true;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void PluginOnLoad(PluginInterfaceTable* interfaces) {
  auto* vr = static_cast<VrPluginInterface*>(interfaces->GetInterface(kVrPluginInterfaceId));
  if (vr == nullptr) return;
  VrDeviceDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::strcpy(descriptor.name, "Plugin-Headset");
  std::strcpy(descriptor.familyName, "Test plug-in headset");
  descriptor.initialise = PluginDeviceInitialise;
  vr->registerDescriptor(descriptor);
}
