/*
 * Manages a storage buffer for compute shaders with an optional 4-byte counter in a buffer of its
 * own. Both are created without host access, so SetData and SetCounter write through recorded
 * copies, and Read brings data back through the uniform ring of the current command-buffer set.
 * Init comes first, since it supplies the factory that the writes use.
 */
#include "graphics/vulkan/vulkan_compute_buffer.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_render_device.h"

namespace {
// Transfer destination serves the staged writes; transfer source serves Read and CopyCounter.
constexpr uint32_t kStorageUsage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
}  // namespace

bool VulkanComputeBuffer::Init(uint32_t bufferSize, uint32_t bufferFlags, VulkanBufferFactory* bufferFactory) {
  // Lets Init be called again on an object that already has buffers.
  Release();
  flags = bufferFlags;
  size = bufferSize;
  factory = bufferFactory;
  if (factory == nullptr) return false;
  const uint32_t usage =
      kStorageUsage | ((flags & kComputeBufferIndirectArguments) != 0 ? static_cast<uint32_t>(VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT) : 0u);
  buffer = factory->CreateBuffer(size, usage, false, false);
  if (buffer != nullptr && (flags & kComputeBufferCounterFlags) != 0) {
    counterBuffer = factory->CreateBuffer(4, kStorageUsage, false, false);
  }
  // All or nothing: if the counter fails, the main buffer is released as well.
  if (buffer == nullptr || ((flags & kComputeBufferCounterFlags) != 0 && counterBuffer == nullptr)) {
    Release();
    return false;
  }
  return true;
}

void VulkanComputeBuffer::Release() {
  ReleaseResource(buffer);
  ReleaseResource(counterBuffer);
  buffer = nullptr;
  counterBuffer = nullptr;
}

bool VulkanComputeBuffer::SetCounter(uint32_t value, VkCommandBuffer commandBuffer) {
  return counterBuffer != nullptr && counterBuffer->Write(&value, 4, 0, commandBuffer, *factory);
}

bool VulkanComputeBuffer::SetData(const void* data, uint32_t dataSize, VkCommandBuffer commandBuffer) {
  return buffer != nullptr && buffer->Write(data, dataSize, 0, commandBuffer, *factory);
}

void VulkanComputeBuffer::CopyCounter(VulkanBuffer* destination, uint32_t destinationOffset,
                                      VkCommandBuffer commandBuffer) {
  // The offset is compared first so that the unsigned subtraction cannot wrap. In a 16-byte
  // destination, offset 12 leaves 4 bytes and is accepted; offset 13 leaves 3 and is ignored.
  if (counterBuffer == nullptr || destination == nullptr || destinationOffset >= destination->size ||
      destination->size - destinationOffset < 4) {
    return;
  }
  const VkBufferCopy region = {0, destinationOffset, 4};
  gVulkan.vkCmdCopyBuffer(commandBuffer, counterBuffer->buffer, destination->buffer, 1, &region);
  // Both buffers are marked so that neither is destroyed while the recorded copy may still run.
  counterBuffer->MarkUsed();
  destination->MarkUsed();
}

bool VulkanComputeBuffer::Read(void* out, uint32_t readSize, VulkanRenderDevice& device) {
  if (buffer == nullptr || out == nullptr || readSize == 0) return false;
  // A longer request is shortened and still succeeds: asking for 100 bytes of a 64-byte buffer
  // fills 64 and leaves the other 36 of out untouched.
  if (readSize > buffer->size) readSize = buffer->size;
  // Submits and finishes earlier GPU work, so the copy below sees its results. The set is fetched
  // only afterwards, to record into the one that is current then.
  if (!device.FlushAndWait()) {
    ENGINE_ERROR("Vulkan: a compute buffer cannot be read: the device cannot wait for the GPU");
    return false;
  }
  VulkanCommandBufferSet* set = device.currentCommandBuffer;
  if (set == nullptr) return false;
  UniformBufferRing& ring = set->uniformRing;
  if (!ring.Fits(readSize, 4)) ring.Grow(readSize, set->current);
  const int64_t offset = ring.Allocate(readSize, 4);
  if (offset < 0 || ring.hostBuffer == nullptr) return false;
  const VkBufferCopy region = {0, static_cast<VkDeviceSize>(offset), readSize};
  gVulkan.vkCmdCopyBuffer(set->current, buffer->buffer, ring.hostBuffer->buffer, 1, &region);
  buffer->MarkUsed();
  ring.hostBuffer->MarkUsed();
  // The copy has only been recorded so far; the bytes are in the ring once this second wait
  // returns. Each read therefore stalls the CPU twice.
  if (!device.FlushAndWait()) return false;
  // The set's ring is made coherent, but a grown ring is not: reads invalidate it.
  const uint8_t* mapped = static_cast<const uint8_t*>(ring.hostBuffer->Map(kVulkanMapRead));
  if (mapped == nullptr) return false;
  std::memcpy(out, mapped + offset, readSize);
  return true;
}

VkBuffer VulkanComputeBuffer::GetVkBuffer() const { return buffer != nullptr ? buffer->buffer : VK_NULL_HANDLE; }
