/*
 * Creates Vulkan buffers together with their memory and fills them from the CPU. The factory makes
 * the handle, binds memory of the requested kind and passes both to a VulkanBuffer, which frees
 * them in its destructor. Write copies straight into host-visible memory; for other buffers it
 * asks the factory for a temporary staging buffer and records a GPU copy into the caller's command
 * buffer.
 */
#include "graphics/vulkan/vulkan_buffer.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_entry_points.h"

VulkanBuffer::VulkanBuffer(VulkanMemoryAllocator* memoryAllocator, VkDevice bufferDevice, VkBuffer handle,
                           const VulkanMemoryAllocation& allocation, uint32_t bufferUsage, uint32_t bufferSize,
                           bool visible)
    : allocator(memoryAllocator),
      device(bufferDevice),
      buffer(handle),
      memory(allocation),
      usage(bufferUsage),
      size(bufferSize),
      hostVisible(visible ? 1 : 0) {}

// The handle goes before the memory it was bound to, which the allocator may then give to another
// buffer.
VulkanBuffer::~VulkanBuffer() {
  if (buffer != VK_NULL_HANDLE) gVulkan.vkDestroyBuffer(device, buffer, nullptr);
  if (!IsEmptyAllocation(memory) && allocator != nullptr) allocator->Free(device, memory);
}

bool VulkanBuffer::Write(const void* data, uint32_t writeSize, uint32_t offset, VkCommandBuffer commandBuffer,
                         VulkanBufferFactory& factory) {
  if (data == nullptr || writeSize == 0) return false;
  if (offset >= size) {
    ENGINE_ERROR("Vulkan: a write at offset %u does not fit a buffer of %u bytes", offset, size);
    return false;
  }
  // The check above keeps size - offset from wrapping. A write that runs past the end is cut short
  // and still succeeds: 100 bytes at offset 200 of a 256-byte buffer copy 56.
  const uint32_t count = writeSize < size - offset ? writeSize : size - offset;
  if (hostVisible != 0) {
    uint8_t* mapped = static_cast<uint8_t*>(Map(kVulkanMapWrite));
    if (mapped == nullptr) return false;
    std::memcpy(mapped + offset, data, count);
    // Memory may be host-visible without being coherent, so the flush in Unmap is what makes the
    // bytes visible to the device.
    Unmap(kVulkanMapWrite);
    return true;
  }
  if (commandBuffer == VK_NULL_HANDLE) {
    ENGINE_ERROR("Vulkan: a device-local buffer is written without a command buffer");
    return false;
  }
  VulkanBuffer* staging = factory.CreateBuffer(count, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false);
  if (staging == nullptr) return false;
  // The staging buffer is host-visible, so this nested call takes the mapped path above and needs
  // no command buffer.
  if (!staging->Write(data, count, 0, VK_NULL_HANDLE, factory)) {
    ReleaseResource(staging);
    return false;
  }
  const VkBufferCopy region = {0, offset, count};
  gVulkan.vkCmdCopyBuffer(commandBuffer, staging->buffer, buffer, 1, &region);
  // The copy is only recorded so far and reads the staging buffer when the command buffer
  // executes, so both buffers are marked before the staging one is released.
  staging->MarkUsed();
  MarkUsed();
  ReleaseResource(staging);
  return true;
}

void* VulkanBuffer::Map(int32_t mode) { return MapForAccess(device, memory, mode); }

void VulkanBuffer::Unmap(int32_t mode) {
  if (memory.mapped != nullptr) FlushMapped(device, memory, mode);
}

void VulkanBuffer::FlushRange(uint32_t offset, uint32_t rangeSize) {
  if (memory.mapped != nullptr) FlushMappedRange(device, memory, offset, rangeSize);
}

VulkanBufferFactory::VulkanBufferFactory(VkPhysicalDevice physicalDevice, VkDevice bufferDevice)
    : device(bufferDevice), memoryPools(kMinimumBlock, kChunkSize, kChunkCount, 1), allocator(&memoryPools) {
  // Without a physical device the table stays zeroed and lists no memory types.
  std::memset(&memoryProperties, 0, sizeof memoryProperties);
  if (physicalDevice != VK_NULL_HANDLE) gVulkan.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
}

VulkanBuffer* VulkanBufferFactory::CreateBuffer(uint32_t size, uint32_t usage, bool hostVisible, bool hostCoherent) {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer handle = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateBuffer(device, &info, nullptr, &handle);
  if (result != VK_SUCCESS) {
    ENGINE_ERROR("Vulkan: a buffer of %u bytes cannot be created (%s)", size, GetVulkanResultName(result));
    return nullptr;
  }
  VkMemoryPropertyFlags properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  // Coherent wins over visible and implies it; with neither flag the buffer is device-local and
  // Write needs a command buffer.
  if (hostCoherent) {
    properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  } else if (hostVisible) {
    properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  }
  const VulkanMemoryAllocation allocation =
      AllocateBufferMemory(device, memoryProperties, *allocator, handle, properties);
  if (IsEmptyAllocation(allocation)) {
    ENGINE_ERROR("Vulkan: no memory for a buffer of %u bytes", size);
    gVulkan.vkDestroyBuffer(device, handle, nullptr);
    return nullptr;
  }
  VulkanBuffer* object = NewVulkanResource<VulkanBuffer>(allocator, device, handle, allocation, usage, size,
                                                         hostVisible || hostCoherent);
  // Until the object exists nothing else owns the handle and the allocation, so both are given
  // back here.
  if (object == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a buffer object");
    allocator->Free(device, allocation);
    gVulkan.vkDestroyBuffer(device, handle, nullptr);
  }
  return object;
}
