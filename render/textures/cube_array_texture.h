// CubeArrayTexture (class id 188, under Texture): cubeCount cubes of six square faces (+X, -X, +Y,
// -Y, +Z, -Z), all of one size, format and mip count, in one plain CPU pixel block uploaded in one
// call: face f of cube e starts at (f + 6e) x faceBytes, each face with its mip chain.
#pragma once

#include <cstdint>

#include "render/textures/texture.h"
#include "render/textures/texture_pixel_block.h"

constexpr ClassId kClassIdCubeArrayTexture = 188;

class CubeArrayTexture : public PixelBlockTexture {
 public:
  CubeArrayTexture(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;

  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return width; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return width; }
  // The number of face images.
  int32_t GetDataDepth() const override { return cubeCount * 6; }
  int32_t GetDimension() const override { return kTextureDimensionCubeArray; }
  void UploadToDevice() override;
  bool ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const override;

  // height is only validated: faces are width x width.
  bool Init(int32_t width, int32_t height, int32_t cubeCount, int32_t format, bool mipMaps);
  bool SetPixels(const ColorRGBAf* colors, int64_t count, int32_t face, int32_t element, int32_t mip);
  bool SetPixelsRGBA32(const ColorRGBA32* colors, int64_t count, int32_t face, int32_t element, int32_t mip);
  bool GetPixels(ColorRGBAf* buffer, int64_t capacity, int32_t face, int32_t element, int32_t mip) const;
  bool GetPixelsRGBA32(ColorRGBA32* buffer, int64_t capacity, int32_t face, int32_t element, int32_t mip) const;
  void Apply(bool updateMips);
  void ApplyMips();

  int32_t width;
  int32_t cubeCount;
  int32_t format;
  uint32_t faceBytes;

 private:
  // False (reported) without a buffer or pixels, or with a face, element or mip out of range.
  bool ValidatePixelAccess(const void* buffer, int32_t face, int32_t element, int32_t mip, TextureLevel* out) const;
  int64_t StoredPixelBytes() const;
};
