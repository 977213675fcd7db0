#include "graphics/d3d12/d3d12_capabilities.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "app/diagnostics/video_memory.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/device/dxgi_formats.h"

namespace {

// Dedicated video memory, with half the shared system memory added when the dedicated part is below
// 512 MiB (none at all included); without either, the dedicated system memory, else the shared.
// (The diagnostics' figure adds the shared half only beside some dedicated memory.)
int32_t ComputeD3D12AdapterMemoryMB(uint64_t dedicatedVideo, uint64_t dedicatedSystem, uint64_t sharedSystem) {
  uint64_t mb = dedicatedVideo >> 20;
  if (mb < 512) mb += sharedSystem >> 21;
  if (mb == 0) mb = dedicatedSystem >> 20;
  if (mb == 0) mb = sharedSystem >> 20;
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

D3D12FormatEntry g_formats[kTextureFormatCount];
// Whether a format's missing mapping or missing texture support was logged since the table was
// filled: each is said once, however many textures of the format come.
std::atomic<bool> g_noMappingLogged[kTextureFormatCount];
std::atomic<bool> g_noTextureLogged[kTextureFormatCount];
const D3D12FormatEntry kBgraEntry{14, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB};
const D3D12FormatEntry kNoEntry{-1, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};

constexpr int32_t kSampleCounts[kD3D12SampleCountProbes] = {2, 4, 8};
// The limits of feature level 11_0 and up.
constexpr int32_t kMaxTextureSize = 16384;
constexpr int32_t kMaxCubeMapSize = 16384;
constexpr int32_t kMaxVolumeSize = 2048;
constexpr uint32_t kTextureSupportBits =
    D3D12_FORMAT_SUPPORT1_TEXTURE2D | D3D12_FORMAT_SUPPORT1_TEXTURE3D | D3D12_FORMAT_SUPPORT1_TEXTURECUBE;

bool HasQualityLevels(ID3D12Device* device, uint32_t format, int32_t count) {
  if (format == DXGI_FORMAT_UNKNOWN) return false;
  D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS query{};
  query.Format = static_cast<DXGI_FORMAT>(format);
  query.SampleCount = static_cast<UINT>(count);
  return D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &query, sizeof(query))) &&
         query.NumQualityLevels > 0;
}

}  // namespace

void InitD3D12FormatTable() {
  for (D3D12FormatEntry& entry : g_formats) entry = kNoEntry;
  for (std::atomic<bool>& logged : g_noMappingLogged) logged.store(false, std::memory_order_relaxed);
  for (std::atomic<bool>& logged : g_noTextureLogged) logged.store(false, std::memory_order_relaxed);
  auto set = [](int32_t format, uint32_t linear, uint32_t srgb) { g_formats[format] = {format, linear, srgb}; };
  int32_t count = 0;
  const DxgiTextureFormatRow* rows = GetDxgiTextureFormatRows(&count);
  for (int32_t i = 0; i < count; ++i) set(rows[i].textureFormat, rows[i].linear, rows[i].srgb);
  // Format 14 has its entry apart (GetD3D12FormatEntry).
  set(21, DXGI_FORMAT_YUY2, DXGI_FORMAT_YUY2);
}

namespace {

const D3D12FormatEntry& FindD3D12FormatEntry(int32_t textureFormat) {
  if (textureFormat == 14) return kBgraEntry;
  return textureFormat >= 0 && textureFormat < kTextureFormatCount ? g_formats[textureFormat] : kNoEntry;
}

// True the first time for a format in range; formats outside the table are said each time.
bool FirstTime(std::atomic<bool>* logged, int32_t textureFormat) {
  if (textureFormat < 0 || textureFormat >= kTextureFormatCount) return true;
  return !logged[textureFormat].exchange(true, std::memory_order_relaxed);
}

// The device's answer for a mapped format; a format it cannot sample is logged once.
bool AsksDeviceForFormat(const D3D12FormatEntry& entry, int32_t textureFormat) {
  ID3D12Device* device = GetD3D12Device();
  if (entry.key == -1 || device == nullptr) return false;
  D3D12_FEATURE_DATA_FORMAT_SUPPORT query{};
  query.Format = static_cast<DXGI_FORMAT>(entry.dxgiFormat);
  if (!D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &query, sizeof(query)))) return false;
  if ((static_cast<uint32_t>(query.Support1) & kTextureSupportBits) != 0) return true;
  if (FirstTime(g_noTextureLogged, textureFormat)) {
    LogFormatted("Direct3D 12: texture format %d cannot be a texture on this device\n", textureFormat);
  }
  return false;
}

}  // namespace

const D3D12FormatEntry& GetD3D12FormatEntry(int32_t textureFormat) {
  const D3D12FormatEntry& entry = FindD3D12FormatEntry(textureFormat);
  if (entry.key == -1 && textureFormat > 0 && FirstTime(g_noMappingLogged, textureFormat)) {
    LogFormatted("Direct3D 12: texture format %d has no mapping\n", textureFormat);
  }
  return entry;
}

bool IsD3D12FormatSupported(int32_t textureFormat) {
  return AsksDeviceForFormat(GetD3D12FormatEntry(textureFormat), textureFormat);
}

int32_t GetD3D12FeatureLevelIndex(uint32_t level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_11_1:
      return 6;
    case D3D_FEATURE_LEVEL_12_0:
      return 7;
    case D3D_FEATURE_LEVEL_12_1:
      return 8;
    default:
      return 5;
  }
}

void FillD3D12Capabilities(GraphicsCapabilities& caps) {
  ID3D12Device* device = GetD3D12Device();
  IDXGIAdapter3* adapter = GetDxgiAdapter();
  if (device == nullptr || adapter == nullptr) return;
  Direct3D12CapabilityArea& area = caps.backend.direct3D12;
  area = Direct3D12CapabilityArea{};

  // 1: the adapter.
  DXGI_ADAPTER_DESC desc{};
  adapter->GetDesc(&desc);
  char16_t name[128];
  for (int i = 0; i < 128; ++i) name[i] = static_cast<char16_t>(desc.Description[i]);
  caps.rendererName = ConvertAdapterName(name, 128);
  caps.vendorName = GetGraphicsVendorName(static_cast<int32_t>(desc.VendorId));
  caps.vendorId = static_cast<int32_t>(desc.VendorId);
  caps.deviceId = static_cast<int32_t>(desc.DeviceId);
  caps.driverVersion.Reset();
  caps.extraInformation.Reset();
  const bool systemRasterizer =
      desc.VendorId == kD3D12SoftwareRasterizerVendor && desc.DeviceId == kD3D12SoftwareRasterizerDevice;
  area.softwareRenderer = systemRasterizer || IsD3D12SoftwareAdapter() ? 1 : 0;

  // 2: the level.
  const uint32_t level = static_cast<uint32_t>(GetD3D12MaxFeatureLevel());
  const int32_t L = GetD3D12FeatureLevelIndex(level);
  area.featureLevelIndex = L;
  caps.apiVersion = FormatString("Direct3D 12 [level %u.%u]", (level >> 12) & 0xF, (level >> 8) & 0xF);

  // 3: memory.
  caps.videoMemoryMegabytes = static_cast<float>(
      ComputeD3D12AdapterMemoryMB(desc.DedicatedVideoMemory, desc.DedicatedSystemMemory, desc.SharedSystemMemory));

  // 4: architecture and options.
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  if (D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture)))) {
    area.tileBasedRenderer = architecture.TileBasedRenderer ? 1 : 0;
    area.uma = architecture.UMA ? 1 : 0;
    area.cacheCoherentUma = architecture.CacheCoherentUMA ? 1 : 0;
  }
  caps.tiledResourcesTier = 0;
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  if (D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options)))) {
    area.logicOperations = options.OutputMergerLogicOp ? 1 : 0;
    // Read as a number: later tiers lie outside the header's enumeration.
    int32_t tier = 0;
    memcpy(&tier, &options.TiledResourcesTier, sizeof(tier));
    caps.tiledResourcesTier = tier <= 0 ? 0 : tier >= 3 ? 3 : tier;
  }
  area.resourceBindingTier = static_cast<int32_t>(GetD3D12ResourceBindingTier());
  caps.featureFlags[kFeatureLogicOperations] = area.logicOperations;
  // Every Direct3D 12 device blends each render target with its own description.
  caps.perTargetBlending = 1;

  // 5: the budget.
  DXGI_QUERY_VIDEO_MEMORY_INFO budget{};
  adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &budget);

  // 6: the log.
  LogFormatted("Direct3D:\n");
  LogFormatted("    Version:  %s\n", caps.apiVersion.CStr());
  LogFormatted("    Renderer: %s (ID=0x%x)\n", caps.rendererName.CStr(), desc.DeviceId);
  LogFormatted("    Vendor:   %s\n", caps.vendorName.CStr());
  LogFormatted("    VRAM:     %d MB\n", static_cast<int32_t>(caps.videoMemoryMegabytes));
  LogFormatted("    Budget:   %d MB\n", static_cast<int32_t>(budget.Budget >> 20));
  CoreString driver;
  if (!area.softwareRenderer && GetVideoControllerDriverVersion(kDrmDeviceFolder, driver) && driver.Size() > 0) {
    LogFormatted("    Driver:   %s\n", driver.CStr());
  }
  if (area.tileBasedRenderer) LogFormatted("    Tile-based renderer\n");
  if (area.uma) LogFormatted("    Unified memory architecture\n");
  if (area.cacheCoherentUma) LogFormatted("    Cache-coherent unified memory\n");

  // 7: limits and fixed flags (every level here is 11_0 or higher).
  caps.shaderLevel = 50;
  caps.maxAnisotropy = 16;
  caps.maxVSyncCount = 4;
  caps.vertexChannelMask = 142;
  caps.textureUnits = 8;
  caps.vertexInputs = 32;
  caps.maxTextureSize = kMaxTextureSize;
  caps.maxRenderTextureSize = kMaxTextureSize;
  caps.maxCubeMapSize = kMaxCubeMapSize;
  area.maxVolumeSize = kMaxVolumeSize;
  caps.maxTextureArraySlices = 2048;
  caps.maxRenderTargets = 8;
  area.maxAntialiasingLevel = 8;
  caps.maxRandomWriteTargets = 8;
  caps.reversedDepth = 1;
  caps.deferredHdrAllowed = 1;
  caps.supportsHalfFloatVertices = 1;
  caps.supportsSignedByteVertices = 1;
  for (int flag : {kFeatureAnisotropicFiltering, kFeatureMipLodBias, kFeatureMultisampledRenderTargets, kFeatureSeparateAlphaBlend,
                   kFeatureIndependentBlend, kFeatureBlendSubtract, kFeatureBlendMinMax, kFeatureVertexTextureFetch,
                   kFeatureTimerQueries}) {
    caps.featureFlags[flag] = 1;
  }
  caps.supports3DTextures = 1;
  caps.supportsTextureArrays = 1;
  caps.supportsCubeMapArrays = 1;
  caps.counts[0] = caps.counts[1] = 2;
  caps.supportsLinearRendering = 1;
  caps.supportsInstancing = 1;
  caps.supportsCompute = 1;
  // Skinned meshes are skinned by the built-in skinning programs, which write their vertices from
  // the vertex stage (every feature level 11_0 device offers those stores).
  caps.supportsGpuSkinning = 1;
  caps.supportsIndirectArguments = 1;
  caps.screenCopySupport = 1;
  caps.compressedNeedsPowerOfTwo = 0;

  // 8: texture and render-texture formats.
  for (int32_t format = 0; format < kTextureFormatCount; ++format) {
    // The survey of every format is no use of one: a format without a mapping is said when a
    // texture of it comes.
    caps.textureFormatSupported[format] = AsksDeviceForFormat(FindD3D12FormatEntry(format), format) ? 1 : 0;
  }
  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    if (format == kDefaultRenderTextureFormat || format == kDefaultHDRRenderTextureFormat) continue;
    caps.renderTextureFormatSupported[format] = L >= GetDxgiRenderTextureMinimumLevel(format) ? 1 : 0;
  }

  // 9: multisampling.
  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    caps.renderTextureSampleMasks[format] = 0;
    caps.srgbRenderTextureSampleMasks[format] = 0;
  }
  for (int32_t& mask : caps.depthSampleMasks) mask = 0;
  for (int32_t count : kSampleCounts) {
    for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
      if (HasQualityLevels(device, GetDxgiRenderTextureFormat(format, false), count)) {
        caps.renderTextureSampleMasks[format] |= 1 << count;
      }
      if (HasQualityLevels(device, GetDxgiRenderTextureFormat(format, true), count)) {
        caps.srgbRenderTextureSampleMasks[format] |= 1 << count;
      }
    }
    for (int32_t kind = 1; kind <= 2; ++kind) {
      if (HasQualityLevels(device, GetDxgiDepthFormats(kind).depthView, count)) caps.depthSampleMasks[kind] |= 1 << count;
    }
  }
  // The slot after the last render-texture format is depth kind 0 (no depth), which takes any count.
  caps.depthSampleMasks[0] = -1;
  caps.renderTargets.multisampledRenderTargets = 1;
}
