/*
 * Finds or builds framebuffers by value: a render target setup is boiled down to a key, the key is
 * looked up by binary search in a sorted array, and a miss inserts an entry where the search
 * ended. The framebuffer is then created on whichever entry still holds null, so a new entry and
 * one whose creation failed take the same path. Removal goes by image view and closes the gaps in
 * place. Search, insertion and removal rely on the one order that the key comparison defines, and
 * share the array under one mutex.
 */
#include "graphics/vulkan/vulkan_framebuffer_cache.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_render_surface.h"

namespace {
// Compares instead of subtracting, since an unsigned difference wraps: 1 - 2 would come out as a
// large positive number.
template <typename T>
int CompareUnsigned(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

uint64_t HandleBits(VkImageView view) { return reinterpret_cast<uint64_t>(view); }

// Null views are dropped without leaving a gap, so a surface with no resolve view takes one slot
// and the next view moves up.
void AppendView(VulkanFramebufferKey& key, VkImageView view) {
  if (view == VK_NULL_HANDLE || key.attachmentCount >= kFramebufferKeyMaxViews) return;
  key.views[key.attachmentCount++] = view;
}
}  // namespace

int CompareVulkanFramebufferKeys(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b) {
  if (int c = CompareUnsigned(a.attachmentCount, b.attachmentCount); c != 0) return c;
  if (int c = CompareUnsigned(a.width, b.width); c != 0) return c;
  if (int c = CompareUnsigned(a.height, b.height); c != 0) return c;
  // Handles are ordered by their bits. The order has no meaning of its own; it only has to be
  // consistent for the binary search to work.
  if (int c = CompareUnsigned(reinterpret_cast<uint64_t>(a.renderPass), reinterpret_cast<uint64_t>(b.renderPass));
      c != 0) {
    return c;
  }
  // The counts are equal by now, so the one of a serves for both keys; the clamp keeps the loop
  // inside views.
  const uint32_t count = a.attachmentCount < kFramebufferKeyMaxViews ? a.attachmentCount : kFramebufferKeyMaxViews;
  for (uint32_t i = 0; i < count; ++i) {
    if (int c = CompareUnsigned(HandleBits(a.views[i]), HandleBits(b.views[i])); c != 0) return c;
  }
  return CompareUnsigned(a.layers, b.layers);
}

VulkanFramebufferKey BuildVulkanFramebufferKey(VkCommandBuffer commandBuffer, const RenderTargetSetup& setup,
                                   VkRenderPass renderPass, int32_t imageIndex) {
  VulkanFramebufferKey key;
  std::memset(&key, 0, sizeof key);
  key.renderPass = renderPass;
  const int colorCount = setup.colorCount < kMaxColorSurfaces ? setup.colorCount : kMaxColorSurfaces;
  const VulkanRenderSurface* first = colorCount > 0 ? AsVulkanSurface(setup.color[0]) : nullptr;
  const VulkanRenderSurface* depth = AsVulkanSurface(setup.depth);
  const VulkanRenderSurface* sized = first != nullptr ? first : depth;
  // A level outside 1 to 30 shifts by nothing, as shifting a 32-bit value by 32 or more is
  // undefined. At level 3 a 1280 by 720 surface gives 160 by 90; a width of 5 gives 0, which is
  // raised to 1 below.
  const uint32_t shift = setup.mipLevel > 0 && setup.mipLevel < 31 ? static_cast<uint32_t>(setup.mipLevel) : 0;
  if (sized != nullptr) {
    const uint32_t width = static_cast<uint32_t>(sized->width > 0 ? sized->width : 1) >> shift;
    const uint32_t height = static_cast<uint32_t>(sized->height > 0 ? sized->height : 1) >> shift;
    key.width = width > 0 ? width : 1;
    key.height = height > 0 ? height : 1;
  }
  for (int i = 0; i < colorCount; ++i) {
    const VulkanRenderSurface* surface = AsVulkanSurface(setup.color[i]);
    if (surface == nullptr) continue;
    AppendView(key, GetSurfaceView(*surface, commandBuffer, setup.cubeFace, setup.depthSlice, imageIndex,
                                   setup.mipLevel));
    AppendView(key, GetResolveView(*surface, commandBuffer, setup.cubeFace, setup.depthSlice, imageIndex,
                                   setup.mipLevel));
  }
  if (depth != nullptr && depth->color == 0 && GetSurfaceImage(*depth, imageIndex) != nullptr) {
    AppendView(key, GetSurfaceView(*depth, commandBuffer, setup.cubeFace, setup.depthSlice, imageIndex,
                                   setup.mipLevel));
  }
  key.layers = 1;
  // A cube is selected by face, other surfaces by depth slice. The value -1 asks for all layers of
  // the first colour surface; without a colour surface the count stays 1.
  if (first != nullptr) {
    const int32_t layer = first->dimension == kVulkanImageCube ? setup.cubeFace : setup.depthSlice;
    if (layer == -1) key.layers = static_cast<uint32_t>(GetSurfaceLayers(*first));
  }
  return key;
}

VulkanFramebufferCache::VulkanFramebufferCache(VkDevice cacheDevice) : device_(cacheDevice) {
  entries_.tag = kMemoryTagDeviceObject;
}

VulkanFramebufferCache::~VulkanFramebufferCache() {
  for (const Entry& entry : entries_) {
    if (entry.value.framebuffer != VK_NULL_HANDLE) gVulkan.vkDestroyFramebuffer(device_, entry.value.framebuffer, nullptr);
  }
  entries_.FreeStorage();
}

VulkanFramebuffer VulkanFramebufferCache::GetFramebuffer(VkCommandBuffer commandBuffer, const RenderTargetSetup& setup,
                                                         VkRenderPass renderPass, int32_t imageIndex) {
  return GetFramebuffer(BuildVulkanFramebufferKey(commandBuffer, setup, renderPass, imageIndex));
}

VulkanFramebuffer VulkanFramebufferCache::GetFramebuffer(const VulkanFramebufferKey& key) {
  MutexLock lock(mutex_);
  size_t low = 0;
  size_t high = entries_.size;
  // Ends at the first entry not less than the key, which is either the match or the place where
  // inserting keeps the order: among keys 10, 20 and 30, a search for 20 ends at 1 and one for 25
  // at 2.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (CompareVulkanFramebufferKeys(entries_[middle].key, key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low >= entries_.size || CompareVulkanFramebufferKeys(entries_[low].key, key) != 0) {
    Entry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.key = key;
    if (entries_.Insert(low, entry) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the framebuffer cache");
      return VulkanFramebuffer{VK_NULL_HANDLE, key.width, key.height};
    }
  }
  // The reference is taken after the insertion, which may move the storage, and is used under the
  // lock; the caller gets a copy.
  Entry& entry = entries_[low];
  if (entry.value.framebuffer == VK_NULL_HANDLE && key.renderPass != VK_NULL_HANDLE) {
    entry.value.width = key.width;
    entry.value.height = key.height;
    VkFramebufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = key.renderPass;
    info.attachmentCount = key.attachmentCount;
    info.pAttachments = key.views;
    info.width = key.width;
    info.height = key.height;
    info.layers = key.layers;
    const VkResult result = gVulkan.vkCreateFramebuffer(device_, &info, nullptr, &entry.value.framebuffer);
    if (result != VK_SUCCESS) {
      VULKAN_REPORT_FAILURE(result, "vkCreateFramebuffer");
      entry.value.framebuffer = VK_NULL_HANDLE;
    }
  }
  return entry.value;
}

void VulkanFramebufferCache::ForgetView(VkImageView view) {
  if (view == VK_NULL_HANDLE) return;
  MutexLock lock(mutex_);
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size; ++i) {
    const Entry& entry = entries_[i];
    bool uses = false;
    for (uint32_t v = 0; v < entry.key.attachmentCount && v < kFramebufferKeyMaxViews; ++v) {
      uses = uses || entry.key.views[v] == view;
    }
    if (uses) {
      if (entry.value.framebuffer != VK_NULL_HANDLE) {
        gVulkan.vkDestroyFramebuffer(device_, entry.value.framebuffer, nullptr);
      }
      continue;
    }
    // Survivors slide down in their old order, so the array stays sorted: when the second of three
    // entries goes, the third moves to index 1 and the size becomes 2.
    if (kept != i) entries_[kept] = entry;
    ++kept;
  }
  entries_.size = kept;
}

size_t VulkanFramebufferCache::Size() {
  MutexLock lock(mutex_);
  return entries_.size;
}
