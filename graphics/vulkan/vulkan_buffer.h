// VulkanBuffer and its factory. Every VkBuffer of the back-end comes from VulkanBufferFactory, which
// picks the memory properties and binds memory from its own pools. A buffer is a deferred-release
// resource: it is destroyed only after the GPU has finished the last frame that used it. Writes go
// straight into host-visible memory, or through a staging buffer and a recorded copy into
// device-local memory.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_memory.h"
#include "graphics/vulkan/vulkan_resource.h"

class VulkanBufferFactory;

// Map and unmap modes.
constexpr int32_t kVulkanMapReadWrite = 0;
constexpr int32_t kVulkanMapRead = kVulkanAccessRead;
constexpr int32_t kVulkanMapWrite = kVulkanAccessWrite;

class VulkanBuffer : public VulkanResource {
 public:
  VulkanBuffer(VulkanMemoryAllocator* memoryAllocator, VkDevice bufferDevice, VkBuffer handle,
               const VulkanMemoryAllocation& allocation, uint32_t bufferUsage, uint32_t bufferSize, bool visible);
  ~VulkanBuffer() override;

  // Copies min(size, this size - offset) bytes to offset: into the mapped memory when host-visible,
  // else through a staging buffer copied by a command recorded in commandBuffer. False for no data,
  // no bytes, an offset at or past the end, memory that cannot be mapped, or a device-local buffer
  // without a command buffer or staging memory.
  bool Write(const void* data, uint32_t size, uint32_t offset, VkCommandBuffer commandBuffer,
             VulkanBufferFactory& factory);
  // The mapped memory (null when it is not host-visible); reads invalidate memory that is not coherent.
  void* Map(int32_t mode);
  // Flushes writes of memory that is not coherent.
  void Unmap(int32_t mode);
  void FlushRange(uint32_t offset, uint32_t rangeSize);

  VulkanMemoryAllocator* allocator;
  VkDevice device;
  VkBuffer buffer;
  VulkanMemoryAllocation memory;
  uint32_t usage;
  uint32_t size;
  uint8_t hostVisible;
};

class VulkanBufferFactory {
 public:
  static constexpr uint32_t kMinimumBlock = 128;
  static constexpr uint32_t kChunkSize = 0x40000;
  static constexpr uint32_t kChunkCount = 128;

  VulkanBufferFactory(VkPhysicalDevice physicalDevice, VkDevice device);
  VulkanBufferFactory(const VulkanBufferFactory&) = delete;
  VulkanBufferFactory& operator=(const VulkanBufferFactory&) = delete;

  // Device-local memory unless host access is asked for; coherent memory is host-visible too. Null
  // (reported) when the buffer, its memory or the object cannot be had.
  VulkanBuffer* CreateBuffer(uint32_t size, uint32_t usage, bool hostVisible, bool hostCoherent);

  VkDevice device;
  VulkanMemoryPools memoryPools;
  VulkanMemoryAllocator* allocator;
  VkPhysicalDeviceMemoryProperties memoryProperties;
};
