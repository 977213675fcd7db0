// Texture (class id 27, abstract, under AssetObject): what every texture class shares: the device
// texture id, the sampling settings, the colour-space flag and usage mode, texel size and mip count,
// the shared CPU image of 2D-style textures, and the engine-wide quality controls (the global
// mip-skip count and anisotropic filtering mode with its limits). Main thread only; the device is
// reached through the calling thread's RenderDevice.
#pragma once

#include <cstdint>

#include "foundation/containers/callback_list.h"
#include "graphics/device/device_types.h"
#include "objects/core/asset_object.h"
#include "objects/core/load_activation_queue.h"  // kClassIdTexture
#include "graphics/pixel_formats/image_view.h"
#include "render/textures/texture_image_data.h"
#include "render/textures/texture_settings.h"

struct UploadRecord;

constexpr ClassId kClassIdTexture2D = 28;
constexpr ClassId kClassIdCubeTexture = 89;
constexpr ClassId kClassIdGeneratedTexture = 186;
constexpr int32_t kTextureUsagePadded = 6;
constexpr double kTexelSizeNumerator = 1.0;
constexpr float kDefaultTexelComponent = 1.0f;

enum TextureDimension : int32_t {
  kTextureDimension2D = 2,
  kTextureDimension3D = 3,
  kTextureDimensionCube = 4,
  kTextureDimension2DArray = 5,
  kTextureDimensionCubeArray = 6,
};

// Reports with the texture as context.
#define ENGINE_TEXTURE_ERROR(texture, ...) \
  ReportFormatted(kReportError, __FILE__, __LINE__, (texture)->GetObjectId(), __VA_ARGS__)

class Texture : public AssetObject {
 public:
  Texture(MemoryTag memoryTag, int32_t creationMode);
  ~Texture() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The texture interface, in slot order.
  virtual void ApplySettings();
  virtual TextureId GetUnscaledTextureId() const { return textureId; }
  virtual int32_t GetDeviceWidth() const = 0;
  virtual int32_t GetDeviceHeight() const = 0;
  virtual void GetTexelSize(float* x, float* y) const;
  virtual bool HasMipMap() const = 0;
  virtual int32_t GetMipCount() const = 0;
  virtual int32_t GetShadowSamplingMode() const { return 2; }
  virtual bool CanUseNonPowerOfTwoSize() const = 0;
  virtual bool HasReloadableData() const = 0;
  virtual int32_t GetDataWidth() const = 0;
  virtual int32_t GetDataHeight() const = 0;
  virtual int32_t GetDataDepth() const { return 1; }
  virtual int32_t GetDimension() const = 0;
  virtual void UnloadFromDevice(bool force) = 0;
  virtual void ReloadToDevice() = 0;
  virtual void UploadToDevice() = 0;
  virtual void FillUploadRequest(UploadRecord& request);
  virtual bool ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const;

  void SetFilterMode(int32_t mode);
  void SetAnisoLevel(int32_t level);
  void SetMipBias(float bias);
  void SetWrapMode(int32_t mode);
  void SetUsageMode(int32_t mode);
  void SetColorSpaceFlag(int32_t flag);
  void SetColorSpaceFlagNoApply(int32_t flag) { colorSpace = flag; }
  void ClampSettings();
  void ResetSettings();
  // colorSpace when the project works in linear colour space, else 0.
  int32_t GetUploadColorSpace() const;

  // Makes the image data this texture's own before a CPU write (copy when it is shared).
  bool UnshareImageData();
  bool GetWritableImage(ImageView& out, int32_t image, int32_t level);
  // Drops the texture's reference to its image data.
  void DropImageData();

  // Takes textureId out of the registry; ids come from a process-wide counter and are not reused.
  void ReleaseTextureId();
  static Texture* FindByTextureId(TextureId id);
  void* GetNativeTexturePointer() const;
  bool IsReloadableFromFile() const;
  // False (nothing read) when the pixels are in memory or the texture is readable.
  bool ReloadFromFile(bool hasImageData, bool readable);

  // Engine-wide quality controls.
  static int32_t GetGlobalTextureSetting();
  static void SetGlobalTextureSetting(int32_t count, bool reupload);
  static int32_t GetGlobalSamplingMode();
  static void SetGlobalSamplingMode(int32_t mode);
  static void ForceGlobalSamplingMode(int32_t mode, bool force);
  static void SetAnisotropyLimits(int32_t minimum, int32_t maximum);
  static void GetAnisotropyLimits(int32_t* minimum, int32_t* maximum);
  static void ReloadAllTextures(bool unload, bool reload, bool forceUnload);
  // Back to the start state.
  // Tests replace the global texture state here between cases; `game` starts from it once.
  static void ResetGlobalTextureState();

  TextureSettings settings;
  TextureId textureId;
  TextureImageData* imageData;
  int32_t usageMode;
  int32_t colorSpace;
  float texelSizeX, texelSizeY;
  int32_t mipCount;
  // Set while another thread writes into the pixels through their address (the GI runtime's output
  // textures): the store is then neither copied on write nor replaced, so the address stays valid
  // until the texture is destroyed.
  uint8_t pixelsPinned = 0;
};

// What later subsystems hang on global texture changes: generated textures reload through their
// materials (called with unload and reload as int32_t 0/1), sprites mark their render data out of
// date (no arguments).
CallbackList& GetGeneratedTextureReloadCallbacks();
CallbackList& GetTexturesChangedCallbacks();
