/*
 * Hands out offsets in a host buffer by moving writeOffset forward, and records copies of the
 * bytes between copiedOffset and writeOffset into the optional device buffer. When Allocate
 * returns -1, Grow records the pending copy, releases the buffers and starts again at offset 0.
 * Offsets handed out earlier refer to the released buffers, not the new ones.
 */
#include "graphics/vulkan/vulkan_uniform_ring.h"

#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_render_device.h"

namespace {
constexpr uint32_t kHostRingUsage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
constexpr uint32_t kDeviceRingUsage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;

// Rounds up by masking, which works only for powers of two: 100 at alignment 256 gives 355 & ~255
// = 256. The 64-bit result keeps offsets near 2^32 from wrapping.
uint64_t AlignUp(uint32_t offset, uint32_t alignment) {
  if (alignment == 0) return offset;
  return (static_cast<uint64_t>(offset) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
}
}  // namespace

UniformBufferRing::UniformBufferRing(uint32_t ringCapacity, bool keepMapped, bool hostCoherent, bool withMirror,
                                     VulkanBufferFactory* factory)
    : capacity(ringCapacity),
      mapped(keepMapped ? 1 : 0),
      coherent(hostCoherent ? 1 : 0),
      mirrored(withMirror ? 1 : 0),
      bufferFactory(factory) {
  // With neither a factory nor a main device, both buffers stay null.
  if (bufferFactory == nullptr) {
    if (VulkanRenderDevice* device = GetCurrentMainVulkanDevice(); device != nullptr) bufferFactory = device->bufferFactory;
  }
  CreateBuffers(hostCoherent);
}

UniformBufferRing::~UniformBufferRing() {
  if (hostBuffer != nullptr && mapped != 0) hostBuffer->Unmap(kVulkanMapReadWrite);
  ReleaseResource(hostBuffer);
  ReleaseResource(deviceBuffer);
}

void UniformBufferRing::CreateBuffers(bool hostCoherent) {
  if (bufferFactory == nullptr) return;
  hostBuffer = bufferFactory->CreateBuffer(capacity, kHostRingUsage, mapped != 0, hostCoherent);
  if (mirrored != 0) deviceBuffer = bufferFactory->CreateBuffer(capacity, kDeviceRingUsage, false, false);
  if (mapped != 0 && hostBuffer != nullptr) hostPointer = hostBuffer->Map(kVulkanMapReadWrite);
}

bool UniformBufferRing::Fits(uint32_t size, uint32_t alignment) const {
  return static_cast<uint64_t>(capacity) >= AlignUp(writeOffset, alignment) + size;
}

// With writeOffset 100, a request for 64 bytes at alignment 256 returns 256 and moves writeOffset
// to 320; the gap is not reused.
int64_t UniformBufferRing::Allocate(uint32_t size, uint32_t alignment) {
  if (!Fits(size, alignment)) return -1;
  const uint64_t offset = AlignUp(writeOffset, alignment);
  writeOffset = static_cast<uint32_t>(offset + size);
  return static_cast<int64_t>(offset);
}

void UniformBufferRing::CopyToDevice(VkCommandBuffer commandBuffer) {
  if (mirrored == 0 || copiedOffset >= writeOffset || hostBuffer == nullptr || deviceBuffer == nullptr) return;
  // Source and destination offsets are equal, so a slice's offset holds in either buffer.
  const VkBufferCopy region = {copiedOffset, copiedOffset, writeOffset - copiedOffset};
  gVulkan.vkCmdCopyBuffer(commandBuffer, hostBuffer->buffer, deviceBuffer->buffer, 1, &region);
  hostBuffer->MarkUsed();
  deviceBuffer->MarkUsed();
  copiedOffset = writeOffset;
}

void UniformBufferRing::ReleaseBuffers(VkCommandBuffer commandBuffer) {
  if (hostBuffer != nullptr && mapped != 0) hostBuffer->Unmap(kVulkanMapReadWrite);
  // The pending range must be recorded while both buffers still exist.
  if (mirrored != 0) CopyToDevice(commandBuffer);
  ReleaseResource(hostBuffer);
  ReleaseResource(deviceBuffer);
  hostBuffer = nullptr;
  deviceBuffer = nullptr;
  hostPointer = nullptr;
}

void UniformBufferRing::Grow(uint32_t minimumSize, VkCommandBuffer commandBuffer) {
  ReleaseBuffers(commandBuffer);
  if (minimumSize > capacity) capacity = minimumSize;
  // The offsets are reset only after the release, because its copy still reads them.
  writeOffset = 0;
  copiedOffset = 0;
  CreateBuffers(false);
}
