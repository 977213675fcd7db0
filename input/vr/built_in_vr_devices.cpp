/*
 * Registers two VR devices that need no runtime library. Each provider passes its own static
 * record, names, flags and initialise function to one shared routine, which registers the record;
 * the initialise functions later set the few table fields in which the devices differ.
 */
#include "input/vr/built_in_vr_devices.h"

#include <cstring>

#include "input/vr/vr_plugin_interface.h"

const char kFirstBuiltInVrDeviceName[] = "stereo-display";
const char kSecondBuiltInVrDeviceName[] = "split-view";

namespace {

constexpr char kFirstBuiltInFamily[] = "Stereo display";
constexpr char kSecondBuiltInFamily[] = "Split view";
constexpr int32_t kSplitViewMirrorMode = 3;

extern "C" bool AlwaysPresent() { return true; }

extern "C" bool InitialiseFirstBuiltIn(VrDeviceTable* table) {
  table->capabilityInverted = 1;
  table->flipEyeOffset = 1;
  return true;
}

extern "C" bool InitialiseSecondBuiltIn(VrDeviceTable* table) {
  table->eyeTextures.texturesPerEye = 1;
  table->mirrorBlitMode = kSplitViewMirrorMode;
  return true;
}

// Fills a provider's record, which lives for the whole run (the returned name points into it), and
// registers it through the interface, as a plug-in would.
const char* Provide(VrDeviceDescriptor& descriptor, const char* name, const char* family, VrInitialiseFunction initialise,
                    uint8_t flagA, uint8_t flagC) {
  // Clearing first leaves unset function pointers null, ends the bounded copies below with a zero,
  // and lets a repeated call start from the same state.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::strncpy(descriptor.name, name, kVrNameCapacity - 1);
  std::strncpy(descriptor.familyName, family, kVrNameCapacity - 1);
  descriptor.flagA = flagA;
  descriptor.flagC = flagC;
  descriptor.initialise = initialise;
  descriptor.isPresent = AlwaysPresent;
  VrPluginInterface* interface = FindVrPluginInterface();
  // Without the interface nothing is registered, but the caller still gets the name.
  if (interface != nullptr) interface->registerDescriptor(descriptor);
  return descriptor.name;
}

}  // namespace

const char* ProvideFirstBuiltInDevice() {
  static VrDeviceDescriptor descriptor;
  return Provide(descriptor, kFirstBuiltInVrDeviceName, kFirstBuiltInFamily, InitialiseFirstBuiltIn, 0, 1);
}

const char* ProvideSecondBuiltInDevice() {
  static VrDeviceDescriptor descriptor;
  return Provide(descriptor, kSecondBuiltInVrDeviceName, kSecondBuiltInFamily, InitialiseSecondBuiltIn, 1, 0);
}
