/*
 * Sets up and takes down the process-wide state that the VR tests run in: a manifest of device
 * names in the build-settings slot, and an object system with a current and main render device.
 * Setup and teardown come in pairs, so a test ends one pair before it begins the same one again.
 */
#include "input/tests/vr/vr_test_support.h"

#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/texture_classes.h"

VrProject::VrProject(std::initializer_list<const char*> deviceNames) : manifest_(kMemoryTagDefault, 0) {
  ResetVrDescriptorRegistryForTests();
  for (const char* name : deviceNames) manifest_.NamedEntries().PushBack(CoreString(name));
  SetGlobalSlot(kSlotBuildSettings, &manifest_);
}

VrProject::~VrProject() {
  SetGlobalSlot(kSlotBuildSettings, nullptr);
  ResetVrDescriptorRegistryForTests();
}

VrDeviceDescriptor MakeVrDescriptor(const char* name) {
  VrDeviceDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  // Copying one character less than the capacity keeps the last cleared byte as terminator, so a
  // longer name is cut short.
  std::strncpy(descriptor.name, name, kVrNameCapacity - 1);
  return descriptor;
}

bool StartVrRenderingWorld(RenderDevice& device) {
  // The classes are defined before the object system starts, and the stop function undefines them
  // only after that system has stopped.
  if (!DefineTextureClasses()) return false;
  DefineCameraClass();
  if (!StartObjectSystem()) return false;
  SetMainRenderDevice(&device);
  SetCurrentRenderDevice(&device);
  if (!SurfaceTargetMap::Create()) return false;
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->maxRenderTextureSize = 16384;
  std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
  for (int32_t& mask : caps->renderTextureSampleMasks) mask = 0x2;
  for (int32_t& mask : caps->depthSampleMasks) mask = 0x2;
  return true;
}

void StopVrRenderingWorld() {
  SetVrDeviceServices(nullptr);
  StopObjectSystem();
  UndefineCameraClass();
  UndefineTextureClasses();
  SurfaceTargetMap::Destroy();
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
}
