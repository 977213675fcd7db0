/*
 * Answers the shell's calls by looking up the main or current render device afresh on each call
 * and forwarding to it; the single static object stores no device pointer. CreateMainDevice fills
 * the shared selection hooks and options before it asks for a device. While no main device exists,
 * calls meant for it are skipped and queries about it give null, false or a fallback kind.
 * GetCapabilities packs the capability record into bit words and plain fields for the shell.
 */
#include "graphics/device/shell_device_layer.h"

#include "graphics/device/device_selection.h"
#include "graphics/device/device_texture_uploads.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {

uint32_t Bit(bool condition, int bit) { return condition ? (1u << bit) : 0u; }

class DeviceLayerShellDevice final : public ShellGraphicsDevice {
 public:
  bool CreateMainDevice(const ShellDeviceRequest& request) override {
    // This is a reference to the shared hooks, so the assignments take effect in place; they come
    // before CreateMainRenderDevice so that they are set by the time creation runs.
    DeviceSelectionHooks& hooks = GetDeviceSelectionHooks();
    hooks.beforeDeviceCreation = request.beforeDeviceCreation;
    hooks.setGraphicsJobs = request.setGraphicsJobs;
    hooks.appendErrorDetail = request.appendErrorDetail;
    hooks.installFrameHook = request.installFrameHook;
    InstallThreadedRenderDevice();
    ParseGraphicsOptions();
    // Batch mode is applied after parsing so that it has the last word: in the other order, a
    // parsed renderer choice could replace the null renderer.
    if (request.batchMode) {
      GetGraphicsOptions().forcedKind = kRendererNull;
      GetGraphicsOptions().openGLLevel = 0;
    }
    return CreateMainRenderDevice(0) != nullptr;
  }
  void PrepareShutdown() override {
    if (RenderDevice* device = GetMainRenderDevice()) device->PrepareShutdown();
  }
  void DestroyMainDevice() override { DestroyMainRenderDevice(); }

  bool HasMainDevice() override { return GetMainRenderDevice() != nullptr; }
  bool HasAnyDevice() override { return HasRenderDevice(); }
  // The leading :: picks the free function; without it the method would call itself without end.
  void RunTextureUploadStep() override { ::RunTextureUploadStep(); }
  void PresentFrame(int32_t frameIndex) override {
    // The address is that of the by-value parameter, so it is valid only until this call returns.
    if (RenderDevice* device = GetMainRenderDevice()) device->PresentFrame(&frameIndex);
  }
  void BeginAndEndFrame() override {
    if (RenderDevice* device = GetMainRenderDevice()) {
      device->BeginFrame();
      device->EndFrame();
    }
  }
  void ClearCurrentTarget() override {
    if (RenderDevice* device = GetCurrentRenderDevice()) {
      const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      device->Clear(7, black, 1.0f, 0);
    }
  }

  int32_t MainRendererKind() override {
    const RenderDevice* device = GetMainRenderDevice();
    return device != nullptr ? device->GetRendererKind() : kRendererNull;
  }
  int32_t CurrentRendererKind() override {
    const RenderDevice* device = GetCurrentOrMainRenderDevice();
    return device != nullptr ? device->GetRendererKind() : 0;
  }
  void* MainNativeDevice() override {
    RenderDevice* device = GetMainRenderDevice();
    return device != nullptr ? device->GetNativeDevice() : nullptr;
  }
  void InvalidateMainStateCache() override {
    if (RenderDevice* device = GetMainRenderDevice()) device->InvalidateStateCache();
  }
  // False means there was no main device and nothing was acquired.
  bool AcquireMainThreadOwnership() override {
    RenderDevice* device = GetMainRenderDevice();
    if (device == nullptr) return false;
    device->AcquireThreadOwnership();
    return true;
  }
  void ReleaseMainThreadOwnership() override {
    if (RenderDevice* device = GetMainRenderDevice()) device->ReleaseThreadOwnership();
  }
  RenderDevice* BackendDevice() override {
    // GetBackendRenderDevice is asked only while a main device exists.
    return GetMainRenderDevice() != nullptr ? GetBackendRenderDevice() : nullptr;
  }
  bool IsThreaded() override { return GetDeviceThreadingState() == 1; }

  bool GetCapabilities(ShellDeviceCapabilities* out) override {
    const GraphicsCapabilities* c = GetGraphicsCapabilities();
    // On false nothing has been written to out, so the caller's values stay as they were.
    if (c == nullptr) return false;
    out->videoMemoryMegabytes = static_cast<int32_t>(c->videoMemoryMegabytes);
    out->shaderLevel = c->shaderLevel;
    // The order of this list is the bit layout: entry i lands in bit i + 1, so 3D textures take
    // bit 1 (0x2), advanced blend operations take bit 9 (0x200), and bit 0 stays clear. Inserting
    // an entry in the middle would shift every later bit for whoever reads the word.
    const bool a[9] = {c->supports3DTextures != 0,      c->supportsTextureArrays != 0,
                       c->supportsCubeMapArrays != 0,   c->supportsCompute != 0,
                       c->supportsInstancing != 0,      c->supportsIndirectArguments != 0,
                       c->supportsLinearRendering != 0, c->perTargetBlending != 0,
                       c->advancedBlendOperations != 0};
    out->featureWordA = 0;
    for (int i = 0; i < 9; ++i) out->featureWordA |= Bit(a[i], i + 1);
    const auto& t = c->renderTargets;
    // Laid out the same way, from npotRenderTargets in bit 1 to mipmappedRenderTargets in bit 7
    // (0x80).
    const bool b[7] = {t.npotRenderTargets != 0, t.cubeRenderTargets != 0, t.volumeRenderTargets != 0,
                       t.depthRenderTargetFormat != 0, t.shadowMapFormat != 0,
                       t.multisampledRenderTargets != 0, t.mipmappedRenderTargets != 0};
    out->featureWordB = 0;
    for (int i = 0; i < 7; ++i) out->featureWordB |= Bit(b[i], i + 1);
    // This word is assembled in runs that must not overlap: bit 1 here, bits 2 to 6 from low, bits
    // 7 and 8 singly, then bits 9 to 13 from the feature flags. Only a nonPowerOfTwoSupport of
    // exactly 2 sets bit 1; a value of 1 leaves it clear.
    uint32_t word = Bit(c->nonPowerOfTwoSupport == 2, 1);
    const bool low[5] = {c->halfFloatTexturesFilterable != 0, c->floatTexturesFilterable != 0,
                         c->depthFormatFilterable != 0, c->supportsHalfFloatVertices != 0,
                         c->maxRandomWriteTargets != 0};
    for (int i = 0; i < 5; ++i) word |= Bit(low[i], i + 2);
    word |= Bit(c->supportsSignedByteVertices != 0, 7);
    word |= Bit(c->drawsQuads != 0, 8);
    // The constants index featureFlags, but the position in this list decides the output bit:
    // anisotropic filtering goes to bit 9 and min/max blending to bit 13, whatever the constants'
    // own values are.
    const int features[5] = {kFeatureAnisotropicFiltering, kFeatureMipLodBias, kFeatureSeparateAlphaBlend,
                             kFeatureBlendSubtract, kFeatureBlendMinMax};
    for (int i = 0; i < 5; ++i) word |= Bit(c->featureFlags[features[i]] != 0, i + 9);
    out->featureWordC = word;
    out->vertexTextureFetch = c->featureFlags[kFeatureVertexTextureFetch] != 0;
    out->timerQueries = c->featureFlags[kFeatureTimerQueries] != 0;
    out->rendererName = c->rendererName;
    out->vendorName = c->vendorName;
    out->versionText = c->apiVersion;
    out->driverText = c->driverVersion;
    return true;
  }
};

DeviceLayerShellDevice gDeviceLayerShellDevice;

}  // namespace

ShellGraphicsDevice& GetDeviceLayerShellDevice() { return gDeviceLayerShellDevice; }
