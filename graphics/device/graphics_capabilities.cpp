/*
 * Holds the process-wide capability record and draws the conclusions that depend on more than one
 * of its fields. The constructor sets cautious defaults, a back-end overwrites them, and
 * FinishAfterDeviceCreation then derives the two path flags and notifies the listeners.
 * IsLightingPathSupported relies on those flags, so it answers false until that step has run. The
 * start-up check reads the finished record and returns either an empty string or the first reason
 * for refusing the device.
 */
#include "graphics/device/graphics_capabilities.h"

#include "foundation/math/gradient.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "platform/system_info/os_system_info.h"

namespace {
// While null, the operating system is asked for the memory size.
int32_t (*gPhysicalMemorySource)() = nullptr;

constexpr int kPath2MinimumShaderLevel = 30;
constexpr int kLightingPathMinimumShaderLevel = 40;
// Render-texture format 1 is the depth format: the device can render depth into a texture.
constexpr int kPath2RenderTextureFormat = 1;
constexpr int32_t kPath2MinimumMegabytes = 450;
constexpr int32_t kPath3MinimumRenderTargets = 4;
constexpr uint32_t kShaderVersion20 = 0x200;

// Keeps the major version in the high byte and the minor in the low one: 0xFFFE0300 becomes 0x300.
// A token of 0 stays 0.
uint32_t ShaderVersionNumber(uint32_t token) { return token & 0xFFFF; }

struct GraphicsVendor {
  // Must stay wider than 16 bits, as the table holds 0x10005.
  int32_t id;
  const char* name;
};
// Searched in order.
constexpr GraphicsVendor kGraphicsVendors[] = {
    {0x1002, "AMD"},      {0x10DE, "NVIDIA"},   {0x8086, "Intel"},     {0x5143, "Qualcomm"},
    {0x13B5, "ARM"},      {0x1010, "Imagination Technologies"},        {0x104A, "STMicroelectronics"},
    {0x106B, "Apple"},    {0x1414, "Microsoft"}, {0x15AD, "VMware"},   {0x1AF4, "Red Hat"},
    {0x14E4, "Broadcom"}, {0x1AE0, "Google"},   {0x10005, "Mesa"},
};
static_assert(sizeof(kGraphicsVendors) / sizeof(kGraphicsVendors[0]) <= 19);
}  // namespace

CoreString GetGraphicsVendorName(int32_t vendorId) {
  for (const GraphicsVendor& vendor : kGraphicsVendors) {
    if (vendor.id == vendorId) {
      CoreString name;
      name.Assign(vendor.name);
      return name;
    }
  }
  // Pads to four digits, so 0x5 reads "0x0005"; the cast makes a negative id print as eight
  // digits.
  return FormatString("0x%04X", static_cast<uint32_t>(vendorId));
}

GraphicsCapabilities::GraphicsCapabilities() {
  renderTextureFormatSupported[kDefaultRenderTextureFormat] = 1;
  renderTextureFormatSupported[kDefaultHDRRenderTextureFormat] = 1;
  for (int i = 0; i < kRenderTextureFormatCount; ++i) {
    renderTextureFormatFlags[i] = 1;
    // All bits set, so no sample count is ruled out until a back-end writes a narrower mask.
    renderTextureSampleMasks[i] = -1;
    srgbRenderTextureSampleMasks[i] = -1;
  }
  for (int32_t& mask : depthSampleMasks) mask = -1;
  featureFlags[kFeatureMultisampledRenderTargets] = 1;
}

// Only the text goes; numbers and flags keep their values in the record, which outlives the
// device.
void GraphicsCapabilities::ResetStrings() {
  rendererName.Reset();
  vendorName.Reset();
  driverVersion.Reset();
  apiVersion.Reset();
  extraInformation.Reset();
}

int32_t GetPhysicalMemoryMegabytes() {
  if (gPhysicalMemorySource != nullptr) return gPhysicalMemorySource();
  const uint64_t bytes = OsTotalPhysicalMemoryBytes();
  // Adding one byte less than a MiB before the shift rounds up: 1048577 bytes give 2, while 0
  // stays 0 and keeps its meaning of unknown.
  const uint64_t megabytes = (bytes + 0xFFFFF) >> 20;
  return megabytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(megabytes);
}

// Tests replace the memory size here; `game` asks the system.
void SetPhysicalMemoryMegabytesSource(int32_t (*source)()) { gPhysicalMemorySource = source; }

bool SupportsUploadMode2(const GraphicsCapabilities& capabilities) {
  return capabilities.vertexInputs >= 3 && capabilities.takesUploadMode2Data != 0;
}

bool IsLightingPathSupported(const GraphicsCapabilities& capabilities) {
  return capabilities.path2Capable != 0 && capabilities.path3Capable != 0 &&
         capabilities.shaderLevel >= kLightingPathMinimumShaderLevel;
}

void UpdateRenderPathSupport(GraphicsCapabilities& caps) {
  const int32_t memory = GetPhysicalMemoryMegabytes();
  // Level 30, depth textures and unknown memory (0) pass; a known 449 MiB does not. With two
  // render targets such a device gets path2Capable but not path3Capable.
  const bool path2 = caps.shaderLevel >= kPath2MinimumShaderLevel &&
                     caps.IsRenderTextureFormatSupported(kPath2RenderTextureFormat) &&
                     (memory == 0 || memory >= kPath2MinimumMegabytes);
  caps.path2Capable = path2 ? 1 : 0;
  caps.path3Capable = path2 && caps.maxRenderTargets >= kPath3MinimumRenderTargets ? 1 : 0;
  // Must follow both assignments, because the callbacks copy capabilities and would otherwise keep
  // stale flags.
  GetEngineEventList(kEventListGraphicsCapabilities).InvokeAll();
}

void GraphicsCapabilities::FinishAfterDeviceCreation() { UpdateRenderPathSupport(*this); }

GraphicsCapabilities* GetGraphicsCapabilities() {
  // Built on the first call, so other static constructors may already use the record.
  static GraphicsCapabilities capabilities;
  return &capabilities;
}

CoreString GetUnsupportedDeviceText(const GraphicsCapabilities& caps, int32_t rendererKind) {
  // Comes before the tests by renderer kind, so it applies to every kind except the null renderer.
  if (!caps.supportsLinearRendering && GetColorSpaceSetting() == 1 && rendererKind != kRendererNull) {
    return FormatString("The graphics device \"%s\" cannot render in the linear colour space this game uses.",
                        caps.rendererName.CStr());
  }
  const GLCapabilities& gl = caps.gl;
  // OpenGL 3.1 becomes 31, which orders versions correctly as long as the minor number is below
  // 10.
  const int32_t glVersion = gl.glMajorVersion * 10 + gl.glMinorVersion;
  const auto glVersionText = [&](int32_t required) {
    return FormatString("The graphics device \"%s\" offers OpenGL %d.%d; this game needs OpenGL %d.%d or newer.",
                        caps.rendererName.CStr(), gl.glMajorVersion, gl.glMinorVersion, required / 10, required % 10);
  };
  if (rendererKind == kRendererOpenGLCore) {
    if (glVersion < 31) return glVersionText(31);
    return CoreString();
  }
  if (rendererKind == kRendererOpenGLLegacy || rendererKind == kRendererOpenGLEmbedded) {
    // The minimum follows the context level: 2.0 for level 1, 3.0 for level 2, 3.1 for levels 3
    // and 4. Other levels, including the 0 of a record never filled, pass unchecked.
    switch (gl.glLevel) {
      case 1:
        if (glVersion < 20) return glVersionText(20);
        break;
      case 2:
        // Tested before the minimum, since 0 is also below 30 and the message would then claim
        // OpenGL 0.0.
        if (glVersion == 0) {
          return FormatString("The graphics device \"%s\" does not report its OpenGL version.", caps.rendererName.CStr());
        }
        if (glVersion < 30) return glVersionText(30);
        break;
      case 3:
      case 4:
        if (glVersion < 31) return glVersionText(31);
        break;
      default:
        break;
    }
    return CoreString();
  }
  if (rendererKind == kRendererDirect3D9) {
    // This area shares a union with the other back-ends' areas, so it may be read only under the
    // Direct3D 9 renderer kind.
    const Direct3D9CapabilityArea& d3d9 = caps.backend.direct3D9;
    const uint32_t vs = ShaderVersionNumber(d3d9.caps.VertexShaderVersion);
    const uint32_t ps = ShaderVersionNumber(d3d9.caps.PixelShaderVersion);
    // A vertex shader version of 0 means none and is accepted, but a pixel shader version of 0 is
    // refused. For 0x104 the message shows 1.4.
    if ((vs != 0 && vs < kShaderVersion20) || ps < kShaderVersion20) {
      return FormatString("The graphics device \"%s\" supports pixel shader %u.%u; this game needs 2.0 or newer.",
                          caps.rendererName.CStr(), ps >> 8, ps & 0xFF);
    }
    if (!caps.IsRenderTextureFormatSupported(0)) {
      return FormatString("The graphics device \"%s\" cannot render to textures.", caps.rendererName.CStr());
    }
    if ((d3d9.caps.SrcBlendCaps & D3DPBLENDCAPS_SRCCOLOR) == 0 ||
        (d3d9.caps.DestBlendCaps & D3DPBLENDCAPS_DESTCOLOR) == 0) {
      return FormatString("The graphics device \"%s\" lacks the blending modes this game needs.",
                          caps.rendererName.CStr());
    }
    if ((d3d9.caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) == 0) {
      return FormatString("The graphics device \"%s\" does not support two-sided stencil.", caps.rendererName.CStr());
    }
  }
  return CoreString();
}

CoreString GetUnsupportedDeviceText(const GraphicsCapabilities& caps) {
  RenderDevice* device = GetCurrentRenderDevice();
  // The calling thread may have no current device; the main one then decides, and with neither,
  // kind 0 is passed on.
  if (device == nullptr) device = GetMainRenderDevice();
  return GetUnsupportedDeviceText(caps, device != nullptr ? device->GetRendererKind() : 0);
}
