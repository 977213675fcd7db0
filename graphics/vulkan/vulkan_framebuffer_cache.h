// The framebuffer cache's side that images talk to: an image tells it before one of its attachment
// views is destroyed, so that framebuffers made with the view are dropped with it. Images hold a
// null cache until render passes exist.
#pragma once

#include "graphics/vulkan/vulkan_headers.h"

class VulkanFramebufferCache {
 public:
  virtual ~VulkanFramebufferCache() = default;
  virtual void OnImageViewDestroyed(VkImageView view) = 0;
};
