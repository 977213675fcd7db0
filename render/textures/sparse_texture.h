// SparseTexture (class id 171, under Texture): a large 2D texture whose memory the device commits
// tile by tile; the device chooses the tile size and scripts load or unload single tiles of any mip
// level. No texels are kept on the CPU. A loaded sparse texture has no device texture until Create.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture.h"

constexpr ClassId kClassIdSparseTexture = 171;
constexpr int32_t kSparseTextureMaxSize = 16384;

class SparseTexture : public Texture {
 public:
  SparseTexture(MemoryTag memoryTag, int32_t creationMode);
  ~SparseTexture() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CleanupBeforeDestroy() override;

  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return height; }
  bool HasMipMap() const override { return mipCount > 1; }
  int32_t GetMipCount() const override { return mipCount; }
  bool CanUseNonPowerOfTwoSize() const override { return true; }
  bool HasReloadableData() const override { return false; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDimension() const override { return kTextureDimension2D; }
  void UnloadFromDevice(bool force) override;
  void ReloadToDevice() override {}
  void UploadToDevice() override {}

  // mipCount -1 is the full chain; others are clamped to 1 .. the full count.
  bool Create(int32_t width, int32_t height, int32_t format, int32_t mipCount, bool linear);
  // Null data unloads the tile.
  void UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t size);
  void UpdateTile32(int32_t tileX, int32_t tileY, int32_t mip, const ColorRGBA32* colors, int64_t count);
  void UnloadTile(int32_t tileX, int32_t tileY, int32_t mip) { UpdateTileRaw(tileX, tileY, mip, nullptr, 0); }
  void GetMipTileSize(int32_t mip, int32_t* w, int32_t* h) const;

  int32_t width, height;
  int32_t tileWidth, tileHeight;
  int32_t format;
  bool created;

 private:
  void DeleteDeviceTexture();
  bool ValidateTile(int32_t tileX, int32_t tileY, int32_t mip) const;
};
