// The registry of VR device descriptors: one program-wide ordered list of descriptor copies, filtered
// by the project's list of VR device names. Names compare with A-Z folded to lower case. The list is
// never emptied while the program runs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "input/vr/vr_device_layout.h"

constexpr MemoryTag kMemoryTagVrDevice = 87;

// Keeps a copy of descriptor at the end of the list when the project lists its name, replacing an
// earlier descriptor of that name. A descriptor whose texts lack their terminator, or whose library
// names hold a path, is refused with a report; so is one the list has no room for. True when stored.
bool RegisterVrDescriptor(const VrDeviceDescriptor& descriptor);
// The first stored descriptor of the name, in registration order, or null.
const VrDeviceDescriptor* FindVrDescriptor(const char* name);
// Whether the project's list of VR device names holds the name.
bool IsVrDeviceEnabledInProject(const char* name);
// Two device names are the same device.
bool SameVrDeviceName(const char* a, const char* b);

// entry point for tests' checks: how many descriptors are stored; game has no reader.
size_t GetVrDescriptorCount();
// entry point for tests' checks: the stored descriptors in their order; game has no reader (the device manager looks
// them up by name).
const VrDeviceDescriptor* GetVrDescriptor(size_t index);
// For tests: forgets every stored descriptor and frees the list.
void ResetVrDescriptorRegistryForTests();
