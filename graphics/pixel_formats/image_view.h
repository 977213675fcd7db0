// ImageView: the one description of a rectangle of pixels that every image operation takes (CPU
// copies of textures, device read-backs, decoded files, mip levels, screenshots, cursors). Row 0 is
// the first row in memory; for images from files or the screen that is the bottom of the picture.
// The view owns nothing by itself: whoever allocated a buffer through it frees it (Free). No lock,
// no reference count.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"

// Image buffers, and the zeroed tail every buffer carries behind its pixels.
constexpr MemoryTag kMemoryTagImagePixels = 8;
constexpr int32_t kImageBufferTailBytes = 16;
int32_t ReturnSixteen();

// rowBytes x height bytes plus the zeroed tail (memory tag 8, alignment 16); null, reported, when
// the size does not fit or the memory cannot be had.
uint8_t* AllocateImageBuffer(int32_t rowBytes, int32_t height);

struct ImageView {
  TextureFormat format = kPixelFormatNone;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;    // may exceed width x bytes per pixel (sub-rectangles, padded rows)
  uint8_t* pixels = nullptr;  // non-null only for a positive size in a pixel format

  // Positive size and a pixel format: the only shape that holds pixels.
  static bool CanHoldPixels(int32_t width, int32_t height, TextureFormat format);

  uint8_t* Row(int32_t y) const { return pixels + static_cast<int64_t>(y) * rowBytes; }
  bool HasPixels() const { return pixels != nullptr; }

  // Stores the shape; the pixels only when CanHoldPixels holds.
  void Init(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, uint8_t* pixels);
  // A tightly packed buffer of the shape (pixels not cleared). False, reported, with the view left
  // as it was, when a buffer was needed and could not be had; a shape that holds no pixels gets none.
  bool Allocate(int32_t width, int32_t height, TextureFormat format);
  // The new shape, keeping the old buffer when it is as large (exact false) or the same size
  // (exact true). On a failed allocation the view is unchanged.
  bool Reallocate(int32_t width, int32_t height, TextureFormat format, bool exact);
  // A tightly packed copy of width x height pixels at sourcePixels, sourceRowBytes apart.
  bool CreateCopy(int32_t width, int32_t height, int32_t sourceRowBytes, TextureFormat format,
                  const uint8_t* sourcePixels);
  // Reallocates to the other's shape and copies its pixels (nothing when other is this view).
  // Entry point for callers outside the engine: nothing in game calls it.
  bool AssignFrom(const ImageView& other, bool exact);
  // A new buffer of the new shape with the current pixels copied in (modes 0-2 as BlitFrom, 3
  // scaled, others and negative no copy); the old buffer is freed. Unchanged on a failed allocation.
  bool ResizeTo(int32_t width, int32_t height, TextureFormat format, int32_t mode);
  // Entry point for callers outside the engine: nothing in game calls it.
  bool ResizeIfDifferent(int32_t width, int32_t height, TextureFormat format, int32_t mode);
  // Frees an allocated buffer (tag 8) and empties the view.
  void Free();

  // The view of the rectangle clipped to this one (a negative origin moves to 0 without shortening
  // the width); an empty intersection holds no pixels.
  ImageView GetSubRect(int32_t x, int32_t y, int32_t w, int32_t h) const;

  // mode 0 nearest, 1 and 2 bilinear, 3 scaled copy; others nothing.
  void BlitFrom(const ImageView& source, int32_t mode);
  // The source's first pixel at (x, y), clipped to both views.
  void CopyFrom(int32_t x, int32_t y, const ImageView& source);
  void FlipVertically();
  // channelFlags bit 0 colour, bit 1 alpha; half and float formats are refused (reported, false).
  bool Fill(ColorRGBA32 color, uint32_t channelFlags);
  // Repeats the last used column and row of the image at the view's start over the rest of the view.
  void ExtendEdges(int32_t usedWidth, int32_t usedHeight);
  // Rebuilds z of a two-channel normal map (x in byte 3, y in byte 1) of 4-byte pixels.
  void DecodeNormalMapXY();
  // Packs the colour into the pixel at (x, y), mapped as the pixel reads map it (clamp or repeat).
  void SetPixelColor(int32_t x, int32_t y, bool clamp, const ColorRGBAf& color);
};

// The image engine's mode (ImageBlit) for a view mode 0 (point sampling), 1 or 2 (bilinear).
int32_t ImageBlitModeOf(int32_t viewMode);

// count pixels from one format to another (a plain copy when the formats match).
void ConvertPixelRow(const uint8_t* source, TextureFormat sourceFormat, uint8_t* destination,
                     TextureFormat destinationFormat, int32_t count);
// Rows of width pixels (source rows packed) into 32-bit RGBA rows destinationPitch bytes apart;
// the 16-bit single-channel format becomes opaque grey from the high byte of each value, as back-ends
// without that format show it.
void ConvertPixelsToRGBA8(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t destinationPitch, TextureFormat format);
