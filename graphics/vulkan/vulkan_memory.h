// Device memory of the Vulkan back-end. Images and buffers get their memory from an allocator:
// VulkanMemoryPools sub-allocates power-of-two blocks from pooled 256 KiB chunks (per memory type up
// to 128 chunks, managed by a BuddyAllocator), with a dedicated vkAllocateMemory per request as
// fallback (VulkanDirectAllocator). Host-visible memory is mapped once when it is allocated and stays
// mapped; the flush and invalidate helpers are skipped for host-coherent memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/buddy_allocator.h"
#include "foundation/threads/mutex.h"
#include "graphics/vulkan/vulkan_headers.h"

struct VulkanMemoryAllocation {
  VkDeviceMemory memory;
  VkDeviceSize offset;
  VkDeviceSize size;  // the requested size of a dedicated allocation, the block size of a pooled one
  void* mapped;       // host address of offset, null when the memory is not host-visible
  uint32_t propertyFlags;
  uint32_t typeIndex;
  uint32_t poolCode;  // the block's code in its type's pool; 0 for a dedicated allocation
};

// The empty allocation: no memory. A result is empty when its memory and offset equal these.
extern const VulkanMemoryAllocation kEmptyVulkanMemoryAllocation;
bool IsEmptyAllocation(const VulkanMemoryAllocation& allocation);

class VulkanMemoryAllocator {
 public:
  virtual ~VulkanMemoryAllocator() = default;
  virtual VulkanMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                          VkDeviceSize size, uint32_t typeIndex, VkDeviceSize alignment) = 0;
  virtual void Free(VkDevice device, const VulkanMemoryAllocation& allocation) = 0;
};

// One vkAllocateMemory per request, mapped whole when host-visible. A fresh VkDeviceMemory suits any
// alignment, so the alignment is not used.
class VulkanDirectAllocator final : public VulkanMemoryAllocator {
 public:
  VulkanMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                  VkDeviceSize size, uint32_t typeIndex, VkDeviceSize alignment) override;
  void Free(VkDevice device, const VulkanMemoryAllocation& allocation) override;
};
VulkanDirectAllocator& GetVulkanDirectAllocator();

// One memory type's pool (device-object memory tag).
struct VulkanMemoryTypePool {
  VulkanMemoryTypePool(VkDevice device, uint32_t typeIndex, uint32_t minimumBlock, uint32_t chunkSize,
                       uint32_t chunkCount);
  // Frees every chunk.
  ~VulkanMemoryTypePool();

  Mutex mutex;  // guards chunk creation
  VkDevice device;
  uint32_t typeIndex;
  BuddyAllocator blocks;
  DynamicArray<VulkanMemoryAllocation> chunks;            // empty until the chunk exists
  DynamicArray<std::atomic<VulkanMemoryAllocation*>> chunkPointers;  // published once the chunk is complete
};

class VulkanMemoryPools final : public VulkanMemoryAllocator {
 public:
  static constexpr uint32_t kMinimumBlock = 256;
  static constexpr uint32_t kChunkSize = 0x40000;
  static constexpr uint32_t kChunksPerPool = 128;
  static constexpr int kMaxMemoryTypes = 32;

  // bufferImageGranularity: the device's limit; a pool's blocks are at least this large, so linear
  // and optimal-tiling resources never share one of its pages.
  explicit VulkanMemoryPools(VkDeviceSize bufferImageGranularity = 1);
  // Pools of the given minimum block, chunk size (a power of two) and chunk count.
  VulkanMemoryPools(uint32_t minimumBlock, uint32_t chunkSize, uint32_t chunkCount,
                    VkDeviceSize bufferImageGranularity);
  ~VulkanMemoryPools() override;
  VulkanMemoryPools(const VulkanMemoryPools&) = delete;
  VulkanMemoryPools& operator=(const VulkanMemoryPools&) = delete;

  VulkanMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                  VkDeviceSize size, uint32_t typeIndex, VkDeviceSize alignment) override;
  void Free(VkDevice device, const VulkanMemoryAllocation& allocation) override;

  // The type's pool, created (with chunk 0) on first use; null when memory runs out.
  VulkanMemoryTypePool* GetOrCreatePool(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                        uint32_t typeIndex, VkDeviceSize alignment);
  // The pool's chunk, allocated on first use; null when its memory cannot be had.
  const VulkanMemoryAllocation* GetOrCreateChunk(VulkanMemoryTypePool& pool,
                                                 const VkPhysicalDeviceMemoryProperties& properties, uint32_t index);
  // The type's pool when it exists.
  VulkanMemoryTypePool* FindPool(uint32_t typeIndex) const;

 private:
  uint32_t minimumBlock_ = kMinimumBlock;
  uint32_t chunkSize_ = kChunkSize;
  uint32_t chunksPerPool_ = kChunksPerPool;
  VkDeviceSize bufferImageGranularity_;
  std::atomic<VulkanMemoryTypePool*> pools_[kMaxMemoryTypes];
  Mutex mutex_;  // guards pool creation
};

// The first memory type (0 to 31) allowed by typeBits whose flags hold every required flag; -1 when none.
int32_t FindVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                             VkMemoryPropertyFlags required);
// Allocate memory for the image or buffer from allocator and bind it; the empty allocation (nothing
// bound) for a null handle, no matching memory type or an allocation that fails.
VulkanMemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                           VulkanMemoryAllocator& allocator, VkImage image,
                                           VkMemoryPropertyFlags required);
VulkanMemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                            VulkanMemoryAllocator& allocator, VkBuffer buffer,
                                            VkMemoryPropertyFlags required);

// Host access kinds.
constexpr int32_t kVulkanAccessRead = 1;
constexpr int32_t kVulkanAccessWrite = 2;
// The host pointer of the allocation (null when unmapped), invalidated first for reads of memory that
// is not host-coherent.
void* MapForAccess(VkDevice device, const VulkanMemoryAllocation& allocation, int32_t access);
// Flushes host writes of memory that is not host-coherent (nothing after reads).
void FlushMapped(VkDevice device, const VulkanMemoryAllocation& allocation, int32_t access);
void FlushMappedRange(VkDevice device, const VulkanMemoryAllocation& allocation, VkDeviceSize offset,
                      VkDeviceSize size);
