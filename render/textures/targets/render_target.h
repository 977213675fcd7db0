// RenderTarget (class id 84, under Texture): the texture the renderer draws into: an off-screen
// colour surface (multisampled when asked and allowed), an optional single-sample resolve surface and
// a depth surface, made on the calling thread's device from a few settings. It also owns the binding
// of any set of surfaces as the device's current targets (SetRenderTargetSurfaces), with the resolve
// of the multisampled targets being replaced, the viewport rule and the invert-projection flag.
// Every target is in the RenderTargetRegistry from AfterLoad to pre-destroy and enters its surfaces
// into the SurfaceTargetMap while it holds them. Main thread (or the thread owning the device).
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/device/render_target_registry.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture.h"

class RenderDevice;
class RenderSurface;

constexpr ClassId kClassIdRenderTarget = 84;

// RenderTargetFormat values with a meaning of their own; 23 formats in all.
constexpr int32_t kRenderTargetFormatDefault = 0;
constexpr int32_t kRenderTargetFormatDepth = 1;
constexpr int32_t kRenderTargetFormatShadowMap = 3;
constexpr int32_t kRenderTargetFormatDeviceDefault = 7;
constexpr int32_t kRenderTargetFormatDeviceDefaultHdr = 9;
constexpr int32_t kRenderTargetFormatCount = 23;

// DepthBufferMode.
constexpr int32_t kDepthBufferNone = 0;
constexpr int32_t kDepthBuffer16 = 1;
constexpr int32_t kDepthBufferWithStencil = 2;

// Caller flags of SetActive and SetRenderTargetSurfaces.
constexpr uint32_t kBindKeepViewport = 0x1;
constexpr uint32_t kBindResolveEvenIfBound = 0x2;
constexpr uint32_t kBindDontLoadColor = 0x4;
constexpr uint32_t kBindDontLoadDepth = 0x8;
// Setup flags of RenderTargetSetup as SetRenderTargetSurfaces writes them.
constexpr uint32_t kSetupDontLoadColor = 0x1;
constexpr uint32_t kSetupDontLoadDepth = 0x2;
constexpr uint32_t kSetupResolveEvenIfBound = 0x8;
constexpr uint32_t kSetupPassThrough = 0x10;
constexpr uint32_t kSetupNoResolve = 0x20;
// The load action a "do not load" flag asks for.
constexpr uint8_t kLoadActionDontCare = 2;

int32_t ResolveRenderTargetFormat(int32_t format);
// The caller's binding flags as setup flags.
uint32_t TranslateBindFlags(uint32_t flags);
// What the binding asks of the parts that are not built here: the current camera's pixel rectangle
// (false when there is no usable current camera) and the normalised rectangle of a stereo eye (false
// without a VR module). The defaults answer absent.
struct RenderTargetViewServices {
  bool (*currentCameraPixelRect)(RectInt* out);
  bool (*eyeViewport)(int32_t eye, float* x, float* y, float* width, float* height);
  // The surface or the target is going away (the camera registry drops what refers to it).
  void (*surfaceGoingAway)(RenderSurface* surface);
  void (*targetGoingAway)(RenderTarget* target);
};
RenderTargetViewServices& GetRenderTargetViewServices();
// Tests replace the view services here and put the defaults back; `game` keeps the defaults.
void ResetRenderTargetViewServices();

class RenderTarget : public Texture {
 public:
  RenderTarget(MemoryTag memoryTag, int32_t creationMode);
  ~RenderTarget() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Object and Texture interface.
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;
  int64_t GetRuntimeMemorySize() const override;
  void ApplySettings() override;
  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return height; }
  bool HasMipMap() const override { return mipMaps; }
  int32_t GetMipCount() const override { return mipCount; }
  int32_t GetShadowSamplingMode() const override { return shadowSamplingMode; }
  bool CanUseNonPowerOfTwoSize() const override { return true; }
  bool HasReloadableData() const override { return false; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDataDepth() const override { return volumeDepth; }
  int32_t GetDimension() const override { return dimension; }
  void UnloadFromDevice(bool) override {}
  void ReloadToDevice() override {}
  void UploadToDevice() override {}

  // Setters: each refuses (reported) on a created target.
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  void SetAntiAliasing(int32_t value);
  void SetVolumeDepth(int32_t value);
  void SetAutoGenerateMips(bool value);
  void SetEyeTextureDesc(void* value);
  void SetActsAsScreen(bool value);
  void SetEnableRandomWrite(bool value);
  void SetDepthMode(int32_t value);
  void SetFormat(int32_t value);
  void SetDimension(int32_t value);
  void SetMipMaps(bool value);
  void SetColorSpaceConversion(bool value);
  void SetShadowSamplingMode(int32_t value);

  bool IsCreated() const { return colorSurface != nullptr || depthSurface != nullptr; }
  bool IsPowerOfTwo() const;
  bool IsDepthFormat() const { return IsDepthRenderTargetFormat(format); }
  int32_t GetLayerCount() const;
  void* GetEyeTextureDesc() const { return eyeTextureDesc; }
  bool ShouldFlip() const;
  static bool HasStencil(const RenderTarget* target);
  bool IsMipMapAllowed(bool wanted) const;

  // Native surfaces of the device given here (non-null) are wrapped instead of being created.
  bool CreateSurfaces(void* externalColor = nullptr, void* externalDepth = nullptr);
  bool Create() { return CreateSurfaces(); }
  static RenderTarget* CreateIfNeeded(RenderTarget* target);
  // Unbinds the target when it is active (reported), then lets its surfaces go.
  void Release();
  void ReleaseSurfaces();
  // Every target of the registry, earliest first, after binding the back buffer.
  static void ReleaseAll();
  static void SetActive(RenderTarget* target, int32_t mipLevel, int32_t face, int32_t slice, uint32_t flags);

  void DiscardContents(bool color, bool depth);
  void DiscardContents() { DiscardContents(true, true); }
  // The same for a target or, for null, the back buffer's surfaces.
  static void DiscardContents(RenderTarget* target, bool color, bool depth);
  // Entry point for native callers that reload a target's contents; the camera loop marks its own surface.
  void MarkRestoreExpected();
  void GenerateMips();
  void GrabFromActiveTarget(int32_t x, int32_t y, int32_t grabWidth, int32_t grabHeight);
  void SetTexelHeightPositive(bool positive);
  // The native texture of the depth surface while it is bound as this target's depth texture, else
  // the target's own native texture.
  void* GetNativeTexturePointer() const;
  // The target as the global sheet's texture of that property, with unit scale and zero offset.
  void SetAsGlobalTexture(int32_t propertyName) const;
  void RecomputeTexelSizeAndMips(bool mips);
  static int64_t EstimateMemorySize(int32_t width, int32_t height, int32_t volumeDepth, int32_t format,
                                    int32_t depthMode, int32_t dimension, bool mips);

  int32_t width = 256;
  int32_t height = 256;
  int32_t antiAliasing = 1;
  int32_t volumeDepth = 1;
  int32_t format = kRenderTargetFormatDefault;
  int32_t depthMode = kDepthBufferWithStencil;
  int32_t dimension = kTextureDimension2D;
  int32_t shadowSamplingMode = 2;
  void* eyeTextureDesc = nullptr;
  bool mipMaps = false;
  bool autoMips = true;
  bool sRGB = false;
  bool actsAsScreen = false;
  bool randomWrite = false;
  bool transientSurfaces = false;
  bool depthSurfaceFlag = false;
  bool flipWhenRendering = true;
  TextureId depthTextureId = 0;
  RenderSurface* colorSurface = nullptr;
  RenderSurface* resolveSurface = nullptr;
  RenderSurface* depthSurface = nullptr;
  int64_t accountedMemory = 0;
  RenderTargetRegistryNode registryNode;
  bool depthTextureBound = false;

 private:
  bool RefuseWhenCreated(const char* setting);
};

// Binds count colour surfaces (null: the back buffer's) and a depth surface (null: the back
// buffer's); targets[0] is the target owning the first colour surface, or null.
void SetRenderTargetSurfaces(int32_t count, RenderSurface* const* colors, RenderSurface* depth,
                             RenderTarget* const* targets, int32_t mipLevel, int32_t face, int32_t slice,
                             uint32_t flags);
// Resolves what is being replaced, binds the set-up and sets viewport, eye viewports and projection flip.
void ApplyRenderSurfaceSetup(const RenderTargetSetup& setup, RenderTarget* const* targets, uint32_t flags);
// Negative origins shrink the rectangle; the size is capped so that it stays inside the destination.
void ClampGrabRect(int32_t destinationWidth, int32_t destinationHeight, int32_t* x, int32_t* y, int32_t* width,
                   int32_t* height);

bool DefineRenderTargetClass();
void UndefineRenderTargetClass();
