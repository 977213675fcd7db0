// The tests' capture of render-pass commands: vkCreateRenderPass, vkCmdBeginRenderPass and
// vkCmdClearAttachments replaced (over what gVulkan holds, normally the recording wrapper) by
// commands that keep what they were given and then run the driver's.
#pragma once

#include <vector>

#include "graphics/vulkan/vulkan_entry_points.h"

struct CreatedPass {
  VkRenderPass pass;
  std::vector<VkAttachmentDescription> attachments;
};
struct BegunPass {
  VkRenderPass pass;
  VkExtent2D extent;
  std::vector<VkClearValue> values;
};

class RenderPassCapture {
 public:
  RenderPassCapture();
  ~RenderPassCapture();
  RenderPassCapture(const RenderPassCapture&) = delete;
  RenderPassCapture& operator=(const RenderPassCapture&) = delete;

  // The description of one attachment of a pass created while the capture lived; null when none.
  static const VkAttachmentDescription* FindCreated(VkRenderPass pass, size_t attachment);
  static std::vector<CreatedPass>& Created();
  static std::vector<BegunPass>& Begun();
  static std::vector<VkClearRect>& ClearRects();
  static std::vector<uint32_t>& ClearCounts();  // attachments of each vkCmdClearAttachments
};
