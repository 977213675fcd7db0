// VulkanComputeBuffer: the device-local storage of a compute program's buffer, with an optional
// 4-byte counter buffer. Data and counter values are written through staging copies; reading back
// goes through the host ring of the device's current command-buffer set.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_headers.h"

class VulkanBuffer;
class VulkanBufferFactory;
class VulkanRenderDevice;

class VulkanComputeBuffer {
 public:
  // False (nothing kept) when a buffer cannot be had.
  bool Init(uint32_t bufferSize, uint32_t bufferFlags, VulkanBufferFactory* bufferFactory);
  void Release();
  bool SetCounter(uint32_t value, VkCommandBuffer commandBuffer);
  bool SetData(const void* data, uint32_t dataSize, VkCommandBuffer commandBuffer);
  void CopyCounter(VulkanBuffer* destination, uint32_t destinationOffset, VkCommandBuffer commandBuffer);
  // Copies size bytes (at most the buffer's) of the buffer's contents to out, waiting for the GPU
  // twice; false when the device cannot wait or the ring has no room.
  bool Read(void* out, uint32_t readSize, VulkanRenderDevice& device);
  VkBuffer GetVkBuffer() const;

  uint32_t flags = 0;
  uint32_t size = 0;
  VulkanBuffer* buffer = nullptr;
  VulkanBuffer* counterBuffer = nullptr;
  VulkanBufferFactory* factory = nullptr;
};
