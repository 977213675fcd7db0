// The libpng glue. Each function that sets a jump point holds only plain data between setjmp and
// the library calls; buffers are allocated before it and freed after it.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_codecs.h"

namespace {

// The screen gamma the decoder corrects file gamma to.
constexpr double kScreenGamma = 2.0;
// Shared by the allocation and the release of the row table, which must name the same tag.
constexpr MemoryTag kMemoryTagRowPointers = kMemoryTagThreadTemp;

// Handed to libpng as the write callback's user pointer. Once failed is set it stays set, and
// output may then hold the beginning of a file.
struct PngWriteSink {
  DynamicArray<uint8_t>* output;
  bool failed;
};

// A failed append does not stop libpng: the encoder runs to its end, later data is dropped, and
// WritePNG reads the flag afterwards.
void WriteCallback(png_structp png, png_bytep data, png_size_t length) {
  PngWriteSink* sink = static_cast<PngWriteSink*>(png_get_io_ptr(png));
  if (!sink->failed && !AppendToByteArray(*sink->output, data, length)) sink->failed = true;
}

// The output is a memory array, so there is nothing to flush.
void FlushCallback(png_structp) {}

// libpng requires that this does not return, hence the jump to the setjmp of the running helper.
// The error pointer must address at least 200 bytes; "PNG: ", 190 characters and the terminator
// take 196.
void ErrorCallback(png_structp png, png_const_charp text) {
  char* message = static_cast<char*>(png_get_error_ptr(png));
  if (message != nullptr) std::snprintf(message, 200, "PNG: %.190s", text);
  png_longjmp(png, 1);
}
void WarningCallback(png_structp, png_const_charp) {}

void ReadCallback(png_structp png, png_bytep data, png_size_t length) {
  ImageReader* reader = static_cast<ImageReader*>(png_get_io_ptr(png));
  // png_error leaves through ErrorCallback, so a short read never returns to the decoder with a
  // partly filled buffer.
  if (reader->Read(data, length) != length) png_error(png, "the data ends early");
}

bool WriteRows(png_structp png, png_infop info, const uint8_t* pixels, int32_t width, int32_t height,
               int32_t rowBytes, int colorType) {
  // Returns 0 when the jump point is set and 1 when ErrorCallback jumps here. The point is valid
  // only while this function runs, so each helper sets its own.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // Level 1 favours speed over file size.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores the top row first, so the last row in memory is written first: for height 3 the
  // order is 2, 1, 0.
  for (int32_t row = height - 1; row >= 0; --row)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<int64_t>(row) * rowBytes));
  png_write_end(png, nullptr);
  return true;
}

bool ReadPngHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // Reads the chunks before the image data, which is enough for the size and the colour type.
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return true;
}

// Asks libpng for four bytes per pixel in the order of format, whatever the file stores, then
// reads into the given rows. It needs the state ReadPngHeader left behind.
bool ReadPngPixels(png_structp png, png_infop info, TextureFormat format, png_bytep* rows, png_uint_32 height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const png_byte colorType = png_get_color_type(png, info);
  // A tRNS chunk counts as alpha because it is expanded to an alpha channel below; a filler is
  // wanted only when neither exists.
  const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (format == kPixelFormatBGRA32) png_set_bgr(png);
  // Opaque alpha is added in front of the colour for ARGB32 and behind it otherwise; existing
  // alpha is moved to the front for ARGB32.
  if (!hasAlpha) png_set_filler(png, 0xFF, format == kPixelFormatARGB32 ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  else if (format == kPixelFormatARGB32) png_set_swap_alpha(png);
  png_set_strip_16(png);
  png_set_packing(png);
  // Data with a wrong checksum is used without a warning.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  double fileGamma = 0.0;
  // Files without a gAMA chunk keep their values. A file gamma of 0.5 times the screen gamma 2.0
  // is 1 and changes nothing.
  if (png_get_gAMA(png, info, &fileGamma) != 0) png_set_gamma(png, kScreenGamma, fileGamma);
  const int passes = png_set_interlace_handling(png);
  // Must follow all the transformation requests, so that the row size tested next is the
  // transformed one.
  png_read_update_info(png, info);
  // The rows are sized for 4 bytes per pixel, 400 for a width of 100; any other size is turned
  // into an error before a row is written.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(png_get_image_width(png, info)) * 4)
    png_error(png, "unexpected row size after the transformations");
  // An interlaced file takes several passes over the same rows, each adding pixels to those
  // already there.
  for (int pass = 0; pass < passes; ++pass) png_read_rows(png, rows, nullptr, height);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePNG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, TextureFormat format,
              DynamicArray<uint8_t>& output) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  char message[200] = {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, &ErrorCallback, &WarningCallback);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  PngWriteSink sink{&output, false};
  png_set_write_fn(png, &sink, &WriteCallback, &FlushCallback);
  // Every format but RGB24 is written as RGBA, with the bytes taken in the order they have in
  // memory.
  const bool written = WriteRows(png, info, pixels, width, height, rowBytes,
                                 format == kPixelFormatRGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA);
  png_destroy_write_struct(&png, &info);
  if (!written && message[0] != '\0') ENGINE_ERROR("%s", message);
  // After a failed append written can still be true, so both flags count.
  return written && !sink.failed;
}

// Can be called repeatedly: the pointers are cleared after the release, and the null png_ also
// makes a later Decode return at once.
void PngReader::Close() {
  if (png_ == nullptr) return;
  png_structp png = static_cast<png_structp>(png_);
  png_infop info = static_cast<png_infop>(info_);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  png_ = nullptr;
  info_ = nullptr;
}

void PngReader::ReadHeader() {
  if (failed) return;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, &ErrorCallback, &WarningCallback);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failures, since info is also null when png could not be created.
  if (info == nullptr) {
    if (png != nullptr) png_destroy_read_struct(&png, nullptr, nullptr);
    Fail("PNG: the decoder cannot be created");
    return;
  }
  // Stored before the first read so that Close can release them on each failure below. After
  // success they stay open for Decode.
  png_ = png;
  info_ = info;
  // The header alone decides the allocation: refuse sizes no decode target may have.
  png_set_user_limits(png, 1u << 27, 1u << 27);
  // Caps the memory for one chunk at 64 x 2^20 = 67108864 bytes.
  png_set_chunk_malloc_max(png, 64u << 20);
  png_set_read_fn(png, this, &ReadCallback);
  png_uint_32 w = 0, h = 0;
  if (!ReadPngHeader(png, info, &w, &h)) {
    Fail(message[0] != '\0' ? message : "PNG: the header cannot be read");
    Close();
    return;
  }
  // The range tests come first, so the casts see only values that fit.
  if (w > INT32_MAX || h > INT32_MAX || !IsPixelCountAllocatable(static_cast<int32_t>(w), static_cast<int32_t>(h))) {
    std::snprintf(message, sizeof message, "PNG: an image of %u x %u pixels is too large", w, h);
    Fail(message);
    Close();
    return;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
}

// Works once per header: past the first test each path ends in Close.
void PngReader::Decode(uint8_t* pixels, int32_t rowBytes, bool flip, TextureFormat format) {
  if (failed || png_ == nullptr) return;
  if ((format != kPixelFormatRGBA32 && format != kPixelFormatARGB32 && format != kPixelFormatBGRA32) ||
      pixels == nullptr || height <= 0) {
    Fail("PNG: the decode target is not a 32-bit colour format");
    Close();
    return;
  }
  const size_t count = static_cast<size_t>(height);
  if (count > SIZE_MAX / sizeof(png_bytep)) {
    Fail("PNG: too many rows");
    Close();
    return;
  }
  png_bytep* rows = static_cast<png_bytep*>(
      AllocateTagged(count * sizeof(png_bytep), alignof(png_bytep), kMemoryTagRowPointers, 0, __FILE__, __LINE__));
  if (rows == nullptr) {
    Fail("PNG: the row table cannot be allocated");
    Close();
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // With flip and 3 rows, the file's top row goes to memory row 2, the order WritePNG expects.
    const size_t row = flip ? count - 1 - i : i;
    rows[i] = pixels + row * static_cast<size_t>(rowBytes);
  }
  const bool decoded =
      ReadPngPixels(static_cast<png_structp>(png_), static_cast<png_infop>(info_), format, rows, height);
  // Reached after an error as well, because the jump ends inside ReadPngPixels.
  FreeTagged(rows, kMemoryTagRowPointers);
  if (!decoded) Fail(message[0] != '\0' ? message : "PNG: the pixels cannot be decoded");
  Close();
}
