/*
 * Keeps a vertex or index buffer's GPU storage and swaps it when the GPU may still be reading it.
 * Update and Lock test the current buffer with IsInUse and either write into it or call Acquire,
 * which reuses a retired buffer or has the factory create one. GetVkBuffer marks the buffer used,
 * and the later IsInUse tests rest on that mark, so code that binds the buffer has to fetch it
 * there.
 */
#include "graphics/vulkan/vulkan_buffer_resource.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_buffer.h"

namespace {
bool HasDeviceLocalMemory() { return GetGraphicsCapabilities()->backend.vulkan.hasDeviceLocalMemory != 0; }
}  // namespace

VulkanBufferResource::VulkanBufferResource(VulkanBufferFactory* bufferFactory, bool isIndexBuffer)
    : DeviceBuffer(isIndexBuffer ? kDeviceBufferIndex : kDeviceBufferVertex), factory(bufferFactory) {
  retired.tag = kMemoryTagDeviceObject;
}

VulkanBufferResource::~VulkanBufferResource() {
  // The array holds plain pointers, so the buffers are released before its storage goes.
  ReleaseStorage();
  retired.FreeStorage();
}

void VulkanBufferResource::ReleaseStorage() {
  ReleaseResource(current);
  current = nullptr;
  ReleaseRetired();
}

void VulkanBufferResource::ReleaseRetired() {
  // Slots before retiredHead still hold pointers to buffers that became current again; releasing
  // those here would release them twice.
  for (size_t i = retiredHead; i < retired.size; ++i) ReleaseResource(retired[i]);
  retired.Clear();
  retiredHead = 0;
}

bool VulkanBufferResource::Acquire(uint32_t requestSize) {
  if (current != nullptr) {
    // Makes room by moving instead of growing: with capacity 8, size 8 and head 3, five pointers
    // move to the front, size becomes 5 and head 0.
    if (retiredHead != 0 && retired.size == retired.Capacity()) {
      std::memmove(retired.data, retired.data + retiredHead, RetiredCount() * sizeof(VulkanBuffer*));
      retired.size -= retiredHead;
      retiredHead = 0;
    }
    // A buffer that cannot be queued is released: it is only lost for reuse.
    if (usage != kVulkanBufferStreaming || retired.PushBack(current) == nullptr) ReleaseResource(current);
    current = nullptr;
  }
  if (usage == kVulkanBufferStreaming && RetiredCount() != 0) {
    VulkanBuffer* front = retired[retiredHead];
    // Only the oldest buffer is examined. If it is too small, the whole queue goes, including the
    // buffer queued just above; if it is large enough but still in use, the queue stays and a new
    // buffer is created.
    if (front->size < requestSize) {
      ReleaseRetired();
    } else if (!front->IsInUse()) {
      current = front;
      if (++retiredHead == retired.size) {
        retired.Clear();
        retiredHead = 0;
      }
      return true;
    }
  }
  if (factory == nullptr) return false;
  const bool deviceLocal = usage == kVulkanBufferStatic && HasDeviceLocalMemory();
  // Vertex buffers are also storage buffers: the skinning kernel reads meshes and writes skinned
  // vertices through them.
  uint32_t bufferUsage = kind == kDeviceBufferIndex ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT
                                                    : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (deviceLocal) bufferUsage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  current = factory->CreateBuffer(requestSize, bufferUsage, !deviceLocal, false);
  return current != nullptr;
}

void VulkanBufferResource::Update(int32_t mode, int32_t value, uint32_t updateSize, const void* data,
                                  VkCommandBuffer uploadCommandBuffer) {
  backendWord = value;
  // Static storage is replaced on every update, even at an equal size.
  const bool keep = current != nullptr && current->buffer != VK_NULL_HANDLE &&
                    static_cast<int64_t>(updateSize) == size && mode == usage && usage != kVulkanBufferStatic &&
                    !current->IsInUse();
  if (!keep) {
    usage = mode;
    if (!Acquire(updateSize)) return;
    size = static_cast<int32_t>(updateSize);
  }
  if (data != nullptr) current->Write(data, updateSize, 0, uploadCommandBuffer, *factory);
}

void* VulkanBufferResource::Lock(uint32_t offset) {
  // A streaming lock at a non-zero offset stays on a buffer in use, so the caller can append
  // behind data the GPU is reading; offset 0 moves to another buffer.
  if (current == nullptr || (current->IsInUse() && (usage != kVulkanBufferStreaming || offset == 0))) {
    Acquire(static_cast<uint32_t>(size));
  }
  if (current == nullptr) {
    ENGINE_ERROR("Vulkan: a %s buffer cannot be locked: it has no storage", kind == kDeviceBufferIndex ? "index" : "vertex");
    return nullptr;
  }
  if (offset >= current->size) {
    ENGINE_ERROR("Vulkan: a lock at offset %u is past the end of a buffer of %u bytes", offset, current->size);
    return nullptr;
  }
  // The memory was requested without coherence, so writes through this pointer depend on Unlock
  // for their flush.
  uint8_t* mapped = static_cast<uint8_t*>(current->Map(0));
  if (mapped == nullptr) {
    ENGINE_ERROR("Vulkan: a buffer without host access cannot be locked");
    return nullptr;
  }
  return mapped + offset;
}

void VulkanBufferResource::Unlock() {
  if (current != nullptr) current->Unmap(0);
}

VkBuffer VulkanBufferResource::GetVkBuffer() {
  if (current == nullptr) return VK_NULL_HANDLE;
  current->MarkUsed();
  return current->buffer;
}
