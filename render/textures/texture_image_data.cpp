/*
 * Holds a texture's pixels as images (such as cube faces) one after another, each with its chain
 * of levels, and reads or fills single levels of them. Create makes the object, and Copy and
 * CreateOver build on it with allocation turned off. GetImage gives a view of one uncompressed
 * level, and ExtractTextureImage adds decoding of compressed ones before it blits into a
 * destination. CopyTextureMipLevel and FillScaledAndPaddedImages use these to build a texture's
 * images in other sizes.
 */
#include "render/textures/texture_image_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/texture_format.h"
#include "graphics/device/texture_size_rules.h"

// Returns null when either the object or its pixels cannot be allocated, so a caller never gets
// one with only part of its memory. With allocate false the sizes are recorded but no pixels exist
// yet.
TextureImageData* TextureImageData::Create(MemoryTag pixelTag, int32_t width, int32_t height, int32_t format,
                                           int32_t imageBytes, int32_t imageCount, int32_t mipCount, bool clear,
                                           bool allocate) {
  void* memory = AllocateTagged(sizeof(TextureImageData), 16, kMemoryTagTextureImageData, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  TextureImageData* data = new (memory) TextureImageData();
  data->pixels.tag = pixelTag;
  data->width = width;
  data->height = height;
  data->format = format;
  data->imageBytes = imageBytes;
  data->imageCount = imageCount;
  data->mipCount = mipCount;
  if (allocate) {
    // Multiplied in 64 bits, since six images of 1 GiB would not fit in 32. Negative sizes or
    // counts are taken as 0, and the format's padding is added once for the whole block, not per
    // image.
    const uint64_t bytes = static_cast<uint64_t>(std::max(imageBytes, 0)) * std::max(imageCount, 0) +
                           static_cast<uint64_t>(GetImagePaddingBytes(format));
    if (bytes != 0) {
      if (!data->pixels.ReserveElements(bytes)) {
        ENGINE_ERROR("Out of memory for %llu bytes of texture pixels", static_cast<unsigned long long>(bytes));
        // The object was placed by hand in tagged memory, so it is given up through its reference
        // and not with delete.
        data->ReleaseReference();
        return nullptr;
      }
      // The reserve only provides room. HasPixels and the bounds check in GetImage depend on the
      // pixel block, so its size has to be set here.
      data->pixels.size = bytes;
      if (clear) std::memset(data->pixels.data, kTextureImageClearByte, bytes);
    }
  }
  return data;
}

// The byte count is the source's real block size, not one worked out from its dimensions, so
// padding and the size of a borrowed block carry over exactly. The copy owns its pixels even when
// the source only borrows them.
TextureImageData* TextureImageData::Copy(const TextureImageData& source) {
  TextureImageData* copy = Create(source.pixels.tag, source.width, source.height, source.format, source.imageBytes,
                                  source.imageCount, source.mipCount, false, false);
  if (copy == nullptr) return nullptr;
  if (source.pixels.size != 0) {
    if (!copy->pixels.ReserveElements(source.pixels.size)) {
      ENGINE_ERROR("Out of memory copying %zu bytes of texture pixels", source.pixels.size);
      copy->ReleaseReference();
      return nullptr;
    }
    std::memcpy(copy->pixels.data, source.pixels.data, source.pixels.size);
    copy->pixels.size = source.pixels.size;
  }
  return copy;
}

// The pixels are borrowed, not copied, so the caller must keep them alive as long as this object
// uses them. Null pixels give a valid object without pixels.
TextureImageData* TextureImageData::CreateOver(uint8_t* pixels, size_t byteCount, int32_t width, int32_t height,
                                               int32_t format, int32_t imageBytes, int32_t imageCount,
                                               int32_t mipCount) {
  TextureImageData* data =
      Create(kMemoryTagTextureImageData, width, height, format, imageBytes, imageCount, mipCount, false, false);
  if (data != nullptr && pixels != nullptr) data->pixels.BorrowBuffer(pixels, byteCount);
  return data;
}

TextureImageData::~TextureImageData() { pixels.FreeStorage(); }

// The view points into this block, so writing through it changes the texture, and it must not
// outlive the block. Compressed formats give false because their texels cannot be addressed one by
// one.
bool TextureImageData::GetImage(ImageView& out, int32_t image, int32_t level) const {
  if (pixels.size == 0 || IsCompressedTextureFormat(format)) return false;
  if (image < 0 || image >= imageCount || level < 0 || level >= std::max(mipCount, 1)) return false;
  const int32_t w = std::max(width >> level, 1);
  const int32_t h = std::max(height >> level, 1);
  // With 4 x 4 images of 4 bytes per texel and a full chain, one image takes 64 + 16 + 4 = 84
  // bytes, so level 1 of image 2 starts at 2 * 84 + 64 = 232 and ends at 248.
  const size_t offset = static_cast<size_t>(image) * imageBytes + CalculateMipChainSize(width, height, format, level);
  // Checks against the bytes really held, which can be fewer than the stored sizes promise when
  // the block is borrowed.
  if (offset + CalculateMipLevelSize(width, height, format, level) > pixels.size) return false;
  out.Init(w, h, GetRowBytes(w, format), format, pixels.data + offset);
  return out.HasPixels();
}

bool ExtractTextureImage(const TextureImageData& source, ImageView& destination, int32_t blitMode, bool chooseLevel,
                         int32_t image) {
  if (!destination.HasPixels() || !source.HasPixels() || source.width <= 0 || source.height <= 0) return false;
  if (image < 0 || image >= source.imageCount) return false;
  int32_t level = 0;
  if (chooseLevel) {
    level = MipLevelForSize(source.width, source.height, destination.width, destination.height);
    // The level that suits the destination may not be stored, so it is held to the last one. A
    // mipCount of 0 counts as one level, giving level 0.
    level = std::min(level, std::max(source.mipCount, 1) - 1);
  }
  ImageView level0;
  ImageView decoded;
  const ImageView* view = &level0;
  if (IsCompressedTextureFormat(source.format)) {
    const int32_t w = std::max(source.width >> level, 1);
    const int32_t h = std::max(source.height >> level, 1);
    // Decoding writes whole 4 x 4 blocks, so the buffer is rounded up: 10 becomes 12 and 1 becomes
    // 4. Without this the last blocks would run past its end.
    const int32_t blockW = (w + 3) / 4 * 4;
    const int32_t blockH = (h + 3) / 4 * 4;
    if (!decoded.Allocate(blockW, blockH, kPixelFormatRGBA32)) return false;
    const uint8_t* blocks = source.GetImagePixels(image) + CalculateMipChainSize(source.width, source.height,
                                                                                 source.format, level);
    if (!DecompressBlockImage(source.format, kPixelFormatRGBA32, w, h, blocks, decoded.width, decoded.pixels)) {
      decoded.Free();
      return false;
    }
    // The view has the level's true size but the buffer's row length, so the extra texels from
    // rounding up are never blitted.
    level0.Init(w, h, decoded.rowBytes, kPixelFormatRGBA32, decoded.pixels);
  } else if (!source.GetImage(level0, image, level)) {
    return false;
  }
  // Mode 0 places the image unscaled at the top left and fills the rest from its edges: a 100 x
  // 100 image in a 128 x 128 destination leaves 28 columns and 28 rows to fill. The minimum covers
  // a destination smaller than the image. Other modes blit over the whole destination.
  if (blitMode == 0) {
    ImageBlitAt(*view, destination, 0, 0);
    destination.ExtendEdges(std::min(view->width, destination.width), std::min(view->height, destination.height));
  } else {
    ImageBlit(*view, destination, ImageBlitModeOf(blitMode));
  }
  // Must come after the blit, because for compressed sources the view points into this buffer. For
  // the others it was never allocated.
  decoded.Free();
  return true;
}

// Fills one destination level from the source level nearest its size. Compressed blocks are copied
// without decoding when blockCopy is set; the rows are then handled in the source's format, so the
// destination must have the same one and must really hold this image and level.
void CopyTextureMipLevel(const TextureImageData& source, TextureImageData& destination, int32_t image, int32_t level,
                         bool blockCopy, int32_t blitMode) {
  if (source.width == 0 || source.height == 0) return;
  const int32_t dw = std::max(destination.width >> level, 1);
  const int32_t dh = std::max(destination.height >> level, 1);
  if (blockCopy && IsCompressedTextureFormat(source.format)) {
    const int32_t sourceLevel =
        std::min(MipLevelForSize(source.width, source.height, dw, dh), std::max(source.mipCount, 1) - 1);
    const uint8_t* from =
        source.GetImagePixels(image) + CalculateMipChainSize(source.width, source.height, source.format, sourceLevel);
    uint8_t* to = destination.GetImagePixels(image) +
                  CalculateMipChainSize(destination.width, destination.height, destination.format, level);
    CopyCompressedRows(source.format, from, std::max(source.width >> sourceLevel, 1),
                       std::max(source.height >> sourceLevel, 1), to, dw, dh, true);
    return;
  }
  ImageView view;
  // GetImage refuses a compressed destination, so without the block copy such a level is left as
  // it was.
  if (destination.GetImage(view, image, level)) ExtractTextureImage(source, view, blitMode, true, image);
}

// Either target may be null. Each level is taken from the source afresh, not from the level above,
// so errors do not build up down the chain.
void FillScaledAndPaddedImages(const TextureImageData& source, TextureImageData* scaled, TextureImageData* padded,
                               int32_t levelCount) {
  for (int32_t i = 0; i < source.imageCount; ++i) {
    for (int32_t level = 0; level < levelCount; ++level) {
      // Each target stops at its own mipCount, so levelCount may be larger than either. Scaled
      // levels are stretched with mode 2, while padded ones use mode 0 or a block copy and keep
      // the texel size.
      if (scaled != nullptr && level < scaled->mipCount) {
        ImageView view;
        if (scaled->GetImage(view, i, level)) ExtractTextureImage(source, view, 2, true, i);
      }
      if (padded != nullptr && level < padded->mipCount) CopyTextureMipLevel(source, *padded, i, level, true, 0);
    }
  }
}
