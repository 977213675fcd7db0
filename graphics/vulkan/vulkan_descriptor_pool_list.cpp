/*
 * Hands out descriptor sets for one frame from a growing list of Vulkan descriptor pools.
 * AllocateSet tries the pool at current, then the one after it, and has CreatePool append a pool
 * when the list has ended. TryAllocate keeps counts of sets and of descriptors per type beside the
 * pool, and CreatePool sizes a new pool from the counts of the one that refused. ResetPools
 * empties the pools but keeps them, so a later frame starts with the room already grown.
 */
#include "graphics/vulkan/vulkan_descriptor_pool_list.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {

struct PoolSizeRule {
  VkDescriptorType type;
  uint32_t first;    // the first pool's count
  uint32_t minimum;  // the least a later pool gets
};
// A type missing from this table has a capacity of zero in the pools made here, so TryAllocate
// refuses a request that counts one.
constexpr PoolSizeRule kPoolSizes[] = {
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024, 256},
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1024, 256},
    {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512, 128},
    {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 32, 8},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 32, 8},
    // Images and samplers bound apart (a kernel's texture with its sampler at a register of its own,
    // fixed samplers, extra textures): without room for them no set that holds one can be had.
    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 32, 8},
    {VK_DESCRIPTOR_TYPE_SAMPLER, 32, 8},
};
constexpr uint32_t kFirstMaxSets = 256;
constexpr uint32_t kMinimumMaxSets = 64;

// Half as much again as was wanted, worked out in 64 bits and held between minimum and UINT32_MAX.
// With a minimum of 256, 1000 gives 1500, while 100 gives 150 and is raised to 256.
uint32_t Grown(uint64_t wanted, uint32_t minimum) {
  const uint64_t grown = wanted * 3 / 2;
  if (grown < minimum) return minimum;
  return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

}  // namespace

VulkanDescriptorPoolList::VulkanDescriptorPoolList(VkDevice poolDevice) : device(poolDevice) {
  pools.tag = kMemoryTagDeviceObject;
  if (device != VK_NULL_HANDLE) CreatePool(nullptr, nullptr, 0);
}

VulkanDescriptorPoolList::~VulkanDescriptorPoolList() { DestroyPools(); }

VulkanDescriptorPool* VulkanDescriptorPoolList::CreatePool(const VulkanDescriptorPool* previous,
                                                           const uint32_t* request, uint32_t setCount) {
  VkDescriptorPoolSize sizes[sizeof kPoolSizes / sizeof kPoolSizes[0]];
  uint32_t maxSets = kFirstMaxSets;
  for (size_t k = 0; k < sizeof kPoolSizes / sizeof kPoolSizes[0]; ++k) {
    const PoolSizeRule& rule = kPoolSizes[k];
    uint32_t count = rule.first;
    if (previous != nullptr) {
      const uint64_t perSet = request != nullptr ? request[rule.type] : 0;
      count = Grown(perSet * setCount + previous->used[rule.type], rule.minimum);
    }
    sizes[k] = {rule.type, count};
  }
  // After a first pool that handed out 255 sets, one more set gives (1 + 255) * 3 / 2 = 384.
  if (previous != nullptr) maxSets = Grown(static_cast<uint64_t>(setCount) + previous->setsUsed, kMinimumMaxSets);
  auto* record = static_cast<VulkanDescriptorPool*>(
      AllocateAligned(sizeof(VulkanDescriptorPool), kMemoryTagDeviceObject, 16, __FILE__, __LINE__));
  // The list's slot is reserved before the Vulkan pool exists, so the PushBack at the end has its
  // room and the new pool is not lost.
  if (record == nullptr || !pools.ReserveElements(pools.size + 1)) {
    if (record != nullptr) FreeTagged(record, kMemoryTagDeviceObject);
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a descriptor pool");
    return nullptr;
  }
  std::memset(record, 0, sizeof *record);
  // The flags stay zero, so sets cannot be freed one by one; they go back when the whole pool is
  // reset.
  VkDescriptorPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = maxSets;
  info.poolSizeCount = sizeof sizes / sizeof sizes[0];
  info.pPoolSizes = sizes;
  const VkResult result = gVulkan.vkCreateDescriptorPool(device, &info, nullptr, &record->pool);
  if (result != VK_SUCCESS) {
    ENGINE_ERROR("Vulkan: vkCreateDescriptorPool failed (%d)", static_cast<int>(result));
    FreeTagged(record, kMemoryTagDeviceObject);
    return nullptr;
  }
  for (const VkDescriptorPoolSize& size : sizes) record->capacity[size.type] = size.descriptorCount;
  record->maxSets = maxSets;
  pools.PushBack(record);
  return record;
}

// request is indexed by VkDescriptorType and counts the descriptors of one set. A refusal, by the
// counts or by the driver, leaves the pool's counts as they were.
bool VulkanDescriptorPoolList::TryAllocate(VulkanDescriptorPool* pool, VkDescriptorSetLayout layout, uint32_t count,
                                           const uint32_t* request, VkDescriptorSet* sets) {
  // A pool never hands out its last set.
  if (count + pool->setsUsed >= pool->maxSets) return false;
  for (int type = 0; type < kVulkanPoolDescriptorTypeCount; ++type) {
    if (static_cast<uint64_t>(pool->capacity[type]) < static_cast<uint64_t>(count) * request[type] + pool->used[type]) {
      return false;
    }
  }
  VkDescriptorSetLayout layouts[8];
  if (count > 8) return false;
  for (uint32_t k = 0; k < count; ++k) layouts[k] = layout;
  VkDescriptorSetAllocateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = pool->pool;
  info.descriptorSetCount = count;
  info.pSetLayouts = layouts;
  if (gVulkan.vkAllocateDescriptorSets(device, &info, sets) != VK_SUCCESS) return false;
  pool->setsUsed += count;
  // The capacity check above bounds this product by a 32-bit capacity, so it cannot wrap.
  for (int type = 0; type < kVulkanPoolDescriptorTypeCount; ++type) pool->used[type] += count * request[type];
  return true;
}

VkDescriptorSet VulkanDescriptorPoolList::AllocateSet(VkDescriptorSetLayout layout, const uint32_t* request) {
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (current < pools.size && TryAllocate(pools[current], layout, 1, request, &set)) return set;
  // Taken before current moves on, because the counts of this pool size the next one.
  const VulkanDescriptorPool* refusing = current < pools.size ? pools[current] : nullptr;
  current += 1;
  if (current >= pools.size) {
    if (CreatePool(refusing, request, 1) == nullptr) {
      // Goes back to the last pool, so that current stays a valid index while there are pools.
      current = pools.size != 0 ? static_cast<uint32_t>(pools.size - 1) : 0;
      return VK_NULL_HANDLE;
    }
    current = static_cast<uint32_t>(pools.size - 1);
  }
  if (TryAllocate(pools[current], layout, 1, request, &set)) return set;
  return VK_NULL_HANDLE;
}

VkDescriptorSet VulkanDescriptorPoolList::AllocateSetOrFreshPool(VkDescriptorSetLayout layout,
                                                                 const uint32_t* request) {
  const VkDescriptorSet set = AllocateSet(layout, request);
  if (set != VK_NULL_HANDLE) return set;
  // The refusing pool may be one kept from an earlier frame that is too small for this request, or
  // one the driver would not allocate from.
  const VulkanDescriptorPool* refusing = current < pools.size ? pools[current] : nullptr;
  if (CreatePool(refusing, request, 1) == nullptr) return VK_NULL_HANDLE;
  current = static_cast<uint32_t>(pools.size - 1);
  VkDescriptorSet fresh = VK_NULL_HANDLE;
  return TryAllocate(pools[current], layout, 1, request, &fresh) ? fresh : VK_NULL_HANDLE;
}

// The sets handed out so far become invalid here, so the GPU must have finished with them.
// Capacities are kept.
void VulkanDescriptorPoolList::ResetPools() {
  for (VulkanDescriptorPool* pool : pools) {
    gVulkan.vkResetDescriptorPool(device, pool->pool, 0);
    std::memset(pool->used, 0, sizeof pool->used);
    pool->setsUsed = 0;
  }
  current = 0;
}

void VulkanDescriptorPoolList::DestroyPools() {
  for (VulkanDescriptorPool* pool : pools) {
    gVulkan.vkDestroyDescriptorPool(device, pool->pool, nullptr);
    FreeTagged(pool, kMemoryTagDeviceObject);
  }
  pools.FreeStorage();
  current = 0;
}
