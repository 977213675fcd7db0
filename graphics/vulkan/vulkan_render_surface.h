// VulkanRenderSurface: a colour or depth surface the engine binds as a target, with the Vulkan
// images behind it: the render texture's VulkanTexture, an image of its own when the surface is
// multisampled or has no texture (and the back-buffer depth), and for the back-buffer colour surface
// the swap chain whose current image is the target. Render passes ask these functions for formats,
// sample counts and views; the surfaces record no render pass themselves.
#pragma once

#include <cstdint>

#include "graphics/device/render_surface.h"
#include "graphics/vulkan/vulkan_headers.h"

class VulkanImage;
class VulkanImageManager;
class VulkanSwapChain;
class VulkanTexture;

// The creator's flag bits the back-end reads.
constexpr uint32_t kVulkanSurfaceMipMapped = 0x2;
constexpr uint32_t kVulkanSurfaceSrgb = 0x4;
constexpr uint32_t kVulkanSurfaceShadowCompare = 0x8;
constexpr uint32_t kVulkanSurfaceRandomWrite = 0x10;
constexpr uint32_t kVulkanSurfaceNoStorage = 0x40;
constexpr uint32_t kVulkanSurfaceAutoMips = 0x80;

// Load actions (pending[0]) and store actions (pending[1]) of a surface and of a target setup.
constexpr uint8_t kVulkanLoadActionLoad = 0;
constexpr uint8_t kVulkanLoadActionClear = 1;
constexpr uint8_t kVulkanLoadActionDontCare = 2;
constexpr uint8_t kVulkanStoreActionStore = 0;
constexpr uint8_t kVulkanStoreActionDontCare = 1;

// The render-texture formats that are depth formats, which a colour surface leaves alone.
constexpr int32_t kVulkanRenderTextureDepthFormat = 1;
constexpr int32_t kVulkanRenderTextureShadowMapFormat = 3;

class VulkanRenderSurface : public RenderSurface {
 public:
  VulkanTexture* texture;  // the render texture's binding; null for back buffers
  VulkanImage* ownImage;   // multisampled, texture-less, back-buffer depth or multisampled back-buffer colour
  VulkanSwapChain* swapChain;  // back-buffer surfaces; the colour one targets the current image
};

inline VulkanRenderSurface* AsVulkanSurface(RenderSurface* surface) {
  return static_cast<VulkanRenderSurface*>(surface);
}
inline const VulkanRenderSurface* AsVulkanSurface(const RenderSurface* surface) {
  return static_cast<const VulkanRenderSurface*>(surface);
}

// Clears the record, then samples 1 and dimension 2D.
void InitVulkanRenderSurface(VulkanRenderSurface& surface, bool color);

// The extent of the surface's image and its layer count by dimension.
void GetSurfaceExtent(const VulkanRenderSurface& surface, VkExtent3D* extent, int32_t* layers);
// The next power of two at or above n, at most 64; 1 for n <= 1.
int32_t RoundSampleCount(int32_t n);

// The surface's storage, cleared once (colour to transparent black, depth to 0 and stencil 0). False
// (reported) when an image cannot be made; nothing for depth formats on a colour surface or a
// surface without storage.
bool CreateColorSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                        int32_t renderTextureFormat);
bool CreateDepthSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                        int32_t depthKind);
// Releases the surface, stores the size and samples and makes the depth image (depth kind 0: none).
bool SetupBackBufferDepth(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                          int32_t width, int32_t height, int32_t depthKind, int32_t samples);
// Follows the swap chain's image at the index: the sample count of its window, a multisample image
// of its own when that is above 1, and the swap-chain image moved to COLOR_ATTACHMENT_OPTIMAL.
void BindBackBufferColor(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                         int32_t imageIndex);
void ReleaseSurface(VulkanRenderSurface& surface);

VkFormat GetSurfaceFormat(const VulkanRenderSurface& surface);
int32_t GetSurfaceLayers(const VulkanRenderSurface& surface);
int32_t GetSurfaceMips(const VulkanRenderSurface& surface);
VulkanImage* GetSurfaceImage(const VulkanRenderSurface& surface, int32_t imageIndex);
VulkanImage* GetSurfaceImageMarkUsed(const VulkanRenderSurface& surface, int32_t imageIndex);
// The view rendered into, and the view the samples resolve into (null without resolve).
VkImageView GetSurfaceView(const VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                           int32_t slice, int32_t imageIndex, int32_t mip);
VkImageView GetResolveView(const VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                           int32_t slice, int32_t imageIndex, int32_t mip);
bool NeedsResolve(const VulkanRenderSurface& surface);
void SetSurfaceDebugName(const VulkanRenderSurface& surface, const char* name);
// True when a texture, an own image or a swap chain stands behind the surface.
bool HasSurfaceStorage(const VulkanRenderSurface& surface);
