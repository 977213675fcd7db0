// The values a Vulkan compute kernel takes by name outside its program's constant buffers: the
// members of its uniform block named "KernelValues", found in its SPIR-V (block, member names,
// offsets, descriptor set and binding). Each member becomes a uniform entry {property name id,
// binding word, byte offset, byte size}; the program keeps one constant-buffer record for the block,
// which SetComputeUniform writes and each dispatch binds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/compute_resource_tables.h"

constexpr const char* kVulkanKernelValuesBlock = "KernelValues";

struct VulkanKernelValues {
  uint32_t bindingWord = 0;
  uint32_t byteSize = 0;  // 0: the kernel has no such block
};

// The block and its members' entries (appended); a kernel without the block, or SPIR-V that cannot
// be read, gives byteSize 0 and no entries. Members of a type whose size is not known here (runtime
// arrays, structures) are left out.
VulkanKernelValues ReflectKernelValues(const uint32_t* words, size_t count, DynamicArray<ComputeUniformEntry>& entries);
