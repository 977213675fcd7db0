/*
 * Translates what a Vulkan physical device reports into the engine's capability record.
 * FillVulkanCapabilities reads features, limits and memory properties, writes the identification
 * and the fixed answers of the back-end, and then runs the three format passes. The passes share
 * the record: the depth pass chooses the depth-stencil format, the render-texture pass looks it
 * up, and the closing flags are derived from the results of both. Sample counts pass through
 * ConvertVulkanSampleCounts before they are stored.
 */
#include "graphics/vulkan/vulkan_capabilities.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/vulkan/vulkan_adapter_query.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"

namespace {
constexpr int32_t kVulkanShaderLevel = 50;
constexpr uint32_t kVulkanVertexChannelMask = 142;
constexpr int32_t kMinimumRandomWriteTargets = 65536;
constexpr int32_t kVulkanShaderStageMask = 31;
// Compared with the vendorID of the device properties, which is a PCI vendor id for vendors that
// have one.
constexpr int32_t kVendorQualcomm = 0x5143;
constexpr int32_t kVendor104A = 0x104A;
constexpr int32_t kVendor13B5 = 0x13B5;
constexpr int32_t kVendorAmd = 0x1002;

VkFormatProperties QueryFormat(VkPhysicalDevice physical, VkFormat format) {
  VkFormatProperties properties = {};
  gVulkan.vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
  return properties;
}

// For questions where either tiling will do; sample counts are queried for optimal tiling alone.
bool EitherTilingHas(const VkFormatProperties& properties, VkFormatFeatureFlags feature) {
  return ((properties.linearTilingFeatures | properties.optimalTilingFeatures) & feature) != 0;
}

// The sample counts of a 2D optimal-tiling image of format with usage; 0 when the query fails.
VkSampleCountFlags QuerySampleCounts(VkPhysicalDevice physical, VkFormat format, VkImageUsageFlags usage) {
  VkImageFormatProperties properties = {};
  const VkResult result = gVulkan.vkGetPhysicalDeviceImageFormatProperties(
      physical, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &properties);
  return result == VK_SUCCESS ? properties.sampleCounts : 0;
}

void FillDepthFormats(GraphicsCapabilities& caps, VkPhysicalDevice physical) {
  VulkanCapabilityArea& vulkan = caps.backend.vulkan;
  // Slot 0 gets -1, which has every bit set, so no sample count is ruled out there. Slot 1 belongs
  // to 16-bit depth and slot 2 to the depth-stencil format; both stay 0 unless optimal tiling
  // supports the attachment.
  caps.depthSampleMasks[0] = -1;
  caps.depthSampleMasks[1] = 0;
  caps.depthSampleMasks[2] = 0;
  const VkFormatProperties depth16 = QueryFormat(physical, VK_FORMAT_D16_UNORM);
  if ((depth16.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
    caps.depthSampleMasks[1] = ConvertVulkanSampleCounts(
        QuerySampleCounts(physical, VK_FORMAT_D16_UNORM, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT));
  }
  vulkan.preferredDepthStencilFormat = VK_FORMAT_UNDEFINED;
  // The order is the preference: 24-bit depth wins when both formats are available, because the
  // break keeps the 32-bit one from replacing it. A format that passes the optimal-tiling test
  // passes the second test too, so a non-zero mask in slot 2 belongs to the chosen format.
  for (VkFormat format : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
    const VkFormatProperties properties = QueryFormat(physical, format);
    if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
      caps.depthSampleMasks[2] = ConvertVulkanSampleCounts(
          QuerySampleCounts(physical, format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT));
    }
    if (EitherTilingHas(properties, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
      vulkan.preferredDepthStencilFormat = format;
      break;
    }
  }
  if (vulkan.preferredDepthStencilFormat == VK_FORMAT_UNDEFINED) {
    LogFormatted("Vulkan: the device has no depth-stencil format\n");
  }
}

void FillTextureFormats(GraphicsCapabilities& caps, VkPhysicalDevice physical) {
  for (int format = 0; format < kTextureFormatCount; ++format) {
    const VkFormat vkFormat = GetVulkanFormat(format, false);
    // The test for an undefined format comes first, so a texture format without a Vulkan
    // counterpart is recorded as unsupported and the driver is not asked about it.
    caps.textureFormatSupported[format] =
        vkFormat != VK_FORMAT_UNDEFINED &&
        EitherTilingHas(QueryFormat(physical, vkFormat), VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
  }
}

// The depth buffer's format is the one this record chose (it need not be the process-wide record).
VkFormat RenderTargetFormatOf(const GraphicsCapabilities& caps, int format, bool srgb) {
  return format == kRenderTextureFormatDepth ? static_cast<VkFormat>(caps.backend.vulkan.preferredDepthStencilFormat)
                                             : GetRenderTargetFormat(format, srgb);
}

// Has to run after FillDepthFormats: the depth entry is resolved through
// preferredDepthStencilFormat, and if that is undefined the depth render texture is recorded as
// unsupported.
void FillRenderTextureFormats(GraphicsCapabilities& caps, VkPhysicalDevice physical) {
  for (int format = 0; format < kRenderTextureFormatCount; ++format) {
    // Cleared first because both early exits of the loop body leave the masks unwritten.
    caps.renderTextureSampleMasks[format] = 0;
    caps.srgbRenderTextureSampleMasks[format] = 0;
    const VkFormat vkFormat = RenderTargetFormatOf(caps, format, false);
    uint8_t& supported = caps.renderTextureFormatSupported[format];
    uint8_t& randomWrite = caps.renderTargets.randomWriteFormatSupported[format];
    if (vkFormat == VK_FORMAT_UNDEFINED) {
      supported = 0;
      randomWrite = 0;
      continue;
    }
    const bool depth = format == kRenderTextureFormatDepth || format == kRenderTextureFormatShadowMap;
    const VkFormatProperties properties = QueryFormat(physical, vkFormat);
    // Depth and shadow-map formats count as supported as soon as they map to a Vulkan format; only
    // colour formats are tested for attachment support.
    supported = depth || EitherTilingHas(properties, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
    // Stored before the exit below, so a format can allow random writes without being usable as a
    // render target.
    randomWrite = EitherTilingHas(properties, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
    if (!supported) continue;
    // Vulkan answers sample counts per usage, so the query has to name the kind of attachment the
    // format will serve as.
    const VkImageUsageFlags usage =
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    caps.renderTextureSampleMasks[format] = ConvertVulkanSampleCounts(QuerySampleCounts(physical, vkFormat, usage));
    caps.srgbRenderTextureSampleMasks[format] =
        ConvertVulkanSampleCounts(QuerySampleCounts(physical, RenderTargetFormatOf(caps, format, true), usage));
  }
}
}  // namespace

int32_t ConvertVulkanSampleCounts(VkSampleCountFlags counts) {
  uint32_t mask = 0;
  // The loop value is both the Vulkan bit and the shift. Counts of 1, 2 and 4 samples arrive as 7
  // and give 2 + 4 + 16 = 22; 16 samples alone give bit 16, which is 65536.
  for (uint32_t samples = 1; samples <= 16; samples <<= 1) {
    if ((counts & samples) != 0) mask |= 1u << samples;
  }
  return static_cast<int32_t>(mask);
}

// Needs the instance-level entry points in gVulkan and a physical device already chosen in the
// context. The device itself is not needed, since every query here goes to the physical device.
void FillVulkanCapabilities(GraphicsCapabilities& caps, const VulkanContext& context) {
  const VkPhysicalDevice physical = context.physicalDevice;
  VkPhysicalDeviceFeatures features = {};
  VkPhysicalDeviceProperties properties = {};
  VkPhysicalDeviceMemoryProperties memory = {};
  gVulkan.vkGetPhysicalDeviceFeatures(physical, &features);
  gVulkan.vkGetPhysicalDeviceProperties(physical, &properties);
  gVulkan.vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  const VkPhysicalDeviceLimits& limits = properties.limits;
  VulkanCapabilityArea& vulkan = caps.backend.vulkan;

  // Dynamic and bound uniform offsets have to be multiples of this: with 256, data may start at 0,
  // 256 or 512 but not at 128.
  vulkan.minUniformBufferOffsetAlignment = static_cast<uint32_t>(limits.minUniformBufferOffsetAlignment);
  for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
    // VulkanBufferResource reads this flag: when set, static vertex and index buffers are placed
    // in device-local memory and filled by a recorded copy; otherwise they are host-visible and
    // written directly.
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) vulkan.hasDeviceLocalMemory = 1;
  }
  for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
    // Memory of this kind can back transient attachments without being committed up front, which
    // mostly matters on tile-based GPUs.
    if ((memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) != 0) {
      vulkan.hasLazilyAllocatedMemory = 1;
    }
  }

  // Identification: the driver version is one number; the API-version text names the device again.
  char deviceName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE + 1] = {};
  // The array is one character longer than Vulkan's limit and starts zeroed, so the text is
  // terminated even if the driver fills the whole name.
  std::memcpy(deviceName, properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
  caps.rendererName.Assign(deviceName);
  caps.vendorName = GetGraphicsVendorName(static_cast<int32_t>(properties.vendorID));
  // Vendors pack this number in their own ways, so it is kept as plain decimal text and not split
  // into major and minor parts.
  caps.driverVersion = FormatString("%u", properties.driverVersion);
  caps.apiVersion.Assign(deviceName);
  caps.extraInformation.Reset();
  caps.vendorId = static_cast<int32_t>(properties.vendorID);
  caps.deviceId = static_cast<int32_t>(properties.deviceID);
  LogFormatted("Vulkan vendor: %s (0x%04X)\n", caps.vendorName.CStr(), properties.vendorID);
  LogFormatted("Vulkan renderer: %s (device 0x%04X)\n", deviceName, properties.deviceID);
  LogFormatted("Vulkan driver version: %s (%u)\n", caps.driverVersion.CStr(), properties.driverVersion);

  caps.shaderLevel = kVulkanShaderLevel;
  caps.vertexChannelMask = kVulkanVertexChannelMask;
  // The device-local heaps through the process-wide answer (the kernel's devices when it gives none).
  InstallVulkanAdapterQuery();
  const char* memorySource = nullptr;
  caps.videoMemoryMegabytes = static_cast<float>(GetVideoMemoryMB(&memorySource));
  LogFormatted("Vulkan video memory: %d MB (%s)\n", static_cast<int32_t>(caps.videoMemoryMegabytes), memorySource);
  // Vulkan clips depth to 0..w, unlike OpenGL's default of -w..w.
  caps.glClipDepth = 0;
  caps.reversedDepth = 1;
  caps.maxVSyncCount = 4;
  // Stored whether or not the device offers anisotropic filtering; kFeatureAnisotropicFiltering
  // below carries that answer. The limit is a float, so 16.0 becomes 16.
  caps.maxAnisotropy = static_cast<int32_t>(limits.maxSamplerAnisotropy);
  caps.textureUnits = 8;
  caps.vertexInputs = 32;
  // Texture uploads take every colour as stored.
  caps.takesUploadMode2Data = 1;
  caps.maxTextureSize = static_cast<int32_t>(limits.maxImageDimension2D);
  caps.maxCubeMapSize = static_cast<int32_t>(limits.maxImageDimensionCube);
  caps.maxRenderTextureSize = static_cast<int32_t>(limits.maxImageDimension2D);
  caps.maxTextureArraySlices = static_cast<int32_t>(limits.maxImageArrayLayers);
  caps.maxRenderTargets = 8;
  caps.deferredHdrAllowed = 1;
  // Every Vulkan device reads 16-bit float and signed normalised 8-bit vertex formats.
  caps.supportsHalfFloatVertices = 1;
  caps.supportsSignedByteVertices = 1;
  // At least 65536 whatever the limit: consumers must not size bindings by it.
  caps.maxRandomWriteTargets = limits.maxPerStageDescriptorStorageBuffers > static_cast<uint32_t>(kMinimumRandomWriteTargets)
                                   ? static_cast<int32_t>(limits.maxPerStageDescriptorStorageBuffers)
                                   : kMinimumRandomWriteTargets;
  // The entries read from features are optional in Vulkan and differ between devices; the constant
  // ones are the same on every device this back-end runs on.
  uint8_t* flags = caps.featureFlags;
  flags[kFeatureAnisotropicFiltering] = features.samplerAnisotropy != 0;
  flags[kFeatureMipLodBias] = 1;
  flags[kFeatureMipLevelLimit] = 1;
  flags[kFeatureStereoOutput] = 1;
  flags[kFeatureMultisampledRenderTargets] = 1;
  flags[kFeatureMultisampleRenderToTexture] = 0;
  flags[kFeatureSeparateAlphaBlend] = 1;
  flags[kFeatureIndependentBlend] = features.independentBlend != 0;
  flags[kFeatureBlendSubtract] = 1;
  flags[kFeatureBlendMinMax] = 1;
  flags[kFeatureLogicOperations] = features.logicOp != 0;
  flags[kFeatureUnused13] = 0;
  flags[kFeatureUnused14] = 0;
  flags[kFeatureVertexTextureFetch] = 1;
  flags[kFeatureTimerQueries] = 1;
  flags[kFeatureAutomaticMipmaps] = 1;
  caps.renderTargets.multisampledRenderTargets = 1;
  caps.textureFeatureFlags[1] = 0;
  caps.textureFeatureFlags[2] = 0;
  caps.supports3DTextures = 1;
  caps.supportsTextureArrays = 1;
  caps.nonPowerOfTwoSupport = 2;
  vulkan.hasNpotRenderTextures = 2;
  caps.renderTargets.npotRenderTargets = 1;
  caps.supportsLinearRendering = 1;  // sRGB textures and targets
  caps.supportsCompute = 1;
  // Skinned meshes are skinned by the back-end's compute kernel, which every Vulkan device runs.
  caps.supportsGpuSkinning = 1;
  caps.supportsInstancing = 1;
  caps.alwaysCompareShadows = 1;
  caps.supportsIndirectArguments = 0;
  caps.keepsTaggedOutPasses = 1;
  caps.furtherFlags[0] = 0;
  caps.furtherFlags[1] = 1;
  caps.furtherFlags[2] = 1;
  vulkan.hasTransformFeedback = 0;
  caps.tiledResourcesTier = 0;
  caps.shaderStageMask = kVulkanShaderStageMask;

  // The order matters: the render-texture pass uses the format chosen by the depth pass, and the
  // flags below read the tables that these calls fill.
  FillDepthFormats(caps, physical);
  FillTextureFormats(caps, physical);
  FillRenderTextureFormats(caps, physical);

  vulkan.hasDepthRenderTexture = caps.renderTextureFormatSupported[kRenderTextureFormatDepth];
  vulkan.hasShadowMapRenderTexture = caps.renderTextureFormatSupported[kRenderTextureFormatShadowMap];
  caps.renderTargets.depthRenderTargetFormat = vulkan.hasDepthRenderTexture;
  caps.renderTargets.shadowMapFormat = vulkan.hasShadowMapRenderTexture;
  const VkFormat depthStencil = static_cast<VkFormat>(vulkan.preferredDepthStencilFormat);
  // Being usable as an attachment does not imply being readable in a shader, so sampling needs its
  // own query. Only optimal tiling counts here.
  vulkan.canSampleDepthStencil =
      vulkan.hasDepthRenderTexture && depthStencil != VK_FORMAT_UNDEFINED &&
      (QueryFormat(physical, depthStencil).optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;

  const int32_t vendor = caps.vendorId;
  // Vendor 0x104A raises this flag and both of its own flags below, which have to stay equal;
  // 0x13B5 raises only this one, and kVendorAmd only isVendorAmd.
  vulkan.isMobileGpuVendor = vendor == kVendorQualcomm || vendor == kVendor104A || vendor == kVendor13B5;
  vulkan.isVendor104A = vendor == kVendor104A;
  vulkan.vulkanIsVendor104A = vendor == kVendor104A;
  vulkan.isVendorQualcomm = vendor == kVendorQualcomm;
  vulkan.isVendorAmd = vendor == kVendorAmd;
  vulkan.useDebugNames = 0;
  // Nanoseconds per timestamp tick: with a period of 10, a difference of 100 ticks is 1000 ns.
  vulkan.timestampPeriod = limits.timestampPeriod;
}
