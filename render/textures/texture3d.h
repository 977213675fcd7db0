// Texture3D (class id 117, under Texture): a width x height x depth volume of one uncompressed
// format, optionally with a volume mip chain (each level halves all three sizes), in one plain CPU
// pixel block: level after level, each level slice after slice, one spare texel after the last. The
// pixels are kept after upload only while the texture is readable.
#pragma once

#include <cstdint>

#include "render/textures/texture.h"
#include "render/textures/texture_pixel_block.h"

constexpr ClassId kClassIdTexture3D = 117;
constexpr int32_t kVolumeTextureMaxSize = 2048;
constexpr int64_t kVolumeTextureMaxBytes = int64_t{1} << 31;  // exclusive

// Bytes of the first levelCount levels of a volume chain, in 64 bits.
uint64_t CalculateVolumeChainSize(int32_t format, int32_t levelCount, int32_t width, int32_t height, int32_t depth);

class Texture3D : public PixelBlockTexture {
 public:
  Texture3D(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;

  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return height; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDataDepth() const override { return depth; }
  int32_t GetDimension() const override { return kTextureDimension3D; }
  void UploadToDevice() override;

  bool Init(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmaps);
  void Apply(bool updateMipmaps);
  void RebuildMipMaps();
  void ReleaseData();

  // Each level is handled as an lw x (lh x ld) image.
  void SetPixels(int64_t colorCount, const ColorRGBAf* colors, int32_t mip);
  void SetPixelsRGBA32(int64_t colorCount, const ColorRGBA32* colors, int32_t mip);
  bool GetPixels(ColorRGBAf* colors, int32_t mip) const;
  bool GetPixelsRGBA32(ColorRGBA32* colors, int32_t mip) const;

  int32_t width, height, depth;
  int32_t format;

 private:
  // The level, or false (reported) when there are no pixels or mip is out of range.
  bool GetLevel(int32_t mip, TextureLevel* out, int64_t* texelCount) const;
  // Validates the stored fields against each other; -1 when they give no valid size.
  int64_t StoredPixelBytes() const;
};
