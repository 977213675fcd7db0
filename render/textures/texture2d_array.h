// Texture2DArray (class id 187, under Texture): equally sized 2D slices of one format sampled as one
// texture, in one plain CPU pixel block: slice after slice, each with its full mip chain. The pixels
// stay in memory after upload.
#pragma once

#include <cstdint>

#include "render/textures/texture.h"
#include "render/textures/texture_pixel_block.h"

constexpr ClassId kClassIdTexture2DArray = 187;

class Texture2DArray : public PixelBlockTexture {
 public:
  Texture2DArray(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;

  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return height; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDataDepth() const override { return depth; }
  int32_t GetDimension() const override { return kTextureDimension2DArray; }
  void UploadToDevice() override;
  bool ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const override;

  bool Init(int32_t width, int32_t height, int32_t slices, int32_t format, bool mipmaps);
  void Apply(bool updateMipmaps);
  // The script form: refuses a texture that is not readable; makeNoLongerReadable then drops readability.
  bool ApplyFromScript(bool updateMipmaps, bool makeNoLongerReadable);
  void RebuildMipMaps();
  void ReleaseData();

  bool SetPixels(int64_t colorCount, const ColorRGBAf* colors, int32_t slice, int32_t mip);
  bool SetPixelsRGBA32(int64_t colorCount, const ColorRGBA32* colors, int32_t slice, int32_t mip);
  bool GetPixels(int64_t colorCount, ColorRGBAf* colors, int32_t slice, int32_t mip) const;
  bool GetPixelsRGBA32(int64_t colorCount, ColorRGBA32* colors, int32_t slice, int32_t mip) const;

  int32_t width, height;
  int32_t depth;  // slices
  int32_t format;
  int32_t bytesPerSlice;

 private:
  // False silently for no colours; false (reported) without pixels or with a slice or mip out of range.
  bool CheckPixelArgs(int64_t colorCount, const void* colors, int32_t slice, int32_t mip, TextureLevel* out) const;
  int64_t StoredPixelBytes() const;
};
