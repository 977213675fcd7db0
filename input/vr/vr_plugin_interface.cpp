#include "input/vr/vr_plugin_interface.h"

#include "input/vr/vr_descriptor_registry.h"
#include "objects/interfaces/vr_module_interface.h"

namespace {

extern "C" void RegisterDescriptorEntry(VrDeviceDescriptor descriptor) { RegisterVrDescriptor(descriptor); }

extern "C" bool RequestEyeTextureRebuildEntry() {
  VrModuleInterface* device = GetVrModuleInterface();
  return device != nullptr && device->RequestEyeTextureRebuild();
}

VrPluginInterface gVrPluginInterface = {RegisterDescriptorEntry, RequestEyeTextureRebuildEntry};

// Plug-ins may ask for the interface as soon as they load, so it is there before main.
[[maybe_unused]] const bool gPublished = (PublishVrPluginInterface(), true);

}  // namespace

void PublishVrPluginInterface() { GetPluginInterfaceTable()->RegisterInterface(kVrPluginInterfaceId, &gVrPluginInterface); }

VrPluginInterface* FindVrPluginInterface() {
  return static_cast<VrPluginInterface*>(GetPluginInterfaceTable()->GetInterface(kVrPluginInterfaceId));
}
