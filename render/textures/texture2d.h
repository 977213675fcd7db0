// Texture2D (class id 28, under Texture): a width x height image in one pixel format, optionally
// with a mip chain and several images of one size, its CPU pixels in a shared, copy-on-write
// TextureImageData. Covers (re)initialisation, the device size rules, the upload (crunched data
// decoded, top mip levels dropped for the global quality setting and the device limit, scaled and
// padded copies for devices with restricted non-power-of-two support), its stored form and the
// after-load upload.
#pragma once

#include <cstdint>

#include "render/textures/texture.h"
#include "serialization/transfers/byte_block_transfers.h"

// Creation flags.
constexpr uint32_t kTextureCreateMipChain = 0x1;
constexpr uint32_t kTextureCreateUncleared = 0x4;
constexpr uint32_t kTextureCreateKeepDevice = 0x8;
constexpr uint32_t kTextureCreateNoImage = 0x10;
// Upload flags.
constexpr uint32_t kUploadFlagDataStaysValid = 0x1;
constexpr uint32_t kUploadFlagReadable = 0x10;
constexpr int32_t kMaxTextureDimension = 16384;
constexpr int16_t kTexture2DTransferVersion = 2;
// After-load mode bit: nothing is uploaded.
constexpr int32_t kAfterLoadNoUpload = 0x20;
// The texel uploaded for a texture no level of which fits the device (format 5, opaque white).
extern const uint8_t kFallbackTexel[4];

// The 12 words of one 2D upload.
struct TextureUploadRecord {
  TextureId textureId;
  const uint8_t* pixels;
  int32_t byteSize;
  int32_t width, height;
  int32_t mipCount;
  int32_t format;
  uint32_t uploadFlags;
  int32_t usageMode;
  int32_t colorSpace;
  int32_t mipSkipCount;
  RenderDevice* device;
};
// Decodes crunched data, drops top levels and uploads; false when nothing was uploaded.
bool UploadTexture2DData(const TextureUploadRecord& record);

// 16-bit texels of formats 2, 7 and 13 get their two bytes exchanged; 32-bit units of format 6 are
// reversed; other formats are left as they are.
void SwapTexelBytes(int32_t format, uint8_t* pixels, size_t byteCount);
void SwapElementBytes(void* data, int32_t elementSize, size_t count);

class Texture2D : public Texture {
 public:
  Texture2D(MemoryTag memoryTag, int32_t creationMode);
  ~Texture2D() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kTexture2DTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;

  // The texture interface.
  void ApplySettings() override;
  TextureId GetUnscaledTextureId() const override { return hasUnscaledCopy ? unscaledTextureId : textureId; }
  int32_t GetDeviceWidth() const override { return deviceWidth; }
  int32_t GetDeviceHeight() const override { return deviceHeight; }
  void GetTexelSize(float* x, float* y) const override;
  bool HasMipMap() const override { return mipCount > 1; }
  int32_t GetMipCount() const override;
  bool CanUseNonPowerOfTwoSize() const override;
  bool HasReloadableData() const override;
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDimension() const override { return kTextureDimension2D; }
  void UnloadFromDevice(bool force) override;
  void ReloadToDevice() override;
  void UploadToDevice() override;
  bool ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const override;
  void FillUploadRequest(UploadRecord& request) override;

  // Added by the 2D class, in slot order.
  virtual bool InitTexture(int32_t width, int32_t height, int32_t format, uint32_t flags, int32_t imageCount,
                           int32_t mipCount, void* nativeTexture);
  virtual void ApplyWithMipMaps();
  virtual void ApplyWithoutMipMaps();
  virtual void RebuildMipMap();

  bool Resize(int32_t width, int32_t height, int32_t format, bool hasMipMap);
  void Apply(bool updateMipmaps, bool makeNoLongerReadable);
  int32_t GetFormat() const;
  // One texel of level 0 of image 0, through copy on write.
  bool SetPixel(int32_t x, int32_t y, ColorRGBA32 color);
  // CPU pixel access. Colours are row-major over the rectangle; the mapping of out-of-range texel
  // coordinates follows the wrap mode. Writers unshare the image data first.
  bool CheckReadable();
  ColorRGBAf GetPixel(int32_t image, int32_t x, int32_t y);
  ColorRGBAf GetPixelBilinear(int32_t image, float u, float v);
  bool GetPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip, ColorRGBAf* colors, int32_t image);
  bool GetPixelsRGBA32(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip, ColorRGBA32* colors, int32_t image);
  void SetPixels(int32_t x, int32_t y, int32_t w, int32_t h, int64_t colorCount, const ColorRGBAf* colors,
                 int32_t mip, int32_t image);
  void SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color);
  void SetPixelsRGBA32(int32_t mip, const ColorRGBA32* colors, int64_t count);
  void SetPixelsRGBA32Block(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip, const ColorRGBA32* colors);
  // Copies a rectangle of the active colour surface into level 0 of the image at (dx, dy).
  void ReadPixels(int32_t image, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy, bool flip,
                  bool rebuildMips);
  bool LoadRawData(const uint8_t* data, int64_t byteCount);
  // Any level of image 0 as RGBA32 pixels (block formats decoded); false when count is too small.
  bool GetImageRGBA32(int32_t mip, ColorRGBA32* destination, int64_t count);
  // PNG or JPEG bytes: decoded (or the error picture), then applied.
  bool LoadImage(const uint8_t* bytes, size_t size, int32_t compressMode, bool markNonReadable);
  // Level 0 of image 0 as PNG (kind 0) or JPEG (kind 1) bytes appended to output.
  bool EncodeImage(DynamicArray<uint8_t>& output, int32_t kind, int32_t quality);
  bool EncodePng(DynamicArray<uint8_t>& output) { return EncodeImage(output, 0, 0); }
  bool EncodeJpeg(DynamicArray<uint8_t>& output, int32_t quality) { return EncodeImage(output, 1, quality); }
  // Re-initialises the texture as DXT5 (formats with alpha) or DXT1 from its decoded levels.
  void Compress(bool highQuality);
  bool WantsMipChain() const { return (creationFlags & kTextureCreateMipChain) != 0 || HasMipMap(); }
  // Queues the upload of the pixels that streamedData names (after a read, before the after-load
  // step); false without a path or a queue.
  bool RequestStreamedUpload();
  // The queue's record and its completion count at submission; {0, 0} without a request.
  void GetUploadHandle(uint64_t out[2]) const {
    out[0] = uploadHandle[0];
    out[1] = uploadHandle[1];
  }
  void DestroyDeviceTextures();
  void Destroy();
  void ReleaseDeviceResources();

  int32_t storedDimension;
  int32_t width, height;
  int32_t format;
  int32_t deviceWidth, deviceHeight;
  uint32_t creationFlags;
  bool isPowerOfTwo;
  bool uploaded;
  bool hasUnscaledCopy;
  bool readable;
  bool noLongerReadable;
  TextureId unscaledTextureId;
  StreamedDataLocation streamedData;
  uint64_t uploadHandle[2];

 protected:
  // False (reported) when the pixel store cannot be had; the texture is then unchanged.
  bool InitTextureInternal(int32_t width, int32_t height, int32_t format, int32_t imageBytes, uint32_t flags,
                           int32_t imageCount, int32_t mipCount);
  MemoryTag GetPixelMemoryTag() const;
  // Rebuilds the CPU state from what a reader read; false (reported) when the stored pixels do not
  // match the stored sizes.
  bool RebuildFromStoredFields(int32_t storedWidth, int32_t storedHeight, int32_t storedFormat,
                               int32_t completeImageBytes, int32_t imageCount, int32_t storedMipCount,
                               uint32_t storedByteCount, bool allocateAlways, bool streamDamaged);

 private:
  void PrepareUploadImages(TextureImageData** main, TextureImageData** unscaled);
  TextureImageData* CreatePaddedImageData(int32_t format);
  // Whether the device can take the data's size as it is (no scaled or padded copies).
  bool CanUploadDataSize() const;
};
