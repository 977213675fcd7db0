// TextureImageData: the CPU pixels of a 2D-style texture (all images one after another, each with
// its mip chain), shared by reference count between textures and the device's queued uploads and
// copied on write: a writer that is not the only holder takes a copy first (Texture::
// UnshareImageData), so pixels an upload still holds never change under it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/ref_counted.h"
#include "graphics/pixel_formats/image_view.h"

// The tag every holder releases the store with (the device's shared-texture-data tag).
constexpr MemoryTag kMemoryTagTextureImageData = 19;
constexpr MemoryTag kMemoryTagTexturePixelsStreamed = 22;
constexpr uint8_t kTextureImageClearByte = 0xCD;

class TextureImageData final : public RefCounted {
 public:
  // A store without pixels keeps only its description. Use Create: construction cannot fail.
  static TextureImageData* Create(MemoryTag pixelTag, int32_t width, int32_t height, int32_t format,
                                  int32_t imageBytes, int32_t imageCount, int32_t mipCount, bool clear,
                                  bool allocate);
  // A new store with a copy of the pixels; null (reported) when the memory cannot be had.
  static TextureImageData* Copy(const TextureImageData& source);
  ~TextureImageData() override;

  void ReleaseReference() { Release(kMemoryTagTextureImageData); }

  // The view of one level of one image; false without pixels or for a block format.
  bool GetImage(ImageView& out, int32_t image, int32_t level) const;
  uint8_t* GetImagePixels(int32_t image) const { return pixels.data + static_cast<size_t>(image) * imageBytes; }
  bool HasPixels() const { return pixels.size != 0; }
  size_t GetPixelByteCount() const { return pixels.size; }

  // A store over pixels someone else owns (the upload queue's ring); released like any other.
  static TextureImageData* CreateOver(uint8_t* pixels, size_t byteCount, int32_t width, int32_t height,
                                      int32_t format, int32_t imageBytes, int32_t imageCount, int32_t mipCount);

  DynamicArray<uint8_t> pixels;
  int32_t width, height, format, imageBytes, imageCount, mipCount;

 private:
  TextureImageData() = default;
};

// Copies image `image` of source into destination: with chooseLevel the source level nearest the
// destination's size, converted to its format (block data decoded first). Blit mode 0 places the
// level at the top-left corner and repeats its last column and row over the rest; other modes scale
// it (ImageBlit). False when there is nothing to copy.
bool ExtractTextureImage(const TextureImageData& source, ImageView& destination, int32_t blitMode, bool chooseLevel,
                         int32_t image);

// One level of one image of source into destination's level of the same image: block data row by
// row (the rest zeroed) when blockCopy allows it, otherwise as ExtractTextureImage does.
void CopyTextureMipLevel(const TextureImageData& source, TextureImageData& destination, int32_t image, int32_t level,
                         bool blockCopy, int32_t blitMode);
// The copies a device without the data's size gets: scaled (filtered, each level from the source
// level nearest its size) and padded (the source's levels at the top-left corner, their last column
// and row repeated). Either may be null.
void FillScaledAndPaddedImages(const TextureImageData& source, TextureImageData* scaled, TextureImageData* padded,
                               int32_t levelCount);
