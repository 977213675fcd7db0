/*
 * Turns a set of render targets into a compact key, and that key into a Vulkan render pass with
 * one subpass. BuildRenderPassKey packs the bound surfaces, CreateRenderPass works from the key
 * alone, and RenderPassCache::GetOrCreate keeps the results in an array sorted by
 * CompareRenderPassKeys. Setups with equal keys share one pass, so whatever changes the pass has
 * to be in the key. A pass ends in the layouts it starts in, so the images must already be in
 * those layouts when it begins.
 */
#include "graphics/vulkan/vulkan_render_pass.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_render_surface.h"

namespace {
// Finds the smallest power of two that reaches the count: 1 gives 0, 3 and 4 give 2. The cap of 6
// stands for 64 samples and keeps the result within the entry's three sample bits.
int Log2(int32_t samples) {
  int log = 0;
  while (log < 6 && (1 << log) < samples) ++log;
  return log;
}

void AppendEntry(RenderPassKey& key, int index, const VulkanRenderSurface& surface, uint8_t loadAction,
                 uint8_t storeAction, uint8_t stencilLoadAction) {
  uint8_t* entry = key.Entry(index);
  entry[0] = static_cast<uint8_t>(GetSurfaceFormat(surface));
  // Four samples give 2 here; a resolve adds 0x08 and a render texture 0x10, making 0x1A. Describe
  // masks the low bits and gets back 1 << 2 = 4 samples.
  entry[1] = static_cast<uint8_t>(Log2(RoundSampleCount(surface.samples)));
  if (NeedsResolve(surface)) entry[1] |= kRenderPassResolved;
  if (surface.textureId != 0) entry[1] |= kRenderPassRenderTexture;
  // Each operation fits in two bits: load is 0, clear 1, don't care 2. Loading depth, clearing
  // stencil and discarding the result gives 0 | (1 << 2) | 0x10 = 0x14.
  entry[2] = static_cast<uint8_t>(GetLoadOp(loadAction) | (GetLoadOp(stencilLoadAction) << 2));
  if (storeAction == kVulkanStoreActionDontCare) entry[2] |= kRenderPassStoreDontCare;
}

VkAttachmentDescription Describe(const uint8_t* entry, VkImageLayout layout) {
  VkAttachmentDescription description = {};
  description.format = static_cast<VkFormat>(entry[0]);
  description.samples = static_cast<VkSampleCountFlagBits>(1u << (entry[1] & kRenderPassSampleBits));
  description.loadOp = static_cast<VkAttachmentLoadOp>(entry[2] & kRenderPassLoadBits);
  // The key has no separate store bit for stencil, so depth and stencil are kept or discarded
  // together.
  const VkAttachmentStoreOp store =
      (entry[2] & kRenderPassStoreDontCare) != 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
  description.storeOp = store;
  description.stencilLoadOp = static_cast<VkAttachmentLoadOp>((entry[2] & kRenderPassStencilLoadBits) >> 2);
  description.stencilStoreOp = store;
  // Equal initial and final layouts mean the pass makes no lasting layout change. With a load
  // operation of LOAD, a wrong layout here would put the old contents at risk.
  description.initialLayout = layout;
  description.finalLayout = layout;
  return description;
}
}  // namespace

// Gives the strict order that the cache's binary search depends on. The first test counts colours
// only, so two colours with depth sort before three colours without it.
int CompareRenderPassKeys(const RenderPassKey& a, const RenderPassKey& b) {
  if (a.ColorCount() != b.ColorCount()) return a.ColorCount() < b.ColorCount() ? -1 : 1;
  if (a.HasDepth() != b.HasDepth()) return a.HasDepth() ? 1 : -1;
  // The slice is stored low byte first, so it is rebuilt before comparing. Byte by byte, slice 256
  // (00 01) would sort before slice 1 (01 00).
  const uint16_t sliceA = static_cast<uint16_t>(a.bytes[2] | (a.bytes[3] << 8));
  const uint16_t sliceB = static_cast<uint16_t>(b.bytes[2] | (b.bytes[3] << 8));
  if (sliceA != sliceB) return sliceA < sliceB ? -1 : 1;
  if (a.bytes[1] != b.bytes[1]) return a.bytes[1] < b.bytes[1] ? -1 : 1;
  // This also covers entry bytes that no attachment uses, so they have to be equal in equal keys.
  const int compared = std::memcmp(a.bytes + 4, b.bytes + 4, kRenderPassKeySize - 4);
  return compared < 0 ? -1 : (compared > 0 ? 1 : 0);
}

// Equality goes through the ordering, so the search and the final match in GetOrCreate cannot
// disagree.
bool operator==(const RenderPassKey& a, const RenderPassKey& b) { return CompareRenderPassKeys(a, b) == 0; }

uint8_t GetLoadOp(uint8_t loadAction) {
  if (loadAction == kVulkanLoadActionClear) return VK_ATTACHMENT_LOAD_OP_CLEAR;
  if (loadAction == kVulkanLoadActionDontCare) return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  // Any other value loads, which preserves what the target holds.
  return VK_ATTACHMENT_LOAD_OP_LOAD;
}

RenderPassKey BuildRenderPassKey(const RenderTargetSetup& setup, uint32_t clearMask) {
  RenderPassKey key;
  // Unused bytes take part in the comparison, so they must be zero for the same targets to give
  // the same key.
  std::memset(&key, 0, sizeof key);
  int count = 0;
  const int colorCount = setup.colorCount < kMaxColorSurfaces ? setup.colorCount : kMaxColorSurfaces;
  for (int i = 0; i < colorCount; ++i) {
    const VulkanRenderSurface* surface = AsVulkanSurface(setup.color[i]);
    // Targets without storage leave no gap: if only slots 0 and 2 have storage, they become
    // entries 0 and 1. The pending actions are still read with the original index i.
    if (surface == nullptr || !HasSurfaceStorage(*surface)) continue;
    const uint8_t load = (clearMask & kVulkanClearColor) != 0 ? kVulkanLoadActionClear : setup.colorPendingFirst[i];
    // Colour has no stencil, so a constant action keeps otherwise equal keys from differing.
    AppendEntry(key, count++, *surface, load, setup.colorPendingSecond[i], kVulkanLoadActionLoad);
  }
  key.bytes[0] = static_cast<uint8_t>(count);
  const VulkanRenderSurface* depth = AsVulkanSurface(setup.depth);
  // Depth goes after the last colour, so one of the nine entries must still be free. A surface
  // with no image reports an undefined format and is left out.
  if (depth != nullptr && depth->color == 0 && GetSurfaceFormat(*depth) != VK_FORMAT_UNDEFINED &&
      count < kRenderPassKeyMaxAttachments) {
    const uint8_t load = (clearMask & kVulkanClearDepth) != 0 ? kVulkanLoadActionClear : setup.depthPending[0];
    const uint8_t stencilLoad = (clearMask & kVulkanClearStencil) != 0 ? kVulkanLoadActionClear : load;
    AppendEntry(key, count, *depth, load, setup.depthPending[1], stencilLoad);
    key.bytes[0] |= kRenderPassHasDepth;
  }
  key.bytes[1] = static_cast<uint8_t>(setup.cubeFace);
  key.bytes[2] = static_cast<uint8_t>(setup.depthSlice);
  key.bytes[3] = static_cast<uint8_t>(setup.depthSlice >> 8);
  return key;
}

VkRenderPass CreateRenderPass(VkDevice device, const RenderPassKey& key) {
  if (key.AttachmentCount() == 0) return VK_NULL_HANDLE;
  // Twice the entry limit, because each colour may bring a resolve target. Two resolved colours
  // with depth are numbered colour 0, resolve 1, colour 2, resolve 3, depth 4; a framebuffer for
  // this pass must list its views in that order.
  VkAttachmentDescription attachments[2 * kRenderPassKeyMaxAttachments] = {};
  VkAttachmentReference colors[kRenderPassKeyMaxAttachments];
  VkAttachmentReference resolves[kRenderPassKeyMaxAttachments];
  VkAttachmentReference depth = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
  uint32_t attachmentCount = 0;
  bool anyResolve = false;
  const int colorCount = key.ColorCount();
  for (int i = 0; i < colorCount; ++i) {
    const uint8_t* entry = key.Entry(i);
    const bool renderTexture = (entry[1] & kRenderPassRenderTexture) != 0;
    const bool resolved = (entry[1] & kRenderPassResolved) != 0;
    const VkImageLayout ownLayout =
        renderTexture ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The multisample image of a resolved attachment is the device's own, never the texture.
    const VkImageLayout layout = resolved ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : ownLayout;
    // Once the resolve array is passed, Vulkan reads one element for each colour, so colours that
    // do not resolve need an explicit unused reference.
    resolves[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    // Format 0 is VK_FORMAT_UNDEFINED. The slot stays as an unused reference, so later colours
    // keep their shader output locations.
    if (entry[0] == 0) {
      colors[i] = {VK_ATTACHMENT_UNUSED, layout};
      continue;
    }
    colors[i] = {attachmentCount, layout};
    attachments[attachmentCount++] = Describe(entry, layout);
    if (resolved) {
      // The resolve target takes the texture's or swap-chain image's own layout, while the
      // multisample image stays in the colour attachment layout.
      VkAttachmentDescription resolve = Describe(entry, ownLayout);
      resolve.samples = VK_SAMPLE_COUNT_1_BIT;
      // The resolve overwrites the rendered area, so loading the old contents would be wasted
      // work.
      resolve.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      resolve.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      resolve.storeOp = (entry[2] & kRenderPassResolveStoreDontCare) != 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE
                                                                           : VK_ATTACHMENT_STORE_OP_STORE;
      resolve.stencilStoreOp = resolve.storeOp;
      resolves[i] = {attachmentCount, ownLayout};
      attachments[attachmentCount++] = resolve;
      anyResolve = true;
    }
  }
  if (key.HasDepth()) {
    const uint8_t* entry = key.Entry(colorCount);
    const VkImageLayout layout = (entry[1] & kRenderPassRenderTexture) != 0
                                     ? VK_IMAGE_LAYOUT_GENERAL
                                     : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    if (entry[0] != 0) {
      depth = {attachmentCount, layout};
      attachments[attachmentCount++] = Describe(entry, layout);
    }
  }
  VkSubpassDescription subpass = {};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = static_cast<uint32_t>(colorCount);
  subpass.pColorAttachments = colors;
  subpass.pResolveAttachments = anyResolve ? resolves : nullptr;
  subpass.pDepthStencilAttachment = &depth;
  // What the pass writes is seen by every later command that reads it: a render texture stays in
  // the general layout its passes leave it in, so sampling it afterwards needs no layout change and
  // makes no barrier of its own. Without this dependency nothing orders a later pass's shader reads
  // after the attachment writes (the validation layer's synchronisation checks report the hazard).
  VkSubpassDependency written = {};
  written.srcSubpass = 0;
  written.dstSubpass = VK_SUBPASS_EXTERNAL;
  // Depth and stencil may be written in the early or the late fragment tests, so both stages are
  // waited on.
  written.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  written.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  written.dstStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  written.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  VkRenderPassCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = attachmentCount;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &written;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateRenderPass(device, &info, nullptr, &renderPass);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateRenderPass");
    return VK_NULL_HANDLE;
  }
  return renderPass;
}

RenderPassCache::RenderPassCache(VkDevice cacheDevice) : device_(cacheDevice) { entries_.tag = kMemoryTagDeviceObject; }

// Takes no lock, so no other thread may still be using the cache, and the device must still exist.
RenderPassCache::~RenderPassCache() {
  for (const Entry& entry : entries_) {
    if (entry.renderPass != VK_NULL_HANDLE) gVulkan.vkDestroyRenderPass(device_, entry.renderPass, nullptr);
  }
  entries_.FreeStorage();
}

VkRenderPass RenderPassCache::GetOrCreate(const RenderPassKey& key) {
  if (key.AttachmentCount() == 0) return VK_NULL_HANDLE;
  // Held through creation as well, so two threads asking for the same new key cannot both create a
  // pass.
  MutexLock lock(mutex_);
  size_t low = 0;
  size_t high = entries_.size;
  // Narrows to the first entry not less than the key, which is also where a new one belongs. With
  // A and C stored and B wanted, C moves high to 1, A moves low to 1, and B is inserted between
  // them.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (CompareRenderPassKeys(entries_[middle].key, key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < entries_.size && entries_[low].key == key) {
    Entry& found = entries_[low];
    // A failed creation stays in the array as a null pass, so the retry fills the existing entry
    // instead of adding a duplicate.
    if (found.renderPass == VK_NULL_HANDLE) found.renderPass = CreateRenderPass(device_, key);
    return found.renderPass;
  }
  const VkRenderPass created = CreateRenderPass(device_, key);
  if (entries_.Insert(low, Entry{key, created}) == nullptr) {
    // A pass that cannot be kept is not handed out: nothing would destroy it.
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the render-pass cache");
    if (created != VK_NULL_HANDLE) gVulkan.vkDestroyRenderPass(device_, created, nullptr);
    return VK_NULL_HANDLE;
  }
  return created;
}

// Counts entries, including those whose pass is still null.
size_t RenderPassCache::Size() {
  MutexLock lock(mutex_);
  return entries_.size;
}
