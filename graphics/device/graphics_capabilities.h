// GraphicsCapabilities: the one process-wide record of what the current graphics device can do:
// adapter names and ids, limits, feature flags, per-format support tables and multisample masks, the
// quality tier and a private area per back-end. The back-end that creates the device fills it before
// the device exists; everything else only reads it. After creation the two derived flags are computed
// and the capabilities announced; GetUnsupportedDeviceText decides whether the game may start.
#pragma once

#include <cstdint>

#include "app/window/renderer_kinds.h"
#include "foundation/text/core_string.h"
#include "graphics/device/gl_capability_area.h"
#include "platform/d3d9/d3d9_caps.h"

constexpr int kTextureFormatCount = 62;
constexpr int kRenderTextureFormatCount = 23;
constexpr int kDepthKindCount = 3;
constexpr int kFeatureFlagCount = 18;
constexpr int kFurtherFlagCount = 8;
// The render-texture formats every device offers by default.
constexpr int kDefaultRenderTextureFormat = 7;
constexpr int kDefaultHDRRenderTextureFormat = 9;
constexpr float kMinimumVideoMemoryMegabytes = 32.0f;

// The feature flags, in their fixed order.
enum FeatureFlag : int {
  kFeatureAnisotropicFiltering = 0,
  kFeatureMipLodBias = 1,
  kFeatureMipLevelLimit = 2,  // textures take a highest mip level
  kFeatureStereoOutput = 3,
  kFeatureMultisampledRenderTargets = 4,
  // Multisampled rendering straight into single-sampled textures, resolved by the driver.
  kFeatureMultisampleRenderToTexture = 5,
  kFeatureUnused6 = 6,
  kFeatureUnused7 = 7,
  kFeatureSeparateAlphaBlend = 8,
  kFeatureIndependentBlend = 9,  // each colour target blends by its own description
  kFeatureBlendSubtract = 10,
  kFeatureBlendMinMax = 11,
  kFeatureLogicOperations = 12,
  kFeatureUnused13 = 13,
  kFeatureUnused14 = 14,
  kFeatureVertexTextureFetch = 15,
  kFeatureTimerQueries = 16,
  kFeatureAutomaticMipmaps = 17,
};

// What the Direct3D 9 back-end keeps of its adapter: the capability record (shader versions in the
// adapter's token form, 0xFFFE0000 | major << 8 | minor for vertex shaders, 0xFFFF... for pixel
// shaders; 0 means none) and the results of its format probes, in their fixed order.
struct Direct3D9CapabilityArea {
  D3DCAPS9 caps;
  uint8_t hasA8Texture;
  uint8_t hasL8Texture;
  uint8_t hasA8L8Texture;
  uint8_t hasL16Texture;
  uint8_t hasDF16DepthTexture;
  uint8_t hasINTZDepthTexture;
  uint8_t hasNullRenderTarget;
  uint8_t hasRESZResolve;
  uint8_t hasATOCAlphaToCoverage;
  uint8_t atiAlphaToCoverage;
  uint8_t resolveThroughRESZ;
};
struct Direct3D11CapabilityArea {
  int32_t featureLevelIndex;  // 0 for 9_1 up to 6 for 11_1
  uint8_t workaround;
};
// What the Direct3D 12 back-end keeps of its device.
struct Direct3D12CapabilityArea {
  int32_t featureLevelIndex;  // 5 for 11_0 up to 8 for 12_1
  uint8_t uma;
  uint8_t cacheCoherentUma;
  uint8_t tileBasedRenderer;
  uint8_t logicOperations;
  // The adapter renders on the CPU (the system's software rasterizer, or a CPU-type device).
  uint8_t softwareRenderer;
  int32_t resourceBindingTier;
  int32_t maxVolumeSize;
  int32_t maxAntialiasingLevel;
};
// What the Vulkan back-end keeps for itself, and the general features the shared part does not carry.
struct VulkanCapabilityArea {
  uint32_t preferredDepthStencilFormat;  // a VkFormat; 0 when the device has no depth-stencil format
  uint8_t hasLazilyAllocatedMemory;
  uint8_t hasDeviceLocalMemory;
  uint8_t useDebugNames;
  uint8_t vulkanIsVendor104A;  // the back-buffer read-back takes this vendor's path
  uint8_t isVendorQualcomm;
  uint8_t isVendorAmd;
  float timestampPeriod;
  uint32_t minUniformBufferOffsetAlignment;  // alignment of constant-buffer slices
  uint8_t hasNpotRenderTextures;  // 2 full
  uint8_t hasDepthRenderTexture;
  uint8_t canSampleDepthStencil;
  uint8_t hasShadowMapRenderTexture;
  uint8_t hasTransformFeedback;
  uint8_t isMobileGpuVendor;
  uint8_t isVendor104A;
};

class GraphicsCapabilities {
 public:
  GraphicsCapabilities();
  GraphicsCapabilities(const GraphicsCapabilities&) = delete;
  GraphicsCapabilities& operator=(const GraphicsCapabilities&) = delete;

  // Empties the five strings and frees their storage (when the main device goes).
  void ResetStrings();
  // Decides the rendering-path support and fires the capabilities event list
  // (UpdateRenderPathSupport).
  void FinishAfterDeviceCreation();

  bool IsRenderTextureFormatSupported(int format) const {
    return format >= 0 && format < kRenderTextureFormatCount && renderTextureFormatSupported[format] != 0;
  }

  CoreString rendererName;
  CoreString vendorName;
  CoreString driverVersion;
  CoreString apiVersion;
  CoreString extraInformation;
  int32_t vendorId = 0;
  int32_t deviceId = 0;
  int32_t shaderLevel = 20;  // shader capability x 10
  int32_t graphicsTier = 2;  // 0 to 2
  uint32_t vertexChannelMask = 4;
  float videoMemoryMegabytes = kMinimumVideoMemoryMegabytes;
  uint8_t glClipDepth = 0;    // clip depth runs from -w to w; device projections stay unchanged
  uint8_t reversedDepth = 0;  // the device uses the reversed depth range
  uint8_t motionVectors = 0;  // the device can draw per-object motion vectors (two-channel half targets)
  // The device takes upload-mode-2 colour data as stored, so the uploads need not scale it by alpha.
  uint8_t takesUploadMode2Data = 0;
  int32_t maxVSyncCount = 0;
  int32_t maxAnisotropy = 1;
  int32_t textureUnits = 4;
  int32_t vertexInputs = 8;
  int32_t maxTextureSize = 256;
  int32_t maxCubeMapSize = 64;
  int32_t maxRenderTextureSize = 128;
  int32_t maxTextureArraySlices = 1;
  int32_t maxRenderTargets = 1;
  // The deferred shading path may render into the high-dynamic-range format (the device blends into
  // several float targets at once).
  uint8_t deferredHdrAllowed = 0;
  // The driver cannot multisample a full-screen back buffer (the device asks for one sample there).
  uint8_t forbidsFullScreenAntialiasing = 0;
  int32_t maxRandomWriteTargets = 0;
  uint8_t featureFlags[kFeatureFlagCount] = {};
  uint8_t textureFormatSupported[kTextureFormatCount] = {};
  uint8_t renderTextureFormatSupported[kRenderTextureFormatCount] = {};
  uint8_t renderTextureFormatFlags[kRenderTextureFormatCount] = {};
  int32_t renderTextureSampleMasks[kRenderTextureFormatCount] = {};
  int32_t srgbRenderTextureSampleMasks[kRenderTextureFormatCount] = {};
  int32_t depthSampleMasks[kDepthKindCount] = {};
  uint8_t textureFeatureFlags[3] = {1, 1, 1};
  uint8_t supports3DTextures = 0;
  uint8_t supportsTextureArrays = 0;
  uint8_t supportsCubeMapArrays = 0;
  int32_t counts[2] = {0, 0};
  uint8_t supportsLinearRendering = 0;
  uint8_t supportsCompute = 0;
  uint8_t supportsGpuSkinning = 0;  // the device skins meshes itself (SkinMesh with a skin buffer)
  uint8_t supportsInstancing = 0;
  // Shadow maps of hard-shadow lights keep comparison sampling whatever the tier's shadow quality.
  uint8_t alwaysCompareShadows = 0;
  uint8_t supportsIndirectArguments = 0;  // draws and dispatches may read their counts from a buffer
  // The device can clear a viewport smaller than its target (otherwise such clears draw a quad);
  // with clearWithQuad set every clear draws a quad.
  uint8_t clearsViewportOnly = 1;
  uint8_t clearWithQuad = 0;
  // Two driver conditions under which a target made active must be cleared before anything is drawn
  // into it, as its earlier contents may not load (tile-based drivers); no device here sets them.
  uint8_t clearBeforeDrawing[2] = {0, 0};
  // Program creation: the device's own program family (sub-programs of families 0 to 2 run only on
  // their own family), the most texture and buffer parameters one program may have, and whether
  // passes that the tag rule of shader assembly leaves out are kept.
  int32_t programFamily = 0;
  int32_t maxTextureParameters = 128;
  int32_t maxBufferParameters = 128;
  uint8_t keepsTaggedOutPasses = 0;
  uint8_t furtherFlags[kFurtherFlagCount] = {1, 1, 1, 1, 0, 0, 0, 0};
  uint8_t swapsColorBytes = 0;  // 32-bit vertex colours have red and blue exchanged
  // Texture regions are written into the texture's CPU-side image and uploaded with it, not sent to
  // the device on their own.
  uint8_t updatesTexturesThroughImage = 0;
  // Vertex component formats beyond float32 and unorm8, off until the back-end finds them; meshes
  // convert the channels a device lacks to float32.
  uint8_t supportsHalfFloatVertices = 0;
  uint8_t supportsSignedByteVertices = 0;
  uint8_t drawsQuads = 0;       // the device draws quads itself; otherwise they become triangles
  // Blending beyond the feature flags' separate alpha, subtract, minimum/maximum and logical
  // operations, and how far the device can copy the screen into a texture (0 not at all, 1 or 2).
  uint8_t perTargetBlending = 0;
  uint8_t advancedBlendOperations = 0;
  int32_t screenCopySupport = 0;
  uint8_t path2Capable = 0;
  uint8_t path3Capable = 0;
  int32_t tiledResourcesTier = 0;
  int32_t shaderStageMask = 0;
  // Texture sampling limits the texture classes read.
  int32_t nonPowerOfTwoSupport = 0;        // 0 none, 1 restricted (no mips, clamp only), 2 full
  uint8_t compressedNeedsPowerOfTwo = 0;   // under restricted support, block formats too
  uint8_t halfFloatTexturesFilterable = 0;
  uint8_t floatTexturesFilterable = 0;
  uint8_t depthFormatFilterable = 0;
  // What render targets may be: random writes per render-texture format, non-power-of-two, cube and
  // volume targets, depth and shadow-map formats as textures, depth textures of colour targets,
  // multisampling (with a resolve the device does itself), mips (not on volumes), and whether the
  // device draws targets the right way up (no projection flip).
  struct RenderTargetFeatures {
    uint8_t randomWriteFormatSupported[kRenderTextureFormatCount] = {};
    uint8_t npotRenderTargets = 1;
    uint8_t cubeRenderTargets = 1;
    uint8_t volumeRenderTargets = 0;
    uint8_t depthRenderTargetFormat = 1;
    uint8_t shadowMapFormat = 0;
    uint8_t depthTextureOfColorTarget = 0;
    uint8_t multisampledRenderTargets = 0;
    uint8_t implicitMultisampleResolve = 0;
    uint8_t mipmappedRenderTargets = 1;
    uint8_t noMipsOnVolumeTargets = 0;
    uint8_t noRenderTargetFlip = 0;
  } renderTargets;
  // Each back-end's private area.
  union BackendArea {
    Direct3D9CapabilityArea direct3D9;
    Direct3D11CapabilityArea direct3D11;
    Direct3D12CapabilityArea direct3D12;
    VulkanCapabilityArea vulkan;
    uint8_t bytes[320];
  } backend = {};
  // The OpenGL back-end's section (its context level and version decide the start-up check).
  GLCapabilities gl = {};
};

// The process-wide record.
GraphicsCapabilities* GetGraphicsCapabilities();

// Whether texture uploads drop upload mode 2 (and upload as mode 0): the device has at least three
// vertex inputs and takes mode-2 data as stored.
bool SupportsUploadMode2(const GraphicsCapabilities& capabilities);

// Whether the device can light scenes by the deferred path in full: both deferred paths' support
// bytes set and shader level 40 or more.
bool IsLightingPathSupported(const GraphicsCapabilities& capabilities);

// Total physical memory of the machine in MiB, rounded up; 0 when unknown. A source set for tests
// answers instead of the system (null: the system again).
int32_t GetPhysicalMemoryMegabytes();
void SetPhysicalMemoryMegabytesSource(int32_t (*source)());

// Once per main device, right after its record is filled: the light pre-pass path needs shader level
// 3.0, depth textures and 450 MiB of memory (unknown memory counts as enough), the deferred shading
// path that and four simultaneous targets. Then every callback of event list 14 runs, so that modules
// copy the capabilities they keep.
void UpdateRenderPathSupport(GraphicsCapabilities& capabilities);

// The vendor table every back-end names its adapter's vendor from: the name of a known PCI vendor
// id, else the id as text ("0x" and four or more hexadecimal digits).
CoreString GetGraphicsVendorName(int32_t vendorId);

// Empty when a device of rendererKind with these capabilities meets the minimum requirements; else
// the message the start-up shows before it stops.
CoreString GetUnsupportedDeviceText(const GraphicsCapabilities& capabilities, int32_t rendererKind);
// The same for the renderer kind of the calling thread's current device (or the main device).
CoreString GetUnsupportedDeviceText(const GraphicsCapabilities& capabilities);
