/*
 * Translates engine formats to DXGI formats and fills the device's capability record. Most choices
 * hang on the feature-level index, which FillD3D11Capabilities stores in the capabilities and the
 * format functions read back from there. FillD3D11TextureFormatTable has to run before the
 * capabilities are filled, because the texture format probes read its table. Limits come from
 * per-level tables, while sample counts, queries and optional features are asked of the device
 * itself.
 */
#include "graphics/d3d11/d3d11_capabilities.h"

#include <cstring>

#include "app/diagnostics/video_memory.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "foundation/text/utf8_conversion.h"
#include "graphics/d3d11/d3d11_loading.h"

namespace {

// Zero until filled, and zero is DXGI_FORMAT_UNKNOWN, so an unfilled table makes nearly every
// format look unsupported.
D3D11TextureFormatRow g_textureFormats[kTextureFormatCount];

// Limits by feature-level index, as Direct3D 11 publishes them for 9_1 to 11_1.
constexpr int32_t kShaderLevels[kD3D11FeatureLevelCount] = {20, 20, 30, 40, 41, 50, 50};
// Columns run 9_1, 9_2, 9_3, 10_0, 10_1, 11_0, 11_1, so index 3 is 10_0 and a test such as L >= 5
// means 11_0 or higher.
constexpr int32_t kMaxAnisotropy[kD3D11FeatureLevelCount] = {2, 16, 16, 16, 16, 16, 16};
constexpr int32_t kMaxTextureSizes[kD3D11FeatureLevelCount] = {2048, 2048, 4096, 8192, 8192, 16384, 16384};
constexpr int32_t kMaxCubeMapSizes[kD3D11FeatureLevelCount] = {512, 512, 4096, 8192, 8192, 16384, 16384};
constexpr int32_t kMaxRenderTargets[kD3D11FeatureLevelCount] = {1, 1, 4, 8, 8, 8, 8};
constexpr int32_t kProbedSampleCounts[3] = {2, 4, 8};

// Adapter-name fragments: level-9 adapters of the first have no usable timestamps; those of the
// second mishandle partial-precision shader modifiers.
constexpr const char* kNoTimerAdapterFragment = "Legacy Mobile";
constexpr const char* kPartialPrecisionAdapterFragment = "Low Precision";

// A case-sensitive substring search; rendererName must be set beforehand.
bool RendererNameContains(const GraphicsCapabilities& caps, const char* fragment) {
  return strstr(caps.rendererName.CStr(), fragment) != nullptr;
}

}  // namespace

// A level that FeatureLevelOrder does not know gives a negative order and is treated as index 0,
// the most limited column.
int32_t GetFeatureLevelIndex(uint32_t level) {
  const int32_t order = FeatureLevelOrder(level);
  return order < 0 ? 0 : order;
}

int32_t GetD3D11FeatureLevelIndex() { return GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex; }

// Resets every row first, so that formats absent from the shared DXGI rows stay unknown. The two
// calls after the loop override those rows: 14 is blanked because GetTextureFormatRow answers for
// it, and 21 gets the same format for linear and sRGB.
void FillD3D11TextureFormatTable() {
  for (int32_t format = 0; format < kTextureFormatCount; ++format) {
    g_textureFormats[format] = D3D11TextureFormatRow{format, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};
  }
  // Does no range check: each format passed in must be below kTextureFormatCount.
  auto set = [](int32_t format, DXGI_FORMAT linear, DXGI_FORMAT srgb) {
    g_textureFormats[format] = D3D11TextureFormatRow{format, linear, srgb};
  };
  int32_t count = 0;
  const DxgiTextureFormatRow* rows = GetDxgiTextureFormatRows(&count);
  for (int32_t i = 0; i < count; ++i) {
    set(rows[i].textureFormat, static_cast<DXGI_FORMAT>(rows[i].linear), static_cast<DXGI_FORMAT>(rows[i].srgb));
  }
  set(14, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN);
  set(21, DXGI_FORMAT_G8R8_G8B8_UNORM, DXGI_FORMAT_G8R8_G8B8_UNORM);
}

// An out-of-range format gets a shared empty row, so the reference is valid for any input; that
// row's format field is 0, not the number asked for.
const D3D11TextureFormatRow& GetD3D11TextureFormatTableRow(int32_t format) {
  static const D3D11TextureFormatRow kEmpty{0, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};
  return format >= 0 && format < kTextureFormatCount ? g_textureFormats[format] : kEmpty;
}

// Substitutes that depend on the level are tried before the table. An unknown format is logged but
// still returned, so callers have to test `linear`.
D3D11TextureFormatRow GetTextureFormatRow(int32_t format) {
  const int32_t level = GetD3D11FeatureLevelIndex();
  // Below level 10 this format is stored as four 8-bit channels, so its texels differ in size from
  // the table's format whenever that one is narrower.
  if (format == 1 && !IsD3D11Level10(level)) {
    return D3D11TextureFormatRow{1, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};
  }
  if (format == 9 && level == 0)
    return D3D11TextureFormatRow{9, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};
  if (format == 14) return D3D11TextureFormatRow{14, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB};
  const D3D11TextureFormatRow& row = GetD3D11TextureFormatTableRow(format);
  if (row.linear == DXGI_FORMAT_UNKNOWN) LogFormatted("Texture format %d is not available on Direct3D 11\n", format);
  return row;
}

bool IsTextureFormatSupported(int32_t format) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return false;
  const int32_t level = GetD3D11FeatureLevelIndex();
  // Reads the table directly, so that probing every format does not log a line for each one that
  // is unavailable.
  D3D11TextureFormatRow row = GetD3D11TextureFormatTableRow(format);
  // Must list the same cases as the substitutions in GetTextureFormatRow; otherwise the probe
  // would test another format than the one textures are created with.
  if ((format == 1 && !IsD3D11Level10(level)) || (format == 9 && level == 0) || format == 14) {
    row = GetTextureFormatRow(format);
  }
  if (row.linear == DXGI_FORMAT_UNKNOWN) return false;
  uint32_t support = 0;
  // The call has to succeed and report 2D texture use; other support bits are ignored.
  return Succeeded(device->CheckFormatSupport(row.linear, &support)) && (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

DXGI_FORMAT GetRenderTextureDXGIFormat(int32_t renderTextureFormat, bool srgb) {
  return static_cast<DXGI_FORMAT>(GetDxgiRenderTextureFormat(renderTextureFormat, srgb));
}

// The format for sampling a render texture. It must belong to the family
// GetRenderTextureStorageFormat picks: R32G8X24 storage is read as R32_FLOAT_X8X24, R24G8 as
// R24_UNORM_X8 and R16 typeless as R16_UNORM.
DXGI_FORMAT GetRenderTextureViewFormat(int32_t renderTextureFormat, bool srgb) {
  if (renderTextureFormat == kD3D11RenderTextureDepth) {
    return IsD3D11Level10(GetD3D11FeatureLevelIndex()) ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS
                                                       : DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  }
  if (renderTextureFormat == kD3D11RenderTextureShadowMap) return DXGI_FORMAT_R16_UNORM;
  return GetRenderTextureDXGIFormat(renderTextureFormat, srgb);
}

DXGI_FORMAT GetRenderTextureStorageFormat(int32_t renderTextureFormat) {
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  if (renderTextureFormat == kD3D11RenderTextureDepth) {
    return level10 ? DXGI_FORMAT_R32G8X24_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS;
  }
  if (renderTextureFormat == kD3D11RenderTextureShadowMap) return DXGI_FORMAT_R16_TYPELESS;
  const DXGI_FORMAT linear = GetRenderTextureDXGIFormat(renderTextureFormat, false);
  // Typeless storage lets linear and sRGB views share one texture. Below level 10 the linear
  // format itself is used.
  return level10 ? static_cast<DXGI_FORMAT>(GetTypelessFormat(linear)) : linear;
}

// Below level 10 kind 1 is 16-bit depth, kind 2 is 24-bit depth with stencil, and any other kind
// has no format.
DXGI_FORMAT GetDepthTextureFormat(int32_t depthKind) {
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  if (level10) return static_cast<DXGI_FORMAT>(GetDxgiDepthFormats(depthKind).texture);
  if (depthKind == 1) return DXGI_FORMAT_D16_UNORM;
  if (depthKind == 2) return DXGI_FORMAT_D24_UNORM_S8_UINT;
  return DXGI_FORMAT_UNKNOWN;
}

// Below level 10 this gives the same format as GetDepthTextureFormat, as there is no typeless
// storage to reinterpret.
DXGI_FORMAT GetDepthViewFormat(int32_t depthKind) {
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  if (level10) return static_cast<DXGI_FORMAT>(GetDxgiDepthFormats(depthKind).shaderView);
  if (depthKind == 1) return DXGI_FORMAT_D16_UNORM;
  if (depthKind == 2) return DXGI_FORMAT_D24_UNORM_S8_UINT;
  return DXGI_FORMAT_UNKNOWN;
}

// Returns storage, depth view and shader view formats, in that order, all from one family. For
// shadow maps depthKind is ignored.
DepthSurfaceFormats GetDepthSurfaceFormats(bool shadowMap, int32_t depthKind, bool sixteenBitShadows) {
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  if (shadowMap) {
    // 32-bit shadows need level 10 and a caller that did not ask for 16 bits; all other cases use
    // the 16-bit set.
    if (!sixteenBitShadows && level10) {
      return DepthSurfaceFormats{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT};
    }
    return DepthSurfaceFormats{DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM};
  }
  DXGI_FORMAT depthView = static_cast<DXGI_FORMAT>(GetDxgiDepthFormats(depthKind).depthView);
  // Keeps the depth view equal to the D24S8 storage that GetDepthTextureFormat returns at these
  // levels.
  if (depthKind == 2 && !level10) depthView = DXGI_FORMAT_D24_UNORM_S8_UINT;
  return DepthSurfaceFormats{GetDepthTextureFormat(depthKind), depthView, GetDepthViewFormat(depthKind)};
}

// Halves the count until the device accepts it: with 8 wanted and only 4 and 2 supported, 8 fails
// and 4 is returned. Values of 1 or less come back unchanged, and without a device the loop runs
// down to 1.
int32_t GetSupportedSampleCount(DXGI_FORMAT format, int32_t wanted) {
  if (wanted <= 1) return wanted;
  ID3D11Device* device = GetD3D11Device();
  int32_t count = wanted;
  while (count > 1) {
    uint32_t levels = 0;
    if (device != nullptr &&
        Succeeded(device->CheckMultisampleQualityLevels(format, static_cast<uint32_t>(count), &levels)) && levels > 0) {
      return count;
    }
    count /= 2;
  }
  return 1;
}

// The order matters: the adapter name and level come first, then limits, then format support, then
// sample masks, since later steps read earlier results. Without a device nothing is written.
void FillD3D11Capabilities(GraphicsCapabilities& caps) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return;
  // Zeroed, so a failed adapter query leaves ids and memory sizes at 0 and the rest can still
  // proceed.
  DXGI_ADAPTER_DESC desc{};
  void* queried = nullptr;
  if (Succeeded(device->QueryInterface(IID_IDXGIDevice, &queried))) {
    auto* dxgiDevice = static_cast<IDXGIDevice*>(queried);
    IDXGIAdapter* adapter = nullptr;
    if (Succeeded(dxgiDevice->GetAdapter(&adapter)) && adapter != nullptr) {
      adapter->GetDesc(&desc);
      adapter->Release();
    }
    dxgiDevice->Release();
  }
  caps.rendererName = ConvertAdapterName(desc.Description, 128);
  caps.vendorName = GetGraphicsVendorName(static_cast<int32_t>(desc.VendorId));
  caps.vendorId = static_cast<int32_t>(desc.VendorId);
  caps.deviceId = static_cast<int32_t>(desc.DeviceId);
  caps.driverVersion.Reset();
  caps.extraInformation.Reset();

  const uint32_t level = device->GetFeatureLevel();
  const int32_t L = GetFeatureLevelIndex(level);
  // Must be stored before the format probes, which read it through GetGraphicsCapabilities(); caps
  // therefore has to be that same object.
  caps.backend.direct3D11.featureLevelIndex = L;
  // The level keeps its major number in bits 12 to 15 and its minor in bits 8 to 11: 0xA100 prints
  // as 10.1.
  caps.apiVersion = FormatString("Direct3D 11.0 [level %u.%u]", (level >> 12) & 0xF, (level >> 8) & 0xF);

  const AdapterMemory memory{desc.DedicatedVideoMemory, desc.DedicatedSystemMemory, desc.SharedSystemMemory};
  caps.videoMemoryMegabytes = static_cast<float>(ComputeAdapterMemoryMB(memory));
  // A floor, which also covers adapters that report no memory.
  if (caps.videoMemoryMegabytes < kMinimumVideoMemoryMegabytes)
    caps.videoMemoryMegabytes = kMinimumVideoMemoryMegabytes;
  const bool software = desc.VendorId == kSoftwareRasterizerVendor && desc.DeviceId == kSoftwareRasterizerDevice;

  LogFormatted("Direct3D:\n");
  LogFormatted("    Version:  %s\n", caps.apiVersion.CStr());
  LogFormatted("    Renderer: %s (ID=0x%x)\n", caps.rendererName.CStr(), desc.DeviceId);
  LogFormatted("    Vendor:   %s\n", caps.vendorName.CStr());
  LogFormatted("    VRAM:     %d MB\n", static_cast<int32_t>(caps.videoMemoryMegabytes));
  CoreString driver;
  // The driver version goes to the log only; caps.driverVersion stays empty.
  if (!software && GetVideoControllerDriverVersion(kDrmDeviceFolder, driver) && driver.Size() > 0) {
    LogFormatted("    Driver:   %s\n", driver.CStr());
  }

  const bool level10 = IsD3D11Level10(L);
  caps.shaderLevel = kShaderLevels[L];
  caps.maxAnisotropy = kMaxAnisotropy[L];
  caps.maxVSyncCount = 4;
  caps.vertexChannelMask = 142;
  caps.textureUnits = 8;
  caps.vertexInputs = level10 ? 32 : 16;
  caps.maxTextureSize = kMaxTextureSizes[L];
  caps.maxRenderTextureSize = kMaxTextureSizes[L];
  caps.maxCubeMapSize = kMaxCubeMapSizes[L];
  caps.maxRenderTargets = kMaxRenderTargets[L] < 8 ? kMaxRenderTargets[L] : 8;
  // Written on one side of the level test only, like graphicsTier below it and screenCopySupport
  // further down: on the other side the value already in caps stays.
  if (level10) caps.maxTextureArraySlices = 2048;
  if (!level10) caps.graphicsTier = 0;
  caps.reversedDepth = level10 ? 1 : 0;
  caps.deferredHdrAllowed = level10 ? 1 : 0;
  // The input layouts name 16-bit float and signed 8-bit channels at every level.
  caps.supportsHalfFloatVertices = 1;
  caps.supportsSignedByteVertices = 1;
  // Gives 8 from 11_0 up, 1 at 10_0 and 10_1, and 0 on level 9.
  caps.maxRandomWriteTargets = L >= 5 ? 8 : level10 ? 1 : 0;
  for (int flag : {kFeatureAnisotropicFiltering, kFeatureMipLodBias, kFeatureMultisampledRenderTargets, kFeatureSeparateAlphaBlend,
                   kFeatureBlendSubtract, kFeatureBlendMinMax}) {
    caps.featureFlags[flag] = 1;
  }
  caps.featureFlags[kFeatureIndependentBlend] = L > 0 ? 1 : 0;
  caps.featureFlags[kFeatureVertexTextureFetch] = L >= 4 ? 1 : 0;
  caps.supports3DTextures = 1;
  caps.supportsTextureArrays = level10 ? 1 : 0;
  caps.supportsCubeMapArrays = L >= 4 ? 1 : 0;
  caps.counts[0] = caps.counts[1] = level10 ? 2 : 1;
  caps.supportsLinearRendering = level10 ? 1 : 0;
  caps.supportsInstancing = level10 ? 1 : 0;
  caps.supportsCompute = L >= 5 ? 1 : 0;
  caps.clearsViewportOnly = 0;
  caps.furtherFlags[0] = 1;
  caps.furtherFlags[1] = L >= 5 ? 1 : 0;
  caps.furtherFlags[2] = L >= 2 ? 1 : 0;
  caps.furtherFlags[3] = level10 ? 1 : 0;
  caps.furtherFlags[4] = level10 ? 1 : 0;
  caps.furtherFlags[5] = 0;
  caps.shaderStageMask = 31;

  // Logic operations: asked of the newer device interface only.
  caps.featureFlags[kFeatureLogicOperations] = 0;
  // Without the newer interface, or when the query fails, the flag stays 0.
  if (ID3D11Device1* device1 = GetD3D11Device1()) {
    D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
    if (Succeeded(device1->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof(options)))) {
      caps.featureFlags[kFeatureLogicOperations] = options.OutputMergerLogicOp != 0 ? 1 : 0;
    }
  }

  for (int32_t format = 0; format < kTextureFormatCount; ++format) {
    caps.textureFormatSupported[format] = IsTextureFormatSupported(format) ? 1 : 0;
  }
  // Overrides the probe's answer, so it has to follow the loop.
  caps.textureFormatSupported[9] = 1;
  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    // The two default formats are skipped, and their entries keep what caps held before.
    if (format == kDefaultRenderTextureFormat || format == kDefaultHDRRenderTextureFormat) continue;
    // Decided by the format's minimum level, without asking the device.
    caps.renderTextureFormatSupported[format] = L >= GetDxgiRenderTextureMinimumLevel(format) ? 1 : 0;
  }
  // These four copy results of the loop above and must stay after it.
  caps.renderTargets.depthRenderTargetFormat = caps.renderTextureFormatSupported[kD3D11RenderTextureDepth];
  caps.renderTargets.depthTextureOfColorTarget = caps.renderTextureFormatSupported[kD3D11RenderTextureDepth];
  caps.renderTargets.shadowMapFormat = caps.renderTextureFormatSupported[kD3D11RenderTextureShadowMap];
  caps.depthFormatFilterable = caps.renderTextureFormatSupported[kD3D11RenderTextureShadowMap];

  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    // The probes only add bits, so masks left from an earlier fill would survive without this
    // reset.
    caps.renderTextureSampleMasks[format] = 0;
    caps.srgbRenderTextureSampleMasks[format] = 0;
  }
  for (int32_t& mask : caps.depthSampleMasks) mask = 0;
  for (int32_t count : kProbedSampleCounts) {
    auto probe = [&](DXGI_FORMAT format, int32_t& mask) {
      uint32_t levels = 0;
      if (format != DXGI_FORMAT_UNKNOWN &&
          Succeeded(device->CheckMultisampleQualityLevels(format, static_cast<uint32_t>(count), &levels)) &&
          levels > 0) {
        // The bit number is the sample count itself: 2, 4 and 8 set the values 4, 16 and 256, so a
        // format with 2 and 4 samples but not 8 ends at 20.
        mask |= 1 << count;
      }
    };
    for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
      probe(GetRenderTextureDXGIFormat(format, false), caps.renderTextureSampleMasks[format]);
      probe(GetRenderTextureDXGIFormat(format, true), caps.srgbRenderTextureSampleMasks[format]);
    }
    probe(GetDepthTextureFormat(1), caps.depthSampleMasks[1]);
    probe(GetDepthTextureFormat(2), caps.depthSampleMasks[2]);
  }
  // Kind 0 is not probed. With every bit set, combining it with a colour mask by AND removes no
  // sample count.
  caps.depthSampleMasks[0] = -1;

  caps.featureFlags[kFeatureTimerQueries] = 0;
  if (level10 || !RendererNameContains(caps, kNoTimerAdapterFragment)) {
    // Both kinds are needed, because a timestamp only becomes time through the frequency the
    // disjoint query reports. The queries are made as a test and released at once.
    bool both = true;
    for (D3D11_QUERY kind : {D3D11_QUERY_TIMESTAMP, D3D11_QUERY_TIMESTAMP_DISJOINT}) {
      D3D11_QUERY_DESC query{kind, 0};
      ID3D11Query* created = nullptr;
      if (Succeeded(device->CreateQuery(&query, &created)) && created != nullptr) {
        created->Release();
      } else {
        both = false;
      }
    }
    caps.featureFlags[kFeatureTimerQueries] = both ? 1 : 0;
  }
  // Only the level 9 family (indices 0 to 2) is matched against the adapter name.
  caps.backend.direct3D11.workaround = L < 3 && RendererNameContains(caps, kPartialPrecisionAdapterFragment) ? 1 : 0;
  if (IDXGIFactory2* factory2 = GetDXGIFactory2()) {
    // The flag is only raised here; without stereo it keeps its earlier value.
    if (factory2->IsWindowedStereoEnabled() != 0) caps.featureFlags[kFeatureStereoOutput] = 1;
  }
  caps.compressedNeedsPowerOfTwo = level10 ? 0 : 1;
  if (level10) caps.screenCopySupport = 1;

  caps.tiledResourcesTier = 0;
  D3D11_FEATURE_DATA_D3D11_OPTIONS1 options1{};
  // A runtime that does not know this query fails the call and the tier stays 0. Tiers above 1 are
  // all reported as 2.
  if (Succeeded(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS1, &options1, sizeof(options1)))) {
    caps.tiledResourcesTier = options1.TiledResourcesTier == D3D11_TILED_RESOURCES_NOT_SUPPORTED ? 0
                              : options1.TiledResourcesTier == D3D11_TILED_RESOURCES_TIER_1      ? 1
                                                                                                 : 2;
  }
}
