// PNG and JPEG glue: pictures made here with plain libpng decode bottom-up into the asked format,
// encoded bytes decode with plain libpng to the view's pixels, and bad bytes fail cleanly.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/image_codecs.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/tests/png_test_pictures.h"

namespace {

// Plain libpng's reading of PNG bytes as RGBA rows, top row first.
std::vector<uint8_t> ReadPngRgba(const uint8_t* bytes, size_t size, int* width, int* height) {
  png_image image;
  // libpng's simplified API needs the struct zeroed and its version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, size) == 0) return {};
  // The format is chosen after the header is read, because that step fills in the file's own
  // format, and before PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// The bytes of the first chunk of the type, or an empty vector.
std::vector<uint8_t> ChunkData(const uint8_t* bytes, size_t size, const char* type) {
  // The first chunk follows the 8-byte signature. Each chunk has 12 bytes around its data: length,
  // type and checksum. A 13-byte IHDR at 8 therefore puts the next chunk at 33.
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = static_cast<uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
    // The length comes from the data, so the whole chunk must fit in the buffer before its bytes
    // are copied.
    if (std::memcmp(bytes + at + 4, type, 4) == 0 && at + 12 + length <= size)
      return std::vector<uint8_t>(bytes + at + 8, bytes + at + 8 + length);
    at += 12 + static_cast<size_t>(length);
  }
  return {};
}

TEST(PngDecoding, GreyPictureLandsBottomUpAsOpaqueColour) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  for (TextureFormat format : {kPixelFormatARGB32, kPixelFormatRGBA32, kPixelFormatBGRA32}) {
    PngReader reader;
    reader.SetMemorySource(png.data(), png.size());
    ASSERT_FALSE(reader.failed);
    ASSERT_EQ(reader.width, 2);
    ASSERT_EQ(reader.height, 2);
    uint8_t pixels[16] = {};
    reader.Decode(pixels, 8, true, format);
    ASSERT_FALSE(reader.failed) << reader.GetMessage();
    // ARGB32 holds alpha in byte 0 and colour from byte 1; the other two formats hold colour from
    // byte 0 and alpha in byte 3.
    const int alpha = format == kPixelFormatARGB32 ? 0 : 3;
    const int colour = format == kPixelFormatARGB32 ? 1 : 0;
    const uint8_t expected[4] = {30, 40, 10, 20};  // memory row 0 is the bottom row
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(pixels[k * 4 + alpha], 255) << format;
      EXPECT_EQ(pixels[k * 4 + colour], expected[k]) << format;
      EXPECT_EQ(pixels[k * 4 + colour + 1], expected[k]) << format;
    }
  }
  // Colour order: BGRA puts blue first.
  const std::vector<uint8_t> rgb = MakeTestPng(1, 1, PNG_FORMAT_RGB, {200, 100, 50});
  PngReader reader;
  reader.SetMemorySource(rgb.data(), rgb.size());
  uint8_t pixel[4] = {};
  reader.Decode(pixel, 4, false, kPixelFormatBGRA32);
  // The source pixel is red 200, green 100, blue 50. Having no alpha, it decodes as opaque.
  EXPECT_EQ(pixel[0], 50);
  EXPECT_EQ(pixel[2], 200);
  EXPECT_EQ(pixel[3], 255);
}

TEST(PngDecoding, MalformedBytesFailWithoutDecoding) {
  const std::vector<uint8_t> png = MakeTestPng(8, 8, PNG_FORMAT_RGBA, std::vector<uint8_t>(256, 77));
  std::vector<std::vector<uint8_t>> inputs;
  // The cuts leave nothing, part of the signature, part of the IHDR chunk, half the file, and a
  // file that lacks the 12-byte IEND chunk and the last checksum byte before it.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{20}, png.size() / 2, png.size() - 13}) inputs.emplace_back(png.begin(), png.begin() + cut);
  std::vector<uint8_t> corrupt = png;
  // The signature and header end at byte 33 and the last 12 bytes are IEND. Both stay intact, so
  // only the chunks between them are damaged.
  for (size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5A;
  inputs.push_back(corrupt);
  // A header claiming 100000 x 100000 pixels: refused before anything is allocated.
  std::vector<uint8_t> huge = png;
  const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  // In a PNG the width is at byte 16 and the height at byte 20, both big-endian; 0x000186A0 is
  // 100000.
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  // The checksum covers the 4-byte type and 13 data bytes from offset 12 and is stored at 29. It
  // is recomputed so that the picture is refused for its size and not for a checksum mismatch.
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), &huge[12], 17));
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  inputs.push_back(huge);
  std::vector<uint8_t> target(8 * 8 * 4, 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    PngReader reader;
    reader.SetMemorySource(inputs[i].data(), inputs[i].size());
    // Bad input may be noticed when the source is set or only while decoding. Either way the
    // reader must end up failed, with a width of zero and a message.
    if (!reader.failed) reader.Decode(target.data(), 32, true, kPixelFormatRGBA32);
    EXPECT_TRUE(reader.failed) << i;
    EXPECT_EQ(reader.width, 0) << i;
    EXPECT_NE(reader.GetMessage()[0], '\0') << i;
  }
  PngReader wrongFormat;
  wrongFormat.SetMemorySource(png.data(), png.size());
  // The bytes are valid here and the row size fits RGB24; the decoder must refuse the format
  // itself.
  wrongFormat.Decode(target.data(), 24, true, kPixelFormatRGB24);
  EXPECT_TRUE(wrongFormat.failed);
}

TEST(PngEncoding, ColourTypeFollowsAlphaAndRowsGoBottomUp) {
  // RGB565 2x2: bottom row red, green; top row blue, white.
  const uint16_t words[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  ImageView rgb565;
  // The view is set over the local array and the first two words form memory row 0, the bottom
  // row.
  rgb565.Init(2, 2, 4, kPixelFormatRGB565, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(words)));
  DynamicArray<uint8_t> bytes;
  ASSERT_TRUE(EncodeImageToPNG(rgb565, bytes));
  ASSERT_GT(bytes.size, 33u);
  // The colour type follows the signature (8), chunk length and type (8), width and height (8) and
  // bit depth (1), which makes it byte 25. The size check above keeps this read in range.
  EXPECT_EQ(bytes.data[25], 2);  // IHDR colour type: RGB
  const std::vector<uint8_t> idat = ChunkData(bytes.data, bytes.size, "IDAT");
  ASSERT_GE(idat.size(), 2u);
  // The top two bits of the second zlib header byte record the compression level.
  EXPECT_EQ(idat[1] >> 6, 0);  // zlib's fastest level
  int width = 0, height = 0;
  const std::vector<uint8_t> decoded = ReadPngRgba(bytes.data, bytes.size, &width, &height);
  ASSERT_EQ(decoded.size(), 16u);
  // libpng returns the top row first, so blue and white come before red and green.
  const uint8_t expected[16] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(std::memcmp(decoded.data(), expected, 16), 0);
  bytes.FreeStorage();

  const uint16_t argb[1] = {0x8F00};  // alpha 8, red 15
  ImageView argb4444;
  argb4444.Init(1, 1, 2, kPixelFormatARGB4444, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(argb)));
  DynamicArray<uint8_t> withAlpha;
  ASSERT_TRUE(EncodeImageToPNG(argb4444, withAlpha));
  // The format has alpha bits, so the file is RGBA; the 4-bit alpha 8 widens to 0x88 below.
  EXPECT_EQ(withAlpha.data[25], 6);  // RGBA
  const std::vector<uint8_t> pixel = ReadPngRgba(withAlpha.data, withAlpha.size, &width, &height);
  ASSERT_EQ(pixel.size(), 4u);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[3], 0x88);
  withAlpha.FreeStorage();

  ImageView empty;
  DynamicArray<uint8_t> none;
  // A view without pixels is refused and the output array stays empty.
  EXPECT_FALSE(EncodeImageToPNG(empty, none));
  EXPECT_EQ(none.size, 0u);
}

TEST(PngEncoding, WrittenFileDecodesToTheView) {
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // RGBA32, 1 x 2: bottom row first
  ImageView view;
  view.Init(1, 2, 4, kPixelFormatRGBA32, const_cast<uint8_t*>(pixels));
  // mkdtemp replaces the X characters in place, so the template must be a writable array.
  char folder[] = "/tmp/image_codecs_testXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/picture.png";
  // The file system is created before the first write and destroyed only after the last one, which
  // includes the failing write below.
  ASSERT_NE(CreateFileSystem(), nullptr);
  ASSERT_TRUE(WriteImageAsPNGFile(view, path.c_str()));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  image.format = PNG_FORMAT_RGBA;
  uint8_t top_first[8] = {};
  ASSERT_NE(png_image_finish_read(&image, nullptr, top_first, 0, nullptr), 0);
  const uint8_t expected[8] = {5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(top_first, expected, 8), 0);
  std::remove(path.c_str());
  // rmdir removes only an empty folder, so the picture is deleted first.
  rmdir(folder);
  ReportCapture reports;
  // The parent folder does not exist, so the write must return false.
  EXPECT_FALSE(WriteImageAsPNGFile(view, (std::string(folder) + "/missing/picture.png").c_str()));
  DestroyFileSystem();
}

TEST(JpegCoding, RoundTripsBottomUpAndEndsCutStreams) {
  // 16x16: left half dark, right half light; bottom half red-tinted.
  std::vector<uint8_t> source(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &source[(y * 16 + x) * 4];
      // Memory row 0 is the bottom, so y < 8 is the lower half with the strong red.
      p[0] = y < 8 ? 220 : 40;
      p[1] = x < 8 ? 30 : 200;
      p[2] = 90;
      p[3] = 255;
    }
  ImageView view;
  view.Init(16, 16, 64, kPixelFormatRGBA32, source.data());
  DynamicArray<uint8_t> bytes;
  ASSERT_TRUE(EncodeImageToJPEG(view, bytes, 95));
  for (TextureFormat format : {kPixelFormatRGB24, kPixelFormatRGBA32, kPixelFormatARGB32, kPixelFormatBGR24,
                               kPixelFormatBGRA32}) {
    JpegReader reader;
    reader.SetMemorySource(bytes.data, bytes.size);
    ASSERT_FALSE(reader.failed) << reader.GetMessage();
    ASSERT_EQ(reader.width, 16);
    const int pixelBytes = GetBytesPerPixel(format);
    std::vector<uint8_t> out(16 * 16 * pixelBytes);
    reader.Decode(out.data(), 16 * pixelBytes, true, format);
    ASSERT_FALSE(reader.failed) << reader.GetMessage();
    // Samples are taken well away from the colour borders at 8, where lossy compression blurs
    // neighbouring values. That lets a tolerance of 12 be enough.
    for (int y : {2, 13})
      for (int x : {2, 13}) {
        ColorRGBA32 decoded;
        ASSERT_TRUE(UnpackPixelToRGBA32(&out[(y * 16 + x) * pixelBytes], format, decoded));
        const uint8_t* want = &source[(y * 16 + x) * 4];
        EXPECT_NEAR(decoded.r, want[0], 12) << format << " " << x << "," << y;
        EXPECT_NEAR(decoded.g, want[1], 12) << format << " " << x << "," << y;
        // JPEG carries no alpha, so each format must unpack as opaque.
        EXPECT_EQ(decoded.a, 255);
      }
  }
  // Cut short: the decoder reaches the end instead of failing.
  size_t scan = 0;
  // FF DA marks the start of the compressed scan. Cutting halfway between it and the end keeps all
  // the headers and loses only picture data.
  for (size_t i = 0; i + 1 < bytes.size && scan == 0; ++i)
    if (bytes.data[i] == 0xFF && bytes.data[i + 1] == 0xDA) scan = i;
  ASSERT_NE(scan, 0u);
  JpegReader cut;
  cut.SetMemorySource(bytes.data, scan + (bytes.size - scan) / 2);
  std::vector<uint8_t> out(16 * 16 * 3);
  cut.Decode(out.data(), 48, true, kPixelFormatRGB24);
  EXPECT_FALSE(cut.failed) << cut.GetMessage();

  std::vector<uint8_t> garbage(bytes.data, bytes.data + bytes.size);
  // The first two bytes, the JPEG start marker, are kept, so the full-size input fails on what
  // follows the marker. The shorter sizes end before or just after it.
  for (size_t i = 2; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37);
  for (size_t size : {size_t{0}, size_t{1}, size_t{3}, garbage.size()}) {
    JpegReader reader;
    reader.SetMemorySource(garbage.data(), size);
    // Decode runs only if the source was accepted; in both cases the reader must finish failed
    // with a height of zero.
    if (!reader.failed) reader.Decode(out.data(), 48, true, kPixelFormatRGB24);
    EXPECT_TRUE(reader.failed) << size;
    EXPECT_EQ(reader.height, 0) << size;
  }
  JpegReader wrongFormat;
  wrongFormat.SetMemorySource(bytes.data, bytes.size);
  // The stream is complete and 32 bytes is a correct RGB565 row, so only the unsupported format
  // can cause the refusal.
  wrongFormat.Decode(out.data(), 32, true, kPixelFormatRGB565);
  EXPECT_TRUE(wrongFormat.failed);
  bytes.FreeStorage();
}

}  // namespace
