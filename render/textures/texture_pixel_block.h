// The one plain CPU pixel block that volume, array and cube-array textures own (memory tag 19,
// alignment 32), its stored form in every archive kind, the pixel access by level, and the texture
// base that holds the block beside the device texture: what the three classes share. A stored block whose byte count differs from the size the stored dimensions give is dropped
// with an error: levels are addressed by the dimensions, so a shorter block would be read past.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture.h"
#include "render/textures/texture_image_data.h"
#include "serialization/transfers/byte_block_transfers.h"

class RenderDevice;

struct TexturePixelBlock {
  uint8_t* data = nullptr;
  uint32_t size = 0;

  // byteCount + spareBytes bytes, every byte set to fill when fill is 0 to 255; null (reported) when
  // the block cannot be had.
  static uint8_t* Allocate(uint64_t byteCount, uint32_t spareBytes, int32_t fill);
  void Free();
  // Frees the old block and keeps this one.
  void Adopt(uint8_t* block, uint32_t byteCount);
};

// Size fields are shown, not edited.
constexpr FieldMetaFlags kTextureFieldNotEditable = 0x10;
constexpr int64_t kMaxTexturePixelBlockBytes = 0x7FFFFFFF;

// The block's bytes for any archive kind. Readers free the old pixels first, then keep the stored
// bytes only when the stream is intact and expectedBytes (the size the stored dimensions give, -1
// when they are not valid) equals the stored count; otherwise the bytes are skipped and false is
// returned (the caller reports). An empty stored block is no pixels and true. spareBytes are allocated after the pixels, uncleared.
template <class Archive>
bool TransferPixelBlock(TexturePixelBlock& block, int64_t expectedBytes, uint32_t spareBytes, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    DescribeByteBlock("pixels", 0, archive);
    return true;
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    WriteByteBlock(block.data != nullptr ? block.size : 0, block.data, archive);
    return true;
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return true;
  } else {
    block.Free();
    uint32_t count = 0;
    bool damaged = false;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      BeginByteBlock(&count, "pixels", archive);
    } else {
      count = ReadByteBlockCount(archive);
      damaged = archive.reader.HasFailed();
    }
    uint8_t* destination = nullptr;
    if (!damaged && expectedBytes >= 0 && static_cast<int64_t>(count) == expectedBytes) {
      destination = TexturePixelBlock::Allocate(count, spareBytes, -1);
    }
    ReadByteBlockBytes(count, destination, archive);
    if constexpr (kKind != ArchiveKind::kNamedFieldReader) {
      if (archive.reader.HasFailed() && destination != nullptr) {
        TexturePixelBlock lost;
        lost.Adopt(destination, count);
        lost.Free();
        destination = nullptr;
      }
    }
    // A block stored empty is a texture saved without its pixels.
    if (destination == nullptr) return count == 0;
    block.Adopt(destination, count);
    return true;
  }
}

// One mip level handled as a width x height image of format.
struct TextureLevel {
  uint8_t* pixels;
  int32_t width, height;
  int32_t format;
};
bool SetLevelPixels(const TextureLevel& level, int64_t count, const ColorRGBAf* colors);
// The colours are blitted in; the caller has checked count = width x height.
void SetLevelPixelsRGBA32(const TextureLevel& level, const ColorRGBA32* colors);
bool GetLevelPixels(const TextureLevel& level, ColorRGBAf* colors);
bool GetLevelPixelsRGBA32(const TextureLevel& level, ColorRGBA32* colors);
// Whether count colours are exactly the level's (a write) or can hold it (a read, exact false);
// otherwise reported with the texture as context, the level named by what ("a face", "a level").
bool CountFitsLevel(const Texture& texture, const TextureLevel& level, int64_t count, bool exact, const char* what);

// The part of the three classes around their block: the device texture's deletion, destruction,
// and the reload rules. blocksReload: no unforced unload and no reload (set when a script made the
// texture no longer readable).
class PixelBlockTexture : public Texture {
 public:
  PixelBlockTexture(MemoryTag memoryTag, int32_t creationMode) : Texture(memoryTag, creationMode) {}
  ~PixelBlockTexture() override;

  void CleanupBeforeDestroy() override;
  bool HasMipMap() const override { return mipCount > 1; }
  int32_t GetMipCount() const override { return mipCount; }
  bool CanUseNonPowerOfTwoSize() const override { return false; }
  bool HasReloadableData() const override { return pixelData.data != nullptr || IsReloadableFromFile(); }
  void UnloadFromDevice(bool force) override;
  void ReloadToDevice() override;

  TexturePixelBlock pixelData;
  bool uploaded = false;
  bool readable = true;
  bool blocksReload = false;

 protected:
  void DeleteDeviceTexture();
  // After the block reached the device: the id registered, the settings applied, the device texture
  // named after the texture.
  void FinishUpload(RenderDevice& device);
  // Rebuilds the mip chains of layerCount layers, layerBytes apart, each w x h x d in format from its
  // first level; nothing for one level or no pixels; refused (reported as kind) for a compressed format.
  void RebuildLayerMips(int64_t layerCount, int64_t layerBytes, int32_t w, int32_t h, int32_t d, int32_t format,
                        const char* kind);
  // Blits the block's first image, w x h in format, into destination; false without pixels.
  bool ExtractFirstImage(ImageView& destination, int32_t blitMode, int32_t w, int32_t h, int32_t format) const;
  // The device texture and the texel sizes around a reader's pixel block; reports when it was dropped.
  void FinishStoredRead(bool kept, const char* kind, int32_t texelWidth, int32_t texelHeight);
  // A layered texture's sizes and format checked before it is made: powers of two within
  // 1..maxSize and a valid format; false, reported as kind (e.g. "2D array"), when one is not.
  bool CheckLayerSize(const char* kind, int32_t w, int32_t h, int32_t textureFormat, int32_t maxSize);
  // What a layered texture stores after its dimensions: the block's size under sizeName, the
  // sampling settings, the colour space, readability, then the block itself, which a reader keeps
  // only when it is expectedBytes long (and finishes as kind, texelWidth x texelHeight).
  template <class Archive>
  void TransferLayeredPixels(Archive& archive, const char* sizeName, int64_t expectedBytes, const char* kind,
                             int32_t texelWidth, int32_t texelHeight) {
    constexpr bool kReading = IsReadingArchiveKind(Archive::kKind);
    uint32_t storedSize = pixelData.size;
    archive.Transfer(storedSize, sizeName, kTextureFieldNotEditable);
    archive.Transfer(settings, "settings");
    archive.Transfer(colorSpace, "colorSpace");
    archive.Transfer(readable, "readable", kFieldBool);
    archive.Align();
    if constexpr (kReading) DeleteDeviceTexture();
    // The whole block must match the dimensions: a truncated layer would be read past.
    const bool kept = TransferPixelBlock(pixelData, kReading ? expectedBytes : 0, 0, archive);
    if constexpr (kReading) FinishStoredRead(kept, kind, texelWidth, texelHeight);
  }
};

// The bytes of layers mip chains of width x height in format: -1 when a dimension, the format or
// the mip count is not valid, or when the block would pass the largest one a texture may hold.
int64_t LayeredPixelBytes(int32_t width, int32_t height, int64_t layers, TextureFormat format, int32_t mipCount);
