/*
 * Replaces three entries of the gVulkan table with hooks that append each call's arguments to
 * static lists and forward to the pointers saved at construction; the destructor puts those
 * pointers back. Saved pointers and lists belong to the whole program, so only one capture may
 * live at a time: a second would save the hooks as the commands to forward to, and they would call
 * themselves. The lists keep their contents after the destructor, until the next capture empties
 * them.
 */
#include "graphics/vulkan/tests/vulkan_render_pass_capture.h"

namespace {
PFN_vkCreateRenderPass gCreate;
PFN_vkCmdBeginRenderPass gBegin;
PFN_vkCmdClearAttachments gClear;

VKAPI_ATTR VkResult VKAPI_CALL CaptureCreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
  // Runs first because the driver writes *pass, the handle under which the attachments are filed.
  const VkResult result = gCreate(device, info, allocator, pass);
  RenderPassCapture::Created().push_back(
      {*pass, std::vector<VkAttachmentDescription>(info->pAttachments, info->pAttachments + info->attachmentCount)});
  return result;
}

VKAPI_ATTR void VKAPI_CALL CaptureClearAttachments(VkCommandBuffer commands, uint32_t count,
                                                   const VkClearAttachment* attachments, uint32_t rectCount,
                                                   const VkClearRect* rects) {
  RenderPassCapture::ClearCounts().push_back(count);
  // Rectangles of successive calls are joined in one list, while ClearCounts gains one entry per
  // call.
  for (uint32_t i = 0; i < rectCount; ++i) RenderPassCapture::ClearRects().push_back(rects[i]);
  gClear(commands, count, attachments, rectCount, rects);
}

VKAPI_ATTR void VKAPI_CALL CaptureBeginRenderPass(VkCommandBuffer commands, const VkRenderPassBeginInfo* info,
                                                  VkSubpassContents contents) {
  // The clear values are copied because the caller's array need only live for this call; a count
  // of 0 gives an empty list.
  RenderPassCapture::Begun().push_back(
      {info->renderPass, info->renderArea.extent,
       std::vector<VkClearValue>(info->pClearValues, info->pClearValues + info->clearValueCount)});
  gBegin(commands, info, contents);
}
}  // namespace

RenderPassCapture::RenderPassCapture() {
  Created().clear();
  Begun().clear();
  ClearRects().clear();
  ClearCounts().clear();
  // The current pointers must be saved before the hooks overwrite them below.
  gCreate = gVulkan.vkCreateRenderPass;
  gBegin = gVulkan.vkCmdBeginRenderPass;
  gClear = gVulkan.vkCmdClearAttachments;
  gVulkan.vkCreateRenderPass = &CaptureCreateRenderPass;
  gVulkan.vkCmdBeginRenderPass = &CaptureBeginRenderPass;
  gVulkan.vkCmdClearAttachments = &CaptureClearAttachments;
}

RenderPassCapture::~RenderPassCapture() {
  gVulkan.vkCreateRenderPass = gCreate;
  gVulkan.vkCmdBeginRenderPass = gBegin;
  gVulkan.vkCmdClearAttachments = gClear;
}

// The result points into the Created list, so a later pass creation or a new capture can
// invalidate it. An attachment index past the end of the pass also gives null.
const VkAttachmentDescription* RenderPassCapture::FindCreated(VkRenderPass pass, size_t attachment) {
  for (const CreatedPass& created : Created()) {
    if (created.pass == pass && attachment < created.attachments.size()) return &created.attachments[attachment];
  }
  return nullptr;
}

std::vector<CreatedPass>& RenderPassCapture::Created() {
  static std::vector<CreatedPass> passes;
  return passes;
}
std::vector<BegunPass>& RenderPassCapture::Begun() {
  static std::vector<BegunPass> passes;
  return passes;
}
std::vector<VkClearRect>& RenderPassCapture::ClearRects() {
  static std::vector<VkClearRect> rects;
  return rects;
}
std::vector<uint32_t>& RenderPassCapture::ClearCounts() {
  static std::vector<uint32_t> counts;
  return counts;
}
