#include "render/lighting/cameras/effects/image_effect_chain.h"

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

const char* const kImageEffectTargetName = "ImageEffectTemporary";

namespace {

constexpr int32_t kScreenSize = -1;
constexpr int32_t kDepthWithStencil = 2;
constexpr int32_t kNoDepth = 0;
constexpr int32_t kPoolDefaultColorSpace = 0;

RenderTarget* AcquireTemporary(int32_t depthMode, int32_t format, int32_t antiAliasing) {
  RenderTarget* target = GetRenderTargetPool().Acquire(kScreenSize, kScreenSize, depthMode, format, 0,
                                                       kPoolDefaultColorSpace, nullptr, antiAliasing);
  if (target != nullptr) {
    target->SetTexelHeightPositive(true);
    target->SetName(kImageEffectTargetName);
  }
  return target;
}

bool DeviceHasRenderTargets() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->IsRenderTextureFormatSupported(kDefaultRenderTextureFormat);
}

}  // namespace

RenderTarget* ImageEffectChain::ChooseTarget(bool a, bool b) const {
  if (firstList.size == 0) return firstTarget;
  if (secondList.size == 0 && !a) return firstTarget;
  if (b && !a) return firstTarget;
  return secondTarget;
}

void ImageEffectChain::Prepare(bool force, bool hdr, int32_t antiAliasing) {
  if (!HasEffects() && !force) return;
  if (!DeviceHasRenderTargets()) {
    static bool reported = false;
    if (!reported) ENGINE_ERROR("Image effects need render targets, which this device does not offer");
    reported = true;
    return;
  }
  firstTarget = AcquireTemporary(kDepthWithStencil, hdr ? kRenderTargetFormatDeviceDefaultHdr : kRenderTargetFormatDeviceDefault,
                                 antiAliasing);
  for (const ImageEffectEntry& entry : firstList) {
    if (entry.formatSwitch != 0) hdr = false;
  }
  secondTarget =
      AcquireTemporary(kNoDepth, hdr ? kRenderTargetFormatDeviceDefaultHdr : kRenderTargetFormatDeviceDefault, antiAliasing);
}

RenderTarget* ImageEffectChain::ReplaceTarget(RenderTarget* old) {
  if (old == nullptr) return nullptr;
  RenderTarget* fresh = AcquireTemporary(kNoDepth, kRenderTargetFormatDeviceDefault, 1);
  GetRenderTargetPool().Release(old);
  if (old == firstTarget) {
    firstTarget = fresh;
  } else if (old == secondTarget) {
    secondTarget = fresh;
  }
  return fresh;
}

void ImageEffectChain::ReleaseTargets() {
  if (firstTarget != nullptr) GetRenderTargetPool().Release(firstTarget);
  if (secondTarget != nullptr) GetRenderTargetPool().Release(secondTarget);
  firstTarget = secondTarget = nullptr;
}

SharedDepthPairing& GetSharedDepthPairing() {
  static SharedDepthPairing pairing{nullptr, nullptr, 0};
  return pairing;
}

bool GetTargetSurfaces(RenderTarget* target, RenderSurface*& colorSurface, RenderSurface*& depthSurface) {
  if (target != nullptr && !target->Create()) return false;
  const SharedDepthPairing& pairing = GetSharedDepthPairing();
  RenderTarget* partner = pairing.depthPartner;
  if (target != nullptr && pairing.enabled != 0 && target == pairing.colorTarget && partner != nullptr &&
      partner->width == target->width && partner->height == target->height) {
    partner->Create();
    colorSurface = target->colorSurface;
    depthSurface = partner->depthSurface;
    return true;
  }
  if (target != nullptr) {
    colorSurface = target->colorSurface;
    depthSurface = target->depthSurface;
    return true;
  }
  colorSurface = nullptr;
  depthSurface = nullptr;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    device->GetBackBufferColorSurface(&colorSurface);
    device->GetBackBufferDepthSurface(&depthSurface);
  }
  return true;
}

void SetBlitTarget(RenderDevice* device, RenderTarget* target, uint32_t flags, int32_t face) {
  if (device == nullptr) return;
  bool explicitBind = (flags & kBlitBindExplicitly) != 0;
  uint32_t mipFlags = 0;
  const RenderTarget* active = GetActiveRenderTarget(*device, 0);
  if (active != nullptr && active->antiAliasing > 1) {
    explicitBind = true;
    mipFlags = kBindResolveEvenIfBound;
  }
  if (!GetCameraServices().DeviceBindsBlitTargets() && !explicitBind) return;
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  if (!GetTargetSurfaces(target, color, depth)) {
    // Unset surfaces bind the back buffer's.
    color = nullptr;
    depth = nullptr;
  }
  RenderTarget* owners[1] = {target};
  SetRenderTargetSurfaces(1, &color, depth, owners, 0, face, 0, mipFlags);
}

int32_t GetBlitTextureKind(const RenderTarget* target) {
  return target != nullptr && target->GetEyeTextureDesc() != nullptr ? kStereoTextureKind : 0;
}

void StereoBlitScope::Begin(RenderDevice* blitDevice, ShaderRenderState* renderState, const RenderTarget* destination) {
  device = blitDevice;
  state = renderState;
  stereo = destination != nullptr && GetBlitTextureKind(destination) == kStereoTextureKind ? 1 : 0;
  previousMode = device != nullptr ? device->stereoMode : 0;
  if (device != nullptr && (stereo != 0) != (previousMode != 0)) {
    device->stereoMode = stereo != 0 ? GetCameraServices().SinglePassStereoMode() : 0;
  }
  mode = device != nullptr ? device->stereoMode : 0;
  if (state != nullptr) {
    if (stereo != 0) {
      state->keywords.Set(kStereoBlitKeyword);
    } else {
      state->keywords.Clear(kStereoBlitKeyword);
    }
  }
}

void FullScreenOrthoMatrices(const StereoBlitScope& scope) {
  RenderDevice* device = scope.device;
  if (device == nullptr) return;
  constexpr float kUnitSquare = 1.0f;
  Matrix44 projection;
  projection.SetOrtho(0.0f, kUnitSquare, 0.0f, kUnitSquare, kFullScreenOrthoNear, kFullScreenOrthoFar);
  Matrix44 identity;
  identity.SetIdentity();
  if (scope.stereo != 0) {
    // No device here renders stereo itself, so there is no stereo rendering to suspend.
    device->SetWorldMatrix(identity);
    for (int32_t eye = 0; eye < 2; ++eye) {
      device->SetStereoMatrix(eye, kStereoProjection, projection);
      device->SetStereoMatrix(eye, kStereoView, identity);
    }
    return;
  }
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(identity);
}

void SetImmediateTexCoords(RenderDevice* device, float scaleU, float scaleV, float offsetU, float offsetV, bool flipV,
                           int32_t count, const float pairs[][2]) {
  if (device == nullptr || pairs == nullptr) return;
  for (int32_t unit = 0; unit < count; ++unit) {
    const float v = flipV ? -pairs[unit][1] : pairs[unit][1];
    device->ImmediateTexCoordUnit(unit, pairs[unit][0] * scaleU + offsetU, v * scaleV + offsetV, 0.0f);
  }
}
