// Arbitrary words as a compute kernel's SPIR-V through the reflection of its named values: the
// input is allocated to its exact size, so any read past it is caught, and every entry must lie
// inside the block size the reflection reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/vulkan/vulkan_compute_values.h"
#include "graphics/device/programs/shader_property_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
  std::vector<uint32_t> words(size / 4);
  words.shrink_to_fit();
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  DynamicArray<ComputeUniformEntry> entries;
  const VulkanKernelValues values = ReflectKernelValues(words.data(), words.size(), entries);
  for (const ComputeUniformEntry& entry : entries) {
    const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(entry.words[2])) +
                         static_cast<uint32_t>(entry.words[3]);
    if (end > values.byteSize) __builtin_trap();
  }
  entries.FreeStorage();
  return 0;
}
