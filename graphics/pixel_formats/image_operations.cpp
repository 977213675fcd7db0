/*
 * Copies, converts, resizes, fills and flips pixels on the CPU, one row at a time. ImageBlit picks
 * one of four paths: a plain copy for equal formats, the float engine when either format is half
 * or float, a conversion of the overlap, or a byte resize. The byte paths look their row functions
 * up once, then run them on successive rows. ImageBlitAt clips its rectangle, wraps it in two
 * borrowed views of equal size and hands them to ImageBlit. Fill and flip work in place on the
 * image they are given.
 */
#include "graphics/pixel_formats/image_operations.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/float_image_conversion.h"
#include "graphics/pixel_formats/image_row_functions.h"
#include "graphics/pixel_formats/pixel_packing.h"

namespace {

bool Usable(const ImageView& view) { return view.pixels != nullptr && view.width > 0 && view.height > 0; }

// Copies the common top-left region of two images of one format. Rows are addressed through each
// view's own stride, so padding may differ and is not copied.
void CopyOverlap(const ImageView& source, ImageView& destination) {
  const size_t bytes = static_cast<size_t>(std::min(source.width, destination.width)) *
                       static_cast<size_t>(GetBytesPerPixel(source.format));
  const int32_t height = std::min(source.height, destination.height);
  for (int32_t y = 0; y < height; ++y) {
    // A view blitted onto itself has nothing to move; memmove keeps a row correct when the two
    // views overlap within it.
    if (destination.Row(y) != source.Row(y)) std::memmove(destination.Row(y), source.Row(y), bytes);
  }
}

void ConvertOverlap(const ImageView& source, ImageView& destination) {
  RowConverter converter = FindByteRowConverter(source.format, destination.format);
  if (!converter.IsValid()) {
    ENGINE_ERROR("Cannot convert pixels from texture format %d to %d", source.format, destination.format);
    return;
  }
  const int32_t width = std::min(source.width, destination.width);
  const int32_t height = std::min(source.height, destination.height);
  for (int32_t y = 0; y < height; ++y) {
    // Run fails when its scratch row cannot be had; rows converted before that stay in the
    // destination.
    if (!converter.Run(destination.Row(y), source.Row(y), width)) return;
  }
}

constexpr TextureFormat kBilinearPreference[] = {kPixelFormatARGB32, kPixelFormatABGR32, kPixelFormatBGRA32,
                                                 kPixelFormatRGBA32, kPixelFormatRGB24,  kPixelFormatBGR24,
                                                 kPixelFormatRGB565, kPixelFormatARGB4444, kPixelFormatRGBA4444,
                                                 kPixelFormatAlpha8, 1001};

// Picks the format the scaler samples in, which decides whether rows are converted before scaling,
// after it, or both.
TextureFormat ChooseWorkingFormat(const ImageView& source, const ImageView& destination, int32_t mode) {
  if (source.format == destination.format || mode == 1) {
    // Conversion goes on the narrower side. Widening 64 pixels to 256 converts 64 per input row
    // before scaling; shrinking 256 to 64 scales first and converts 64 per output row.
    return source.format != destination.format && destination.width >= source.width ? destination.format
                                                                                     : source.format;
  }
  // The first listed format that matches either end wins, which saves one of the two conversions.
  // RGB565 to RGB24 works in RGB24, because that stands earlier in the list than RGB565.
  for (TextureFormat format : kBilinearPreference) {
    if (format == source.format || format == destination.format) return format;
  }
  return kPixelFormatARGB32;
}

// Scales through up to three stages: source rows converted to the working format, the scaler, and
// the scaled row converted to the destination format. A stage whose formats already agree is left
// out and the scaler then reads or writes the image directly.
void ResizeBytes(const ImageView& source, ImageView& destination, int32_t mode) {
  TextureFormat working = ChooseWorkingFormat(source, destination, mode);
  RowFunction scaler = FindByteRowFunction(working, working, mode);
  // The fallback has to settle the working format before the converters below are looked up, as
  // both depend on it.
  if (scaler == nullptr) {
    working = kPixelFormatARGB32;
    scaler = FindByteRowFunction(working, working, mode);
  }
  RowConverter input, output;
  if (source.format != working) input = FindByteRowConverter(source.format, working);
  if (destination.format != working) output = FindByteRowConverter(working, destination.format);
  if ((source.format != working && !input.IsValid()) || (destination.format != working && !output.IsValid())) {
    ENGINE_ERROR("Cannot convert pixels from texture format %d to %d", source.format, destination.format);
    return;
  }
  uint32_t startX, stepX, startY, stepY;
  GetScaleSteps(mode, source.width, destination.width, &startX, &stepX);
  GetScaleSteps(mode, source.height, destination.height, &startY, &stepY);

  // Converted rows: two input rows for bilinear sampling, one for point sampling, and the output row.
  const bool bilinear = mode == 2;
  const int32_t inputRows = input.IsValid() ? (bilinear ? 2 : 1) : 0;
  const int32_t rows = inputRows + (output.IsValid() ? 1 : 0);
  // A scratch row must serve as input or output, so it takes the wider of the two widths plus a
  // spare pixel. Shrinking 100 pixels to 40 in a 4-byte format gives 404 bytes a row, and 1212
  // bytes for two input rows and one output row.
  const size_t rowBytes = (static_cast<size_t>(std::max(source.width, destination.width)) + 1) *
                          static_cast<size_t>(GetBytesPerPixel(working));
  uint8_t* scratch = nullptr;
  if (rows > 0) {
    scratch = static_cast<uint8_t*>(AllocateTagged(rowBytes * static_cast<size_t>(rows), 16, kMemoryTagDefault, 0,
                                                   __FILE__, __LINE__));
    if (scratch == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Cannot resize a %d x %d image", source.width, source.height);
      return;
    }
    std::memset(scratch, 0, rowBytes * static_cast<size_t>(rows));
  }
  uint8_t* buffers[2] = {scratch, scratch + (inputRows > 1 ? rowBytes : 0)};
  // cached[i] is the source row held converted in buffers[i], or -1 while there is none. The two
  // arrays must be swapped together.
  int32_t cached[2] = {-1, -1};
  uint8_t* outputRow = output.IsValid() ? scratch + rowBytes * static_cast<size_t>(inputRows) : nullptr;

  RowJob job;
  job.count = destination.width;
  job.sourceCount = source.width;
  job.start = startX;
  job.step = stepX;
  // The vertical position is 16.16 held in 64 bits, so adding steps down a tall image does not
  // wrap.
  uint64_t position = startY;
  for (int32_t y = 0; y < destination.height; ++y, position += stepY) {
    // The whole part selects the source row, clamped to the last one. Position 0x18000 gives row 1
    // and, further down, weight 0x8000, halfway towards row 2.
    const int32_t sy = static_cast<int32_t>(std::min<uint64_t>(position >> 16, static_cast<uint64_t>(source.height - 1)));
    const int32_t sy1 = std::min(sy + 1, source.height - 1);
    if (input.IsValid()) {
      // A row is converted once: the second cached row becomes the first when the blit moves on.
      if (bilinear && cached[1] == sy) {
        std::swap(buffers[0], buffers[1]);
        std::swap(cached[0], cached[1]);
      } else if (cached[0] != sy) {
        if (!input.Run(buffers[0], source.Row(sy), source.width)) break;
        cached[0] = sy;
      }
      if (bilinear && cached[1] != sy1) {
        // On the last source row the lower neighbour is the row itself, so the converted pixels
        // are copied instead of converted again.
        if (sy1 == sy) {
          std::memcpy(buffers[1], buffers[0], rowBytes);
        } else if (!input.Run(buffers[1], source.Row(sy1), source.width)) {
          // Leaving by break, not return, reaches the release of the scratch memory below.
          break;
        }
        cached[1] = sy1;
      }
      job.source = buffers[0];
      job.secondSource = bilinear ? buffers[1] : nullptr;
    } else {
      job.source = source.Row(sy);
      job.secondSource = bilinear ? source.Row(sy1) : nullptr;
    }
    job.destination = outputRow != nullptr ? outputRow : destination.Row(y);
    job.weight = static_cast<uint32_t>(position & 0xFFFF);
    scaler(job);
    // The scaled row in scratch is overwritten by the next pass, so it is converted into the
    // destination now.
    if (outputRow != nullptr && !output.Run(destination.Row(y), outputRow, destination.width)) break;
  }
  FreeTagged(scratch, kMemoryTagDefault);
}

// The bit masks of the byte-family layouts, as little-endian pixel values: R, G, B, A.
struct ChannelMasks {
  TextureFormat format;
  // A zero mask marks a channel the format does not have.
  uint32_t masks[4];
};
constexpr ChannelMasks kChannelMasks[] = {
    {kPixelFormatAlpha8, {0, 0, 0, 0xFF}},
    {kPixelFormatARGB4444, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {kPixelFormatRGBA4444, {0xF000, 0x0F00, 0x00F0, 0x000F}},
    {kPixelFormatRGB565, {0xF800, 0x07E0, 0x001F, 0}},
    {kPixelFormatRGB24, {0xFF, 0xFF00, 0xFF0000, 0}},
    {kPixelFormatBGR24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {kPixelFormatRGBA32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {kPixelFormatARGB32, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
    {kPixelFormatBGRA32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {kPixelFormatABGR32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
};

// An 8-bit channel moved so that its top bit lands on the mask's top bit; bits below the mask drop.
uint32_t MoveChannel(uint32_t channel, uint32_t mask) {
  // An absent channel adds nothing, and the count of leading zeros below is undefined for 0.
  if (mask == 0) return 0;
  const int top = 31 - __builtin_clz(mask);
  // Channel 0xB5 under the 5-bit mask 0xF800 has top 15, so it moves left 8 to 0xB500 and is
  // masked to 0xB000. Under 0x001F top is 4, so it moves right 3 to 0x16.
  const uint32_t moved = top >= 7 ? channel << (top - 7) : channel >> (7 - top);
  return moved & mask;
}

}  // namespace

void ImageBlit(const ImageView& source, ImageView& destination, int32_t mode) {
  if (!Usable(source) || !Usable(destination)) return;
  const bool resize =
      (source.width != destination.width || source.height != destination.height) && (mode == 1 || mode == 2);
  // Tested before the float family, so float images of one format and size are copied byte for
  // byte without the float engine.
  if (source.format == destination.format && !resize) {
    CopyOverlap(source, destination);
    return;
  }
  if (IsFloatFamilyFormat(source.format) || IsFloatFamilyFormat(destination.format)) {
    ImageBlitFloat(source, destination, mode);
    return;
  }
  if (!resize) {
    ConvertOverlap(source, destination);
    return;
  }
  ResizeBytes(source, destination, mode);
}

void ImageBlitAt(const ImageView& source, ImageView& destination, int32_t x, int32_t y) {
  if (!Usable(source) || !Usable(destination)) return;
  // The corners are computed in 64 bits, where x + width cannot overflow. With x = -3, a source 10
  // wide and a destination 8 wide, left is 0 and right is 7, so 7 columns are copied starting at
  // source column 3.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + source.width, destination.width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + source.height, destination.height);
  if (right <= left || bottom <= top) return;
  const int32_t width = static_cast<int32_t>(right - left), height = static_cast<int32_t>(bottom - top);
  ImageView from, to;
  // Both views keep their image's full row stride, so stepping down a row stays in the same column
  // of the larger image.
  from.Init(width, height, source.rowBytes, source.format,
            source.pixels + (left - x) * GetBytesPerPixel(source.format) + (top - y) * source.rowBytes);
  to.Init(width, height, destination.rowBytes, destination.format,
          destination.pixels + left * GetBytesPerPixel(destination.format) + top * destination.rowBytes);
  ImageBlit(from, to, 0);
}

// Reduces the colour to one pixel value and a mask of writable bits, then merges them into each
// pixel. The format is checked before the size, so a float image is refused even when it is empty.
bool ImageFill(ImageView& image, ColorRGBA32 colour, uint32_t channelMask) {
  if (IsFloatFamilyFormat(image.format)) {
    ENGINE_ERROR("Cannot fill an image of half or float texture format %d", image.format);
    return false;
  }
  if (!Usable(image)) return true;
  const int32_t bytes = GetBytesPerPixel(image.format);
  uint32_t value = 0, write = 0;
  const ChannelMasks* layout = nullptr;
  for (const ChannelMasks& entry : kChannelMasks) {
    if (entry.format == image.format) layout = &entry;
  }
  if (layout != nullptr) {
    const uint32_t channels[4] = {colour.r, colour.g, colour.b, colour.a};
    for (int k = 0; k < 4; ++k) value |= MoveChannel(channels[k], layout->masks[k]);
    if ((channelMask & 1) != 0) write |= layout->masks[0] | layout->masks[1] | layout->masks[2];
    if ((channelMask & 2) != 0) write |= layout->masks[3];
  } else {
    // Packer formats: the packed colour, and the packed channel mask of the enabled channels.
    if (!CanPackPixelFormat(image.format) || bytes > 4) {
      ENGINE_ERROR("Cannot fill an image of texture format %d", image.format);
      return false;
    }
    const uint8_t colourOn = (channelMask & 1) ? 255 : 0, alphaOn = (channelMask & 2) ? 255 : 0;
    uint8_t packed[4] = {}, mask[4] = {};
    PackPixelFromRGBA32(packed, colour, image.format);
    // Packing 255 for the enabled channels and 0 for the others yields the writable bits in the
    // format's own layout.
    PackPixelFromRGBA32(mask, ColorRGBA32{colourOn, colourOn, colourOn, alphaOn}, image.format);
    std::memcpy(&value, packed, 4);
    std::memcpy(&write, mask, 4);
  }
  // Bits of disabled channels must leave the value, or the OR below would set them. For ARGB4444
  // with alpha alone enabled, write is 0xF000, and filling pixel 0x1234 with alpha 255 gives
  // 0xF234.
  value &= write;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* pixel = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, pixel += bytes) {
      uint32_t current = 0;
      // Just the pixel's own bytes are read and written back, so a 3-byte pixel does not disturb
      // its neighbour.
      std::memcpy(&current, pixel, static_cast<size_t>(bytes));
      current = value | (current & ~write);
      std::memcpy(pixel, &current, static_cast<size_t>(bytes));
    }
  }
  return true;
}

void ImageFlipVertical(ImageView& image) {
  if (!Usable(image)) return;
  const size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(GetBytesPerPixel(image.format));
  if (bytes == 0) return;
  // Through a small block, so the swap runs at copy speed (large read-backs flip every frame).
  uint8_t block[1024];
  // The indexes walk towards each other and stop when they meet, so the middle row of an odd
  // height stays in place.
  for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = image.Row(top);
    uint8_t* b = image.Row(bottom);
    for (size_t at = 0; at < bytes; at += sizeof block) {
      // The last block of a row may be shorter: a row of 7680 bytes takes seven full blocks and
      // one of 512.
      const size_t n = std::min(sizeof block, bytes - at);
      std::memcpy(block, a + at, n);
      std::memcpy(a + at, b + at, n);
      std::memcpy(b + at, block, n);
    }
  }
}
