/*
 * Picks a memory type for an image or buffer, gets memory from the allocator it is given and binds
 * the resource at the returned offset. The pooling allocator finds the type's pool, takes a block
 * from it and makes the chunk behind that block on first use; a request the pool can't serve goes
 * to the direct allocator, which also supplies the chunks. Pools and chunks are published through
 * atomic pointers, so lookups take no lock once they exist, and a mutex covers only their
 * creation. The returned record carries what freeing, flushing and invalidating need later, so
 * callers must keep it unchanged.
 */
#include "graphics/vulkan/vulkan_memory.h"

#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"

// All zero, so its poolCode of 0 sends it to the direct allocator's Free, which then does nothing
// because mapped and memory are null.
const VulkanMemoryAllocation kEmptyVulkanMemoryAllocation = {};

// A pooled block at offset 0 does not count as empty, because its chunk's memory handle is not
// null.
bool IsEmptyAllocation(const VulkanMemoryAllocation& allocation) {
  return allocation.memory == kEmptyVulkanMemoryAllocation.memory &&
         allocation.offset == kEmptyVulkanMemoryAllocation.offset;
}

namespace {
// 1000 gives 1024, 256 stays 256, and 0 or 1 gives 1. The second loop condition stops at
// 0x80000000; without it a larger value would shift the result to 0 and the loop would never end.
uint32_t RoundUpToPowerOfTwo(VkDeviceSize value) {
  uint32_t result = 1;
  while (result < value && result < 0x80000000u) result <<= 1;
  return result;
}

// The offset counts from the start of the VkDeviceMemory, not of the block, so callers add the
// allocation's own offset first.
VkMappedMemoryRange MakeRange(const VulkanMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size) {
  VkMappedMemoryRange range = {};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = allocation.memory;
  range.offset = offset;
  range.size = size;
  return range;
}

bool IsHostCoherent(const VulkanMemoryAllocation& allocation) {
  return (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}
}  // namespace

VulkanMemoryAllocation VulkanDirectAllocator::Allocate(VkDevice device,
                                                       const VkPhysicalDeviceMemoryProperties& properties,
                                                       VkDeviceSize size, uint32_t typeIndex, VkDeviceSize) {
  // Checked first because typeIndex indexes properties.memoryTypes below.
  if (typeIndex >= VK_MAX_MEMORY_TYPES) return kEmptyVulkanMemoryAllocation;
  VkMemoryAllocateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = size;
  info.memoryTypeIndex = typeIndex;
  VulkanMemoryAllocation allocation = kEmptyVulkanMemoryAllocation;
  // A failure leaves the handle null: the empty allocation.
  if (gVulkan.vkAllocateMemory(device, &info, nullptr, &allocation.memory) != VK_SUCCESS) {
    return kEmptyVulkanMemoryAllocation;
  }
  allocation.size = size;
  allocation.propertyFlags = properties.memoryTypes[typeIndex].propertyFlags;
  allocation.typeIndex = typeIndex;
  if ((allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0 && allocation.memory != VK_NULL_HANDLE) {
    // Vulkan lets a memory object be mapped only once at a time, so the whole object is mapped
    // here and blocks cut from it share that one mapping. If mapping fails the memory is still
    // returned, with mapped null as for memory the host can't see.
    if (gVulkan.vkMapMemory(device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &allocation.mapped) != VK_SUCCESS) {
      allocation.mapped = nullptr;
    }
  }
  return allocation;
}

void VulkanDirectAllocator::Free(VkDevice device, const VulkanMemoryAllocation& allocation) {
  if (allocation.mapped != nullptr) gVulkan.vkUnmapMemory(device, allocation.memory);
  if (!IsEmptyAllocation(allocation)) gVulkan.vkFreeMemory(device, allocation.memory, nullptr);
}

VulkanDirectAllocator& GetVulkanDirectAllocator() {
  static VulkanDirectAllocator allocator;
  return allocator;
}

// Reports failure by leaving chunks.size at 0, which GetOrCreatePool tests. On success both arrays
// get their full length here and are not resized later, since chunkPointers holds addresses of
// elements of chunks.
VulkanMemoryTypePool::VulkanMemoryTypePool(VkDevice owner, uint32_t type, uint32_t minimumBlock, uint32_t chunkSize,
                                           uint32_t chunkCount)
    : device(owner), typeIndex(type), blocks(kMemoryTagDeviceObject, minimumBlock, chunkSize, chunkCount) {
  const VulkanMemoryAllocation empty = kEmptyVulkanMemoryAllocation;
  chunkPointers.tag = kMemoryTagDeviceObject;
  const bool ready = blocks.IsReady() && ResizeArrayElements(chunks, chunkCount, kMemoryTagDeviceObject, &empty) &&
                     chunkPointers.ReserveElements(chunkCount);
  if (!ready) {
    chunks.size = 0;
    return;
  }
  // Atomics can't be copied, so each is constructed in place. The size is set only afterwards;
  // after a failed setup it stays 0 and the destructor's loops visit nothing.
  for (uint32_t i = 0; i < chunkCount; ++i) new (chunkPointers.data + i) std::atomic<VulkanMemoryAllocation*>(nullptr);
  chunkPointers.size = chunkCount;
}

VulkanMemoryTypePool::~VulkanMemoryTypePool() {
  for (size_t i = 0; i < chunkPointers.size; ++i) {
    // A null pointer marks a chunk that was never made. Freeing a chunk ends all blocks cut from
    // it, so resources bound to them must be finished with by then.
    if (chunkPointers[i].load(std::memory_order_acquire) != nullptr) GetVulkanDirectAllocator().Free(device, chunks[i]);
  }
  chunks.FreeStorage();
  for (size_t i = 0; i < chunkPointers.size; ++i) chunkPointers[i].~atomic();
  chunkPointers.FreeStorage();
}

VulkanMemoryPools::VulkanMemoryPools(VkDeviceSize bufferImageGranularity)
    : VulkanMemoryPools(kMinimumBlock, kChunkSize, kChunksPerPool, bufferImageGranularity) {}

VulkanMemoryPools::VulkanMemoryPools(uint32_t minimumBlock, uint32_t chunkSize, uint32_t chunkCount,
                                     VkDeviceSize bufferImageGranularity)
    : minimumBlock_(minimumBlock),
      chunkSize_(chunkSize),
      chunksPerPool_(chunkCount),
      bufferImageGranularity_(bufferImageGranularity) {
  // Relaxed order is enough, as no other thread can see the object during construction.
  for (std::atomic<VulkanMemoryTypePool*>& pool : pools_) pool.store(nullptr, std::memory_order_relaxed);
}

VulkanMemoryPools::~VulkanMemoryPools() {
  for (std::atomic<VulkanMemoryTypePool*>& pool : pools_) {
    DeleteTagged(pool.load(std::memory_order_acquire), kMemoryTagDeviceObject);
    pool.store(nullptr, std::memory_order_relaxed);
  }
}

VulkanMemoryTypePool* VulkanMemoryPools::FindPool(uint32_t typeIndex) const {
  // The acquire load pairs with the release store in GetOrCreatePool, so a caller that sees the
  // pointer also sees a finished pool.
  return typeIndex < kMaxMemoryTypes ? pools_[typeIndex].load(std::memory_order_acquire) : nullptr;
}

VulkanMemoryTypePool* VulkanMemoryPools::GetOrCreatePool(VkDevice device,
                                                         const VkPhysicalDeviceMemoryProperties& properties,
                                                         uint32_t typeIndex, VkDeviceSize alignment) {
  if (typeIndex >= kMaxMemoryTypes) return nullptr;
  VulkanMemoryTypePool* pool = pools_[typeIndex].load(std::memory_order_acquire);
  if (pool != nullptr) return pool;
  MutexLock lock(mutex_);
  // Looked up again under the lock, since another thread may have made the pool between the first
  // load and the lock. Without this, two pools could be made for one type and the first would be
  // lost.
  pool = pools_[typeIndex].load(std::memory_order_acquire);
  if (pool != nullptr) return pool;
  // The minimum block is fixed by the first request: its alignment, and the device's granularity.
  VkDeviceSize minimum = minimumBlock_;
  // With a minimum of 256, a first alignment of 1024 and a granularity of 4096, blocks start at
  // 4096 bytes. A later request with a larger alignment doesn't change the pool; Allocate sends it
  // to the direct allocator.
  if (alignment > minimum) minimum = alignment;
  if (bufferImageGranularity_ > minimum) minimum = bufferImageGranularity_;
  pool = NewTagged<VulkanMemoryTypePool>(kMemoryTagDeviceObject, device, typeIndex, RoundUpToPowerOfTwo(minimum),
                                         chunkSize_, chunksPerPool_);
  if (pool == nullptr) return nullptr;
  // The constructor could not get its storage. The slot in pools_ stays null, so the next request
  // tries again.
  if (pool->chunks.size == 0) {
    DeleteTagged(pool, kMemoryTagDeviceObject);
    return nullptr;
  }
  // The result is not needed: if chunk 0 can't be had now, the pool is published all the same and
  // Allocate asks for the chunk again when a block falls in it. This takes the pool's mutex while
  // mutex_ is held, so code holding a pool's mutex must not take mutex_.
  GetOrCreateChunk(*pool, properties, 0);
  pools_[typeIndex].store(pool, std::memory_order_release);
  return pool;
}

const VulkanMemoryAllocation* VulkanMemoryPools::GetOrCreateChunk(VulkanMemoryTypePool& pool,
                                                                  const VkPhysicalDeviceMemoryProperties& properties,
                                                                  uint32_t index) {
  if (index >= pool.chunkPointers.size) return nullptr;
  VulkanMemoryAllocation* chunk = pool.chunkPointers[index].load(std::memory_order_acquire);
  if (chunk != nullptr) return chunk;
  MutexLock lock(pool.mutex);
  // Second check under the lock, so that threads needing the same chunk allocate it once.
  chunk = pool.chunkPointers[index].load(std::memory_order_acquire);
  if (chunk != nullptr) return chunk;
  VulkanMemoryAllocation record = GetVulkanDirectAllocator().Allocate(pool.device, properties, chunkSize_,
                                                                       pool.typeIndex, 0);
  if (IsEmptyAllocation(record)) return nullptr;
  pool.chunks[index] = record;
  // The record is written before its pointer is released. In the other order, a thread reading
  // without the lock could get a half-written record.
  pool.chunkPointers[index].store(&pool.chunks[index], std::memory_order_release);
  return &pool.chunks[index];
}

VulkanMemoryAllocation VulkanMemoryPools::Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                                   VkDeviceSize size, uint32_t typeIndex, VkDeviceSize alignment) {
  VulkanMemoryTypePool* pool = GetOrCreatePool(device, properties, typeIndex, alignment);
  // The size is compared before the cast to 32 bits below, so the cast can't cut it short.
  if (pool != nullptr && alignment <= pool->blocks.minBlockSize && size <= pool->blocks.maxBlockSize) {
    const uint32_t code = pool->blocks.Allocate(static_cast<uint32_t>(size));
    if (code != kInvalidBuddyHandle) {
      // Block offsets run through all chunks of the pool as one range. With a largest block of
      // 0x40000 the shift is 18, so offset 0x81000 lies in chunk 2 (0x81000 >> 18) at 0x1000
      // (0x81000 & 0x3FFFF).
      const uint32_t offset = BuddyHandleOffset(code);
      const uint32_t chunkShift = static_cast<uint32_t>(__builtin_ctz(pool->blocks.maxBlockSize));
      const VulkanMemoryAllocation* chunk = GetOrCreateChunk(*pool, properties, offset >> chunkShift);
      if (chunk != nullptr) {
        VulkanMemoryAllocation allocation = {};
        allocation.memory = chunk->memory;
        allocation.offset = offset & (pool->blocks.maxBlockSize - 1);
        allocation.size = pool->blocks.GetBlockSize(code);
        // A null mapping must stay null; adding the offset would make it look like a valid host
        // address.
        allocation.mapped = chunk->mapped != nullptr ? static_cast<uint8_t*>(chunk->mapped) + allocation.offset : nullptr;
        allocation.propertyFlags = chunk->propertyFlags;
        allocation.typeIndex = chunk->typeIndex;
        allocation.poolCode = code;
        return allocation;
      }
      // The block has no memory behind it, so it goes back to the pool before the direct allocator
      // is tried.
      pool->blocks.Free(code);
    }
  }
  // Reached when there is no pool, the alignment or size is too large for its blocks, no block is
  // free, or the chunk can't be allocated.
  return GetVulkanDirectAllocator().Allocate(device, properties, size, typeIndex, alignment);
}

// poolCode tells the two kinds apart and typeIndex finds the pool. Freeing a pooled block makes no
// Vulkan call, so the chunk stays mapped for the blocks that share it.
void VulkanMemoryPools::Free(VkDevice device, const VulkanMemoryAllocation& allocation) {
  if (allocation.poolCode == 0) {
    GetVulkanDirectAllocator().Free(device, allocation);
    return;
  }
  // The chunk stays allocated.
  if (VulkanMemoryTypePool* pool = FindPool(allocation.typeIndex); pool != nullptr) pool->blocks.Free(allocation.poolCode);
}

int32_t FindVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                             VkMemoryPropertyFlags required) {
  // The bound of 32 types also keeps the shift of 1u in range. With typeBits 0b1010, type 0 is
  // passed over, and if type 1 lacks a required flag the result is 3, given that type 3 has them
  // all.
  for (uint32_t i = 0; i < VK_MAX_MEMORY_TYPES && i < properties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & required) == required) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

namespace {
// Both resource kinds: their requirements, the first fitting type, the allocator, and the binding.
template <typename Handle, typename GetRequirements, typename Bind>
VulkanMemoryAllocation AllocateAndBind(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                       VulkanMemoryAllocator& allocator, Handle handle, VkMemoryPropertyFlags required,
                                       GetRequirements getRequirements, Bind bind) {
  if (handle == VK_NULL_HANDLE) return kEmptyVulkanMemoryAllocation;
  VkMemoryRequirements requirements = {};
  getRequirements(device, handle, &requirements);
  const int32_t type = FindVulkanMemoryType(properties, requirements.memoryTypeBits, required);
  if (type < 0) return kEmptyVulkanMemoryAllocation;
  const VulkanMemoryAllocation allocation =
      allocator.Allocate(device, properties, requirements.size, static_cast<uint32_t>(type), requirements.alignment);
  if (IsEmptyAllocation(allocation)) return kEmptyVulkanMemoryAllocation;
  // A pooled block shares its VkDeviceMemory with others, so the resource must be bound at the
  // block's offset; for a dedicated allocation that offset is 0.
  bind(device, handle, allocation.memory, allocation.offset);
  return allocation;
}
}  // namespace

VulkanMemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                           VulkanMemoryAllocator& allocator, VkImage image,
                                           VkMemoryPropertyFlags required) {
  return AllocateAndBind(device, properties, allocator, image, required, gVulkan.vkGetImageMemoryRequirements,
                         gVulkan.vkBindImageMemory);
}

VulkanMemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                            VulkanMemoryAllocator& allocator, VkBuffer buffer,
                                            VkMemoryPropertyFlags required) {
  return AllocateAndBind(device, properties, allocator, buffer, required, gVulkan.vkGetBufferMemoryRequirements,
                         gVulkan.vkBindBufferMemory);
}

// Makes no map call, as the address was fixed at allocation. Any access value other than plain
// write invalidates first, so that the host doesn't read stale cached data in place of what the
// device wrote.
void* MapForAccess(VkDevice device, const VulkanMemoryAllocation& allocation, int32_t access) {
  if (allocation.mapped == nullptr) return nullptr;
  if (access != kVulkanAccessWrite && !IsHostCoherent(allocation)) {
    const VkMappedMemoryRange range = MakeRange(allocation, allocation.offset, allocation.size);
    gVulkan.vkInvalidateMappedMemoryRanges(device, 1, &range);
  }
  return allocation.mapped;
}

// To be called after the host's writes and before the device reads them. Only plain read is
// skipped, so an access value combining both kinds is invalidated by MapForAccess and flushed
// here.
void FlushMapped(VkDevice device, const VulkanMemoryAllocation& allocation, int32_t access) {
  if (access == kVulkanAccessRead || IsHostCoherent(allocation)) return;
  const VkMappedMemoryRange range = MakeRange(allocation, allocation.offset, allocation.size);
  gVulkan.vkFlushMappedMemoryRanges(device, 1, &range);
}

void FlushMappedRange(VkDevice device, const VulkanMemoryAllocation& allocation, VkDeviceSize offset,
                      VkDeviceSize size) {
  if (IsHostCoherent(allocation)) return;
  // The offset is relative to the allocation: 0x40 in a block at 0x1000 flushes from 0x1040 of the
  // memory object.
  const VkMappedMemoryRange range = MakeRange(allocation, allocation.offset + offset, size);
  gVulkan.vkFlushMappedMemoryRanges(device, 1, &range);
}
