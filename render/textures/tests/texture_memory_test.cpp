// Texture stores that cannot be had, on the real heaps so that the system allocator's failure hook
// is reached: the operation is refused with a report and the texture keeps what it had.
#include <gtest/gtest.h>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/textures/cube_array_texture.h"
#include "render/textures/cube_texture.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_classes.h"

namespace {

constexpr size_t kLimit = 64u << 20;

TEST(TextureMemory, FailedStoresChangeNothing) {
  DefineTextureClasses();
  ASSERT_TRUE(StartObjectSystem());
  auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(texture, nullptr);
  // 64 MiB and a texel: its copy on write is above the limit below.
  ASSERT_TRUE(texture->InitTexture(4096, 4096, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  ASSERT_TRUE(texture->SetPixel(0, 0, {1, 2, 3, 4}));
  TextureImageData* store = texture->imageData;
  store->AddReference();  // shared, as with an upload in flight: a write needs a copy
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(texture->InitTexture(8192, 8192, kPixelFormatRGBA32, 0, 1, -1, nullptr));  // 256 MiB
    EXPECT_EQ(texture->imageData, store);
    EXPECT_EQ(texture->width, 4096);
    EXPECT_FALSE(texture->SetPixel(1, 1, {9, 9, 9, 9}));
  }
  EXPECT_GE(reports.Count(), 2u);
  EXPECT_EQ(texture->imageData, store);
  EXPECT_EQ(store->pixels.data[0], 1);
  EXPECT_EQ(store->pixels.data[(1 * 4096 + 1) * 4], 0xCD);
  store->ReleaseReference();
  DestroyObjectNow(texture);
  StopObjectSystem();
  UndefineTextureClasses();
}

// Volume, array and cube-array blocks that cannot be had leave the previous pixels in place.
TEST(TextureMemory, FailedPixelBlocksKeepThePreviousPixels) {
  DefineTextureClasses();
  ASSERT_TRUE(StartObjectSystem());
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->supportsTextureArrays = caps->supportsCubeMapArrays = 1;
  caps->maxTextureSize = 16384;
  caps->maxTextureArraySlices = 2048;
  auto* volume = static_cast<Texture3D*>(CreateObjectOfType(&Texture3D::typeInfo, 0, kMemoryTagDefault, 0));
  auto* array = static_cast<Texture2DArray*>(CreateObjectOfType(&Texture2DArray::typeInfo, 0, kMemoryTagDefault, 0));
  auto* cubes = static_cast<CubeArrayTexture*>(CreateObjectOfType(&CubeArrayTexture::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_TRUE(volume->Init(4, 4, 4, kPixelFormatRGBA32, false));
  ASSERT_TRUE(array->Init(4, 4, 2, kPixelFormatRGBA32, false));
  ASSERT_TRUE(cubes->Init(4, 4, 1, kPixelFormatRGBA32, false));
  const uint8_t* kept[3] = {volume->pixelData.data, array->pixelData.data, cubes->pixelData.data};
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(volume->Init(512, 512, 256, kPixelFormatRGBA32, false));  // 256 MiB
    EXPECT_FALSE(array->Init(4096, 4096, 16, kPixelFormatRGBA32, false));
    EXPECT_FALSE(cubes->Init(2048, 2048, 4, kPixelFormatRGBA32, false));
  }
  EXPECT_GE(reports.Count(), 3u);
  EXPECT_EQ(volume->pixelData.data, kept[0]);
  EXPECT_EQ(volume->width, 4);
  EXPECT_EQ(array->pixelData.data, kept[1]);
  EXPECT_EQ(array->depth, 2);
  EXPECT_EQ(cubes->pixelData.data, kept[2]);
  EXPECT_EQ(cubes->cubeCount, 1);
  caps->supportsTextureArrays = caps->supportsCubeMapArrays = 0;
  caps->maxTextureArraySlices = 1;
  DestroyObjectNow(volume);
  DestroyObjectNow(array);
  DestroyObjectNow(cubes);
  StopObjectSystem();
  UndefineTextureClasses();
}

}  // namespace
