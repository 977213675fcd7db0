/*
 * Pairs one image with the sampler used to read it and replaces either while the other's settings
 * carry on. Uploads and target creation copy the current sampler key, release the old image and
 * sampler, then ask the manager for new ones, so filter and wrap settings survive a change of
 * image. The descriptor and view getters move the image to the layout needed and mark it used, so
 * they belong in the recording of the command buffer that uses the result. The image can be null
 * after a failed creation, and the methods here check for that.
 */
#include "graphics/vulkan/vulkan_texture.h"

#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_sampler.h"

VulkanTexture::VulkanTexture(VulkanImageManager* textureManager)
    : manager(textureManager), sampler(textureManager != nullptr ? textureManager->defaultSampler : nullptr) {}

VulkanTexture::~VulkanTexture() { Release(); }

void VulkanTexture::ReleaseOwnSampler() {
  // The default sampler belongs to the manager and is shared, so it is only let go of, never
  // released from here.
  if (sampler != nullptr && sampler != manager->defaultSampler) ReleaseResource(sampler);
  sampler = nullptr;
}

// The key must not be a reference into the current sampler, which is released before the key is
// read; callers pass a local copy. The image is left null for the caller to fill.
void VulkanTexture::ReplaceSampler(const SamplerKey& key) {
  ReleaseResource(image);
  image = nullptr;
  ReleaseOwnSampler();
  sampler = manager->CreateSampler(key);
}

namespace {
SamplerKey CurrentKey(const VulkanSampler* sampler) {
  // The arguments follow the order in SetSamplerState: filter 1, wrap 0, anisotropy 1, no bias, 1
  // mip and shadow mode 2.
  return sampler != nullptr ? sampler->key : MakeSamplerKey(1, 0, 1, 0.0f, 1, 2);
}
}  // namespace

void VulkanTexture::Upload(VkCommandBuffer commandBuffer, int32_t dimension, const VulkanTextureSource& source,
                           const VkExtent3D& extent, int32_t textureFormat, bool srgbFlag, int32_t mipCount) {
  const SamplerKey key = CurrentKey(sampler).WithMipCount(mipCount);
  format = textureFormat;
  srgb = srgbFlag ? 1 : 0;
  ReplaceSampler(key);
  image = manager->CreateTexture(commandBuffer, dimension, source, extent, textureFormat, srgbFlag, mipCount, 0);
}

void VulkanTexture::UpdateRegion(VkCommandBuffer commandBuffer, const VulkanRegionSource& source, int32_t mip,
                                 int32_t x, int32_t y, const VkExtent3D& extent) {
  // Render targets carry format -1 and so take no region updates.
  if (image == nullptr || format == -1) return;
  // Earlier commands may still read the image, so it is replaced rather than written.
  if (image->IsInUse()) {
    // When the region covers the whole of a single-mip image, nothing old has to be kept and a
    // plain upload avoids the copy.
    if (x == 0 && y == 0 && extent.width == image->extent.width && extent.height == image->extent.height &&
        image->mips == 1) {
      // Taken by value because Upload releases the image before it uses the extent, and a
      // reference into it would dangle.
      const VkExtent3D whole = image->extent;
      VulkanTextureSource data;
      data.pixels = source.pixels;
      // Widened before multiplying so that large regions do not overflow 32 bits: a pitch of 4096
      // with 256 rows gives 1048576.
      data.byteCount = static_cast<size_t>(source.rowPitch) * source.rowCount;
      Upload(commandBuffer, kVulkanImage2D, data, whole, format, srgb != 0, 1);
      return;
    }
    // A partial update needs the remaining texels, hence the copy. The old image is released only
    // after the copy succeeded, so a failure leaves the texture as it was.
    VulkanImage* copy = manager->CopyToNewImage(commandBuffer, *image, kVulkanImage2D, format, srgb != 0);
    if (copy == nullptr) return;
    ReleaseResource(image);
    image = copy;
  }
  if (manager->UploadRegion(commandBuffer, *image, source, mip, x, y, extent)) {
    image->TransitionTo(commandBuffer, sampledLayout);
  }
}

void VulkanTexture::CreateColorTarget(VkCommandBuffer commandBuffer, int32_t dimension, int32_t layers,
                                      const VkExtent3D& extent, int32_t renderTextureFormat, bool srgbFlag,
                                      int32_t mipCount, bool randomWrite) {
  // Copied before ReplaceSampler releases the sampler it comes from.
  const SamplerKey key = CurrentKey(sampler).WithMipCount(mipCount);
  format = -1;
  srgb = srgbFlag ? 1 : 0;
  ReplaceSampler(key);
  image = manager->CreateColorTargetImage(dimension, layers, extent, renderTextureFormat, srgbFlag, mipCount,
                                          randomWrite ? 14u : 6u, VK_SAMPLE_COUNT_1_BIT);
  // Sampling uses the same layout as rendering, so GetSampledDescriptor finds nothing to change
  // between the two.
  sampledLayout = VK_IMAGE_LAYOUT_GENERAL;
  if (image != nullptr) image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_GENERAL);
}

void VulkanTexture::CreateDepthTarget(VkCommandBuffer commandBuffer, int32_t dimension, int32_t layers,
                                      const VkExtent3D& extent, int32_t depthKind, int32_t shadowMode) {
  const SamplerKey key = CurrentKey(sampler).WithShadowMode(shadowMode);
  format = -1;
  srgb = 0;
  ReplaceSampler(key);
  image = manager->CreateDepthTargetImage(dimension, layers, extent, depthKind, 4u, VK_SAMPLE_COUNT_1_BIT);
  sampledLayout = VK_IMAGE_LAYOUT_GENERAL;
  if (image != nullptr) image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_GENERAL);
}

void VulkanTexture::SetSamplerState(int32_t filter, int32_t wrap, int32_t anisotropy, float lodBias,
                                    int32_t shadowMode) {
  const SamplerKey key =
      MakeSamplerKey(filter, wrap, anisotropy, lodBias, image != nullptr ? image->mips : 1, shadowMode);
  // An equal key keeps the sampler, so repeated calls with the same settings create nothing.
  if (sampler != nullptr && sampler->key == key) return;
  ReleaseOwnSampler();
  sampler = manager->CreateSampler(key);
}

VkDescriptorImageInfo VulkanTexture::GetSampledDescriptor(VkCommandBuffer commandBuffer, VkPipelineStageFlags stage,
                                                          VulkanSampler* overrideSampler) {
  VkDescriptorImageInfo info = {};
  VulkanSampler* used = overrideSampler != nullptr ? overrideSampler : sampler;
  if (used != nullptr) info.sampler = used->sampler;
  if (sampler != nullptr) sampler->MarkUsed();
  // Without an image the caller gets a sampler with a null view.
  if (image == nullptr) return info;
  if (image->layout != sampledLayout) image->TransitionTo(commandBuffer, sampledLayout, stage);
  info.imageView = image->GetView(true, -1, -1, 0);
  // Read after the transition, so the descriptor names the layout the image is really tracked in.
  info.imageLayout = image->layout;
  image->MarkUsed();
  return info;
}

VkDescriptorImageInfo VulkanTexture::GetStorageDescriptor(VkCommandBuffer commandBuffer, VkPipelineStageFlags stage) {
  VkDescriptorImageInfo info = {};
  if (image == nullptr) return info;
  // Storage access needs the general layout. If sampledLayout differs, the next
  // GetSampledDescriptor moves the image back.
  image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_GENERAL, stage);
  info.imageView = image->GetView(true, -1, -1, 0);
  info.imageLayout = image->layout;
  image->MarkUsed();
  return info;
}

VkImageView VulkanTexture::GetAttachmentView(VkCommandBuffer commandBuffer, int32_t face, int32_t slice, int32_t mip) {
  if (image == nullptr) return VK_NULL_HANDLE;
  // The usage flags tell depth from color, which picks the pipeline stage that first touches the
  // attachment.
  const bool depthStencil = (image->usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
  image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_GENERAL,
                      depthStencil ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT
                                   : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  image->MarkUsed();
  return image->GetView(false, face, slice, mip);
}

VulkanImage* VulkanTexture::GetImage() {
  // Marked on the assumption that the caller will use it, so a following UpdateRegion may replace
  // the image instead of writing to it.
  if (image != nullptr) image->MarkUsed();
  return image;
}

VkExtent3D VulkanTexture::GetExtent() const { return image != nullptr ? image->extent : VkExtent3D{0, 0, 0}; }

void VulkanTexture::SetDebugName(const char* name) {
  // The name goes to the image held now; one created later has to be named again.
  if (image != nullptr) image->SetDebugName(name);
}

void VulkanTexture::Release() {
  format = -1;
  srgb = 0;
  ReleaseResource(image);
  image = nullptr;
  // ReleaseOwnSampler reads the manager's default sampler, so it is skipped without a manager.
  // Pointers end up null, so the destructor can run after an explicit Release.
  if (manager != nullptr) ReleaseOwnSampler();
  sampler = nullptr;
}
