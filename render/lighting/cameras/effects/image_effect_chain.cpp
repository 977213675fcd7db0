/*
 * Passes a camera's picture through its image effects, each reading one screen-sized pooled target
 * and writing another, until the last one writes the destination. Prepare must acquire the two
 * chain targets before Run, and the second-stage Run hands them back, so the first stage has to
 * come first. GetTargetSurfaces turns a target, or null for the back buffer, into the surfaces to
 * bind, for effects and blits alike. It reads the program-wide depth pairing, which Run enables
 * only around an effect and puts back before returning. The blit helpers change device state that
 * their caller must restore.
 */
#include "render/lighting/cameras/effects/image_effect_chain.h"

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "objects/entities/entity.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

const char* const kImageEffectTargetName = "ImageEffectTemporary";

namespace {

constexpr int32_t kScreenSize = -1;
constexpr int32_t kDepthWithStencil = 2;
constexpr int32_t kNoDepth = 0;
constexpr int32_t kPoolDefaultColorSpace = 0;
constexpr MemoryTag kMemoryTagImageEffects = kMemoryTagDefault;

// The caller owns the result and has to release it to the pool; null means the pool gave no
// target.
RenderTarget* AcquireTemporary(int32_t depthMode, int32_t format, int32_t antiAliasing) {
  RenderTarget* target = GetRenderTargetPool().Acquire(kScreenSize, kScreenSize, depthMode, format, 0,
                                                       kPoolDefaultColorSpace, nullptr, antiAliasing);
  if (target != nullptr) {
    target->SetTexelHeightPositive(true);
    target->SetName(kImageEffectTargetName);
  }
  return target;
}

}  // namespace

bool DeviceHasRenderTargets() {
  // The default format stands for the device's own colour format, which is what the back-ends
  // probe and report.
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr &&
         caps->IsRenderTextureFormatSupported(ResolveRenderTargetFormat(kRenderTargetFormatDeviceDefault));
}

// The second target is chosen only when the first stage has effects and either a is set, or the
// second stage has effects and b is clear. Run applies the same test with copyToDestination as a
// and keepIntermediate as b, so a change here has to be made there too.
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
  // Acquired before the loop below can clear hdr, since the picture stays HDR until a switching
  // effect has read it. Both fields are overwritten without a release, so targets from an earlier
  // Prepare must have gone back through ReleaseTargets first.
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
  // Acquired while old is still held, so the pool cannot hand the same target straight back. After
  // the release old is only compared, to move the chain's own field to the new target.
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
  // Surfaces can be read only after Create succeeds. On failure the two outputs are left as they
  // were, so callers set them to null beforehand.
  if (target != nullptr && !target->Create()) return false;
  const SharedDepthPairing& pairing = GetSharedDepthPairing();
  RenderTarget* partner = pairing.depthPartner;
  // The partner's depth surface is used only at an equal size, because colour and depth bound
  // together have to cover the same pixels. Otherwise the target's own depth surface serves.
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
  // Read before the bind replaces it: a multisampled target has samples to resolve when it is
  // left, so the bind is forced even where the device would skip it.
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
  // The mode changes only between mono and stereo. An eye texture with previousMode 0 switches to
  // the single-pass mode, and a plain target with previousMode 2 switches to 0; an eye texture
  // with previousMode 2 keeps 2.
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
    // Negated before scaling, so a flip needs an offset to stay within the texture: v 0.25 with
    // scaleV 1 and offsetV 1 gives 0.75.
    const float v = flipV ? -pairs[unit][1] : pairs[unit][1];
    device->ImmediateTexCoordUnit(unit, pairs[unit][0] * scaleU + offsetU, v * scaleV + offsetV, 0.0f);
  }
}

// ---- The effects ----------------------------------------------------------------------------------

namespace {

// Anything that is not a component, or has no owner, gets -1 and so sorts ahead of components
// found at index 0 or later.
int32_t ComponentOrderKey(Object* object) {
  auto* component = dynamic_cast<Component*>(object);
  const Entity* entity = component != nullptr ? component->GetOwner() : nullptr;
  return entity != nullptr ? entity->FindComponentIndex(component) : -1;
}

void RemoveMatching(DynamicArray<ImageEffectEntry>& list, const ImageEffectEntry& entry) {
  size_t kept = 0;
  for (size_t i = 0; i < list.size; ++i) {
    if (list[i].component == entry.component && list[i].callback == entry.callback) continue;
    list[kept++] = list[i];
  }
  list.size = kept;
}

bool IsChainTarget(const ImageEffectChain& chain, const RenderTarget* target) {
  return target != nullptr && (target == chain.firstTarget || target == chain.secondTarget);
}

void BindForEffect(RenderTarget* destination) {
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  if (!GetTargetSurfaces(destination, color, depth)) return;
  RenderTarget* owners[1] = {destination};
  SetRenderTargetSurfaces(1, &color, depth, owners, 0, -1, 0, 0);
}

}  // namespace

void ImageEffectChain::AddEffect(const ImageEffectEntry& entry) {
  RemoveEffect(entry);
  DynamicArray<ImageEffectEntry>& list = entry.firstStage != 0 ? firstList : secondList;
  list.tag = kMemoryTagImageEffects;
  const int32_t key = ComponentOrderKey(entry.component);
  size_t at = 0;
  // Searches from the back for the last entry whose key is not larger. With keys 1, 3, 3 a new 3
  // goes in at index 3 and a new 2 at index 1; with no such entry it goes to the front.
  for (size_t i = list.size; i > 0; --i) {
    if (ComponentOrderKey(list[i - 1].component) <= key) {
      at = i;
      break;
    }
  }
  if (list.Insert(at, entry) == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not make room for an image effect");
}

void ImageEffectChain::RemoveEffect(const ImageEffectEntry& entry) {
  RemoveMatching(firstList, entry);
  RemoveMatching(secondList, entry);
}

bool ImageEffectChain::Run(ShaderRenderState& renderState, RenderTarget* destination, bool copyToDestination,
                           bool firstStage, bool keepIntermediate, bool releaseSwitched) {
  if (!DeviceHasRenderTargets()) return false;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return false;
  entryTarget = GetActiveRenderTarget(*device, 0);

  const DynamicArray<ImageEffectEntry>& list = firstStage ? firstList : secondList;
  RenderTarget* source = nullptr;
  if (firstStage) {
    source = firstTarget;
    // Apart from the check of firstList, this is the same test as useSecond below, so with equal
    // lists and flags the first stage writes the target that the second stage reads.
    if ((secondList.size != 0 && !keepIntermediate) || copyToDestination) destination = secondTarget;
  } else {
    const bool useSecond = firstList.size != 0 && (secondList.size != 0 || copyToDestination) &&
                           (!keepIntermediate || copyToDestination);
    source = useSecond ? secondTarget : firstTarget;
  }

  SharedDepthPairing& pairing = GetSharedDepthPairing();
  const SharedDepthPairing savedPairing = pairing;
  // The pairing names the stage's starting source and its final destination. When the targets
  // alternate and an effect draws back into that source, it can get the destination's depth
  // surface.
  pairing = {source, destination, 0};

  // A copy: an effect may add or remove effects while it runs.
  DynamicArray<ImageEffectEntry> entries;
  entries.tag = kMemoryTagImageEffects;
  if (list.size != 0 && !entries.ReserveElements(list.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the image effects of a camera; they are skipped");
    pairing = savedPairing;
    return false;
  }
  for (const ImageEffectEntry& entry : list) entries.PushBack(entry);

  RenderTarget* spare = nullptr;
  bool switched = false;
  bool ran = false;
  for (size_t i = 0; i < entries.size; ++i) {
    const ImageEffectEntry& entry = entries[i];
    RenderTarget* target = destination;
    // Only the last effect writes the destination. Without a format switch three effects go from
    // source to a temporary, from the temporary back to source, then from source to the
    // destination.
    if (i + 1 != entries.size) {
      if (entry.formatSwitch != 0 && !switched) {
        if (spare != nullptr) spare = ReplaceTarget(spare);
        switched = true;
      }
      if (spare == nullptr) {
        spare = AcquireTemporary(kNoDepth, switched ? kRenderTargetFormatDeviceDefault : kRenderTargetFormatDeviceDefaultHdr,
                                 1);
      }
      target = spare;
    }
    pairing.enabled = 1;
    // A null target means the back buffer for the last effect, but a failed acquisition for an
    // earlier one, which is then not called.
    if (target != nullptr || i + 1 == entries.size) {
      BindForEffect(target);
      if (entry.callback != nullptr) entry.callback(entry.component, source, target);
      ran = true;
    }
    pairing.enabled = 0;
    if (entry.formatSwitch != 0 && releaseSwitched && switched && source != nullptr) {
      // The fields are cleared with the release, or ReleaseTargets would release the same target a
      // second time. The null source then becomes a null spare, so the next step that needs one
      // acquires it in the default format.
      if (source == firstTarget) firstTarget = nullptr;
      if (source == secondTarget) secondTarget = nullptr;
      GetRenderTargetPool().Release(source);
      source = nullptr;
    } else if (source != nullptr) {
      source->SetTexelHeightPositive(true);
    }
    spare = source;
    source = target;
  }
  entries.FreeStorage();

  bool copied = false;
  if (!firstStage && list.size == 0 && copyToDestination) {
    BlitTexture(renderState, source, destination);
    copied = true;
  }
  pairing = savedPairing;

  if (ran || copied) entryTarget = destination;
  // Chain targets are left to ReleaseTargets, and a destination from the caller is not this code's
  // to release.
  if (spare != nullptr && !IsChainTarget(*this, spare) && spare != destination) GetRenderTargetPool().Release(spare);
  if (source != nullptr && source != spare && !IsChainTarget(*this, source) && source != destination) {
    GetRenderTargetPool().Release(source);
  }
  if (!firstStage) {
    // The second target is about to go back to the pool, so entryTarget must not keep naming it.
    if (entryTarget == secondTarget) entryTarget = nullptr;
    ReleaseTargets();
  }
  return ran || copied;
}
