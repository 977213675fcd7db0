/*
 * Hands out Vulkan command buffers from pools and drives the recording of a set. A pool moves
 * buffers from its free list to its used list in Get and back in Reset. In a set, current is the
 * buffer being recorded: ResetAndBegin opens it, BeginSecondary and EndSecondary switch it away
 * from the primary and back, and EndForSubmit closes it. A null primary marks a set that records
 * secondary buffers only, and several methods branch on it.
 */
#include "graphics/vulkan/vulkan_command_buffers.h"

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"

VulkanCommandPool::VulkanCommandPool(VkDevice poolDevice, uint32_t queueFamilyIndex, VkCommandBufferLevel bufferLevel)
    : device(poolDevice), level(bufferLevel) {
  freeBuffers.tag = kMemoryTagDeviceObject;
  usedBuffers.tag = kMemoryTagDeviceObject;
  VkCommandPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // No flag for resetting single buffers is set, so a recorded buffer can begin again only after
  // the whole pool is reset.
  info.queueFamilyIndex = queueFamilyIndex;
  gVulkan.vkCreateCommandPool(device, &info, nullptr, &pool);
}

VulkanCommandPool::~VulkanCommandPool() {
  // Destroying the pool frees every command buffer allocated from it, so the lists only give up
  // their storage.
  if (pool != VK_NULL_HANDLE) gVulkan.vkDestroyCommandPool(device, pool, nullptr);
  freeBuffers.FreeStorage();
  usedBuffers.FreeStorage();
}

VkCommandBuffer VulkanCommandPool::Get() {
  // Room first, so that a buffer is never lost between the two lists.
  if (!usedBuffers.ReserveElements(usedBuffers.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a command buffer list");
    return VK_NULL_HANDLE;
  }
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  if (freeBuffers.size != 0) {
    buffer = freeBuffers[--freeBuffers.size];
  } else {
    VkCommandBufferAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool;
    info.level = level;
    info.commandBufferCount = 1;
    gVulkan.vkAllocateCommandBuffers(device, &info, &buffer);
  }
  usedBuffers.PushBack(buffer);
  return buffer;
}

void VulkanCommandPool::Reset() {
  // Vulkan requires that the GPU has finished with all buffers of the pool by now. Flags of 0 let
  // the pool keep its memory for the next recording.
  gVulkan.vkResetCommandPool(device, pool, 0);
  if (!freeBuffers.ReserveElements(freeBuffers.size + usedBuffers.size)) {
    // The buffers stay in the used list and are handed out again after the next reset that has room.
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a command buffer list");
    return;
  }
  for (VkCommandBuffer buffer : usedBuffers) freeBuffers.PushBack(buffer);
  usedBuffers.Clear();
}

VulkanCommandBufferSet::VulkanCommandBufferSet(VkDevice setDevice, uint32_t queueFamilyIndex, bool secondaryOnly,
                                               VulkanBufferFactory* factory)
    : uniformRing(kVulkanSetRingCapacity, true, true, false, factory),
      descriptorPools(setDevice),
      device(setDevice),
      primaryPool(setDevice, queueFamilyIndex, VK_COMMAND_BUFFER_LEVEL_PRIMARY),
      secondaryPool(setDevice, queueFamilyIndex, VK_COMMAND_BUFFER_LEVEL_SECONDARY) {
  if (!secondaryOnly) {
    primary = primaryPool.Get();
    current = primary;
  } else {
    current = secondaryPool.Get();
  }
}

// Members go in reverse order: the secondary pool, the primary pool, the descriptor pools, the ring.
VulkanCommandBufferSet::~VulkanCommandBufferSet() = default;

void VulkanCommandBufferSet::ResetAndBegin(VkRenderPass renderPass, VkFramebuffer framebuffer) {
  descriptorPools.ResetPools();
  primaryPool.Reset();
  secondaryPool.Reset();
  // The primary taken in the constructor is kept across resets although its pool now lists it as
  // free; a further primaryPool.Get() would hand out the same buffer. Recording must be back on
  // the primary here, because current is what begins.
  if (primary != VK_NULL_HANDLE) {
    VkCommandBufferBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    gVulkan.vkBeginCommandBuffer(current, &info);
  } else {
    BeginSecondary(renderPass, framebuffer);
  }
}

void VulkanCommandBufferSet::BeginSecondary(VkRenderPass renderPass, VkFramebuffer framebuffer) {
  current = secondaryPool.Get();
  VkCommandBufferInheritanceInfo inheritance = {};
  inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
  inheritance.renderPass = renderPass;
  inheritance.subpass = 0;
  inheritance.framebuffer = framebuffer;
  VkCommandBufferBeginInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // The buffer lies entirely inside a render pass, so the inheritance info has to name the pass,
  // and recording starts in subpass 0.
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
  info.pInheritanceInfo = &inheritance;
  if (current != VK_NULL_HANDLE) gVulkan.vkBeginCommandBuffer(current, &info);
}

VkCommandBuffer VulkanCommandBufferSet::EndSecondary() {
  const VkCommandBuffer ended = current;
  if (ended != VK_NULL_HANDLE) gVulkan.vkEndCommandBuffer(ended);
  // In a secondary-only set this leaves current null until the next begin.
  current = primary;
  return ended;
}

void VulkanCommandBufferSet::EndForSubmit() {
  // Expects any secondary to have been ended already, as only current is closed. A set with a
  // primary keeps it in current; a secondary-only set goes back to null.
  if (current != VK_NULL_HANDLE) gVulkan.vkEndCommandBuffer(current);
  if (primary == VK_NULL_HANDLE) current = primary;
}
