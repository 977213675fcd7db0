#include "input/tests/vr/vr_test_support.h"

#include <cstring>

#include "input/vr/vr_descriptor_registry.h"
#include "objects/interfaces/global_slots.h"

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
  std::strncpy(descriptor.name, name, kVrNameCapacity - 1);
  return descriptor;
}
