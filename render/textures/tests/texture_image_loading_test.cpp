// Image bytes into textures: PNG and JPEG decoding into the texture or through DXT5, the error
// picture for bad bytes, and the textures' encode and compress requests.
#include <cstring>
#include <vector>

#include <zlib.h>

#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_codecs.h"
#include "graphics/pixel_formats/tests/png_test_pictures.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_image_loading.h"

namespace {

TEST_F(TextureTest, GreyPngLoadsAsOpaqueARGB32BottomUp) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->LoadImage(png.data(), png.size(), 0, false));
  EXPECT_EQ(texture->format, kPixelFormatARGB32);
  ASSERT_EQ(texture->width, 2);
  const uint8_t* pixels = texture->imageData->GetImagePixels(0);
  // The picture's rows are 10, 20 on top and 30, 40 below. The texture keeps the bottom row first,
  // hence 30, 40, 10, 20.
  const uint8_t expected[4] = {30, 40, 10, 20};
  for (int k = 0; k < 4; ++k) {
    // ARGB32 puts alpha in byte 0 of a texel. The grey value is repeated in the colour bytes, of
    // which the first and last are checked.
    EXPECT_EQ(pixels[k * 4], 255);
    EXPECT_EQ(pixels[k * 4 + 1], expected[k]);
    EXPECT_EQ(pixels[k * 4 + 3], expected[k]);
  }
  EXPECT_EQ(ErrorCount(), 0u);
  EXPECT_TRUE(texture->readable);
}

TEST_F(TextureTest, TexturesMadeFromBytesRegisterWhenCompleted) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  Texture2D* texture = CreateTextureFromImageBytes(png.data(), png.size(), false);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->format, kPixelFormatARGB32);
  // The id stays 0 until the completing call below, so the texture is not yet registered here.
  EXPECT_EQ(texture->GetObjectId(), 0);
  CompleteTextureFromImageBytes(*texture);
  EXPECT_NE(texture->GetObjectId(), 0);
  EXPECT_GE(device->Count(kRenderDeviceOperationUploadTexture2D), 1u);
}

TEST_F(TextureTest, QueuedTexturesCompleteOnTheirJob) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  JobHandle job{};
  Texture2D* texture = nullptr;
  ASSERT_TRUE(QueueTextureFromImageBytes(&job, png.data(), png.size(), false, &texture));
  ASSERT_NE(texture, nullptr);
  // The pointer is set when the queueing call returns, but the job may still be running. The id
  // and the uploaded flag are settled only after this wait.
  WaitForJob(&job);
  EXPECT_NE(texture->GetObjectId(), 0);
  EXPECT_TRUE(texture->uploaded);
  EXPECT_GE(device->Count(kRenderDeviceOperationUploadTexture2D), 1u);
}

TEST_F(TextureTest, UndecodableBytesGiveTheErrorPictureWithOneWarning) {
  // Three bytes, a JPEG start that goes nowhere, a PNG signature with nothing behind it, and a PNG
  // header claiming 100000 x 100000 pixels.
  std::vector<uint8_t> huge = MakeTestPng(1, 1, PNG_FORMAT_GRAY, {5});
  const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  // A PNG header keeps width at byte 16 and height at 20, high byte first: 00 01 86 A0 is 100000.
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  // The checksum covers the 4-byte chunk type and 13 header bytes, 17 from byte 12, and is stored
  // at 29. Without a matching one the picture could be refused for its checksum instead of its
  // size.
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), &huge[12], 17));
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x13, 0x57, 0x9B}, {0xFF, 0xD8, 0xFF, 0x00}, {0x89, 'P', 'N', 'G'}, huge};
  for (const std::vector<uint8_t>& bytes : inputs) {
    // Cleared for each input, so the count below is one warning per picture, not a running total.
    reports.clear();
    Texture2D* texture = NewTexture2D();
    // Undecodable bytes still return true, because the texture ends up holding the error picture.
    EXPECT_TRUE(LoadImageIntoTexture(bytes.data(), *texture, bytes.size(), 0, false));
    EXPECT_EQ(texture->format, kPixelFormatRGB24);
    ASSERT_EQ(texture->width, 8);
    ASSERT_EQ(texture->height, 8);
    // 8 x 8 texels of 3 bytes are 192.
    EXPECT_EQ(std::memcmp(texture->imageData->GetImagePixels(0), ErrorPictureRGB24(), 192), 0);
    EXPECT_EQ(CountReports(reports, kReportWarning), 1u) << bytes.size();
  }
}

TEST_F(TextureTest, CompressedLoadsGoThroughDXT5WhenTheDeviceSamplesIt) {
  std::vector<uint8_t> rgb(8 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 90;
  ImageView view;
  // 24 is the length of a row in bytes, 8 texels of 3.
  view.Init(8, 8, 24, kPixelFormatRGB24, rgb.data());
  DynamicArray<uint8_t> jpeg;
  ASSERT_TRUE(EncodeImageToJPEG(view, jpeg, 95));

  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(LoadImageIntoTexture(jpeg.data, *texture, jpeg.size, 2, true));
  EXPECT_EQ(texture->format, kPixelFormatDXT5);
  EXPECT_FALSE(texture->readable);
  EXPECT_TRUE(texture->noLongerReadable);
  ColorRGBA32 decoded[64];
  // The CPU store can still be read here even though the load marked the texture as not readable.
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT5, kPixelFormatRGBA32, 8, 8, texture->imageData->GetImagePixels(0),
                                   8, decoded));
  // Index 27 is column 3 of row 3. The tolerance of 12 allows for two lossy steps, JPEG and then
  // DXT5; alpha is exact because JPEG carries none and the result is opaque.
  EXPECT_NEAR(decoded[27].r, 200, 12);
  EXPECT_NEAR(decoded[27].g, 40, 12);
  EXPECT_EQ(decoded[27].a, 255);

  // With DXT5 unsupported the same request still succeeds, but the texture keeps the decoded
  // RGB24.
  GetGraphicsCapabilities()->textureFormatSupported[kPixelFormatDXT5] = 0;
  Texture2D* plain = NewTexture2D();
  ASSERT_TRUE(LoadImageIntoTexture(jpeg.data, *plain, jpeg.size, 2, false));
  EXPECT_EQ(plain->format, kPixelFormatRGB24);
  jpeg.FreeStorage();
}

TEST_F(TextureTest, TexturesEncodeAndCompressTheirPixels) {
  Texture2D* rgb = NewTexture2D();
  ASSERT_TRUE(rgb->InitTexture(8, 8, kPixelFormatRGB24, kTextureCreateMipChain, 1, -1, nullptr));
  std::memset(rgb->imageData->pixels.data, 0x80, rgb->imageData->pixels.size);
  DynamicArray<uint8_t> png;
  ASSERT_TRUE(rgb->EncodePng(png));
  // Byte 25 of a PNG is the colour type in its header; 2 means RGB without alpha.
  EXPECT_EQ(png.data[25], 2);
  png.FreeStorage();
  DynamicArray<uint8_t> jpeg;
  ASSERT_TRUE(rgb->EncodeJpeg(jpeg, 75));
  EXPECT_EQ(jpeg.data[0], 0xFF);
  jpeg.FreeStorage();

  rgb->Compress(false);
  EXPECT_EQ(rgb->format, kPixelFormatDXT1);
  EXPECT_TRUE(rgb->HasMipMap());
  ColorRGBA32 decoded[16];
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT1, kPixelFormatRGBA32, 4, 4, rgb->imageData->GetImagePixels(0), 4,
                                   decoded));
  // DXT1 keeps red in 5 bits, so 128 cannot be stored exactly: step 16 of 31 expands to 132, which
  // is 4 away.
  EXPECT_NEAR(decoded[5].r, 0x80, 4);
  reports.clear();
  DynamicArray<uint8_t> refused;
  // The texture is DXT1 by now, and block-compressed pixels are refused by the encoder with one
  // error.
  EXPECT_FALSE(rgb->EncodePng(refused));
  EXPECT_EQ(ErrorCount(), 1u);

  Texture2D* rgba = NewTexture2D();
  ASSERT_TRUE(rgba->InitTexture(4, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  GetGraphicsCapabilities()->textureFormatSupported[kPixelFormatDXT5] = 0;
  // Without device support Compress leaves the format alone; the same call converts to DXT5 once
  // support is switched on.
  rgba->Compress(true);
  EXPECT_EQ(rgba->format, kPixelFormatRGBA32);
  GetGraphicsCapabilities()->textureFormatSupported[kPixelFormatDXT5] = 1;
  rgba->Compress(true);
  EXPECT_EQ(rgba->format, kPixelFormatDXT5);
}

}  // namespace
