/*
 * Keeps a volume texture as one block holding all mip levels, largest first, and moves it between
 * callers, the device and archives. Init checks the sizes and allocates the block, the pixel
 * setters write into it, and Apply rebuilds the smaller levels and uploads.
 * CalculateVolumeChainSize underlies all of this: it gives the size of the block, the offset of a
 * level and the size expected from an archive. Once a texture that is not readable has been
 * uploaded its pixels are gone, and later pixel access fails.
 */
#include "render/textures/texture3d.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/texture_format.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo Texture3D::typeInfo;

namespace {
// Zero counts as a power of two here.
bool IsVolumeSizePowerOfTwo(int32_t v) { return (v & (v - 1)) == 0; }
// A side stops at 1 while the others go on shrinking: a depth of 4 at level 3 shifts to 0 and is
// raised to 1.
int32_t LevelSize(int32_t size, int32_t mip) { return std::max(size >> mip, 1); }
}  // namespace

// Sums the first levelCount levels in 64 bits. A 4x4x4 volume at 4 bytes a texel with 3 levels has
// 64 + 8 + 1 = 73 texels, or 292 bytes. Passing a level's index as the count gives that level's
// offset. A side of zero counts as 1.
uint64_t CalculateVolumeChainSize(int32_t format, int32_t levelCount, int32_t w, int32_t h, int32_t d) {
  const uint64_t texel = static_cast<uint64_t>(std::max(GetBytesPerPixel(format), 0));
  uint64_t total = 0;
  // The cap of 31 keeps the shift in LevelSize below the width of a 32-bit integer.
  for (int32_t i = 0; i < levelCount && i < 31; ++i) {
    total += static_cast<uint64_t>(LevelSize(w, i)) * LevelSize(h, i) * LevelSize(d, i) * texel;
  }
  return total;
}

Texture3D::Texture3D(MemoryTag memoryTag, int32_t creationMode)
    : PixelBlockTexture(memoryTag, creationMode),
      width(0),
      height(0),
      depth(0),
      format(kPixelFormatARGB32) {}

void Texture3D::CompleteSetup(int32_t mode) {
  Texture::CompleteSetup(mode);
  if ((mode != 0 && mode != kSetupCreatedAtRunTime) || pixelData.data != nullptr) UploadToDevice();
}

// Everything that can fail, the allocation included, happens before ReleaseData, so a failed Init
// leaves the previous contents and device texture in place.
bool Texture3D::Init(int32_t w, int32_t h, int32_t d, int32_t textureFormat, bool mipmaps) {
  if (!IsVolumeSizePowerOfTwo(w) || !IsVolumeSizePowerOfTwo(h) || !IsVolumeSizePowerOfTwo(d)) {
    ENGINE_TEXTURE_ERROR(this, "Volume texture sizes must be powers of two (%d x %d x %d)", w, h, d);
    return false;
  }
  if (!IsValidTextureFormat(textureFormat)) {
    ENGINE_TEXTURE_ERROR(this, "Texture format %d is not a valid format", textureFormat);
    return false;
  }
  if (IsCompressedTextureFormat(textureFormat)) {
    ENGINE_TEXTURE_ERROR(this, "Volume textures cannot use the compressed format %d", textureFormat);
    return false;
  }
  const uint32_t limit = kVolumeTextureMaxSize;
  // Compared as unsigned, so a negative size becomes a very large number and is refused as well.
  if (static_cast<uint32_t>(w) > limit || static_cast<uint32_t>(h) > limit || static_cast<uint32_t>(d) > limit) {
    ENGINE_TEXTURE_ERROR(this, "Volume texture size %d x %d x %d is above the limit of %d", w, h, d,
                         kVolumeTextureMaxSize);
    return false;
  }
  const int32_t levels = mipmaps ? CalculateMipCount(w, h, d) : 1;
  const uint64_t size = CalculateVolumeChainSize(textureFormat, levels, w, h, d);
  // Tested on the 64-bit sum, before the size is narrowed to 32 bits for pixelData.
  if (size >= static_cast<uint64_t>(kVolumeTextureMaxBytes)) {
    ENGINE_TEXTURE_ERROR(this, "A volume texture of %d x %d x %d needs %llu bytes, more than a texture can hold", w, h,
                         d, static_cast<unsigned long long>(size));
    return false;
  }
  uint8_t* block = TexturePixelBlock::Allocate(size, static_cast<uint32_t>(GetBytesPerPixel(textureFormat)), 0xCD);
  if (block == nullptr) return false;
  ReleaseData();
  width = w;
  height = h;
  depth = d;
  format = textureFormat;
  mipCount = levels;
  texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(w, 1));
  texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(h, 1));
  // From here on pixelData holds the block, and ReleaseData frees it through Free().
  pixelData.Adopt(block, static_cast<uint32_t>(size));
  return true;
}

void Texture3D::ReleaseData() {
  pixelData.Free();
  DeleteDeviceTexture();
}

void Texture3D::Apply(bool updateMipmaps) {
  // The levels have to be rebuilt before the upload, which sends the whole block.
  if (updateMipmaps) RebuildMipMaps();
  UploadToDevice();
}

void Texture3D::RebuildMipMaps() { RebuildLayerMips(1, 0, width, height, depth, format, "volume texture"); }

void Texture3D::UploadToDevice() {
  // A texture that is not readable has no pixels left after its first upload, so a later Apply
  // ends here without changing the device texture.
  if (GetGraphicsCapabilities()->supports3DTextures == 0 || pixelData.data == nullptr) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  device->UploadTexture3D(textureId, pixelData.data, static_cast<int32_t>(pixelData.size), width, height, depth,
                          format, GetMipCount(), 0);
  FinishUpload(*device);
  // Only after the device has received the pixels. GetLevel reports an error from then on.
  if (!readable) pixelData.Free();
}

// Describes one level as a flat image with its depth slices stacked vertically, so that 2D level
// helpers can work on it. Level 1 of a 16x8x4 volume is 8x4x2 and comes out 8 wide and 8 high, 64
// texels.
bool Texture3D::GetLevel(int32_t mip, TextureLevel* out, int64_t* texelCount) const {
  if (pixelData.data == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The volume texture '%s' has no pixels (it is not readable)", GetName());
    return false;
  }
  if (mip < 0 || mip >= mipCount) {
    ENGINE_TEXTURE_ERROR(this, "Mip level %d is outside the %d levels of the volume texture '%s'", mip, mipCount,
                         GetName());
    return false;
  }
  const int32_t lw = LevelSize(width, mip), lh = LevelSize(height, mip), ld = LevelSize(depth, mip);
  // The size of the levels before this one is its offset, which is 0 for level 0.
  out->pixels = pixelData.data + CalculateVolumeChainSize(format, mip, width, height, depth);
  out->width = lw;
  out->height = lh * ld;
  out->format = format;
  *texelCount = static_cast<int64_t>(lw) * lh * ld;
  return true;
}

void Texture3D::SetPixels(int64_t colorCount, const ColorRGBAf* colors, int32_t mip) {
  if (colorCount == 0 || colors == nullptr) return;
  TextureLevel level;
  int64_t texels = 0;
  // The count is handed on with the colours, so there is no exact match here as there is in
  // SetPixelsRGBA32.
  if (GetLevel(mip, &level, &texels)) SetLevelPixels(level, colorCount, colors);
}

void Texture3D::SetPixelsRGBA32(int64_t colorCount, const ColorRGBA32* colors, int32_t mip) {
  if (colorCount == 0 || colors == nullptr) return;
  TextureLevel level;
  int64_t texels = 0;
  if (!GetLevel(mip, &level, &texels)) return;
  // SetLevelPixelsRGBA32 receives no count, so the array has to cover the level exactly before it
  // is called.
  if (colorCount != texels) {
    ENGINE_TEXTURE_ERROR(this, "%lld colours were given for the %lld texels of level %d", static_cast<long long>(colorCount),
                         static_cast<long long>(texels), mip);
    return;
  }
  SetLevelPixelsRGBA32(level, colors);
}

bool Texture3D::GetPixels(ColorRGBAf* colors, int32_t mip) const {
  TextureLevel level;
  int64_t texels = 0;
  // The level description is filled in only when GetLevel succeeds, so the order of these tests
  // matters. No length is passed on: the caller's array must have room for every texel of the
  // level.
  return colors != nullptr && GetLevel(mip, &level, &texels) && GetLevelPixels(level, colors);
}

bool Texture3D::GetPixelsRGBA32(ColorRGBA32* colors, int32_t mip) const {
  TextureLevel level;
  int64_t texels = 0;
  return colors != nullptr && GetLevel(mip, &level, &texels) && GetLevelPixelsRGBA32(level, colors);
}

// Works out the block size that the stored fields imply, or -1 when they are out of range. Sides
// are checked before the level count, whose limit is calculated from them. Unlike Init, it does
// not ask for powers of two.
int64_t Texture3D::StoredPixelBytes() const {
  const uint32_t limit = kVolumeTextureMaxSize;
  if (width < 0 || height < 0 || depth < 0 || static_cast<uint32_t>(width) > limit ||
      static_cast<uint32_t>(height) > limit || static_cast<uint32_t>(depth) > limit || !IsValidTextureFormat(format) ||
      IsCompressedTextureFormat(format) || mipCount < 1 || mipCount > CalculateMipCount(width, height, depth)) {
    return -1;
  }
  const uint64_t size = CalculateVolumeChainSize(format, mipCount, width, height, depth);
  return size < static_cast<uint64_t>(kVolumeTextureMaxBytes) ? static_cast<int64_t>(size) : -1;
}

// Fields are read straight into the members, and StoredPixelBytes judges them together once they
// are all in.
template <class Archive>
void Texture3D::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    constexpr bool kReading = IsReadingArchiveKind(kKind);
    archive.Transfer(width, "width", kTextureFieldNotEditable);
    archive.Transfer(height, "height", kTextureFieldNotEditable);
    archive.Transfer(depth, "depth", kTextureFieldNotEditable);
    archive.Transfer(format, "format");
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      // Version 1 stored only whether there were levels, so the count is derived from the three
      // sides, which have already been read.
      if (archive.IsStoredVersionAtMost(1)) {
        bool hasMips = false;
        archive.Transfer(hasMips, "mipCount");
        mipCount = hasMips ? CalculateMipCount(width, height, depth) : 1;
      } else {
        archive.Transfer(mipCount, "mipCount", kTextureFieldNotEditable);
      }
    } else {
      archive.Transfer(mipCount, "mipCount", kTextureFieldNotEditable);
    }
    archive.Align();
    // A local copy, so reading does not change pixelData.size before the block itself is
    // transferred. The size a reader expects comes from StoredPixelBytes.
    uint32_t storedSize = pixelData.size;
    archive.Transfer(storedSize, "pixelDataSize", kTextureFieldNotEditable);
    archive.Transfer(settings, "settings");
    archive.Transfer(readable, "readable", kFieldBool);
    archive.Align();
    // The device texture belongs to the old contents, so a read drops it before the new pixels
    // arrive.
    if constexpr (kReading) DeleteDeviceTexture();
    const int64_t expected = kReading ? StoredPixelBytes() : 0;
    const bool kept = TransferPixelBlock(pixelData, expected, static_cast<uint32_t>(std::max(GetBytesPerPixel(format), 0)),
                                         archive);
    if constexpr (kReading) {
      // Runs after the block transfer because it needs to know whether the pixels were kept.
      FinishStoredRead(kept, "volume texture", width, height);
    }
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Texture3D)
ENGINE_INSTANTIATE_TRANSFERS(Texture3D);
