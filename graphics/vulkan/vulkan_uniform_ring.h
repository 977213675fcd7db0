// UniformBufferRing: a linear allocator over one host-visible uniform buffer, optionally mirrored by
// a device-local buffer that receives the written range by a copy. Slices are placed one after
// another and never freed on their own; a request that does not fit grows the ring, which replaces
// both buffers (the old ones live on in the release queue while the GPU reads them).
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

class VulkanBuffer;
class VulkanBufferFactory;

class UniformBufferRing {
 public:
  // factory null: the current main device's.
  UniformBufferRing(uint32_t ringCapacity, bool keepMapped, bool hostCoherent, bool withMirror,
                    VulkanBufferFactory* factory = nullptr);
  ~UniformBufferRing();
  UniformBufferRing(const UniformBufferRing&) = delete;
  UniformBufferRing& operator=(const UniformBufferRing&) = delete;

  // alignment: a power of two, 0 for none.
  bool Fits(uint32_t size, uint32_t alignment) const;
  // The slice's offset, or -1 (nothing changed) when it does not fit.
  int64_t Allocate(uint32_t size, uint32_t alignment);
  // Copies the range written since the last copy into the mirror.
  void CopyToDevice(VkCommandBuffer commandBuffer);
  // New buffers of at least minimumSize bytes, empty.
  void Grow(uint32_t minimumSize, VkCommandBuffer commandBuffer);

  uint32_t capacity;
  uint8_t mapped;
  uint8_t coherent;
  uint8_t mirrored;
  uint32_t writeOffset = 0;
  uint32_t copiedOffset = 0;
  VulkanBuffer* hostBuffer = nullptr;
  VulkanBuffer* deviceBuffer = nullptr;
  void* hostPointer = nullptr;
  VulkanBufferFactory* bufferFactory;

 private:
  void CreateBuffers(bool hostCoherent);
  void ReleaseBuffers(VkCommandBuffer commandBuffer);
};
