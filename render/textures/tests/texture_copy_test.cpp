/*
 * Copies whole textures, single elements and rectangles between 2D, cube and array textures, and
 * checks the CPU pixels alongside the calls the test device recorded. Filled gives a texture a
 * seeded byte pattern, the test runs a copy, then bytes are compared at computed offsets and
 * device calls are counted by kind. Refused copies must leave those counts alone. Compressed
 * sources and sources without pixels show the two sides apart: the device copies while the CPU
 * bytes stay as they were.
 */
#include "render/textures/texture_copy.h"

#include <cstring>
#include <vector>

#include "graphics/device/render_device_operations.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture2d_array.h"

namespace {

class TextureCopyTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    GetGraphicsCapabilities()->supportsTextureArrays = 1;
    GetGraphicsCapabilities()->maxTextureArraySlices = 16;
  }
  void TearDown() override {
    // The capabilities are reached through a global accessor, so values left switched on would
    // carry over into tests outside this fixture.
    GetGraphicsCapabilities()->supportsTextureArrays = 0;
    GetGraphicsCapabilities()->maxTextureArraySlices = 1;
    TextureTest::TearDown();
  }
  Texture2D* Filled(int32_t size, int32_t format, uint8_t seed) {
    Texture2D* texture = NewTexture2D();
    // A fatal ASSERT needs a function returning void, so this one can only use EXPECT. The mip
    // chain is there because several tests copy from or onto level 1.
    EXPECT_TRUE(texture->InitTexture(size, size, format, kTextureCreateMipChain, 1, -1, nullptr));
    Pattern(texture->imageData->pixels.data, texture->imageData->pixels.size, seed);
    return texture;
  }
  static void Pattern(uint8_t* bytes, size_t count, uint8_t seed) {
    // Values wrap at 8 bits. Different seeds give different bytes at every index, so a byte that
    // was not copied cannot pass for a copied one at the same offset.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  size_t DeviceCopies() const {
    return device->Count(kRenderDeviceOperationCopyTexture) + device->Count(kRenderDeviceOperationCopyTextureRegion) +
           device->Count(kRenderDeviceOperationCopyTextureRect);
  }
};

TEST_F(TextureCopyTest, CopyingOntoTheSameElementAndLevelIsRefusedInEveryForm) {
  Texture2D* texture = Filled(8, kPixelFormatRGBA32, 1);
  const size_t errors = ErrorCount();
  EXPECT_FALSE(CopyTexture(texture, texture));
  EXPECT_FALSE(CopyTextureElement(texture, 0, 1, texture, 0, 1));
  // The two 2 x 2 rectangles, at (0, 0) and (4, 4), do not overlap; sharing element and level is
  // enough for a refusal.
  EXPECT_FALSE(CopyTextureRegion(texture, 0, 0, 0, 0, 2, 2, texture, 0, 0, 4, 4));
  EXPECT_FALSE(CopyTexture(nullptr, texture));
  EXPECT_FALSE(CopyTextureElement(texture, 1, 0, texture, 0, 1));  // element 1 of a 2D texture
  // One error for each of the five calls, neither more nor fewer.
  EXPECT_EQ(ErrorCount(), errors + 5);
  EXPECT_EQ(DeviceCopies(), 0u);
  // Another level of the same texture is a different place: 2 x 2 at level 2 onto level 2 elsewhere
  // needs equal sizes, so copy a rectangle between levels instead.
  EXPECT_TRUE(CopyTextureRegion(texture, 0, 1, 0, 0, 2, 2, texture, 0, 0, 6, 6));
  // Level 0 takes 8 * 8 * 4 = 256 bytes and level 1 follows directly.
  const uint8_t* level1 = texture->imageData->pixels.data + 8 * 8 * 4;
  const uint8_t* level0 = texture->imageData->pixels.data;
  // The 8 bytes are one row of two texels. For the second row the destination moves on by 8 texels
  // and the source by 4, the widths of their levels.
  EXPECT_EQ(std::memcmp(level0 + (6 * 8 + 6) * 4, level1, 8), 0);
  EXPECT_EQ(std::memcmp(level0 + (7 * 8 + 6) * 4, level1 + 4 * 4, 8), 0);
  ASSERT_EQ(device->Count(kRenderDeviceOperationCopyTextureRect), 1u);
}

TEST_F(TextureCopyTest, RegionsMayEndExactlyAtTheLevelEdge) {
  Texture2D* source = Filled(16, kPixelFormatRGBA32, 3);
  Texture2D* destination = Filled(16, kPixelFormatRGBA32, 90);
  // Level 1 is 8 x 8.
  EXPECT_TRUE(CopyTextureRegion(source, 0, 1, 5, 6, 3, 2, destination, 0, 1, 0, 0));
  const size_t errors = ErrorCount();
  // 5 + 4 = 9 passes the width of 8, and in the next call 6 + 3 = 9 passes the height; the
  // accepted copy above ended at 8 both ways.
  EXPECT_FALSE(CopyTextureRegion(source, 0, 1, 5, 6, 4, 2, destination, 0, 1, 0, 0));
  EXPECT_FALSE(CopyTextureRegion(source, 0, 1, 5, 6, 3, 3, destination, 0, 1, 0, 0));
  EXPECT_TRUE(CopyTextureRegion(source, 0, 1, 0, 0, 3, 2, destination, 0, 1, 5, 6));
  EXPECT_FALSE(CopyTextureRegion(source, 0, 1, 0, 0, 3, 2, destination, 0, 1, 6, 6));
  EXPECT_FALSE(CopyTextureRegion(source, 0, 1, -1, 0, 3, 2, destination, 0, 1, 0, 0));
  EXPECT_EQ(ErrorCount(), errors + 4);
  // Only the two accepted copies reach the device, so rects[1] below is the second of them.
  EXPECT_EQ(device->Count(kRenderDeviceOperationCopyTextureRect), 2u);
  const std::vector<RecordedCall> rects = device->Only(kRenderDeviceOperationCopyTextureRect);
  EXPECT_EQ(rects[1].numbers[10], 5.0);  // destination x
}

TEST_F(TextureCopyTest, WholeCubeCopyCoversEverySixFaces) {
  CubeTexture* source = NewCubeTexture();
  CubeTexture* destination = NewCubeTexture();
  ASSERT_TRUE(source->Init(8, 8, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  ASSERT_TRUE(destination->Init(8, 8, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  Pattern(source->imageData->pixels.data, source->imageData->pixels.size, 5);
  Pattern(destination->imageData->pixels.data, destination->imageData->pixels.size, 77);
  ASSERT_TRUE(CopyTexture(source, destination));
  for (int32_t face = 0; face < 6; ++face) {
    EXPECT_EQ(std::memcmp(destination->imageData->GetImagePixels(face), source->imageData->GetImagePixels(face),
                          static_cast<size_t>(source->imageData->imageBytes)),
              0)
        << face;
  }
  // A single device call stands for all six faces.
  EXPECT_EQ(device->Count(kRenderDeviceOperationCopyTexture), 1u);
  // A cube face copied onto another face of the same cube: element form.
  EXPECT_TRUE(CopyTextureElement(destination, 2, 1, destination, 4, 1));
  const std::vector<RecordedCall> elements = device->Only(kRenderDeviceOperationCopyTextureRegion);
  ASSERT_EQ(elements.size(), 1u);
  // Entry 1 holds the source face and entry 5 the destination face. Both sides use level 1 of one
  // cube, which is allowed because the faces differ.
  EXPECT_EQ(elements[0].numbers[1], 2.0);
  EXPECT_EQ(elements[0].numbers[5], 4.0);
  // Sizes that differ are refused before the device is asked.
  CubeTexture* small = NewCubeTexture();
  ASSERT_TRUE(small->Init(4, 4, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  EXPECT_FALSE(CopyTexture(source, small));
  EXPECT_EQ(device->Count(kRenderDeviceOperationCopyTexture), 1u);
}

TEST_F(TextureCopyTest, ArraySlicesAndCompressedOrUnreadableSources) {
  Texture2DArray* array = static_cast<Texture2DArray*>(
      CreateObjectOfType(&Texture2DArray::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_TRUE(array->Init(8, 8, 3, kPixelFormatRGBA32, true));
  Texture2D* flat = Filled(8, kPixelFormatRGBA32, 11);
  ASSERT_TRUE(CopyTextureElement(flat, 0, 0, array, 2, 0));
  // Slices lie bytesPerSlice apart, so slice 2 starts at twice that. The 256 bytes compared are
  // its level 0.
  EXPECT_EQ(std::memcmp(array->pixelData.data + 2 * array->bytesPerSlice, flat->imageData->pixels.data, 8 * 8 * 4), 0);
  // The last byte of slice 1 still has the 0xFF it held before the copy, so nothing was written
  // ahead of slice 2.
  EXPECT_EQ(array->pixelData.data[2 * array->bytesPerSlice - 1], 0xFF);

  // Compressed: the CPU pixels are left with a warning, the device still copies.
  Texture2D* dxtSource = Filled(8, kPixelFormatDXT1, 1);
  Texture2D* dxtDestination = Filled(8, kPixelFormatDXT1, 2);
  const std::vector<uint8_t> before(dxtDestination->imageData->pixels.data,
                                    dxtDestination->imageData->pixels.data + dxtDestination->imageData->pixels.size);
  const size_t rects = device->Count(kRenderDeviceOperationCopyTextureRect);
  // DXT1 stores blocks of 4 x 4 texels; this rectangle is exactly one block, aligned on both
  // sides.
  ASSERT_TRUE(CopyTextureRegion(dxtSource, 0, 0, 0, 0, 4, 4, dxtDestination, 0, 0, 4, 4));
  EXPECT_EQ(device->Count(kRenderDeviceOperationCopyTextureRect), rects + 1);
  EXPECT_EQ(std::memcmp(dxtDestination->imageData->pixels.data, before.data(), before.size()), 0);
  EXPECT_TRUE((reports.back().flags & kReportWarning) != 0);

  // A source without CPU pixels still copies on the device.
  Texture2D* gone = Filled(8, kPixelFormatRGBA32, 4);
  gone->DropImageData();
  Texture2D* target = Filled(8, kPixelFormatRGBA32, 9);
  EXPECT_TRUE(CopyTexture(gone, target));
  // The first pattern byte equals the seed, so 9 shows that the target's CPU pixels were not
  // replaced; copied ones would have begun with 4.
  EXPECT_EQ(target->imageData->pixels.data[0], 9);
}

}  // namespace
