/*
 * Creates, describes and releases the images behind a render surface. A surface draws into an
 * image of its own, a swap-chain image or a texture's image, and most queries look for them in
 * that order. A multisampled colour surface can have two at once: its own image is drawn into, and
 * the texture or swap-chain image receives the resolve. InitVulkanRenderSurface comes first, then
 * a create or bind call, and ReleaseSurface drops the storage. The format, sample count and
 * resolve answers given here feed the render-pass key, so they must agree with the views handed
 * out.
 */
#include "graphics/vulkan/vulkan_render_surface.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_image_transfers.h"
#include "graphics/vulkan/vulkan_swap_chain.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// Vulkan's sample flags have the same value as the count they stand for, so a rounded count can be
// cast directly.
VkSampleCountFlagBits SampleBits(int32_t samples) {
  return static_cast<VkSampleCountFlagBits>(RoundSampleCount(samples));
}

// The pointer is cleared, so a second call, or a call on a surface without its own image, does
// nothing.
void ReleaseOwnImage(VulkanRenderSurface& surface) {
  if (surface.ownImage == nullptr) return;
  ReleaseResource(surface.ownImage);
  surface.ownImage = nullptr;
}

// A depth surface may also have a swap chain set, but it does not draw into the chain's colour
// images, hence the second test.
bool IsColorOfSwapChain(const VulkanRenderSurface& surface) {
  return surface.swapChain != nullptr && surface.color != 0;
}

// Brings the image into the layout that CreateRenderPass declares for it, since the pass itself
// will not change the layout. The transition goes into commandBuffer, so the view must be
// requested before the render pass begins.
VkImageView GetOwnImageView(const VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                            int32_t slice) {
  VulkanImage& image = *surface.ownImage;
  image.MarkUsed();
  if ((image.usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
    if (image.layout != VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
      image.TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    }
  } else if ((image.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0 &&
             image.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
    image.TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  }
  return image.GetView(false, face, slice, 0);
}
}  // namespace

// Overwrites every pointer without releasing anything, so a surface that still holds storage must
// go through ReleaseSurface first.
void InitVulkanRenderSurface(VulkanRenderSurface& surface, bool color) {
  std::memset(static_cast<void*>(&surface), 0, sizeof surface);
  surface.samples = 1;
  surface.dimension = kVulkanImage2D;
  surface.color = color ? 1 : 0;
}

// Sizes below 1 become 1, as Vulkan rejects empty images. The depth field depends on the
// dimension: 64x64 with depth 8 gives extent 64x64x8 and one layer for a 3D image, but 64x64x1 and
// eight layers for an array. A cube has six layers whatever its depth.
void GetSurfaceExtent(const VulkanRenderSurface& surface, VkExtent3D* extent, int32_t* layers) {
  const uint32_t width = static_cast<uint32_t>(surface.width > 0 ? surface.width : 1);
  const uint32_t height = static_cast<uint32_t>(surface.height > 0 ? surface.height : 1);
  const int32_t depth = surface.depth > 0 ? surface.depth : 1;
  *extent = {width, height, 1};
  *layers = 1;
  switch (surface.dimension) {
    case kVulkanImage3D: extent->depth = static_cast<uint32_t>(depth); break;
    case kVulkanImageCube: *layers = 6; break;
    case kVulkanImage2DArray: *layers = depth; break;
    default: break;
  }
}

// Rounds up to a power of two between 1 and 64: 3 becomes 4, 100 becomes 64, and zero or negative
// counts become 1.
int32_t RoundSampleCount(int32_t n) {
  if (n <= 1) return 1;
  int32_t rounded = 2;
  while (rounded < n && rounded < 64) rounded *= 2;
  return rounded;
}

// On failure the surface may already point to a texture, which ReleaseSurface then cleans up.
bool CreateColorSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                        int32_t renderTextureFormat) {
  // Having no colour storage is a valid outcome here, not a failure. HasSurfaceStorage can then
  // report false, and BuildRenderPassKey skips the target.
  if (renderTextureFormat == kVulkanRenderTextureDepthFormat ||
      renderTextureFormat == kVulkanRenderTextureShadowMapFormat || (surface.flags & kVulkanSurfaceNoStorage) != 0) {
    return true;
  }
  VkExtent3D extent;
  int32_t layers;
  GetSurfaceExtent(surface, &extent, &layers);
  const int32_t mips = (surface.flags & kVulkanSurfaceMipMapped) != 0
                           ? CalculateMipCount(static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height),
                                               static_cast<int32_t>(extent.depth))
                           : 1;
  const bool srgb = (surface.flags & kVulkanSurfaceSrgb) != 0;
  const bool randomWrite = (surface.flags & kVulkanSurfaceRandomWrite) != 0;
  VulkanImage* target = nullptr;
  if (surface.textureId != 0) {
    surface.texture = manager.GetOrCreateTexture(surface.textureId);
    if (surface.texture == nullptr) return false;
    surface.texture->CreateColorTarget(commandBuffer, surface.dimension, layers, extent, renderTextureFormat, srgb, mips,
                                       randomWrite);
    target = surface.texture->image;
    if (target == nullptr) return false;
  }
  // A surface without a texture needs an image to draw into. A multisampled one needs it even with
  // a texture, because the texture then only receives the resolve.
  if (surface.textureId == 0 || surface.samples > 1) {
    VulkanImage* own = manager.CreateColorTargetImage(surface.dimension, layers, extent, renderTextureFormat, srgb, mips,
                                                      randomWrite ? static_cast<uint32_t>(VK_IMAGE_USAGE_STORAGE_BIT) : 0u,
                                                      SampleBits(surface.samples));
    if (own == nullptr) return false;
    own->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    own->MarkUsed();
    surface.ownImage = own;
    target = own;
  }
  // Clears the image that passes draw into, so a first pass that loads does not read undefined
  // contents. When there is both a texture and a multisample image, that is the multisample image.
  ClearColorImage(*target, commandBuffer, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}});
  return true;
}

bool CreateDepthSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                        int32_t depthKind) {
  if ((surface.flags & kVulkanSurfaceNoStorage) != 0) return true;
  VkExtent3D extent;
  int32_t layers;
  GetSurfaceExtent(surface, &extent, &layers);
  VulkanImage* target = nullptr;
  // Unlike colour, depth uses either the texture's image or one of its own, not both.
  if (surface.textureId != 0) {
    surface.texture = manager.GetOrCreateTexture(surface.textureId);
    if (surface.texture == nullptr) return false;
    surface.texture->CreateDepthTarget(commandBuffer, surface.dimension, layers, extent, depthKind,
                                       (surface.flags & kVulkanSurfaceShadowCompare) != 0 ? 0 : 1);
    target = surface.texture->image;
  } else {
    VulkanImage* own =
        manager.CreateDepthTargetImage(surface.dimension, layers, extent, depthKind, 0, SampleBits(surface.samples));
    if (own != nullptr) {
      own->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
      own->MarkUsed();
    }
    surface.ownImage = own;
    target = own;
  }
  // One check covers both branches: a texture that got no image and an own image that could not be
  // created.
  if (target == nullptr) return false;
  ClearDepthStencilImage(*target, commandBuffer, 0.0f, 0);
  return true;
}

// Can be called again for a new size or sample count, because the old storage is released first. A
// depthKind of 0 succeeds without an image; the surface then reports an undefined format and
// BuildRenderPassKey adds no depth attachment.
bool SetupBackBufferDepth(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                          int32_t width, int32_t height, int32_t depthKind, int32_t samples) {
  ReleaseSurface(surface);
  surface.width = width;
  surface.height = height;
  surface.samples = samples;
  return depthKind != 0 ? CreateDepthSurface(surface, commandBuffer, manager, depthKind) : true;
}

// Points the surface at one swap-chain image and takes its size and sample count from the chain.
// The surface's own multisample image is released and made anew on each call, so views taken from
// it earlier must not be used afterwards.
void BindBackBufferColor(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanImageManager& manager,
                         int32_t imageIndex) {
  ReleaseOwnImage(surface);
  if (surface.swapChain == nullptr) return;
  const VulkanSwapChain& chain = *surface.swapChain;
  surface.samples = chain.windowParams.samples > 1 ? chain.windowParams.samples : 1;
  surface.width = static_cast<int32_t>(chain.width);
  surface.height = static_cast<int32_t>(chain.height);
  VulkanImage* image = chain.GetImage(imageIndex);
  if (image == nullptr) return;
  if (surface.samples > 1) {
    // Made to match the swap-chain image apart from the sample count, since Vulkan requires a
    // resolve's source and target to have the same format.
    surface.ownImage = manager.CreateImageLike(*image, SampleBits(surface.samples));
    // A multisample image is cleared once, so that its first pass never reads undefined contents.
    if (surface.ownImage != nullptr) {
      ClearColorImage(*surface.ownImage, commandBuffer, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}});
    }
  }
  // GetSurfaceView and GetResolveView return the swap-chain image's view without a transition, so
  // the layout the pass expects has to be set here.
  image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// Leaves the size, flags and textureId as they were, so the surface can be given storage again.
// The swap chain is only forgotten, not destroyed.
void ReleaseSurface(VulkanRenderSurface& surface) {
  if (surface.texture != nullptr) {
    VulkanImageManager* manager = surface.texture->manager;
    // The manager destroys by id, so this route is taken only if the id still leads to this very
    // texture. Otherwise another texture registered under the id would be destroyed, and this one
    // is released and deleted directly.
    if (surface.textureId != 0 && manager != nullptr && manager->FindTexture(surface.textureId) == surface.texture) {
      manager->DestroyTexture(surface.textureId);
    } else {
      surface.texture->Release();
      DeleteTagged(surface.texture, kMemoryTagDeviceObject);
      if (surface.textureId != 0) TextureHandleMap::Remove(surface.textureId);
    }
    surface.texture = nullptr;
  }
  ReleaseOwnImage(surface);
  surface.swapChain = nullptr;
}

// The surface's own image comes first because it is the one drawn into. VK_FORMAT_UNDEFINED is 0,
// which CreateRenderPass takes as an unused attachment.
VkFormat GetSurfaceFormat(const VulkanRenderSurface& surface) {
  if (surface.ownImage != nullptr) return surface.ownImage->format;
  if (IsColorOfSwapChain(surface)) return surface.swapChain->surfaceFormat;
  if (surface.texture != nullptr && surface.texture->image != nullptr) return surface.texture->image->format;
  return VK_FORMAT_UNDEFINED;
}

// A swap-chain surface without its own image falls through to a single layer; GetSurfaceMips does
// the same for mips.
int32_t GetSurfaceLayers(const VulkanRenderSurface& surface) {
  if (surface.ownImage != nullptr) return surface.ownImage->layers;
  if (surface.texture != nullptr && surface.texture->image != nullptr) return surface.texture->image->layers;
  return 1;
}

int32_t GetSurfaceMips(const VulkanRenderSurface& surface) {
  if (surface.ownImage != nullptr) return surface.ownImage->mips;
  if (surface.texture != nullptr && surface.texture->image != nullptr) return surface.texture->image->mips;
  return 1;
}

// The imageIndex matters only when the surface has a swap chain and no image of its own.
VulkanImage* GetSurfaceImage(const VulkanRenderSurface& surface, int32_t imageIndex) {
  if (surface.ownImage != nullptr) return surface.ownImage;
  if (surface.swapChain != nullptr) return surface.swapChain->GetImage(imageIndex);
  return surface.texture != nullptr ? surface.texture->image : nullptr;
}

VulkanImage* GetSurfaceImageMarkUsed(const VulkanRenderSurface& surface, int32_t imageIndex) {
  VulkanImage* image = GetSurfaceImage(surface, imageIndex);
  if (image != nullptr) image->MarkUsed();
  return image;
}

// Returns the view of the image that is drawn into, or null if there is none. The imageIndex
// counts only for swap-chain images and mip only for textures; the surface's own image ignores
// both.
VkImageView GetSurfaceView(const VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                           int32_t slice, int32_t imageIndex, int32_t mip) {
  if (surface.ownImage != nullptr) return GetOwnImageView(surface, commandBuffer, face, slice);
  if (IsColorOfSwapChain(surface)) {
    VulkanImage* image = surface.swapChain->GetImage(imageIndex);
    return image != nullptr ? image->defaultView : VK_NULL_HANDLE;
  }
  if (surface.texture != nullptr) return surface.texture->GetAttachmentView(commandBuffer, face, slice, mip);
  return VK_NULL_HANDLE;
}

// Returns the single-sample target that GetSurfaceView passes over in favour of the multisample
// image. With one sample there is nothing to resolve, so the result is null.
VkImageView GetResolveView(const VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                           int32_t slice, int32_t imageIndex, int32_t mip) {
  if (surface.samples <= 1) return VK_NULL_HANDLE;
  if (IsColorOfSwapChain(surface)) {
    VulkanImage* image = surface.swapChain->GetImage(imageIndex);
    return image != nullptr ? image->defaultView : VK_NULL_HANDLE;
  }
  if (surface.texture != nullptr) return surface.texture->GetAttachmentView(commandBuffer, face, slice, mip);
  return VK_NULL_HANDLE;
}

// Sets the resolve bit in the render-pass key. It must hold in the same cases in which
// GetResolveView looks for a target, or the pass would declare a different number of attachments
// than there are views.
bool NeedsResolve(const VulkanRenderSurface& surface) {
  return surface.samples >= 2 && (IsColorOfSwapChain(surface) || surface.texture != nullptr);
}

// Names a single object, the first one found; for a swap chain that is its image 0.
void SetSurfaceDebugName(const VulkanRenderSurface& surface, const char* name) {
  if (surface.ownImage != nullptr) {
    surface.ownImage->SetDebugName(name);
  } else if (surface.swapChain != nullptr && surface.swapChain->GetImage(0) != nullptr) {
    surface.swapChain->GetImage(0)->SetDebugName(name);
  } else if (surface.texture != nullptr) {
    surface.texture->SetDebugName(name);
  }
}

// A swap chain counts as storage even before one of its images has been bound.
bool HasSurfaceStorage(const VulkanRenderSurface& surface) {
  return surface.texture != nullptr || surface.ownImage != nullptr || surface.swapChain != nullptr;
}
