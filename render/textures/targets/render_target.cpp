/*
 * Manages a texture the device can draw into: a colour surface, a depth surface and, for some
 * multisampled targets, a separate resolve surface. Settings are plain fields, most of them locked
 * while the surfaces exist. CreateSurfaces checks and adjusts them, makes the surfaces and enters
 * them in a surface-to-target map; ReleaseSurfaces undoes this. Binding runs from SetActive
 * through SetRenderTargetSurfaces to ApplyRenderSurfaceSetup, which resolves outgoing multisampled
 * targets, switches the device and sets the viewport. Camera and eye rectangles come through
 * replaceable callbacks, so the code here needs no knowledge of cameras.
 */
#include "render/textures/targets/render_target.h"

#include <algorithm>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/core_classes.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo RenderTarget::typeInfo;

namespace {
// Colour bytes per pixel of each RenderTargetFormat and depth bytes per pixel of each depth mode.
constexpr int32_t kColorBytesPerPixel[kRenderTargetFormatCount] = {4, 4, 8, 4, 2, 2, 2, 4, 8, 8, 4,
                                                                   16, 8, 4, 4, 2, 1, 4, 8, 16, 2, 4, 4};
constexpr int32_t kDepthBytesPerPixel[3] = {0, 2, 4};
// Colour surface flags.
constexpr uint32_t kColorFlagMips = 0x2;
constexpr uint32_t kColorFlagSrgb = 0x4;
constexpr uint32_t kColorFlagRandomWrite = 0x10;
constexpr uint32_t kSurfaceFlagNoTexture = 0x40;
constexpr uint32_t kColorFlagAutoMips = 0x80;
constexpr uint32_t kColorFlagEyeTexture = 0x400;
// Depth surface flags.
constexpr uint32_t kDepthFlagShadowMap = 0x8;
constexpr uint32_t kDepthFlagPool = 0x20;
constexpr uint32_t kDepthFlagNoDepth = 0x1000;
constexpr int32_t kTransientSurfaceMode = 2;
constexpr int32_t kTransientSurfaceValue = -4;
constexpr int32_t kMinHalvedSize = 4;
// Added to the x origin of a stereo eye viewport before truncation.
constexpr float kEyeViewportRounding = 0.5f;

bool NoCameraRect(RectInt*) { return false; }
bool NoEyeViewport(int32_t, float*, float*, float*, float*) { return false; }
void NoSurfaceNotice(RenderSurface*) {}
void NoTargetNotice(RenderTarget*) {}
RenderTargetViewServices DefaultViewServices() {
  return {&NoCameraRect, &NoEyeViewport, &NoSurfaceNotice, &NoTargetNotice};
}
// The callbacks are called without null tests, so whoever replaces one through
// GetRenderTargetViewServices must leave all four filled.
RenderTargetViewServices gViewServices = DefaultViewServices();

// May be null; callers that can run without a device test the result.
RenderDevice* Device() { return GetCurrentOrMainRenderDevice(); }

GraphicsCapabilities& Caps() { return *GetGraphicsCapabilities(); }

// True when the depth surface itself is the texture shaders read, which takes both a depth-like
// format and a device that supports it. CreateSurfaces then gives textureId to the depth surface
// instead of the colour surface.
bool IsDepthTextureTarget(int32_t format) {
  const GraphicsCapabilities::RenderTargetFeatures& features = Caps().renderTargets;
  return (format == kRenderTargetFormatDepth && features.depthRenderTargetFormat) ||
         (format == kRenderTargetFormatShadowMap && features.shadowMapFormat);
}

// Bit n of a mask stands for n samples, and both the colour and the depth mask must have it.
// Wanting 8 with a colour mask of 0x114 (2, 4, 8) and a depth mask of 0x14 (2, 4) fails at 8 and
// settles on 4. A wanted 3 halves to 1 if bit 3 is missing. A format or depth mode outside its
// table has an empty mask and gives 1.
int32_t ChooseSampleCount(int32_t wanted, int32_t resolvedFormat, bool srgb, int32_t depthMode) {
  const GraphicsCapabilities& caps = Caps();
  if (!caps.renderTargets.multisampledRenderTargets) return 1;
  const int32_t colorMask = resolvedFormat >= 0 && resolvedFormat < kRenderTextureFormatCount
                                ? (srgb ? caps.srgbRenderTextureSampleMasks : caps.renderTextureSampleMasks)[resolvedFormat]
                                : 0;
  const int32_t depthMask = depthMode >= 0 && depthMode < kDepthKindCount ? caps.depthSampleMasks[depthMode] : 0;
  int32_t samples = std::clamp(wanted, 1, 8);
  while (samples > 1 && ((colorMask & (1 << samples)) == 0 || (depthMask & (1 << samples)) == 0)) samples /= 2;
  return samples;
}

int32_t SurfaceMipCount(const RenderSurface* surface) {
  return surface != nullptr ? CalculateMipCount(surface->width, surface->height, 1) : 1;
}
}  // namespace

RenderTargetViewServices& GetRenderTargetViewServices() { return gViewServices; }
void ResetRenderTargetViewServices() { gViewServices = DefaultViewServices(); }

// Replaces the two placeholder formats with what the device uses; other values pass unchanged, as
// does any value when there is no device.
int32_t ResolveRenderTargetFormat(int32_t format) {
  RenderDevice* device = Device();
  if (device == nullptr) return format;
  if (format == kRenderTargetFormatDeviceDefault) return device->GetDefaultColorFormat();
  if (format == kRenderTargetFormatDeviceDefaultHdr) return device->GetDefaultHDRFormat();
  return format;
}

// Moves bits 2 and 3 down to 0 and 1, bit 1 up to 3, keeps bits 4 and 5 and drops the rest: 0xC
// becomes 0x3, 0x2 becomes 0x8 and 0x1 becomes 0.
uint32_t TranslateBindFlags(uint32_t flags) { return ((flags >> 2) & 3) | ((flags & 2) << 2) | (flags & 0x30); }

// The depth texture's id is reserved at once, though it is used only if CreateSurfaces later makes
// the depth of a colour target readable. The registry node learns its owner here but is linked in
// CompleteSetup.
RenderTarget::RenderTarget(MemoryTag memoryTag, int32_t creationMode) : Texture(memoryTag, creationMode) {
  settings.wrapMode = kWrapClamp;
  registryNode.owner = this;
  if (RenderDevice* device = GetBackendRenderDevice()) {
    device->CreateTextureId(&depthTextureId);
  } else {
    depthTextureId = NextTextureId();
  }
}

// Texture ids come from a counter and are not reused, so there is nothing to hand back here.
RenderTarget::~RenderTarget() = default;

Object* RenderTarget::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(RenderTarget), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) RenderTarget(memoryTag, creationMode) : nullptr;
}

// The order of the calls is the stored layout; the alignment closes the run of three one-byte
// flags before the settings.
template <class Archive>
void RenderTarget::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  archive.Transfer(width, "width");
  archive.Transfer(height, "height");
  archive.Transfer(antiAliasing, "antiAliasing");
  archive.Transfer(depthMode, "depthMode");
  archive.Transfer(format, "format");
  archive.Transfer(mipMaps, "mipMaps", kFieldBool);
  archive.Transfer(autoMips, "autoMips", kFieldBool);
  archive.Transfer(sRGB, "sRGB", kFieldBool);
  archive.Align();
  archive.Transfer(settings, "settings");
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(RenderTarget)
ENGINE_INSTANTIATE_TRANSFERS(RenderTarget);

// Reports the refusal itself, so a setter has only to return when this is true. The surfaces were
// made from the current fields, and changing a field under them would leave the two in
// disagreement.
bool RenderTarget::RefuseWhenCreated(const char* setting) {
  if (!IsCreated()) return false;
  ENGINE_TEXTURE_ERROR(this, "The %s of the render target '%s' cannot change while it is created", setting,
                       GetName());
  return true;
}

// Divides by both sides, so neither may be 0. The caller passes whether a mip chain is wanted or
// was really made, which can differ from the mipMaps field.
void RenderTarget::RecomputeTexelSizeAndMips(bool mips) {
  texelSizeX = static_cast<float>(kTexelSizeNumerator / width);
  texelSizeY = static_cast<float>(kTexelSizeNumerator / height);
  mipCount = mips ? CalculateMipCount(width, height, 1) : 1;
}

// Setting the width already held is still refused on a created target. A new target has its sides
// set one after the other, so the sizes are derived only once both are non-zero; until then the
// mip count is 1.
void RenderTarget::SetWidth(int32_t value) {
  if (RefuseWhenCreated("width")) return;
  width = value;
  mipCount = 1;
  if (width != 0 && height != 0) RecomputeTexelSizeAndMips(mipMaps);
}

void RenderTarget::SetHeight(int32_t value) {
  if (RefuseWhenCreated("height")) return;
  height = value;
  mipCount = 1;
  if (width != 0 && height != 0) RecomputeTexelSizeAndMips(mipMaps);
}

// The value already held passes silently even on a created target. This is the wanted count;
// ChooseSampleCount may settle on fewer samples without changing the field.
void RenderTarget::SetAntiAliasing(int32_t value) {
  if (value == antiAliasing || RefuseWhenCreated("anti-aliasing")) return;
  if (value != 1 && value != 2 && value != 4 && value != 8) {
    ENGINE_TEXTURE_ERROR(this, "Render target anti-aliasing must be 1, 2, 4 or 8 (not %d)", value);
    return;
  }
  antiAliasing = value;
}

// Setters with no range to check: an unchanged value is accepted silently, a changed one is
// refused while the target is created.
#define ENGINE_RENDER_TARGET_PLAIN_SETTER(name, field, type, text) \
  void RenderTarget::name(type value) {                            \
    if (value == field || RefuseWhenCreated(text)) return;         \
    field = value;                                                 \
  }
ENGINE_RENDER_TARGET_PLAIN_SETTER(SetVolumeDepth, volumeDepth, int32_t, "volume depth")
ENGINE_RENDER_TARGET_PLAIN_SETTER(SetAutoGenerateMips, autoMips, bool, "automatic mips")
ENGINE_RENDER_TARGET_PLAIN_SETTER(SetEyeTextureDesc, eyeTextureDesc, void*, "eye texture")
ENGINE_RENDER_TARGET_PLAIN_SETTER(SetActsAsScreen, actsAsScreen, bool, "screen role")
ENGINE_RENDER_TARGET_PLAIN_SETTER(SetEnableRandomWrite, randomWrite, bool, "random-write flag")
#undef ENGINE_RENDER_TARGET_PLAIN_SETTER

void RenderTarget::SetDepthMode(int32_t value) {
  if (value == depthMode || RefuseWhenCreated("depth mode")) return;
  if (value < 0 || value > kDepthBufferWithStencil) {
    ENGINE_ERROR("Render target depth mode %d is not 0, 1 or 2", value);
    return;
  }
  depthMode = value;
}

// The device's default format is turned into a real one before the range check, so the field then
// holds the concrete format. Depth formats and targets that act as the screen lose anisotropic
// filtering.
void RenderTarget::SetFormat(int32_t value) {
  if (RefuseWhenCreated("format")) return;
  if (value == kRenderTargetFormatDeviceDefault && Device() != nullptr) value = Device()->GetDefaultColorFormat();
  if (value < 0 || value >= kRenderTargetFormatCount) {
    ENGINE_ERROR("Render target format %d does not exist", value);
    return;
  }
  format = value;
  if (IsDepthRenderTargetFormat(format) || actsAsScreen) settings.anisoLevel = 0;
}

void RenderTarget::SetDimension(int32_t value) {
  if (value == dimension || RefuseWhenCreated("dimension")) return;
  if (value < kTextureDimension2D || value > kTextureDimensionCubeArray) {
    ENGINE_TEXTURE_ERROR(this, "Render target dimension %d is not one of 2 to 6", value);
    return;
  }
  dimension = value;
}

// Says what the device permits for this dimension, not whether a chain will exist: CreateSurfaces
// also drops mips for sides that are not powers of two and for multisampling.
bool RenderTarget::IsMipMapAllowed(bool wanted) const {
  const GraphicsCapabilities::RenderTargetFeatures& features = Caps().renderTargets;
  if (!wanted || !features.mipmappedRenderTargets) return false;
  return !(dimension == kTextureDimension3D && features.noMipsOnVolumeTargets);
}

void RenderTarget::SetMipMaps(bool value) {
  if (RefuseWhenCreated("mip flag")) return;
  mipMaps = IsMipMapAllowed(value);
  RecomputeTexelSizeAndMips(mipMaps);
}

// A request for true is kept only when the colour space setting is 1 and the format is not the HDR
// one. The test uses the format held at the time of the call, so the format should be set first.
void RenderTarget::SetColorSpaceConversion(bool value) {
  if (value == sRGB || RefuseWhenCreated("colour-space conversion")) return;
  RenderDevice* device = Device();
  const int32_t hdr = device != nullptr ? device->GetDefaultHDRFormat() : kRenderTargetFormatDeviceDefaultHdr;
  sRGB = value && GetColorSpaceSetting() == 1 && format != hdr;
}

// Unlike the other setters this one works on a created target and takes effect at once.
// CreateSurfaces puts the mode back to 0 for shadow maps, so it has to be set after creation.
void RenderTarget::SetShadowSamplingMode(int32_t value) {
  if (format != kRenderTargetFormatShadowMap) return;
  shadowSamplingMode = value;
  ApplySettings();
}

bool RenderTarget::IsPowerOfTwo() const { return ::IsPowerOfTwo(width) && ::IsPowerOfTwo(height); }

// The layers a binding can address: the volume depth for volumes and arrays, 6 faces for a cube,
// otherwise 1.
int32_t RenderTarget::GetLayerCount() const {
  if (dimension == kTextureDimension3D || dimension == kTextureDimension2DArray ||
      dimension == kTextureDimensionCubeArray) {
    return volumeDepth;
  }
  return dimension == kTextureDimensionCube ? 6 : 1;
}

bool RenderTarget::ShouldFlip() const { return flipWhenRendering && !Caps().renderTargets.noRenderTargetFlip; }

// A null target stands for the back buffer, whose depth kind the device knows.
bool RenderTarget::HasStencil(const RenderTarget* target) {
  if (target != nullptr) return target->depthMode >= kDepthBufferWithStencil;
  RenderDevice* device = Device();
  return device != nullptr && device->backBufferDepthKind >= kDepthBufferWithStencil;
}

// Adds the colour bytes of all layers, a third more for mips, and one depth layer. A 256x256 2D
// target with 4 colour bytes, 4 depth bytes and mips gives 262144 + 87381 + 262144 = 611669.
// Colour counts as nothing when the depth surface is the texture. The products are 64-bit from the
// first factor, so large sizes do not overflow an int.
int64_t RenderTarget::EstimateMemorySize(int32_t w, int32_t h, int32_t depth, int32_t fmt, int32_t mode,
                                         int32_t dim, bool mips) {
  const GraphicsCapabilities& caps = Caps();
  int64_t bytesPerPixel = fmt >= 0 && fmt < kRenderTargetFormatCount ? kColorBytesPerPixel[fmt] : 4;
  if ((fmt == kRenderTargetFormatDepth && caps.renderTargets.depthRenderTargetFormat) ||
      (fmt == kRenderTargetFormatShadowMap && caps.renderTargets.shadowMapFormat)) {
    bytesPerPixel = 0;
  }
  int64_t color = static_cast<int64_t>(w) * bytesPerPixel * h;
  if (dim == kTextureDimension3D || dim == kTextureDimension2DArray || dim == kTextureDimensionCubeArray) color *= depth;
  if (dim == kTextureDimensionCube) color *= 6;
  if (mips && caps.renderTargets.mipmappedRenderTargets) color += color / 3;
  const int64_t depthBytes = mode >= 0 && mode <= 2 ? kDepthBytesPerPixel[mode] : 0;
  return color + static_cast<int64_t>(w) * depthBytes * h;
}

int64_t RenderTarget::GetRuntimeMemorySize() const {
  return EstimateMemorySize(width, height, volumeDepth, format, depthMode, dimension, mipMaps) * antiAliasing;
}

// Returns true at once for a created target, so callers may use it freely before drawing. The
// checks run before any surface is made, and a failed check is reported and returns false. Some
// fields are changed on the way: the size may be halved and a missing depth mode filled in, and
// those changes stay even if a later check fails.
bool RenderTarget::CreateSurfaces(void* externalColor, void* externalDepth) {
  if (IsCreated()) return true;
  ReleaseSurfaces();
  RenderDevice* device = Device();
  const GraphicsCapabilities& caps = Caps();
  const GraphicsCapabilities::RenderTargetFeatures& features = caps.renderTargets;
  if (device == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "Render target '%s': there is no graphics device", GetName());
    return false;
  }
  if (width < 1 || height < 1) {
    ENGINE_TEXTURE_ERROR(this, "Render target '%s' has a size of %dx%d", GetName(), width, height);
    return false;
  }
  if (dimension == kTextureDimensionCube && (!IsPowerOfTwo() || width != height)) {
    ENGINE_TEXTURE_ERROR(this, "Cube render target '%s' must be square with power-of-two sides (%dx%d)", GetName(),
                         width, height);
    return false;
  }
  // A refused power-of-two size is halved down to 4x4; a device that refuses even that fails.
  while (!device->CanCreateRenderTarget(width, height, format, depthMode)) {
    if (!IsPowerOfTwo()) {
      ENGINE_TEXTURE_ERROR(this, "The device refuses the render target '%s' of %dx%d", GetName(), width, height);
      return false;
    }
    if (caps.maxRenderTextureSize < kMinHalvedSize || (width <= kMinHalvedSize && height <= kMinHalvedSize)) {
      ENGINE_TEXTURE_ERROR(this, "The device refuses render targets of %dx%d (largest render target size %d)", width,
                           height, caps.maxRenderTextureSize);
      return false;
    }
    // Each side halves but stops at 4, so a refused 1024x8 becomes 512x4 and then 256x4. A side
    // shorter than 4 grows to 4. Both sides stay powers of two, which keeps the loop going until
    // the device accepts or both are at 4.
    width = std::max(width / 2, kMinHalvedSize);
    height = std::max(height / 2, kMinHalvedSize);
  }
  if (!caps.IsRenderTextureFormatSupported(format)) {
    ENGINE_TEXTURE_ERROR(this, "Render target format %d is not supported", format);
    return false;
  }
  // The range is tested before the format indexes the support table.
  if (randomWrite && (format < 0 || format >= kRenderTargetFormatCount || !features.randomWriteFormatSupported[format])) {
    ENGINE_TEXTURE_ERROR(this, "Render target format %d does not support random writes", format);
    return false;
  }
  if (!IsPowerOfTwo() && !features.npotRenderTargets) {
    ENGINE_TEXTURE_ERROR(this, "Render target '%s': the device needs power-of-two sizes", GetName());
    return false;
  }
  if (dimension == kTextureDimensionCube && (!features.cubeRenderTargets || IsDepthFormat())) {
    ENGINE_TEXTURE_ERROR(this, "Cube render target '%s' is not supported (or has a depth format)", GetName());
    return false;
  }
  if (dimension == kTextureDimension3D && (!caps.supports3DTextures || (!features.volumeRenderTargets && !randomWrite))) {
    ENGINE_TEXTURE_ERROR(this, "Volume render target '%s' is not supported", GetName());
    return false;
  }
  if ((dimension == kTextureDimension2DArray && !caps.supportsTextureArrays) ||
      (dimension == kTextureDimensionCubeArray && !caps.supportsCubeMapArrays)) {
    ENGINE_TEXTURE_ERROR(this, "Render target '%s': array render targets are not supported", GetName());
    return false;
  }
  const bool depthTextureTarget = IsDepthTextureTarget(format);
  // The depth surface is what shaders will read here, so a target without one would have nothing
  // to sample.
  if (depthTextureTarget && depthMode == kDepthBufferNone) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "Depth render target '%s' without a depth buffer gets a 16-bit one", GetName());
    depthMode = kDepthBuffer16;
  }
  // From here the local `mips` counts, not the mipMaps field. Multisampled surfaces get no chain,
  // and dimensions other than 2D get one sample.
  bool mips = IsMipMapAllowed(mipMaps) && IsPowerOfTwo();
  const int32_t resolved = ResolveRenderTargetFormat(format);
  int32_t samples = ChooseSampleCount(antiAliasing, resolved, sRGB, depthMode);
  if (dimension != kTextureDimension2D) samples = 1;
  if (samples > 1) mips = false;

  TextureId colorTexture = 0, resolveTexture = 0, depthTexture = 0;
  // When the device does not resolve by itself, samples are drawn into one surface and resolved
  // into another. Shaders must read the resolved one, so textureId goes to it and the multisampled
  // colour surface has no texture id.
  const bool separateResolve = samples > 1 && !features.implicitMultisampleResolve;
  if (depthTextureTarget) {
    depthTexture = samples <= 1 ? textureId : 0;
    depthTextureBound = false;
  } else {
    (separateResolve ? resolveTexture : colorTexture) = textureId;
    // A plain 2D colour target with one sample can also offer its depth to shaders, under its own
    // second id, if the device can do that.
    depthTextureBound = dimension == kTextureDimension2D && depthMode != kDepthBufferNone && samples <= 1 &&
                        features.depthTextureOfColorTarget;
    if (depthTextureBound) depthTexture = depthTextureId;
  }

  uint32_t colorFlags = 0;
  if (mips) colorFlags |= kColorFlagMips;
  if (autoMips) colorFlags |= kColorFlagAutoMips;
  if (sRGB) colorFlags |= kColorFlagSrgb;
  if (randomWrite) colorFlags |= kColorFlagRandomWrite;
  if ((colorTexture == 0 && samples <= 1) || depthTextureTarget) colorFlags |= kSurfaceFlagNoTexture;
  if (eyeTextureDesc != nullptr) colorFlags |= kColorFlagEyeTexture;
  // A surface supplied from outside is wrapped instead of created; the colour and the depth
  // surface are decided separately.
  if (externalColor != nullptr) {
    colorSurface = device->WrapNativeSurface(colorTexture, externalColor, true);
  } else {
    device->CreateColorSurface(&colorSurface, colorTexture, width, height, samples, volumeDepth, dimension, resolved,
                               colorFlags);
  }
  if (separateResolve) {
    device->CreateColorSurface(&resolveSurface, resolveTexture, width, height, 1, volumeDepth, dimension, resolved,
                               colorFlags);
  }
  uint32_t depthFlags = 0;
  if (format == kRenderTargetFormatShadowMap) {
    depthFlags |= kDepthFlagShadowMap;
    shadowSamplingMode = 0;
  }
  if (depthSurfaceFlag) depthFlags |= kDepthFlagPool;
  if (depthTexture == 0 && depthMode == kDepthBufferNone) depthFlags |= kSurfaceFlagNoTexture;
  if (depthMode == kDepthBufferNone) depthFlags |= kDepthFlagNoDepth;
  if (externalDepth != nullptr) {
    depthSurface = device->WrapNativeSurface(depthTexture, externalDepth, false);
  } else {
    device->CreateDepthSurface(&depthSurface, depthTexture, width, height, samples, dimension, depthMode, depthFlags);
  }
  // The resolve surface counts as missing only when this target needs one.
  if (colorSurface == nullptr || depthSurface == nullptr || (separateResolve && resolveSurface == nullptr)) {
    ENGINE_TEXTURE_ERROR(this, "The surfaces of the render target '%s' could not be created", GetName());
    ReleaseSurfaces();
    // Surfaces that were made before the failure are let go even though the target never counted as created.
    if (colorSurface != nullptr) device->ReleaseRenderSurface(&colorSurface);
    if (resolveSurface != nullptr) device->ReleaseRenderSurface(&resolveSurface);
    if (depthSurface != nullptr) device->ReleaseRenderSurface(&depthSurface);
    return false;
  }
  // The figure is kept so that ReleaseSurfaces subtracts exactly what was added, whatever the
  // fields say by then.
  accountedMemory = GetRuntimeMemorySize();
  device->renderTargetMemory += accountedMemory;
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  if (depthTextureBound) RegisterTextureId(static_cast<uint32_t>(depthTextureId), this);
  if (transientSurfaces) {
    device->SetRenderSurfaceMode(colorSurface, kTransientSurfaceMode, kTransientSurfaceValue);
    device->SetRenderSurfaceMode(depthSurface, kTransientSurfaceMode, kTransientSurfaceValue);
  }
  device->SetSurfaceName(colorSurface, GetName());
  device->SetSurfaceName(depthSurface, GetName());
  // ApplyRenderSurfaceSetup sees only the device's active surfaces and finds the target to resolve
  // through these two entries.
  RegisterSurfaceTarget(colorSurface, this);
  RegisterSurfaceTarget(depthSurface, this);
  SetColorSpaceFlagNoApply(sRGB ? 1 : 0);
  // The local `mips` is passed, so mipCount is 1 when the chain was dropped, and the texel size
  // follows a size that was halved above.
  RecomputeTexelSizeAndMips(mips);
  ApplySettings();
  return true;
}

void* RenderTarget::GetNativeTexturePointer() const {
  if (!depthTextureBound) return Texture::GetNativeTexturePointer();
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? device->GetNativeTexture(depthTextureId) : nullptr;
}

void RenderTarget::SetAsGlobalTexture(int32_t propertyName) const {
  ShaderRenderState* global = GetGlobalShaderRenderState();
  if (global == nullptr) return;
  const SheetTextureSource source = DescribeTextureForSheet(*this);
  global->globalValues.SetTextureWithScaleOffset(propertyName, &source, kTextureDefaultScale, kTextureDefaultScale,
                                                 0.0f, 0.0f);
}

// Null in gives null out, and so does a target whose surfaces could not be made; a non-null result
// is ready to bind.
RenderTarget* RenderTarget::CreateIfNeeded(RenderTarget* target) {
  if (target == nullptr) return nullptr;
  target->CreateSurfaces();
  return target->IsCreated() ? target : nullptr;
}

// The map entries go first, while the surface pointers that key them are still valid. The
// accounted memory is zeroed after it is subtracted, so it cannot be taken off twice.
void RenderTarget::ReleaseSurfaces() {
  if (!IsCreated()) return;
  RenderDevice* device = Device();
  UnregisterSurfaceTarget(colorSurface);
  UnregisterSurfaceTarget(depthSurface);
  if (device != nullptr) device->renderTargetMemory -= accountedMemory;
  accountedMemory = 0;
  for (RenderSurface** surface : {&colorSurface, &resolveSurface, &depthSurface}) {
    if (*surface == nullptr) continue;
    // Listeners hear of a surface before the device lets it go, so they can still compare or drop
    // their pointer to it.
    gViewServices.surfaceGoingAway(*surface);
    if (device != nullptr) device->ReleaseRenderSurface(surface);
    *surface = nullptr;
  }
}

// The back buffer is bound before the surfaces go, or the device would keep drawing into released
// ones. That switch also resolves a multisampled target one last time. The object stays usable,
// and CreateSurfaces can make new surfaces.
void RenderTarget::Release() {
  RenderDevice* device = Device();
  if (device != nullptr && GetActiveRenderTarget(*device, 0) == this) {
    ENGINE_TEXTURE_ERROR(this, "Releasing the active render target '%s'; the back buffer becomes active", GetName());
    SetActive(nullptr, 0, -1, 0, 0);
  }
  ReleaseSurfaces();
}

// Binding the back buffer first keeps Release from reporting an active target. Release does not
// unlink a node from the registry, so the targets remain listed; the next node is read beforehand,
// so the walk does not rely on the current one afterwards.
void RenderTarget::ReleaseAll() {
  SetActive(nullptr, 0, -1, 0, 0);
  for (RenderTargetRegistryNode* node = RenderTargetRegistry::GetEarliest(); node != nullptr;) {
    RenderTargetRegistryNode* next = node->previous;
    node->owner->Release();
    node = next;
  }
}

// The surfaces go while the object is still registered and whole, and the base class cleans up
// last. The depth id is taken off the registry here because ReleaseSurfaces leaves it there.
void RenderTarget::CleanupBeforeDestroy() {
  Release();
  gViewServices.targetGoingAway(this);
  RenderTargetRegistry::Unlink(registryNode);
  UnregisterTextureId(static_cast<uint32_t>(depthTextureId));
  Texture::CleanupBeforeDestroy();
}

// Brings loaded values into range before they are used: sides of at least 1 keep the texel size
// from dividing by zero, and a cube of 256x128 becomes 256x256. The clamp lets an anti-aliasing of
// 3 through, which ChooseSampleCount deals with later. Repeat wrapping is turned into clamping for
// sides that are not powers of two and for depth formats.
void RenderTarget::CompleteSetup(int32_t mode) {
  Texture::CompleteSetup(mode);
  width = std::max(width, 1);
  height = std::max(height, 1);
  volumeDepth = std::max(volumeDepth, 1);
  antiAliasing = std::clamp(antiAliasing, 1, 8);
  if (IsDepthFormat()) mipMaps = false;
  if (dimension == kTextureDimensionCube) height = width;
  if (!IsPowerOfTwo() && settings.wrapMode == kWrapRepeat) settings.wrapMode = kWrapClamp;
  if (IsDepthFormat()) settings.wrapMode = kWrapClamp;
  RenderTargetRegistry::LinkFront(registryNode);
  RecomputeTexelSizeAndMips(mipMaps);
}

// The same settings go to the depth texture when it is readable, so both ids sample alike. The
// anisotropy is cleared in the field itself, not just for this call.
void RenderTarget::ApplySettings() {
  if (IsDepthFormat() || depthTextureBound || actsAsScreen) settings.anisoLevel = 0;
  settings.AdjustFilterForRenderTargetFormat(format);
  const int32_t space = GetColorSpaceSetting() == 1 ? colorSpace : 0;
  settings.Apply(textureId, dimension, HasMipMap(), space, shadowSamplingMode, !IsPowerOfTwo());
  if (depthTextureBound) settings.Apply(depthTextureId, dimension, HasMipMap(), space, shadowSamplingMode, !IsPowerOfTwo());
}

void RenderTarget::DiscardContents(bool color, bool depth) {
  RenderDevice* device = Device();
  if (device == nullptr || !IsCreated()) return;
  if (color) {
    device->DiscardRenderSurface(colorSurface);
    if (resolveSurface != nullptr) device->DiscardRenderSurface(resolveSurface);
  }
  if (depth) device->DiscardRenderSurface(depthSurface);
}

// A null target means the back buffer. The surface pointer is cleared between the two queries so
// that the depth step cannot act on the colour surface.
void RenderTarget::DiscardContents(RenderTarget* target, bool color, bool depth) {
  if (target != nullptr) {
    target->DiscardContents(color, depth);
    return;
  }
  RenderDevice* device = Device();
  if (device == nullptr) return;
  RenderSurface* surface = nullptr;
  if (color && *device->GetBackBufferColorSurface(&surface) != nullptr) device->DiscardRenderSurface(surface);
  surface = nullptr;
  if (depth && *device->GetBackBufferDepthSurface(&surface) != nullptr) device->DiscardRenderSurface(surface);
}

void RenderTarget::MarkRestoreExpected() {
  RenderDevice* device = Device();
  if (device == nullptr) return;
  device->MarkRenderSurfaceRestoreExpected(colorSurface);
  device->MarkRenderSurfaceRestoreExpected(depthSurface);
  device->MarkRenderSurfaceRestoreExpected(resolveSurface);
}

// A target that has no colour surface, has no mip chain or makes its mips automatically is
// reported; a missing device is passed over silently.
void RenderTarget::GenerateMips() {
  if (colorSurface == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "Mips of the render target '%s': it has no colour surface", GetName());
  } else if (!mipMaps) {
    ENGINE_TEXTURE_ERROR(this, "Mips of the render target '%s': it has no mip chain", GetName());
  } else if (autoMips) {
    ENGINE_TEXTURE_ERROR(this, "Mips of the render target '%s' are generated automatically", GetName());
  } else if (RenderDevice* device = Device()) {
    device->GenerateSurfaceMips(&colorSurface);
  }
}

// A negative origin is cut off first and the right and top edges after it, so the second step
// works on the moved origin. On a destination 100 wide, x = -10 with width 50 becomes 0 and 40,
// and x = 80 with width 40 keeps 20. An origin beyond the edge gives width 0, never a negative
// one.
void ClampGrabRect(int32_t destinationWidth, int32_t destinationHeight, int32_t* x, int32_t* y, int32_t* width,
                   int32_t* height) {
  if (*x < 0) {
    *width += *x;
    *x = 0;
  }
  if (*y < 0) {
    *height += *y;
    *y = 0;
  }
  // Clipped to the destination: a rectangle may not run past its right or top edge.
  *width = std::max(0, std::min(*width, destinationWidth - std::min(*x, destinationWidth)));
  *height = std::max(0, std::min(*height, destinationHeight - std::min(*y, destinationHeight)));
}

// The surfaces come first because creating them may halve the size, and the rectangle has to be
// clipped to the size in force.
void RenderTarget::GrabFromActiveTarget(int32_t x, int32_t y, int32_t grabWidth, int32_t grabHeight) {
  CreateSurfaces();
  RenderSurface* surface = antiAliasing > 1 ? resolveSurface : colorSurface;
  RenderDevice* device = Device();
  if (surface == nullptr || device == nullptr) return;
  ClampGrabRect(width, height, &x, &y, &grabWidth, &grabHeight);
  device->GrabIntoRenderSurface(surface, depthSurface, x, y, grabWidth, grabHeight);
}

// Changes only the sign, and only when it differs from the one wanted, so repeated calls do not
// flip it back.
void RenderTarget::SetTexelHeightPositive(bool positive) {
  if (Caps().renderTargets.noRenderTargetFlip) return;
  if ((texelSizeY > 0.0f) != positive) texelSizeY = -texelSizeY;
}

// Null, or a target that cannot be created, binds the back buffer instead, so drawing has
// somewhere to go. The mip level is ignored for a target without mips.
void RenderTarget::SetActive(RenderTarget* target, int32_t mipLevel, int32_t face, int32_t slice, uint32_t flags) {
  RenderDevice* device = Device();
  if (device == nullptr) return;
  if (target != nullptr) {
    target->CreateSurfaces();
    if (!target->IsCreated()) target = nullptr;
  }
  RenderSurface* color = target != nullptr ? target->colorSurface : nullptr;
  RenderSurface* depth = target != nullptr ? target->depthSurface : nullptr;
  if (color == nullptr) device->GetBackBufferColorSurface(&color);
  if (depth == nullptr) device->GetBackBufferDepthSurface(&depth);
  const int32_t mip = target != nullptr && target->HasMipMap() ? mipLevel : 0;
  SetRenderTargetSurfaces(1, &color, depth, &target, mip, face, slice, flags);
}

// Builds one setup from bare surfaces, with the back buffer in place of null entries. The count is
// held to what the setup can carry. `targets` may be null, but if given its first entry is read.
void SetRenderTargetSurfaces(int32_t count, RenderSurface* const* colors, RenderSurface* depth,
                             RenderTarget* const* targets, int32_t mipLevel, int32_t face, int32_t slice,
                             uint32_t flags) {
  RenderDevice* device = Device();
  if (device == nullptr) return;
  RenderTargetSetup setup{};
  setup.colorCount = std::clamp(count, 0, kMaxColorSurfaces);
  for (int32_t i = 0; i < setup.colorCount; ++i) {
    RenderSurface* surface = colors[i];
    if (surface == nullptr) device->GetBackBufferColorSurface(&surface);
    setup.color[i] = surface;
    if (surface == nullptr) continue;
    // The pending actions are moved into the setup and cleared on the surface, so they hold for
    // this one binding. A don't-load flag overrides the surface's own first action.
    setup.colorPendingFirst[i] = (flags & kBindDontLoadColor) != 0 ? kLoadActionDontCare : surface->pending[0];
    setup.colorPendingSecond[i] = surface->pending[1];
    surface->pending[0] = surface->pending[1] = 0;
  }
  if (depth == nullptr) device->GetBackBufferDepthSurface(&depth);
  setup.depth = depth;
  if (depth != nullptr) {
    setup.depthPending[0] = (flags & kBindDontLoadDepth) != 0 ? kLoadActionDontCare : depth->pending[0];
    setup.depthPending[1] = depth->pending[1];
    depth->pending[0] = depth->pending[1] = 0;
  }
  RenderSurface* first = setup.colorCount > 0 ? setup.color[0] : nullptr;
  // The first colour surface sets the limit: with 9 levels, a request for level 12 becomes 8. The
  // back buffer, or no colour surface, uses level 0.
  setup.mipLevel = first == nullptr || first->backBuffer ? 0 : std::clamp(mipLevel, 0, SurfaceMipCount(first) - 1);
  setup.cubeFace = face;
  setup.depthSlice = slice;
  setup.flags = TranslateBindFlags(flags);
  ApplyRenderSurfaceSetup(setup, targets, flags);
}

void ApplyRenderSurfaceSetup(const RenderTargetSetup& setup, RenderTarget* const* targets, uint32_t flags) {
  RenderDevice* device = Device();
  if (device == nullptr) return;
  RenderTarget* firstTarget = targets != nullptr ? targets[0] : nullptr;
  // Runs before the device switches, while the outgoing surfaces can still be asked for. A surface
  // that stays bound is not resolved yet, since more drawing may follow, unless the flags demand
  // it.
  if ((setup.flags & kSetupNoResolve) == 0) {
    const int32_t active = device->GetActiveColorSurfaceCount();
    for (int32_t i = 0; i < active; ++i) {
      RenderSurface* surface = nullptr;
      device->GetActiveColorSurface(&surface, i);
      const bool staysBound = std::find(setup.color, setup.color + setup.colorCount, surface) != setup.color + setup.colorCount;
      if (surface != nullptr && staysBound && (setup.flags & kSetupResolveEvenIfBound) == 0) continue;
      // With no colour surface in the slot, the depth surface leads to the same target, as both
      // are entered in the map.
      if (surface == nullptr) device->GetActiveDepthSurface(&surface);
      RenderTarget* target = FindSurfaceTarget(surface);
      if (target != nullptr && target->antiAliasing > 1 && target->resolveSurface != nullptr) {
        device->ResolveRenderSurface(target->colorSurface, target->resolveSurface);
      }
    }
  }
  device->SetRenderTargets(setup);
  RenderSurface* first = setup.colorCount > 0 ? setup.color[0] : nullptr;
  // No first surface counts as the back buffer, so the branches below that are not screen-like may
  // read `first` without a null test.
  const bool firstIsBackBuffer = first == nullptr || first->backBuffer != 0;
  if ((flags & kBindKeepViewport) == 0) {
    RectInt viewport{0, 0, 0, 0};
    const bool screenLike = firstIsBackBuffer || (firstTarget != nullptr && firstTarget->actsAsScreen);
    if (!screenLike) {
      // The viewport covers the chosen mip level, with each side at least 1: 1024x512 gives
      // 256x128 at level 2 and 1x1 at level 10.
      viewport = {0, 0, std::max(1, first->width >> setup.mipLevel), std::max(1, first->height >> setup.mipLevel)};
    } else if (!gViewServices.currentCameraPixelRect(&viewport)) {
      // The callback may have written to the rectangle before it returned false, so it is cleared
      // before the fallback fills in the size.
      viewport = {0, 0, 0, 0};
      if (firstTarget != nullptr && firstTarget->actsAsScreen) {
        viewport.width = firstTarget->width;
        viewport.height = firstTarget->height;
      } else {
        GetDisplaySize(&viewport.width, &viewport.height);
      }
    }
    device->SetViewport(viewport);
  }
  if (device->stereoMode == 1) {
    const int32_t w = first != nullptr ? std::max(1, first->width >> setup.mipLevel) : 1;
    const int32_t h = first != nullptr ? std::max(1, first->height >> setup.mipLevel) : 1;
    for (int32_t eye = 0; eye < 2; ++eye) {
      float x = 0, y = 0, ew = 0, eh = 0;
      if (!gViewServices.eyeViewport(eye, &x, &y, &ew, &eh)) continue;
      // Only the x origin is rounded; the rest is cut off. With a width of 1001 and an eye at x =
      // 0.5 with width 0.5, the origin is 501 and the width 500, so the viewport ends exactly at
      // 1001.
      device->SetStereoEyeViewport(eye, RectInt{static_cast<int32_t>(w * x + kEyeViewportRounding),
                                                static_cast<int32_t>(h * y), static_cast<int32_t>(w * ew),
                                                static_cast<int32_t>(h * eh)});
    }
  }
  // Set on each switch, since the device keeps the value from the binding before. The projection
  // is inverted only for a known target that asks for it and is not the back buffer; surfaces
  // bound without targets are left upright.
  device->SetInvertProjectionMatrix(!firstIsBackBuffer && firstTarget != nullptr && firstTarget->flipWhenRendering &&
                                    !Caps().renderTargets.noRenderTargetFlip);
}

bool DefineRenderTargetClass() {
  return DefineCoreClass(kClassIdRenderTarget, {&RenderTarget::typeInfo, &RenderTarget::Create,
                                                static_cast<int32_t>(sizeof(RenderTarget)), nullptr, nullptr, nullptr});
}

void UndefineRenderTargetClass() { UndefineCoreClass(kClassIdRenderTarget); }
