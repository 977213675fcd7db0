// VulkanBufferResource: the vertex or index buffer behind the engine's device buffer objects, in one
// of three modes. Static buffers are written once (through a staging copy when the device has
// device-local memory); dynamic buffers are rewritten in place while the GPU does not read them and
// replaced otherwise; streaming buffers rotate through a queue of retired buffers so that one still
// read by the GPU is never overwritten from its start.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_buffer.h"
#include "graphics/vulkan/vulkan_headers.h"

class VulkanBuffer;
class VulkanBufferFactory;

constexpr int32_t kVulkanBufferStatic = 0;
constexpr int32_t kVulkanBufferDynamic = 1;
constexpr int32_t kVulkanBufferStreaming = 2;

// The base's fields: kind (index buffer or not), usage (the mode), backendWord (the value of the last
// update) and size (bytes of the current buffer).
class VulkanBufferResource : public DeviceBuffer {
 public:
  VulkanBufferResource(VulkanBufferFactory* bufferFactory, bool isIndexBuffer);
  ~VulkanBufferResource() override;

  // uploadCommandBuffer records the staging copy of device-local buffers; null otherwise.
  void Update(int32_t mode, int32_t value, uint32_t size, const void* data, VkCommandBuffer uploadCommandBuffer);
  // The current buffer's memory from offset; null (reported) without a buffer or for an offset past
  // its end.
  void* Lock(uint32_t offset);
  void Unlock();
  // Marks the current buffer used in this frame.
  VkBuffer GetVkBuffer();
  void ReleaseStorage() override;

  bool Acquire(uint32_t size);
  size_t RetiredCount() const { return retired.size - retiredHead; }

  VulkanBuffer* current = nullptr;
  VulkanBufferFactory* factory;
  // Streaming mode only: earlier buffers kept for reuse, oldest at retiredHead.
  DynamicArray<VulkanBuffer*> retired;
  size_t retiredHead = 0;

 private:
  void ReleaseRetired();
};
