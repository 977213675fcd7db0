/*
 * Translates the engine's texture, render-texture and depth format numbers into VkFormat values
 * through constant tables, and answers questions about a VkFormat from one shared table of
 * records. That table is built on first use with block extents and aspect flags, while the
 * device's feature bits arrive later through FillFormatProperties, which needs the instance-level
 * commands in gVulkan. Until then a feature query for any bit answers false. The device's own
 * depth-stencil format is read from the graphics capabilities at each call, so those must be set
 * before a depth format is asked for.
 */
#include "graphics/vulkan/vulkan_formats.h"

#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {
// Engine texture formats 0 to 61: {linear, sRGB, fallback, swizzle}. Formats Vulkan's core has no
// counterpart for (PVRTC, ATC, the packed 4:2:2 format, the unused numbers) are 0; the crunched
// formats are decoded into their block formats before upload. The fallback is the format the data is
// converted or decoded into when the device lacks this one (0 ends the chain: only formats the CPU
// can convert or decode have one). The swizzle (an index into kSwizzles, -1 none) reorders the
// channels of formats whose memory order no Vulkan format shares.
struct TextureFormatRecord {
  VkFormat linear;
  // Repeats the linear value where the table has no sRGB form, so a lookup with the sRGB flag
  // still yields a usable format: entry 7 gives R5G6B5 either way.
  VkFormat srgb;
  // An index into this same table. Chains end at 4, 18 or 20, whose own fallback is 0: format 24
  // goes to 17, then 20, then stops.
  int32_t fallback;
  int32_t swizzle;
};
// The row's position is the engine's format number, so rows cannot be reordered or removed without
// changing what stored numbers mean. Two rows may share a VkFormat and differ only in swizzle: 2
// and 13 are both R4G4B4A4, but 2 holds its alpha first.
constexpr TextureFormatRecord kTextureFormats[kTextureFormatCount] = {
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 0 none
    {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, 4, 0},                                // 1 alpha
    {VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16, 4, 1},      // 2
    {VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SRGB, 4, -1},                         // 3
    {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 0, -1},                     // 4
    {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 4, 1},                     // 5 (swizzled)
    {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 20, 1},          // 6
    {VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R5G6B5_UNORM_PACK16, 4, -1},          // 7
    {VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_B8G8R8_SRGB, 4, -1},                         // 8
    {VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UNORM, 18, -1},                              // 9
    {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, -1},         // 10
    {VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK, 4, -1},                   // 11
    {VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, 4, -1},                   // 12
    {VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16, 4, -1},      // 13
    {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB, 4, -1},                     // 14
    {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT, 18, -1},                            // 15
    {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, 19, -1},                      // 16
    {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 20, -1},          // 17
    {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SFLOAT, 0, -1},                            // 18
    {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, 20, -1},                      // 19
    {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 0, -1},          // 20
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 21
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 22
    {VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, 20, -1},                // 23
    {VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, 17, -1},              // 24
    {VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK, 4, -1},                   // 25
    {VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, 4, -1},                  // 26
    {VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, 4, -1},                  // 27
    {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 0, -1},         // 28 crunched
    {VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, 0, -1},                   // 29 crunched
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 30
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 31
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 32
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 33
    {VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 0, -1},   // 34 (ETC1 is ETC2's subset)
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 35
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 36
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 37
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 38
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 39
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 40
    {VK_FORMAT_EAC_R11_UNORM_BLOCK, VK_FORMAT_EAC_R11_UNORM_BLOCK, 0, -1},          // 41
    {VK_FORMAT_EAC_R11_SNORM_BLOCK, VK_FORMAT_EAC_R11_SNORM_BLOCK, 0, -1},          // 42
    {VK_FORMAT_EAC_R11G11_UNORM_BLOCK, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, 0, -1},    // 43
    {VK_FORMAT_EAC_R11G11_SNORM_BLOCK, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 0, -1},    // 44
    {VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 0, -1},   // 45
    {VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 0, -1},  // 46
    {VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 0, -1},  // 47
    {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK, 0, -1},         // 48
    {VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK, 0, -1},         // 49
    {VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK, 0, -1},         // 50
    {VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK, 0, -1},         // 51
    {VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_10x10_SRGB_BLOCK, 0, -1},     // 52
    {VK_FORMAT_ASTC_12x12_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 0, -1},     // 53
    {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK, 0, -1},         // 54
    {VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK, 0, -1},         // 55
    {VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK, 0, -1},         // 56
    {VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK, 0, -1},         // 57
    {VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_10x10_SRGB_BLOCK, 0, -1},     // 58
    {VK_FORMAT_ASTC_12x12_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 0, -1},     // 59
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 60
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, 0, -1},                              // 61
};

// Rows are addressed by the swizzle numbers in kTextureFormats, so their order is fixed. Each
// entry names the stored channel that a shader's red, green, blue and alpha read. With A, R, G, B
// in memory, the image's red channel holds A and its green holds R, so the shader's red must read
// G and its alpha must read R.
constexpr VkComponentMapping kSwizzles[] = {
    // alpha only: white with the alpha in the red channel
    {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_R},
    // alpha first (A, R, G, B in the red, green, blue and alpha places)
    {VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_R},
};
constexpr VkComponentMapping kIdentityComponents = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                                    VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};

// Guards the lookups in kTextureFormats; a negative or too large number must be turned away here
// before it is used as an index.
bool IsTableFormat(int32_t textureFormat) { return textureFormat >= 0 && textureFormat < kTextureFormatCount; }

// Render-texture formats 0 to 23 (entry 1, the depth buffer, is the device's choice; 21 has no
// counterpart; 23 is spare).
constexpr VkFormat kRenderTargetFormats[kVulkanRenderTargetFormatCount] = {
    VK_FORMAT_R8G8B8A8_UNORM,           VK_FORMAT_UNDEFINED,           VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_D16_UNORM,                VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16,
    VK_FORMAT_R5G5B5A1_UNORM_PACK16,    VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,      VK_FORMAT_R16G16B16A16_UNORM,  VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,            VK_FORMAT_R16G16_SFLOAT,       VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R16_SFLOAT,               VK_FORMAT_R8_UNORM,            VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32_SINT,              VK_FORMAT_R32_SINT,            VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_UNDEFINED,                VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_UNDEFINED,
};
// The same with the 8-bit colour formats in their sRGB form.
constexpr VkFormat kSrgbRenderTargetFormats[kVulkanRenderTargetFormatCount] = {
    VK_FORMAT_R8G8B8A8_SRGB,            VK_FORMAT_UNDEFINED,           VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_D16_UNORM,                VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16,
    VK_FORMAT_R5G5B5A1_UNORM_PACK16,    VK_FORMAT_R8G8B8A8_SRGB,       VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,      VK_FORMAT_R16G16B16A16_UNORM,  VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,            VK_FORMAT_R16G16_SFLOAT,       VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R16_SFLOAT,               VK_FORMAT_R8_UNORM,            VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32_SINT,              VK_FORMAT_R32_SINT,            VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_UNDEFINED,                VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_UNDEFINED,
};

// The ASTC footprints in VkFormat order (each as UNORM then SRGB).
constexpr uint8_t kAstcFootprints[14][2] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                            {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};

// One record per core VkFormat, indexed by the enum value itself. The constructor sets what Vulkan
// fixes for a format; the properties stay zero until the device is asked.
struct FormatTable {
  VulkanFormatInfo records[kVulkanFormatInfoCount];
  bool propertiesFilled = false;

  // Value-initialising the records clears flags and properties, so a colour format needs no entry
  // below and a format not yet queried reports no features.
  FormatTable() : records{} {
    // An uncompressed format counts as a block of 1 x 1 texels, which lets size calculations treat
    // both kinds alike. The block-compressed ranges are overwritten further down.
    for (int i = 0; i < kVulkanFormatInfoCount; ++i) records[i].blockWidth = records[i].blockHeight = 1;
    // Record 0 goes back to all zero because GetVulkanFormatInfo hands it out for every unknown
    // format. Its block extent is therefore 0 x 0, and a caller that divides by the extent must
    // rule out unknown formats first.
    records[VK_FORMAT_UNDEFINED] = VulkanFormatInfo{};
    // BC1 to BC7, ETC2 and EAC: 4 x 4 blocks.
    for (int f = VK_FORMAT_BC1_RGB_UNORM_BLOCK; f <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK; ++f) {
      records[f].blockWidth = records[f].blockHeight = 4;
    }
    // Each footprint covers two consecutive enum values. The first ASTC value is 157, so footprint
    // 7 (8 x 8) with variant 1 lands on 157 + 14 + 1 = 172, the sRGB form of ASTC 8 x 8.
    for (int i = 0; i < 14; ++i) {
      for (int variant = 0; variant < 2; ++variant) {
        VulkanFormatInfo& record = records[VK_FORMAT_ASTC_4x4_UNORM_BLOCK + i * 2 + variant];
        record.blockWidth = kAstcFootprints[i][0];
        record.blockHeight = kAstcFootprints[i][1];
      }
    }
    records[VK_FORMAT_D16_UNORM].flags = kVulkanFormatDepth;
    // The X8 bits are padding, so this format has depth but no stencil aspect, unlike
    // D24_UNORM_S8_UINT.
    records[VK_FORMAT_X8_D24_UNORM_PACK32].flags = kVulkanFormatDepth;
    records[VK_FORMAT_D32_SFLOAT].flags = kVulkanFormatDepth;
    // Stencil alone: IsDepthFormat answers false for it although it is used as a depth-stencil
    // attachment.
    records[VK_FORMAT_S8_UINT].flags = kVulkanFormatStencil;
    records[VK_FORMAT_D16_UNORM_S8_UINT].flags = kVulkanFormatDepth | kVulkanFormatStencil;
    records[VK_FORMAT_D24_UNORM_S8_UINT].flags = kVulkanFormatDepth | kVulkanFormatStencil;
    records[VK_FORMAT_D32_SFLOAT_S8_UINT].flags = kVulkanFormatDepth | kVulkanFormatStencil;
  }
};

// The local static is constructed on the first call, so the table is ready even for code that runs
// during static initialisation. Only the construction is guarded by the language; later writes to
// properties have no lock and must not overlap with readers.
FormatTable& Table() {
  static FormatTable table;
  return table;
}

// Ties the array size to the enum: the last ASTC pass writes index 157 + 13 * 2 + 1 = 184, which
// must be the final record.
static_assert(VK_FORMAT_ASTC_12x12_SRGB_BLOCK == kVulkanFormatInfoCount - 1);
}  // namespace

// Extension formats have enum values far above 184 and so get record 0, as VK_FORMAT_UNDEFINED
// does. The reference stays valid for the life of the process, but the properties behind it change
// when FillFormatProperties or SetFormatProperties runs.
const VulkanFormatInfo& GetVulkanFormatInfo(VkFormat format) {
  const int index = static_cast<int>(format);
  const FormatTable& table = Table();
  return index >= 0 && index < kVulkanFormatInfoCount ? table.records[index] : table.records[0];
}

// While the command is not loaded this returns without setting propertiesFilled, so a call made
// after LoadVulkanEntryPoints still does the work. Once filled, the table keeps the first device's
// answers, whichever physical device is passed later.
void FillFormatProperties(VkPhysicalDevice physicalDevice) {
  FormatTable& table = Table();
  if (table.propertiesFilled || gVulkan.vkGetPhysicalDeviceFormatProperties == nullptr) return;
  table.propertiesFilled = true;
  // Starts at 1 because VK_FORMAT_UNDEFINED is no format to query and record 0 must stay zero. The
  // loop overwrites anything SetFormatProperties stored earlier, so replacements belong after the
  // fill.
  for (int f = 1; f < kVulkanFormatInfoCount; ++f) {
    gVulkan.vkGetPhysicalDeviceFormatProperties(physicalDevice, static_cast<VkFormat>(f), &table.records[f].properties);
  }
}

bool IsDepthFormat(VkFormat format) { return (GetVulkanFormatInfo(format).flags & kVulkanFormatDepth) != 0; }
bool HasStencil(VkFormat format) { return (GetVulkanFormatInfo(format).flags & kVulkanFormatStencil) != 0; }

// Comparing with the whole mask demands all bits together: with 0x5 present, a request for 0x4
// succeeds and one for 0x6 fails. A request for no bits succeeds for every format, even an
// undefined one.
bool HasFormatFeatures(VkFormat format, bool linearTiling, VkFormatFeatureFlags features) {
  const VkFormatProperties& properties = GetVulkanFormatInfo(format).properties;
  const VkFormatFeatureFlags present = linearTiling ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
  return (present & features) == features;
}

// Either pointer may be null when only one side is wanted. Formats outside the table store 0 in
// both.
void GetBlockExtent(VkFormat format, uint32_t* width, uint32_t* height) {
  const VulkanFormatInfo& record = GetVulkanFormatInfo(format);
  if (width != nullptr) *width = record.blockWidth;
  if (height != nullptr) *height = record.blockHeight;
}

// The result does not tell whether the channels need reordering: format 5 returns the same
// R8G8B8A8 as format 4, so a sampling view must also take GetVulkanFormatComponents.
VkFormat GetVulkanFormat(int32_t textureFormat, bool srgb) {
  if (!IsTableFormat(textureFormat)) return VK_FORMAT_UNDEFINED;
  return srgb ? kTextureFormats[textureFormat].srgb : kTextureFormats[textureFormat].linear;
}

// A swizzle of -1 and a number outside the table both give identity; the range test comes first
// because the second test indexes the table.
VkComponentMapping GetVulkanFormatComponents(int32_t textureFormat) {
  if (!IsTableFormat(textureFormat) || kTextureFormats[textureFormat].swizzle < 0) return kIdentityComponents;
  return kSwizzles[kTextureFormats[textureFormat].swizzle];
}

// Formats 1, 2, 5 and 6 carry a swizzle and yield undefined here although GetVulkanFormat has a
// value for them.
VkFormat GetPlainVulkanFormat(int32_t textureFormat, bool srgb) {
  if (!IsTableFormat(textureFormat) || kTextureFormats[textureFormat].swizzle >= 0) return VK_FORMAT_UNDEFINED;
  return GetVulkanFormat(textureFormat, srgb);
}

// Returns one step of the chain only. A caller checks the device's support for the result and asks
// again: 16 gives 19, then 20, then 0.
int32_t GetTextureFormatFallback(int32_t textureFormat) {
  return IsTableFormat(textureFormat) ? kTextureFormats[textureFormat].fallback : 0;
}

bool TextureFormatHasSrgb(int32_t textureFormat) {
  switch (textureFormat) {
    // The formats listed have the same VkFormat in both columns of kTextureFormats, so dropping
    // their sRGB flag does not change the image format they get.
    case 1: case 9: case 15: case 16: case 17: case 18: case 19: case 20: case 23: case 24:
    case 41: case 42: case 43: case 44:
      return false;
    default:
      return true;
  }
}

// Index 0 is refused so that the shared record for unknown formats stays zero. The whole property
// set is replaced, buffer features included, not merged with what the device reported.
void SetFormatProperties(VkFormat format, const VkFormatProperties& properties) {
  const int index = static_cast<int>(format);
  if (index > 0 && index < kVulkanFormatInfoCount) Table().records[index].properties = properties;
}

VkFormat GetRenderTargetFormat(int32_t renderTextureFormat, bool srgb) {
  // Tested before the tables because their entry 1 is only a placeholder. The srgb flag has no
  // effect on depth, and the shadow map (3) is not caught here: it reads D16 from either table.
  if (renderTextureFormat == kRenderTextureFormatDepth) {
    return static_cast<VkFormat>(GetGraphicsCapabilities()->backend.vulkan.preferredDepthStencilFormat);
  }
  if (renderTextureFormat < 0 || renderTextureFormat >= kVulkanRenderTargetFormatCount) return VK_FORMAT_UNDEFINED;
  return srgb ? kSrgbRenderTargetFormats[renderTextureFormat] : kRenderTargetFormats[renderTextureFormat];
}

VkFormat GetDepthFormat(int32_t depthKind) {
  if (depthKind == 0) return VK_FORMAT_UNDEFINED;
  if (depthKind == 1) return VK_FORMAT_D16_UNORM;
  // Reached for every kind other than 0 and 1, negative ones included.
  return static_cast<VkFormat>(GetGraphicsCapabilities()->backend.vulkan.preferredDepthStencilFormat);
}

// Pairs with GetBlockExtent for sizes: a 25 x 25 image in ASTC 10 x 10 needs 3 x 3 blocks of 16
// bytes, 144 bytes in all.
uint32_t GetTexelBlockBytes(VkFormat format) {
  // Both ends are inclusive, so a run of one format has first equal to last.
  struct Range {
    int first;
    int last;
    uint32_t bytes;
  };
  // Core format numbers in runs of equal block size.
  static constexpr Range kRanges[] = {
      {1, 1, 1},       {2, 8, 2},       {9, 15, 1},      {16, 22, 2},     {23, 36, 3},     {37, 69, 4},
      {70, 76, 2},     {77, 83, 4},     {84, 90, 6},     {91, 97, 8},     {98, 100, 4},    {101, 103, 8},
      {104, 106, 12},  {107, 109, 16},  {110, 112, 8},   {113, 115, 16},  {116, 118, 24},  {119, 121, 32},
      {122, 123, 4},   {124, 124, 2},   {125, 126, 4},   {127, 127, 1},   {128, 128, 3},   {129, 129, 4},
      {130, 130, 8},   {131, 134, 8},   {135, 138, 16},  {139, 140, 8},   {141, 146, 16},  {147, 150, 8},
      {151, 152, 16},  {153, 154, 8},   {155, 184, 16},
  };
  const int value = static_cast<int>(format);
  // The runs join without gaps from 1 to 184, so only undefined, negative and extension values
  // fall through to the 0 below.
  for (const Range& range : kRanges) {
    if (value >= range.first && value <= range.last) return range.bytes;
  }
  return 0;
}
