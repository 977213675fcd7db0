#include "render/lighting/cameras/effects/image_effect_chain.h"

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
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
  if (target != nullptr) target->SetName(kImageEffectTargetName);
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
