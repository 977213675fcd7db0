/*
 * Translates engine texture formats into Direct3D 9 ones and records what the current adapter can
 * do. The format table has to be filled first, because FillD3D9Capabilities probes the formats it
 * finds there. The probe results in turn steer GetD3D9TextureFormatEntry, which replaces some
 * formats the adapter lacks. Driver workarounds come after the probes, since they switch off or
 * adjust values already set.
 */
#include "graphics/d3d9/d3d9_capabilities.h"

#include <cstring>

#include "app/diagnostics/video_memory.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// Indexed by engine format. After filling, an engineFormat of -1 marks a format without a row;
// before that every entry is zero, which reads as D3DFMT_UNKNOWN.
D3D9TextureFormatEntry g_table[kTextureFormatCount];

// Stands in for unknown, missing or unsupported formats: engine format 4, stored as A8R8G8B8.
constexpr D3D9TextureFormatEntry kFallbackEntry = {4, D3DFMT_A8R8G8B8, 14};
// Alpha textures where A8 is missing but A8L8 is offered: luminance white, the alpha in the high byte.
constexpr D3D9TextureFormatEntry kAlternativeAlphaEntry = {1, D3DFMT_A8L8, 1};
// The formats no Direct3D 9 device samples: decoded into plain colours.
constexpr D3D9TextureFormatEntry kFormat34Entry = {34, D3DFMT_X8R8G8B8, 14};
// The two differ in the alpha channel: A8R8G8B8 keeps it, X8R8G8B8 ignores it.
constexpr D3D9TextureFormatEntry kAlphaAtcEntry = {36, D3DFMT_A8R8G8B8, 14};
constexpr D3D9TextureFormatEntry kOpaqueAtcEntry = {35, D3DFMT_X8R8G8B8, 14};

// Indexed by engine render texture format, so the order must not change. Slot 1 is unknown here
// because its support depends on the depth texture probes, and slot 3 is a depth format that needs
// a depth-stencil probe.
constexpr D3DFORMAT kRenderTextureFormats[kRenderTextureFormatCount] = {
    D3DFMT_A8R8G8B8,      D3DFMT_UNKNOWN,       D3DFMT_A16B16G16R16F, D3DFMT_D16,      D3DFMT_R5G6B5,
    D3DFMT_A4R4G4B4,      D3DFMT_A1R5G5B5,      D3DFMT_A8R8G8B8,      D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16F,
    D3DFMT_UNKNOWN,       D3DFMT_A32B32G32R32F, D3DFMT_G16R16F,       D3DFMT_G32R32F,  D3DFMT_R32F,
    D3DFMT_R16F,          D3DFMT_L8,            D3DFMT_UNKNOWN,       D3DFMT_UNKNOWN,  D3DFMT_UNKNOWN,
    D3DFMT_UNKNOWN,       D3DFMT_UNKNOWN,       D3DFMT_UNKNOWN};

// Asks whether the adapter supports the format for this use together with the default display
// format. Without a Direct3D object the answer is false.
bool Probe(uint32_t usage, D3DRESOURCETYPE type, D3DFORMAT format) {
  D3D9Globals& globals = GetD3D9Globals();
  return globals.direct3d != nullptr &&
         Succeeded(globals.direct3d->CheckDeviceFormat(globals.adapter, globals.deviceType, GetDefaultDisplayFormat(),
                                                       usage, type, format));
}

// Guarantees termination of the fixed-size identifier strings before they are read as C strings; a
// text filling the whole array loses its last character.
void CutLastCharacter(char* text, size_t size) {
  if (size > 0) text[size - 1] = 0;
}

}  // namespace

void FillD3D9TextureFormatTable() {
  // Every slot is marked missing first, so the numbers without a row below, such as 0, 14 and 22
  // to 25, are recognised as gaps and a second call starts afresh.
  for (D3D9TextureFormatEntry& entry : g_table) entry = D3D9TextureFormatEntry{-1, D3DFMT_UNKNOWN, 0};
  const D3D9TextureFormatEntry rows[] = {
      {1, D3DFMT_A8, 1},           {2, D3DFMT_A4R4G4B4, 2},         {3, D3DFMT_X8R8G8B8, 14},
      {4, D3DFMT_A8R8G8B8, 14},    {5, D3DFMT_A8R8G8B8, 14},        {6, D3DFMT_A32B32G32R32F, 0},
      {7, D3DFMT_R5G6B5, 7},       {8, D3DFMT_X8R8G8B8, 14},        {9, D3DFMT_L16, 0},
      {10, D3DFMT_DXT1, 0},        {11, D3DFMT_DXT3, 0},            {12, D3DFMT_DXT5, 0},
      {13, D3DFMT_A4R4G4B4, 2},    {15, D3DFMT_R16F, 0},            {16, D3DFMT_G16R16F, 0},
      {17, D3DFMT_A16B16G16R16F, 0}, {18, D3DFMT_R32F, 0},          {19, D3DFMT_G32R32F, 0},
      {20, D3DFMT_A32B32G32R32F, 0}, {21, D3DFMT_G8R8_G8B8, 0},     {26, D3DFMT_ATI1, 0},
      {27, D3DFMT_ATI2, 0}};
  // Adding or removing a row must be matched here. Each row's first number is also its index, so
  // it has to stay below kTextureFormatCount.
  static_assert(sizeof(rows) / sizeof(rows[0]) == 22);
  for (const D3D9TextureFormatEntry& row : rows) g_table[row.engineFormat] = row;
}

D3DFORMAT GetD3D9TextureFormat(int32_t engineFormat) {
  if (engineFormat < 0 || engineFormat >= kTextureFormatCount) return D3DFMT_UNKNOWN;
  return g_table[engineFormat].format;
}

// Picks the entry for a texture, with the special cases ahead of the table. For example, format 1
// on an adapter without A8 becomes A8L8 if that is offered and the fallback if not. It reads the
// stored capabilities, so they must have been filled before.
D3D9TextureFormatEntry GetD3D9TextureFormatEntry(int32_t engineFormat, bool forceFallback) {
  if (forceFallback) return kFallbackEntry;
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const Direct3D9CapabilityArea& area = caps.backend.direct3D9;
  if (engineFormat == 1 && area.hasA8Texture == 0) {
    return area.hasA8L8Texture != 0 ? kAlternativeAlphaEntry : kFallbackEntry;
  }
  // Compressed formats 10 to 12 are used only if their probe succeeded; format 11 without DXT3
  // support becomes the fallback.
  if (engineFormat >= 10 && engineFormat <= 12 && caps.textureFormatSupported[engineFormat] == 0) {
    return kFallbackEntry;
  }
  // Formats 34 to 36 are answered before the table is consulted, as it has no rows for them.
  if (engineFormat == 34) return kFormat34Entry;
  if (engineFormat == 35 || engineFormat == 36) {
    return TextureFormatHasAlpha(engineFormat) ? kAlphaAtcEntry : kOpaqueAtcEntry;
  }
  // The range test must come first, since the last condition indexes the table.
  if (engineFormat < 0 || engineFormat >= kTextureFormatCount || g_table[engineFormat].engineFormat < 0) {
    return kFallbackEntry;
  }
  return g_table[engineFormat];
}

D3DFORMAT GetD3D9RenderTextureFormat(int32_t renderTextureFormat) {
  if (renderTextureFormat < 0 || renderTextureFormat >= kRenderTextureFormatCount) return D3DFMT_UNKNOWN;
  return kRenderTextureFormats[renderTextureFormat];
}

// Needs a Direct3D object in the globals and a filled format table. Later steps build on earlier
// ones: the device caps feed most flags, and the depth probes override slots the render target
// loop has written.
void FillD3D9Capabilities(GraphicsCapabilities& caps) {
  D3D9Globals& globals = GetD3D9Globals();
  IDirect3D9* direct3d = globals.direct3d;
  Direct3D9CapabilityArea& area = caps.backend.direct3D9;
  // Clears results from an earlier call, so no flag of a previous adapter or device type remains.
  area = Direct3D9CapabilityArea{};
  // Set again below when this adapter's driver asks for it.
  caps.forbidsFullScreenAntialiasing = 0;
  const bool reference = globals.deviceType == D3DDEVTYPE_REF;
  direct3d->GetDeviceCaps(globals.adapter, globals.deviceType, &area.caps);
  D3DADAPTER_IDENTIFIER9 identifier{};
  direct3d->GetAdapterIdentifier(globals.adapter, 0, &identifier);
  CutLastCharacter(identifier.Driver, sizeof(identifier.Driver));
  CutLastCharacter(identifier.Description, sizeof(identifier.Description));
  CutLastCharacter(identifier.DeviceName, sizeof(identifier.DeviceName));
  const D3DCAPS9& d3d = area.caps;

  caps.rendererName = reference ? FormatString("%s%s", kD3D9ReferenceNamePrefix, identifier.Description)
                                : CoreString(identifier.Description);
  caps.vendorName = GetGraphicsVendorName(static_cast<int32_t>(identifier.VendorId));
  // The version packs four 16-bit parts, highest first: 0x0006000E000A23BB prints as 6.14.10.9147.
  const uint64_t version = static_cast<uint64_t>(identifier.DriverVersion);
  caps.driverVersion = FormatString("%s %u.%u.%u.%u", identifier.Driver, static_cast<uint32_t>(version >> 48),
                                    static_cast<uint32_t>(version >> 32) & 0xFFFF,
                                    static_cast<uint32_t>(version >> 16) & 0xFFFF,
                                    static_cast<uint32_t>(version) & 0xFFFF);
  caps.extraInformation = caps.driverVersion;
  caps.apiVersion = FormatString("%s%s]", kD3D9ApiVersionPrefix, caps.driverVersion.CStr());
  caps.vendorId = static_cast<int32_t>(identifier.VendorId);
  caps.deviceId = static_cast<int32_t>(identifier.DeviceId);
  // The display services report one figure for the machine's adapter; the monitor of the adapter
  // (GetAdapterMonitor) shares it.
  caps.videoMemoryMegabytes = reference ? 128.0f : static_cast<float>(GetVideoMemoryMB(nullptr));
  LogFormatted("Direct3D 9 adapter: %s\n", caps.rendererName.CStr());
  LogFormatted("    vendor: %s\n", caps.vendorName.CStr());
  LogFormatted("    driver: %s\n", caps.driverVersion.CStr());
  LogFormatted("    video memory: %.0f MB\n", static_cast<double>(caps.videoMemoryMegabytes));
  LogFormatted("    monitor: %lu\n", static_cast<unsigned long>(direct3d->GetAdapterMonitor(globals.adapter)));

  caps.maxVSyncCount = 0;
  // An interval of two counts only on top of an interval of one; an adapter offering neither keeps
  // 0.
  if ((d3d.PresentationIntervals & D3DPRESENT_INTERVAL_ONE) != 0) {
    caps.maxVSyncCount = (d3d.PresentationIntervals & D3DPRESENT_INTERVAL_TWO) != 0 ? 2 : 1;
  }
  // Both the two- and four-component half-float types are required; one alone does not count.
  caps.supportsHalfFloatVertices =
      (d3d.DeclTypes & D3DDTCAPS_FLOAT16_2) != 0 && (d3d.DeclTypes & D3DDTCAPS_FLOAT16_4) != 0 ? 1 : 0;
  // Declarations have no signed 8-bit type: such channels are converted.
  caps.supportsSignedByteVertices = 0;
  caps.swapsColorBytes = 1;
  caps.vertexChannelMask = 134;
  // The smaller side is taken so that a square texture always fits: 4096 by 8192 gives 4096.
  const int32_t textureSize =
      static_cast<int32_t>(d3d.MaxTextureWidth < d3d.MaxTextureHeight ? d3d.MaxTextureWidth : d3d.MaxTextureHeight);
  caps.maxTextureSize = caps.maxRenderTextureSize = caps.maxCubeMapSize = textureSize;
  caps.supports3DTextures = (d3d.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0 ? 1 : 0;
  caps.vertexInputs = 16;
  caps.textureUnits = static_cast<int32_t>(d3d.MaxSimultaneousTextures > 8 ? 8 : d3d.MaxSimultaneousTextures);
  // The version is tested first, so the format is not probed at all below vertex shader 3.0.
  caps.featureFlags[kFeatureVertexTextureFetch] =
      d3d.VertexShaderVersion >= D3DVS_VERSION(3, 0) && Probe(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R16F)
          ? 1
          : 0;
  const bool anisotropy = (d3d.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0;
  caps.featureFlags[kFeatureAnisotropicFiltering] = anisotropy ? 1 : 0;
  // Without anisotropic filtering the limit is 1, not 0.
  caps.maxAnisotropy = anisotropy ? static_cast<int32_t>(d3d.MaxAnisotropy) : 1;
  caps.featureFlags[kFeatureMipLodBias] = (d3d.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0 ? 1 : 0;
  for (int32_t format = 0; format < kTextureFormatCount; ++format) {
    const D3DFORMAT native = GetD3D9TextureFormat(format);
    // Formats without a table entry are recorded as unsupported without asking the driver.
    caps.textureFormatSupported[format] = native != D3DFMT_UNKNOWN && Probe(0, D3DRTYPE_TEXTURE, native) ? 1 : 0;
  }
  area.hasA8Texture = Probe(0, D3DRTYPE_TEXTURE, D3DFMT_A8) ? 1 : 0;
  area.hasL8Texture = Probe(0, D3DRTYPE_TEXTURE, D3DFMT_L8) ? 1 : 0;
  area.hasA8L8Texture = Probe(0, D3DRTYPE_TEXTURE, D3DFMT_A8L8) ? 1 : 0;
  area.hasL16Texture = Probe(0, D3DRTYPE_TEXTURE, D3DFMT_L16) ? 1 : 0;
  // Three levels: 2 without the power-of-two restriction, 1 when it is set but lifted
  // conditionally, 0 when it applies in full.
  const int32_t npot = (d3d.TextureCaps & D3DPTEXTURECAPS_POW2) == 0                 ? 2
                       : (d3d.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1
                                                                                      : 0;
  caps.counts[0] = caps.counts[1] = npot;
  caps.nonPowerOfTwoSupport = npot;
  // Linear rendering needs sRGB writes to A8R8G8B8 and sRGB reads from all the formats listed. One
  // failure settles it, and the remaining probes are skipped.
  bool linear = Probe(D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
  for (int32_t format : {3, 4, 5, 8, 10, 11, 12}) {
    const D3DFORMAT native = GetD3D9TextureFormat(format);
    linear = linear && native != D3DFMT_UNKNOWN && Probe(D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, native);
  }
  caps.supportsLinearRendering = linear ? 1 : 0;
  const bool blendOp = (d3d.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  // A single capability bit covers subtract, minimum and maximum blending alike.
  caps.featureFlags[kFeatureBlendSubtract] = caps.featureFlags[kFeatureBlendMinMax] = blendOp ? 1 : 0;
  caps.featureFlags[kFeatureSeparateAlphaBlend] = (d3d.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
  caps.featureFlags[kFeatureAutomaticMipmaps] = (d3d.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0 ? 1 : 0;
  caps.featureFlags[kFeatureIndependentBlend] = 0;
  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    // Format 3 is settled further down by a depth-stencil probe; 7 and 9 are left as this loop
    // found them.
    if (format == 3 || format == 7 || format == 9) continue;
    const D3DFORMAT native = kRenderTextureFormats[format];
    caps.renderTextureFormatSupported[format] =
        native != D3DFMT_UNKNOWN && Probe(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, native) ? 1 : 0;
  }
  // The default format counts as supported whatever the probe said, so this has to follow the
  // loop.
  caps.renderTextureFormatSupported[kDefaultRenderTextureFormat] = 1;
  int32_t targets = static_cast<int32_t>(d3d.NumSimultaneousRTs);
  // Keeps the count between 1 and 8. Adapters that cannot mix bit depths across targets are then
  // held to a single one, even if they report 4.
  targets = targets < 1 ? 1 : targets > 8 ? 8 : targets;
  if ((d3d.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) == 0) targets = 1;
  caps.maxRenderTargets = targets;
  caps.deferredHdrAllowed = (d3d.PrimitiveMiscCaps & D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING) != 0 ? 1 : 0;

  // These are driver-defined formats outside the standard set, so probing is the only way to
  // detect them. The depth formats are asked for as depth-stencil textures, NULL and RESZ as
  // render target surfaces.
  area.hasDF16DepthTexture = Probe(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF16) ? 1 : 0;
  area.hasINTZDepthTexture = Probe(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ) ? 1 : 0;
  area.hasNullRenderTarget = Probe(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL) ? 1 : 0;
  area.hasRESZResolve = Probe(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_RESZ) ? 1 : 0;
  area.hasATOCAlphaToCoverage = Probe(0, D3DRTYPE_SURFACE, D3DFMT_ATOC) ? 1 : 0;
  area.atiAlphaToCoverage = identifier.VendorId == 0x1002 ? 1 : 0;
  const bool depthTextures = area.hasDF16DepthTexture != 0 || area.hasINTZDepthTexture != 0;
  // Replaces the 0 the loop stored for slot 1, whose native format is unknown there. Either DF16
  // or INTZ is enough.
  caps.renderTextureFormatSupported[1] = depthTextures ? 1 : 0;
  caps.renderTargets.depthRenderTargetFormat = depthTextures ? 1 : 0;
  // Depth textures read as depth (INTZ) or only compared (the rest).
  caps.renderTargets.depthTextureOfColorTarget = area.hasINTZDepthTexture;
  caps.alwaysCompareShadows = area.hasINTZDepthTexture != 0 ? 0 : 1;
  // D16 as a texture decides four values together: the shadow map format, its filtering and render
  // texture format 3 all follow this one probe.
  const bool d16 = Probe(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16);
  caps.renderTargets.shadowMapFormat = d16 ? 1 : 0;
  caps.depthFormatFilterable = d16 ? 1 : 0;
  caps.renderTextureFormatSupported[3] = d16 ? 1 : 0;

  caps.shaderStageMask = 5;
  caps.featureFlags[kFeatureMultisampledRenderTargets] = 1;
  // Must run after the probes, as it clears some of their results, and after the video memory is
  // known, as it may raise it. The driver version is passed as two 32-bit halves.
  ApplyD3D9DriverWorkarounds(caps, identifier.VendorId, static_cast<uint32_t>(version >> 32),
                             static_cast<uint32_t>(version));
  if (caps.maxRenderTextureSize > caps.maxTextureSize) caps.maxRenderTextureSize = caps.maxTextureSize;
  if (caps.maxCubeMapSize > caps.maxTextureSize) caps.maxCubeMapSize = caps.maxTextureSize;
  // The level is the shader model times ten: 30 from pixel shader 3.0 on, otherwise 20.
  caps.shaderLevel = d3d.PixelShaderVersion >= D3DPS_VERSION(3, 0) ? 30 : 20;
  LogFormatted(
      "Direct3D 9: shader level %d, depth render textures %d (DF16 %d, INTZ %d), NULL %d, RESZ %d, ATOC %d, "
      "resolve workaround %d, ATI1 %d, ATI2 %d\n",
      caps.shaderLevel, caps.renderTextureFormatSupported[1], area.hasDF16DepthTexture, area.hasINTZDepthTexture,
      area.hasNullRenderTarget, area.hasRESZResolve, area.hasATOCAlphaToCoverage, area.resolveThroughRESZ,
      caps.textureFormatSupported[26], caps.textureFormatSupported[27]);
}

// Reads area.caps, the RESZ probe result and the video memory from caps, so all three must be
// filled in beforehand.
void ApplyD3D9DriverWorkarounds(GraphicsCapabilities& caps, uint32_t vendorId, uint32_t driverHigh,
                                uint32_t driverLow) {
  Direct3D9CapabilityArea& area = caps.backend.direct3D9;
  area.resolveThroughRESZ = 0;
  if (vendorId == 0x10DE && area.caps.PixelShaderVersion < D3DPS_VERSION(3, 0)) {
    LogFormatted("Direct3D 9: this adapter's depth textures are not used below pixel shader 3.0\n");
    LogFormatted("    depth render textures switched off\n");
    // Everything that would make the engine use a depth texture is cleared together; leaving one
    // set would contradict the others.
    caps.renderTargets.depthTextureOfColorTarget = 0;
    caps.alwaysCompareShadows = 0;
    caps.renderTargets.shadowMapFormat = 0;
    caps.depthFormatFilterable = 0;
    caps.renderTargets.depthRenderTargetFormat = 0;
    caps.renderTextureFormatSupported[1] = 0;
    // Compares the version as one 64-bit number in two halves: the low half matters only when the
    // high halves are equal. 6.14.10.9147 is the last version affected, and 6.14.10.9148 is not.
    if (driverHigh < 0x0006000Eu || (driverHigh == 0x0006000Eu && driverLow <= 0x000A23BBu)) {
      LogFormatted("Direct3D 9: this driver cannot multisample in full screen\n");
      caps.forbidsFullScreenAntialiasing = 1;
    }
  }
  // The resolve path needs both this vendor and a successful RESZ probe; otherwise the 0 set at
  // the top stays.
  if (vendorId == 0x1002 && area.hasRESZResolve != 0) area.resolveThroughRESZ = 1;
  // A lower bound for the reported figure, so a result of 0 also becomes the minimum.
  if (caps.videoMemoryMegabytes < kMinimumVideoMemoryMegabytes) {
    LogFormatted("Direct3D 9: video memory raised to %.0f MB\n", static_cast<double>(kMinimumVideoMemoryMegabytes));
    caps.videoMemoryMegabytes = kMinimumVideoMemoryMegabytes;
  }
}
