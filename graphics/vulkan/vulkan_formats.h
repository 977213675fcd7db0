// Format tables of the Vulkan back-end: the engine's texture formats and render-texture formats as
// VkFormat values (linear and sRGB), and the per-VkFormat information the back-end keeps for the core
// formats 0 to 184: texel block extent, depth and stencil aspects, and the device's format properties
// (filled once per process when the first context is made).
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

constexpr int kVulkanFormatInfoCount = 185;  // VK_FORMAT_UNDEFINED up to VK_FORMAT_ASTC_12x12_SRGB_BLOCK
constexpr int kVulkanRenderTargetFormatCount = 24;
constexpr uint8_t kVulkanFormatDepth = 0x1;
constexpr uint8_t kVulkanFormatStencil = 0x2;

// The render-texture formats the capability discovery treats as depth (their sample counts are
// asked for with the depth-stencil usage): 1 the depth buffer, 3 the shadow map.
constexpr int kRenderTextureFormatDepth = 1;
constexpr int kRenderTextureFormatShadowMap = 3;

struct VulkanFormatInfo {
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t flags;  // kVulkanFormatDepth, kVulkanFormatStencil
  VkFormatProperties properties;
};

// The record of format; the all-zero record of VK_FORMAT_UNDEFINED for formats outside the table.
const VulkanFormatInfo& GetVulkanFormatInfo(VkFormat format);
// Asks the device for the properties of formats 1 to 184; only the first call of the process does.
void FillFormatProperties(VkPhysicalDevice physicalDevice);

bool IsDepthFormat(VkFormat format);
bool HasStencil(VkFormat format);
// Every bit of features present in the linear or the optimal tiling's features.
bool HasFormatFeatures(VkFormat format, bool linearTiling, VkFormatFeatureFlags features);
void GetBlockExtent(VkFormat format, uint32_t* width, uint32_t* height);
// Bytes of one texel block (one texel of an uncompressed format); 0 outside the table.
uint32_t GetTexelBlockBytes(VkFormat format);

// The VkFormat of an engine texture format, 0 when Vulkan has none. Sampled through a view with the
// format's component mapping (GetVulkanFormatComponents).
VkFormat GetVulkanFormat(int32_t textureFormat, bool srgb);
// The identity mapping, or the channel order of a format that needs one.
VkComponentMapping GetVulkanFormatComponents(int32_t textureFormat);
// The VkFormat of a format whose data needs no component mapping, else 0 (storage and attachment
// images cannot reorder their channels).
VkFormat GetPlainVulkanFormat(int32_t textureFormat, bool srgb);
// The format a texture's data is converted or decoded into when the device lacks its own; 0 for none.
int32_t GetTextureFormatFallback(int32_t textureFormat);
// False for the formats that have no sRGB variant (their sRGB flag is dropped before any lookup).
bool TextureFormatHasSrgb(int32_t textureFormat);
// Replaces what the device reported for one format (a device whose report is known to be wrong, or a
// test taking a format away).
// Tests replace a format's properties here; `game` keeps what the device reports.
void SetFormatProperties(VkFormat format, const VkFormatProperties& properties);
// The VkFormat of a render-texture format: the depth format is the device's depth-stencil format
// (from the capabilities), every other one comes from the linear or the sRGB table; 0 when none.
VkFormat GetRenderTargetFormat(int32_t renderTextureFormat, bool srgb);
// Depth kinds: 0 none, 1 16-bit depth, anything else the device's depth-stencil format.
VkFormat GetDepthFormat(int32_t depthKind);
